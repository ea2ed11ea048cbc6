#include "host/install_location.h"

std::filesystem::path getModulePath() { return {}; }
void LW_HOST_CALL onDeviceInit(void*) {}
