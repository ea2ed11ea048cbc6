#pragma once
// The probe's view of a running game, from outside: read rights only (query
// information and VM read), never a write, a suspension, an injection or a debug
// attachment. Windows only; a native build answers that it needs Windows.
#include <cstddef>
#include <cstdint>
#include <string>

#include "camera/camera_signature.h"

struct ProcessOptions {
    std::uint32_t pid = 0;       // 0: by name
    std::string name;            // NAME.exe
    bool json = false;
    bool watch = false;
    double watchSeconds = 0;     // 0: until the game exits or Ctrl+C
    std::string csvPath;         // --watch --csv FILE
    std::size_t chunkSize = std::size_t{1} << 20;
    bool cameraSignatureGiven = false;  // --signature: search the camera with this instead of the add-on's
    CameraSignature cameraSignature;
};

// Prints the report (or one row per second) and answers the exit status: 0 every
// block found, 1 one or more not, 2 an error (one line on stderr).
int probeRunningGame(const ProcessOptions& options);

// Windows only: one probe of a running game as the program makes it (open, module,
// region walk, search, the blocks and their values; not the install check), for
// measurements. False with a
// one-line reason.
struct ProbeReport;
bool probeProcessOnce(std::uint32_t pid, std::size_t chunkSize, ProbeReport& report, std::string& error);
