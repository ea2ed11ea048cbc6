// The install check's judgements from facts alone: a complete install written as
// facts, then one change per case and the problems it must give, in their order.
// (install_check_test.cpp lays out folders: that proves the gathering.)
#include "install/install_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Checks installChecks against a table of install states built in memory, so no folder is laid out
// and no DLL is opened here. Each row gets its own facts from complete(), which describe an
// install with no problems. The row's change then alters them in place, and the codes that
// installChecks returns must equal the row's list, order included. The small builders below fill
// the nested records that complete() and the rows share. Rows that need a running game call
// running() first and then edit what it set.
const fs::path kGame = fs::path("/games") / "Sky";

// The path is text in the Windows form a log would hold, so it does not match kGame; only the file
// name is the same. The version agrees with the one copyAt() gives, so log and folder describe the
// same build.
LogAddon registeredAddon() {
    LogAddon addon;
    addon.path = "C:\\Games\\Sky\\Lumenwick.addon";
    addon.loading = true;
    addon.registered = {"Lumenwick Sky"};
    addon.registeredVersion = "0.0.0.1";
    addon.apiVersion = 10;
    return addon;
}

// Builds the settings from text instead of a file. Both flags are set so that the result stands
// for a file that was found and read, even when a row gives it only one section.
IniFile ini(const fs::path& path, const std::string& text) {
    IniFile file;
    file.path = path;
    file.present = file.readable = true;
    file.ini = parseReshadeIni(text, false);
    return file;
}

// A whole, readable copy: size and damage keep their defaults, and the row about a file cut short
// sets them itself.
AddonCopy copyAt(const fs::path& path) {
    AddonCopy copy;
    copy.dll.path = path;
    copy.dll.read = true;
    copy.version = "0.0.0.1";
    return copy;
}

// ReShade 6.5's DLL beside a 64-bit game, the add-on and its effects in place, and the
// log of a start that registered it and compiled the monitor.
InstallFacts complete() {
    InstallFacts f;
    f.game = kGame;
    f.reshadeDll = kGame / "dxgi.dll";
    f.reshadeDllBits = 64;
    f.reshadeDllVersion = "6.5.0.1234";
    f.hostFiles = {HostFile{DllFile{f.reshadeDll, true, "", true, {}, {}}, HostFileKind::reshade}};
    f.gameIni = ini(kGame / "ReShade.ini", "[GENERAL]\nEffectSearchPaths=.\\reshade-shaders\\Shaders\\**\n");
    // A separate copy, so a row that replaces one leaves the other as it was. The disabled rows
    // change only settings, the logging row changes only gameIni, and each answer must come from
    // the one changed.
    f.settings = f.gameIni;
    f.settingsAreGameIni = true;
    f.base = kGame;
    f.baseWhy = "beside ReShade's dxgi.dll";
    f.log.path = kGame / "ReShade.log";
    f.log.present = f.log.readable = f.log.log.recognised = true;
    // Must equal reshadeDllVersion above. A log that names another version counts as stale, and
    // every row built on these facts would then give log_stale.
    f.log.log.version = "6.5.0.1234";
    f.log.log.bits = 64;
    f.log.log.addons = {registeredAddon()};
    f.log.log.effects = {LogEffect{"LumenwickMonitor.fx", true, false, {}}};
    f.addonFolder = kGame;
    f.inAddonFolder = {copyAt(kGame / "Lumenwick.addon")};
    f.searchPaths = {".\\reshade-shaders\\Shaders\\**"};
    // The effect files are given as already found, apart from the ini text and searchPaths. A row
    // can therefore replace an ini without losing them; an empty path here stands for a file that
    // was not found.
    f.header = kGame / "reshade-shaders" / "Shaders" / "Lumenwick.fxh";
    f.monitor = kGame / "reshade-shaders" / "Shaders" / "LumenwickMonitor.fx";
    return f;
}

// The same install with the game running and the add-on loaded in it.
void running(InstallFacts& f) {
    f.fromProcess = true;
    f.reshadeInGame = true;
    f.gameBits = 64;
    // reshadeDll, its bits and its version stay set, so the row where the game has not loaded
    // ReShade can still name dxgi.dll.
    f.hostFiles.clear();
    GameModule addon;
    addon.path = (kGame / "Lumenwick.addon").string();
    // Replaces the whole list, so a row that wants another module path or none must make that
    // change after calling running().
    f.loadedAddons = {addon};
}

// Needs at least one add-on in the log. A row that resets the log or clears its add-ons must not
// call this afterwards, since index 0 would then be out of range.
LogAddon& logged(InstallFacts& f) { return f.log.log.addons[0]; }

