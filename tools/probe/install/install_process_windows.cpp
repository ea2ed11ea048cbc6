// The install check's view of a running game's modules, from outside with the rights
// the probe has (query information, VM read): each module's path from the loader, its
// headers and exports read where the system calls them readable, the version resource
// of the ones that matter (ReShade's and the add-on's).
#include "install/install_process.h"

#include "remote/remote_environment_windows.h"
#include "remote/remote_process_windows.h"

#include <psapi.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "text/formatted.h"
#include "install/reshade_log.h"

namespace {

bool mayBeAddon(const std::string& path, const std::vector<std::string>& exports) {
    std::string name(fileNameOf(path));
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (name.ends_with(".addon") || name.ends_with(".addon64")) return true;
    bool named = false, described = false;
    for (const std::string& e : exports) {
        named = named || e == "NAME";
        described = described || e == "DESCRIPTION";
    }
    return named && described;
}

}  // namespace

bool checkRunningInstall(void* handle, InstallReport& report, std::string& error) {
    const HANDLE process = static_cast<HANDLE>(handle);
    std::vector<HMODULE> handles(1024);
    DWORD needed = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!K32EnumProcessModulesEx(process, handles.data(), static_cast<DWORD>(handles.size() * sizeof(HMODULE)), &needed,
                                     LIST_MODULES_ALL)) {
            error = formatted("cannot list the game's modules (error %lu)", GetLastError());
            return false;
        }
        if (needed <= handles.size() * sizeof(HMODULE)) break;
        handles.resize(needed / sizeof(HMODULE) + 64);
    }
    handles.resize(std::min<std::size_t>(handles.size(), needed / sizeof(HMODULE)));
    if (handles.empty()) {
        error = "the game lists no modules";
        return false;
    }
    RunningGame game;
    std::vector<GameModule>& modules = game.modules;
    std::string exeFolder;
    for (std::size_t k = 0; k < handles.size(); ++k) {
        wchar_t path[MAX_PATH * 4];
        if (!K32GetModuleFileNameExW(process, handles[k], path, sizeof path / sizeof path[0])) {
            // Without the executable's path there is no game folder to check.
            if (k == 0) {
                error = formatted("cannot read the game's executable path (error %lu)", GetLastError());
                return false;
            }
            continue;
        }
        GameModule module;
        module.path = utf8(path);
        if (k == 0) {
            // The first module the loader lists is the executable.
            exeFolder = utf8(std::filesystem::path(path).parent_path().c_str());
            continue;
        }
        RvaReader reader{process, reinterpret_cast<std::uintptr_t>(handles[k])};
        std::uint8_t page[4096];
        PeHeaders headers;
        std::string why;
        if (!readImageRva(0, page, sizeof page, &reader) || !parseAnyPeHeaders(page, sizeof page, headers, why)) continue;
        module.is64 = headers.is64;
        module.exports = readExportNames(headers, readImageRva, &reader);
        // The version resource only where it tells something: ReShade's and the add-on's.
        const bool host = std::find(module.exports.begin(), module.exports.end(), "ReShadeRegisterAddon") != module.exports.end();
        if (host || mayBeAddon(module.path, module.exports)) module.build = readBuildInfo(headers, readImageRva, &reader);
        modules.push_back(std::move(module));
    }
    BOOL wow64 = FALSE;
    game.bits = IsWow64Process(process, &wow64) && wow64 ? 32 : 64;
    // ReShade reads its variables from the game's environment, not the probe's.
    game.environmentRead = game.bits == 64 && readRemoteEnvironment(process, game.environment, game.environmentProblem);
    if (game.bits == 32) game.environmentProblem = "a 32-bit process";
    return checkGameInstall(exeFolder, game, report, error);
}
