#pragma once
// The install check: whether ReShade and the add-on are set up so that the add-on
// runs, from the game's folder (--install) or from a running game's modules and the
// files next to them. It follows the host's own rules for where it looks (the base
// path, the log, ReShade.ini's add-on and effect settings) and reads everything as
// untrusted: a file that is missing, truncated, huge, binary, of another encoding or
// held open gives a finding, never a crash. Portable: the folder mode runs natively.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pe/pe_image.h"

// The add-on's name as it registers it, and its product name.
inline constexpr const char* kAddonName = "Lumenwick Sky";
inline constexpr const char* kAddonProduct = "Lumenwick";

struct InstallProblem {
    std::string code;  // no_reshade, reshade_32bit, reshade_too_old, limited_build, addon_missing, ...
    std::string text;  // what is wrong, in one line
    std::string fix;   // what to do about it
};

// A module of the running game: where it was loaded from and what it says of itself.
struct GameModule {
    std::string path;  // UTF-8
    bool is64 = true;
    std::vector<std::string> exports;
    BuildInfo build;
};

// What a running game shows of itself from outside: its modules, its bitness and its
// environment (the block its PEB points to).
struct RunningGame {
    std::vector<GameModule> modules;
    int bits = 64;
    bool environmentRead = false;
    std::vector<std::string> environment;  // "NAME=value", UTF-8, as the block holds them
    std::string environmentProblem;        // why it was not read
};

struct InstallReport {
    std::string folder;  // the game's folder
    bool fromProcess = false;
    bool checked = true;     // false: the check could not run (notChecked says why)
    std::string notChecked;

    bool reshadeFound = false;
    std::string reshadeFile;     // its DLL (absent for the Vulkan layer)
    std::string reshadeVersion;  // "a.b.c.d", from its DLL, else from its log
    int reshadeBits = 0;         // 64 or 32; 0 unknown
    int reshadeLoaded = -1;      // process mode: 1 or 0
    int fullAddonSupport = -1;   // 1 or 0 as the log shows it; -1 nothing shows it
    std::string basePath;

    bool addonFound = false;
    std::string addonFile;
    std::string addonVersion;
    int addonLoaded = -1;      // process mode: 1 or 0
    int addonRegistered = -1;  // from the log: 1 or 0; -1 the log does not say
    int apiVersion = 0;        // the API version it registered with

    std::string effectsHeader, effectsMonitor;  // the files found
    std::string logFile, logVersion;

    std::vector<std::string> lines;  // the findings, "label     text", in order
    std::vector<InstallProblem> problems;
};

// The install of the game whose executable sits in gameFolder. modules: the running
// game's (process mode), or null (folder mode: the files alone). False with a
// one-line reason when gameFolder is no folder.
bool checkInstall(const std::string& gameFolder, const std::vector<GameModule>* modules, InstallReport& report,
                  std::string& error);
// The same for a running game, with what it shows of itself.
bool checkGameInstall(const std::string& gameFolder, const RunningGame& game, InstallReport& report, std::string& error);
// A running game's install that could not be checked, and why.
InstallReport installNotChecked(const std::string& why);

// The report's lines, then each problem with what to do about it, then the verdict.
std::string installText(const InstallReport& report);
// The "install" object of the probe's JSON.
nlohmann::ordered_json installJson(const InstallReport& report);
// --install --json: the object holding it, as text.
std::string installJsonReport(const InstallReport& report);
// 1 when a problem was found or the check could not run, else 0.
int installExitStatus(const InstallReport& report);