// ReShade of that version, as its DLL and its log name it.
void reshadeVersion(InstallFacts& f, const std::string& version) { f.reshadeDllVersion = f.log.log.version = version; }

// std::function lets a row hold either a lambda or a named function such as running. Rows that
// leave text empty have only their codes compared, along with the check that no problem lacks a
// text or a fix.
struct Case {
    const char* name;
    std::function<void(InstallFacts&)> change;
    std::vector<std::string> codes;  // in their order
    std::string text = "";           // in the first problem's text
};

TEST(InstallChecks, FromFacts) {
    const std::vector<Case> cases = {
        {"complete", [](InstallFacts&) {}, {}},
        {"running, the add-on loaded", running, {}},
        {"no ReShade, no log",
         [](InstallFacts& f) {
             // Path, bits, version and host files all describe the one DLL, so they are cleared
             // together; leaving one would describe an install that cannot exist.
             f.reshadeDll.clear();
             f.reshadeDllBits = 0;
             f.reshadeDllVersion.clear();
             f.hostFiles.clear();
             f.log = LogFile{};
         },
         {"no_reshade"},
         "no ReShade here"},
        {"32-bit DLL", [](InstallFacts& f) { f.reshadeDllBits = 32; }, {"reshade_32bit"}, "its 32-bit build"},
        {"32-bit by the log alone",
         [](InstallFacts& f) {
             // Zero stands for a bitness that could not be read, so the answer has to come from
             // the log's 32.
             f.reshadeDllBits = 0;
             f.log.log.bits = 32;
         },
         {"reshade_32bit"}},
        {"error 193 from a 32-bit ReShade",
         [](InstallFacts& f) {
             f.reshadeDllBits = 32;
             logged(f).registered.clear();
             logged(f).errorCode = 193;
         },
         {"reshade_32bit"}},
        {"error 193, ReShade's bitness unknown",
         [](InstallFacts& f) {
             // With both sources unknown, the error itself is the evidence: Windows gives 193 for
             // a DLL that is not a valid image for the process, as when the bitness differs.
             f.reshadeDllBits = 0;
             f.log.log.bits = 0;
             logged(f).registered.clear();
             logged(f).errorCode = 193;
         },
         {"reshade_32bit"},
         "error code 193"},
        {"5.9", [](InstallFacts& f) { reshadeVersion(f, "5.9.2.1"); }, {"reshade_too_old"}, "ReShade 5.9.2.1 is older"},
        {"6.0.0 registers, unregisters, fails with 1114",
         [](InstallFacts& f) {
             reshadeVersion(f, "6.0.0.1");
             logged(f).unregistered = true;
             // 1114 is the Windows error for a DLL whose initialisation failed. Here the version
             // explains it, so the row expects reshade_too_old and not addon_load_failed.
             logged(f).errorCode = 1114;
         },
         {"reshade_too_old"},
         "6.0.0 does not serve the overlay table"},
        {"API refused",
         [](InstallFacts& f) {
             logged(f).registered.clear();
             logged(f).refusedApi = 10;
             logged(f).supportedApi = 9;
             // Set as well as the refusal. On its own this flag gives addon_not_registered, as a
             // later row shows, so the refused API must win.
             logged(f).noneRegistered = true;
         },
         {"reshade_too_old"},
         "it serves add-on API version 9"},
        {"standard build",
         [](InstallFacts& f) {
             // Starts from an empty record because a skipped add-on has no registration, version
             // or API to report. That also empties the path, which is set again for the file name
             // in the expected text.
             logged(f) = LogAddon{};
             logged(f).path = "C:\\Games\\Sky\\Lumenwick.addon";
             logged(f).skippedLimited = true;
         },
         {"limited_build"},
         "skipped Lumenwick.addon"},
        {"no add-on anywhere", [](InstallFacts& f) { f.inAddonFolder.clear(); }, {"addon_missing"}, "no Lumenwick.addon in"},
        {"the add-on beside the game, AddonPath elsewhere",
         [](InstallFacts& f) {
             f.addonPathSetting = ".\\addons";
             f.addonFolder = kGame / "addons";
             f.elsewhere = std::move(f.inAddonFolder);
             // A moved-from container may hold anything, so clear() is what makes the add-on
             // folder surely empty.
             f.inAddonFolder.clear();
         },
         {"addon_missing"},
         "(ReShade.ini's [ADDON] AddonPath)"},
        {"in plugins",
         [](InstallFacts& f) {
             f.elsewhere = {copyAt(kGame / "plugins" / "Lumenwick.addon")};
             f.inAddonFolder.clear();
         },
         {"addon_in_plugins"}},
        {"loaded from plugins",
         [](InstallFacts& f) {
             running(f);
             // The good copy is still in the add-on folder; the path the game loaded from decides.
             f.loadedAddons[0].path = (kGame / "plugins" / "Lumenwick.addon").string();
         },
         {"addon_in_plugins"},
         "was loaded from a folder named plugins"},
        {"disabled",
         [](InstallFacts& f) { f.settings = ini(kGame / "ReShade.ini", "[ADDON]\nDisabledAddons=Lumenwick Sky@lumenwick.ADDON\n"); },
         {"addon_disabled"}},
        {"disabled, as the log says",
         [](InstallFacts& f) {
             f.settings = ini(kGame / "ReShade.ini", "[ADDON]\nDisabledAddons=Lumenwick Sky\n");
             logged(f).registered.clear();
             // The log's flag covers two causes. With the add-on named in DisabledAddons it means
             // disabled; the row below with the same flag and no such setting expects
             // addon_load_failed.
             logged(f).initFailedOrDisabled = true;
         },
         {"addon_disabled"}},
        {"another add-on disabled", [](InstallFacts& f) { f.settings = ini(kGame / "ReShade.ini", "[ADDON]\nDisabledAddons=Other\n"); },
         {}},
        {"two copies",
         [](InstallFacts& f) { f.inAddonFolder.push_back(copyAt(kGame / "Lumenwick2.addon")); },
         {"addon_duplicate"},
         "two copies of the add-on"},
        {"a copy registered first",
         [](InstallFacts& f) {
             logged(f).registered.clear();
             logged(f).duplicateName = "Lumenwick Sky";
         },
         {"addon_duplicate"},
         "another add-on named"},
        {"error 126",
         [](InstallFacts& f) {
             logged(f).registered.clear();
             logged(f).errorCode = 126;
         },
         {"addon_load_failed"},
         "error code 126 (a DLL it needs is missing)"},
        {"initialisation failed",
         [](InstallFacts& f) {
             logged(f).registered.clear();
             logged(f).initFailedOrDisabled = true;
         },
         {"addon_load_failed"}},
        {"loaded, none registered",
         [](InstallFacts& f) {
             logged(f).registered.clear();
             logged(f).noneRegistered = true;
         },
         {"addon_not_registered"},
         "no add-on registered by it"},
        {"the log does not name it", [](InstallFacts& f) { f.log.log.addons.clear(); }, {"addon_not_registered"},
         "the log does not name the add-on"},
        {"running, in place, not loaded",
         [](InstallFacts& f) {
             running(f);
             // The log still tells of a registration, yet the modules of the running game outweigh
             // it.
             f.loadedAddons.clear();
         },
         {"addon_not_registered"},
         "in place but not loaded in the game"},
        {"no header", [](InstallFacts& f) { f.header.clear(); }, {"effects_missing"}, "Lumenwick.fxh not found"},
        {"monitor failed",
         [](InstallFacts& f) { f.log.log.effects = {LogEffect{"C:\\x\\LumenwickMonitor.fx", false, false, {"error X3004"}}}; },
         {"monitor_failed"},
         "failed to compile LumenwickMonitor.fx: error X3004"},
        {"no log", [](InstallFacts& f) { f.log = LogFile{}; }, {"no_log"}, "no ReShade.log in the game's folder"},
        {"logging off",
         [](InstallFacts& f) {
             f.log = LogFile{};
             f.gameIni = ini(kGame / "ReShade.ini", "[INSTALL]\nLogging=0\n");
         },
         {"no_log"},
         "Logging=0"},
        {"no log, the add-on loaded in the game",
         [](InstallFacts& f) {
             running(f);
             // Without a log this would be no_log, but the add-on seen loaded in the game already
             // answers what the log would.
             f.log = LogFile{};
         },
         {}},
        {"a 32-bit game running",
         [](InstallFacts& f) {
             running(f);
             f.gameBits = 32;
         },
         {"reshade_32bit"},
         "the game is a 32-bit program"},
        {"running without ReShade, its DLL in the folder",
         [](InstallFacts& f) {
             running(f);
             f.reshadeInGame = false;
             // An add-on cannot load without ReShade, so its absence must not add a second
             // problem.
             f.loadedAddons.clear();
         },
         {"reshade_not_loaded"},
         "ReShade's dxgi.dll is in the game's folder, but the game has not loaded it"},
        {"the log of another version",
         [](InstallFacts& f) {
             f.log.log.version = "6.4.1.1800";
             logged(f) = LogAddon{};
             logged(f).path = "C:\\Games\\Sky\\Lumenwick.addon";
             // In a current log this entry would give limited_build. Only log_stale is expected,
             // so a log of another version is not judged further.
             logged(f).skippedLimited = true;
         },
         {"log_stale"},
         "names ReShade 6.4.1.1800, but dxgi.dll is 6.5.0.1234"},
        {"the log older than the DLL",
         [](InstallFacts& f) {
             // Both times are counted from the clock's epoch, so the 48 hours between them do not
             // depend on when the test runs. The failed monitor below must stay unreported, since
             // the log predates the DLL.
             f.reshadeDllWritten = std::filesystem::file_time_type{} + std::chrono::hours(48);
             f.log.written = std::filesystem::file_time_type{};
             f.log.log.effects = {LogEffect{"LumenwickMonitor.fx", false, false, {}}};
         },
         {"log_stale"}},
        {"error 193, the add-on cut short",
         [](InstallFacts& f) {
             logged(f).registered.clear();
             // The same error as in the bitness rows, but ReShade is known to be 64-bit here, so
             // the blame moves to the add-on's own file.
             logged(f).errorCode = 193;
             f.inAddonFolder[0].dll.size = 4096;
             f.inAddonFolder[0].dll.damage = "its section .text lies beyond the end of the file";
         },
         {"addon_load_failed"},
         "(4096 bytes here; it does not parse whole: its section .text lies beyond the end of the file)"},
        {"the monitor compiled after a failure",
         [](InstallFacts& f) {
             // The last entry for an effect counts: failure then success gives no problem, and the
             // next row turns the order round to get monitor_failed.
             f.log.log.effects = {LogEffect{"LumenwickMonitor.fx", false, false, {"error"}},
                                  LogEffect{"LumenwickMonitor.fx", true, false, {}}};
         },
         {}},
        {"the monitor failed after compiling",
         [](InstallFacts& f) {
             f.log.log.effects = {LogEffect{"LumenwickMonitor.fx", true, false, {}},
                                  LogEffect{"LumenwickMonitor.fx", false, false, {"error X3004"}}};
         },
         {"monitor_failed"}},
        {"DLL gone, the log names it",
         [](InstallFacts& f) {
             f.reshadeDll.clear();
             f.reshadeDllBits = 0;
             f.reshadeDllVersion.clear();
             f.hostFiles.clear();
             f.log.log.loadedFrom = "C:\\Games\\Sky\\dxgi.dll";
             // The missing header must not add effects_missing: without ReShade, only no_reshade
             // is reported.
             f.header.clear();
         },
         {"no_reshade"},
         "its log names C:\\Games\\Sky\\dxgi.dll, which is not in this folder"},
        {"the Vulkan layer's log",
         [](InstallFacts& f) {
             f.reshadeDll.clear();
             f.reshadeDllBits = 0;
             f.reshadeDllVersion.clear();
             f.hostFiles.clear();
             // Differs from the row above in where the log says ReShade was loaded from: a place
             // outside the game's folder, so the lack of a DLL beside the game is no problem.
             f.log.log.loadedFrom = "C:\\ProgramData\\ReShade\\ReShade64.dll";
         },
         {}},
        {"the fix order",
         [](InstallFacts& f) {
             // The four faults are made in another order than the one expected, so the list shows
             // the order that installChecks gives and not that of the edits.
             f.log = LogFile{};
             f.monitor.clear();
             f.inAddonFolder.push_back(copyAt(kGame / "Lumenwick2.addon"));
             f.reshadeDllBits = 32;
         },
         {"reshade_32bit", "addon_duplicate", "effects_missing", "no_log"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFacts facts = complete();
        c.change(facts);
        const std::vector<InstallProblem> problems = installChecks(facts);
        std::vector<std::string> codes;
        for (const InstallProblem& p : problems) {
            codes.push_back(p.code);
            EXPECT_FALSE(p.text.empty() || p.fix.empty()) << p.code;
        }
        // Compares the whole list at once, so a missing, extra or misplaced code fails the row.
        // EXPECT lets the remaining rows run after a failure.
        EXPECT_EQ(codes, c.codes);
        // The emptiness test guards problems[0]; a row that expected a problem and got none has
        // already failed on its codes.
        if (!c.text.empty() && !problems.empty()) {
            EXPECT_NE(problems[0].text.find(c.text), std::string::npos) << problems[0].text;
        }
    }
}

}  // namespace
