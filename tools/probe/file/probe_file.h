#pragma once
// The probe's --file mode: a game's executable mapped at its sections' virtual
// addresses and searched with the add-on's signatures, as the add-on would search it
// the moment the game is loaded. Portable: it runs natively too.
#include <string>
#include <vector>

#include "report/probe_report.h"

// False with a one-line reason (no such file, a folder, not a PE file, not a 64-bit
// image, truncated headers, a section beyond the end of the file, an image larger
// than the PE format allows, ...). camera: a signature to search for the camera with
// instead of the add-on's (--signature).
bool probeFile(const std::string& path, ProbeReport& report, std::string& error, const CameraSignature* camera = nullptr);

// Where a search of the mapped image must look for a signature that can match into
// zeros: each span with room bytes on either side, within the image; windows that
// meet or overlap merged, in address order.
struct SearchWindow {
    std::uint32_t rva;
    std::size_t size;
};
std::vector<SearchWindow> searchWindows(const MappedImage& image, std::size_t room);
// The file mapped as the loader maps it, for tools that read it whole (relocation);
// the same reasons as probeFile's when it cannot be.
bool loadPeFile(const std::string& path, std::string& name, PeHeaders& headers, MappedImage& image, std::string& error);
