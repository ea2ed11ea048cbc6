#pragma once
// What the install check looks at, gathered in one pass (gatherInstallFacts, the only
// part that touches the file system or the game), as plain data: the checks judge it
// and the words describe it, so either can be tested from facts written by hand.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "install/install_check.h"
#include "install/reshade_ini.h"
#include "install/reshade_log.h"
#include "pe/pe_image.h"

// A DLL file as read in place: its headers, exports and version resource.
struct DllFile {
    std::filesystem::path path;
    bool read = false;
    std::string problem;  // why it could not be read
    bool is64 = true;
    std::vector<std::string> exports;
    BuildInfo build;
    std::uintmax_t size = 0;
    std::string damage;  // read, but not whole: why it would not load (a section beyond the file's end)
    std::optional<std::filesystem::file_time_type> written;
};

// A file named as ReShade installs itself (dxgi.dll, ..., an .asi), and what it is.
enum class HostFileKind { unreadable, unidentified, notReshade, reshade, secondReshade };

struct HostFile {
    DllFile dll;
    HostFileKind kind = HostFileKind::notReshade;
};

struct IniFile {
    std::filesystem::path path;
    bool present = false;   // a regular file is there
    bool readable = false;  // and it could be read (ini holds what it says)
    std::string why;        // why not
    ReshadeIni ini;
};

struct LogFile {
    std::filesystem::path path;
    bool present = false;
    bool readable = false;
    std::string why;
    ReshadeLog log;
    std::optional<std::filesystem::file_time_type> written;
};

// A copy of the add-on's file and the version its resource names ("" none).
struct AddonCopy {
    DllFile dll;
    std::string version;
};

struct InstallFacts {
    std::filesystem::path game;  // the game's folder
    bool fromProcess = false;    // the game runs: its modules were read
    int gameBits = 0;            // the running game's: 64, 32; 0 not known (no game running)

    // ReShade: its module in the game, else its DLL in the folder; empty when neither.
    std::vector<HostFile> hostFiles;  // folder mode: the files named as ReShade installs, by name
    std::filesystem::path reshadeDll;
    int reshadeDllBits = 0;
    std::string reshadeDllVersion;  // "a.b.c.d" of its version resource
    std::optional<std::filesystem::file_time_type> reshadeDllWritten;
    // The game runs and ReShade is among its modules; false when its DLL was found in
    // the folder only.
    bool reshadeInGame = false;

    IniFile gameIni;  // beside the game: [INSTALL] BasePath and Logging
    std::filesystem::path base;
    std::string baseWhy;  // which rule placed it
    // The environment ReShade expands variables from: the running game's when it
    // could be read, else the probe's own (environmentNote: why not the game's).
    bool gameEnvironment = false;
    std::vector<std::string> environment;  // the game's, "NAME=value"
    std::string environmentNote;
    LogFile log;
    // Where [ADDON] and [GENERAL] are read (beside the game before 6.3, in the base
    // path since); the same file as gameIni when both are beside the game.
    IniFile settings;
    bool settingsAreGameIni = false;

    std::string addonPathSetting;  // [ADDON] AddonPath, whole
    std::filesystem::path addonFolder;  // where ReShade loads add-ons from
    std::vector<AddonCopy> inAddonFolder;
    // Where players put it and ReShade does not look: the game's folder, the base
    // path, ReShade's folder and the plugins folders of those.
    std::vector<AddonCopy> elsewhere;
    std::vector<GameModule> loadedAddons;  // the add-on's modules in the running game

    std::vector<std::string> searchPaths;  // [GENERAL] EffectSearchPaths, or ReShade's default
    std::filesystem::path header, monitor;  // the effect files found there
    std::filesystem::path shipped;  // a missing one found below reshade-shaders instead
    std::size_t effectEntriesLooked = 0;  // files and folders the search looked at
};

// The install in gameFolder as the check sees it (game: the running game's modules
// and environment, or null). False with a one-line reason when gameFolder is no folder.
bool gatherInstallFacts(const std::string& gameFolder, const RunningGame* game, InstallFacts& facts, std::string& error);

// What the facts say at once, for the checks and the words alike.
bool logRead(const InstallFacts& facts);  // a log ReShade wrote, read
// How far the log read speaks for the ReShade found: judge from it, or not.
enum class LogStanding { current, stale, orphaned, earlierRun };
LogStanding logStanding(const InstallFacts& facts);
bool logJudges(const InstallFacts& facts);  // read, and current
bool reshadeFound(const InstallFacts& facts);
bool vulkanLayer(const InstallFacts& facts);  // no DLL here, but ReShade's log
std::string reshadeVersion(const InstallFacts& facts);  // its DLL's, else its log's
int reshadeBits(const InstallFacts& facts);             // 0 unknown
bool addonLoaded(const InstallFacts& facts);
// The add-on where ReShade takes it from: loaded in the game, else the first copy in
// the add-on folder; empty when neither.
std::filesystem::path addonInPlace(const InstallFacts& facts);
std::string addonFileName(const InstallFacts& facts);  // its name, "Lumenwick.addon" when there is none
// The log's entry of the add-on file, null when the log names none of it.
const LogAddon* addonInLog(const InstallFacts& facts);
bool logSaysLimited(const InstallFacts& facts);
// The log's last compile of the monitor (a reload compiles it again), null when none.
const LogEffect* lastMonitorCompile(const InstallFacts& facts);  // the standard build skipped an add-on
// The DisabledAddons entry that names the add-on, null when none does.
const std::string* disablingEntry(const InstallFacts& facts);
// A path as a player reads it: relative to the game's folder when it lies below it.
std::string shown(const InstallFacts& facts, const std::filesystem::path& path);
std::string lowerCase(std::string text);
bool inPluginsFolder(const std::filesystem::path& file);
bool hostFileName(const std::string& lowerName);  // a name ReShade installs as beside a game
bool oursByName(const std::string& lowerName);

using Version = std::array<int, 4>;
// "6.0.1.1234" (missing parts 0); false for text that is no version.
bool parseVersion(const std::string& text, Version& version);
std::string versionText(const BuildInfo& build);
