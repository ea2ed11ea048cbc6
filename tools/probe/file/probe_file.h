#pragma once
// The probe's --file mode: a game's executable mapped at its sections' virtual
// addresses and searched with the add-on's signatures, as the add-on would search it
// the moment the game is loaded. Portable: it runs natively too.
#include <string>

#include "report/probe_report.h"

// False with a one-line reason (no such file, a folder, not a PE file, not a 64-bit
// image, truncated headers, a section beyond the end of the file, an image larger
// than the PE format allows, ...). camera: a signature to search for the camera with
// instead of the add-on's (--signature).
bool probeFile(const std::string& path, ProbeReport& report, std::string& error, const CameraSignature* camera = nullptr);

// The file mapped as the loader maps it, for tools that read it whole (relocation);
// the same reasons as probeFile's when it cannot be.
bool loadPeFile(const std::string& path, std::string& name, PeHeaders& headers, MappedImage& image, std::string& error);
