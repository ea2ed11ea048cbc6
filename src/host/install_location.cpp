#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cwchar>
#include <string_view>

#include "host/install_location.h"
#include "host/self_module.h"
#include "host/stand_down.h"
#include "host/plugins_folder.h"

std::filesystem::path getModulePath() {
    wchar_t buffer[4096];
    DWORD length = GetModuleFileNameW(selfModule, buffer, 4096);
    if (length == 0) return {};
    // A truncated name is used as the loader cut it; never read past what it wrote.
    return std::filesystem::path(std::wstring_view(buffer, wcsnlen(buffer, length)));
}

bool isPluginsFolder(const std::filesystem::path& folder) {
    // Compared as paths, element by element on UTF-16 units: "Plugins" is another folder.
    return folder.filename().compare(std::filesystem::path("plugins")) == 0;
}

void LW_HOST_CALL onDeviceInit(void*) {
    moduleFilePath = getModulePath();
    moduleFolder = moduleFilePath.parent_path();
    if (isPluginsFolder(moduleFolder)) standDown = true;
}
