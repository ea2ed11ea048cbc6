#pragma once
// The install check from a running game: its modules (ReShade's, the add-on's, and
// where each was loaded from), then the files next to them. Windows only.
#include "install/install_check.h"

// process: a handle with query-information and VM-read rights. False with a one-line
// reason when the game's modules cannot be listed.
bool checkRunningInstall(void* process, InstallReport& report, std::string& error);
