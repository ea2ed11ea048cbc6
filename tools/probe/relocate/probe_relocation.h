#pragma once
// --file NEW --previous OLD: where the camera code went in a new game build. The
// native build relocates (relocation.h); the Windows build says it needs that one.
#include <string>

#include "camera/camera_signature.h"

// Prints the relocation (text or JSON) and answers the exit status: 0 a confident
// proposal or the signature still matches in NEW, 1 no proposal, 2 an error.
int relocateFiles(const std::string& newPath, const std::string& oldPath, const CameraSignature& signature, bool json);
