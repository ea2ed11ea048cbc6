#pragma once
#include <filesystem>

#include "host/effect_runtime.h"

// Rebuilt at every device initialisation. Defined beside the exported identity so
// that their construction and destruction order is fixed within one translation unit.
extern std::filesystem::path moduleFilePath;
extern std::filesystem::path moduleFolder;

std::filesystem::path getModulePath();

// Handler of host event 0: stands the add-on down when its folder is named "plugins".
void LW_HOST_CALL onDeviceInit(void* device);
