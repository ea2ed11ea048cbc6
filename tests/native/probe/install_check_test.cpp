// The install check over game folders as players have them: ReShade's DLL (written
// here as a small PE), its log as each host version writes it, ReShade.ini, the
// add-on and the effects; each folder's problems, their lines and the JSON.
#include "install/install_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fake_dll.h"
#include "install/install_facts.h"
#include "install/reshade_ini.h"
#include "install/reshade_log.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#ifndef PROBE_TEST_DIR
#error "PROBE_TEST_DIR: a folder the test may write"
#endif

namespace {

namespace fs = std::filesystem;

// Makes missing parent folders first, so a case may name a nested path such as
// reshade-shaders\Shaders\Lumenwick.fxh in an empty folder. A file already there is replaced
// whole, which lets a case override what fullInstall wrote.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // Binary mode keeps the bytes as given: text mode on Windows would turn each "\r\n" into
    // "\r\r\n" and spoil UTF-16 text. The temporary stream closes at the end of this statement, so
    // the file's write time is settled before a case reads or moves it.
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

void write(const fs::path& path, const fake_dll::Dll& dll) {
    const fake_dll::Bytes bytes = fake_dll::build(dll);
    write(path, std::string(bytes.begin(), bytes.end()));
}

// A log as a host of 6.3 or later writes it (single quotes, thread ids space-padded),
// or before (double quotes, zero-padded): each message with its prefix, CRLF lines.
struct Log {
    // Fixed when the log is made and read by both line and q, so the prefixes and the path quotes
    // of one log stay in the same style.
    bool before63;
    std::string text;
    // The level is padded to five characters ("INFO ", "WARN ", "ERROR") to keep the columns
    // aligned. With before63 false, the message "x" becomes "12:00:01:250 [ 1234] | INFO  | x" and
    // CRLF.
    Log& line(const std::string& message, const char* level = "INFO ") {
        text += std::string(before63 ? "12:00:01:250 [01234] | " : "12:00:01:250 [ 1234] | ") + level + " | " + message + "\r\n";
        return *this;
    }
    // For lines that carry no prefix, such as the shader compiler's messages, which belong to the
    // "Failed to compile" line before them.
    Log& raw(const std::string& line) {
        text += line + "\r\n";
        return *this;
    }
    // Quotes without escaping, so a path that holds the quote character itself stays ambiguous in
    // the text; the reader test below covers that with 'C:\it's\...'.
    std::string q(const std::string& path) const { return before63 ? "\"" + path + "\"" : "'" + path + "'"; }
};

// The logs name this fixed path while the files lie under PROBE_TEST_DIR. The complete installs
// still expect no problem, so a log's folder need not equal the folder being checked.
const std::string kGame = "C:\\Games\\Sky";

// Names the version, the DLL and the game, then the search for add-ons, and stops there. Used
// alone it is the log of a start that neither loaded nor skipped the add-on; cases append the
// lines they need. The DLL's path can be replaced for a ReShade loaded from outside the game's
// folder.
Log startedLog(const std::string& version, bool before63, const std::string& dll = kGame + "\\dxgi.dll") {
    Log log{before63, ""};
    log.line("Initializing crosire's ReShade version '" + version + "' (64-bit) loaded from " + log.q(dll) +
             " into " + log.q(kGame + "\\Sky.exe") + " (0x1234) ...");
    log.line("Searching for add-ons (*.addon, *.addon64) in " + log.q(kGame + "\\") + " ...");
    return log;
}

// Adds the three lines that show success: loaded, registered, monitor compiled. The effect is
// named by its full path in the older style and by its file name alone in the newer one, so the
// check has to recognise the monitor in both forms.
Log registeredLog(const std::string& version, bool before63) {
    Log log = startedLog(version, before63);
    log.line("Loading add-on from " + log.q(kGame + "\\Lumenwick.addon") + " ...");
    log.line("Registered add-on \"Lumenwick Sky\" v0.0.0.1 using ReShade API version 10.");
    const std::string monitor = before63 ? kGame + "\\reshade-shaders\\Shaders\\LumenwickMonitor.fx" : "LumenwickMonitor.fx";
    log.line("Successfully compiled " + log.q(monitor) + " in 0.125 s.");
    return log;
}

// A log written by a start after the DLL was put in place.
void startedAfter(const fs::path& log, const fs::path& dll) {
    // A log older than its DLL counts as stale, so a case that writes a DLL after the log must
    // move the log's time forward. The whole second keeps the order clear where file times are
    // coarse.
    fs::last_write_time(log, fs::last_write_time(dll) + std::chrono::seconds(1));
}

// ASCII text as UTF-16LE, after the given byte-order mark.
std::string utf16(const std::string& mark, const std::string& text) {
    // Each character gets a zero high byte after it, so "[G" becomes 5B 00 47 00. This holds for
    // ASCII only. An empty mark gives UTF-16 text that does not announce itself.
    std::string out = mark;
    for (char c : text) out += std::string{c, '\0'};
    return out;
}

// The trailing \** makes the search take in subfolders. The text ends in CRLF so that a case can
// append another section, such as [ADDON], straight after it.
const std::string kSearchAll = "[GENERAL]\r\nEffectSearchPaths=.\\reshade-shaders\\Shaders\\**\r\n";

// A complete install: ReShade 6.5 for a 64-bit game, the add-on and its effects
// unpacked beside it, the log of a start that registered the add-on.
void fullInstall(const fs::path& game) {
    // Overwrites its own files but removes nothing else, so it restores a damaged install, while
    // extra files from before stay. It can also fill a subfolder, as the BasePath case does.
    write(game / "Sky.exe", "MZ");
    // Written before the log at the end: with the order reversed, the log could be older than the
    // DLL and each case built on this would risk log_stale.
    write(game / "dxgi.dll", fake_dll::reshade(6, 5, 0, 1234));
    write(game / "Lumenwick.addon", fake_dll::addon());
    write(game / "reshade-shaders" / "Shaders" / "Lumenwick.fxh", "// header\n");
    write(game / "reshade-shaders" / "Shaders" / "LumenwickMonitor.fx", "// monitor\n");
    write(game / "ReShade.ini", kSearchAll);
    // The version here must match the DLL's 6.5.0.1234. A case that replaces the DLL with another
    // version has to replace the log too, unless the mismatch is what it tests.
    write(game / "ReShade.log", registeredLog("6.5.0.1234", false).text);
}

// One row of the table. The problem codes are compared as a whole list, so an extra or reordered
// code fails the case, while each entry of texts only has to occur somewhere in the report. An
// empty list of problems also means exit status 0.
struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::vector<std::string> problems;  // the codes, in their order
    std::vector<std::string> texts;     // in the text report
};

// Keeps the report's order, so comparing the result checks the order of the problems as well as
// which ones there are.
std::vector<std::string> codesOf(const InstallReport& report) {
    std::vector<std::string> codes;
    for (const InstallProblem& p : report.problems) codes.push_back(p.code);
    return codes;
}

// Clears what an earlier run left, since a leftover log or second add-on would change the
// findings. Each caller needs a name of its own, because the folder of that name is deleted first.
fs::path caseFolder(const std::string& name) {
    const fs::path folder = fs::path(PROBE_TEST_DIR) / "install" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Most rows start from a complete install and change one thing, so the expected code is the effect
// of that change alone. Several changes could also set off a second finding; the exact list of
// codes shows that the check reports only the cause.
TEST(InstallCheck, GameFolders) {
    const std::vector<Case> cases = {
        {"complete 6.5", fullInstall, {}, {"dxgi.dll: ReShade 6.5.0.1234, 64-bit", "log       ReShade.log: ReShade 6.5.0.1234 (64-bit)",
                                           "log       Lumenwick.addon: ReShade loads it, it registers as \"Lumenwick Sky\" v0.0.0.1 with ReShade API version 10\n",
                                           "LumenwickMonitor.fx compiled", "no problem found"}},
        {"complete 6.0.1",
         [](const fs::path& g) {
             // Both the DLL and the log are replaced, in that order, with the same version.
             // Replacing only one would give a version mismatch and a stale log.
             fullInstall(g);
             write(g / "dxgi.dll", fake_dll::reshade(6, 0, 1, 1500));
             write(g / "ReShade.log", registeredLog("6.0.1.1500", true).text);
         },
         {},
         {"ReShade 6.0.1.1500", "with ReShade API version 10", "no problem found"}},
        {"standard build",
         [](const fs::path& g) {
             fullInstall(g);
             // The new log has a skip line in place of the load and register lines. That line is
             // the evidence for the limited build: the DLL is still the one from the complete
             // install.
             Log log = startedLog("6.5.0.1234", false);
             log.line("Skipped loading add-on from " + log.q(kGame + "\\Lumenwick.addon") +
                      " because this build of ReShade has only limited add-on functionality.", "WARN ");
             write(g / "ReShade.log", log.text);
         },
         {"limited_build"},
         {"skipped Lumenwick.addon \"because this build of ReShade has only limited add-on functionality\"",
          "with full add-on support"}},
        {"ReShade 6.0.0",
         [](const fs::path& g) {
             fullInstall(g);
             write(g / "dxgi.dll", fake_dll::reshade(6, 0, 0, 1000));
             // This log registers the add-on and then unregisters it and fails the load, so a
             // "Registered" line alone does not prove success. The finding is reshade_too_old and
             // not a general load failure, because version 6.0.0 explains the error.
             Log log = startedLog("6.0.0.1000", true);
             log.line("Loading add-on from " + log.q(kGame + "\\Lumenwick.addon") + " ...");
             log.line("Registered add-on \"Lumenwick Sky\" v0.0.0.1 using ReShade API version 10.");
             log.line("Failed to retrieve ImGui function table, because the requested ImGui version (19010) is not supported (18971)!", "ERROR");
             log.line("Unregistered add-on \"Lumenwick Sky\".");
             log.line("Failed to load add-on from " + log.q(kGame + "\\Lumenwick.addon") + " with error code 1114!", "ERROR");
             write(g / "ReShade.log", log.text);
         },
         {"reshade_too_old"},
         {"ReShade 6.0.0.1000 is older than the add-on needs (6.0.1 or later; 6.0.0 does not serve the overlay table"}},
        {"AddonPath without the add-on",
         [](const fs::path& g) {
             fullInstall(g);
             // The add-on stays in the game's folder while AddonPath points to an empty one. The
             // log still shows a registration, yet the file counts as missing, because the folder
             // ReShade.ini names now is the one judged.
             write(g / "ReShade.ini", kSearchAll + "[ADDON]\r\nAddonPath=.\\Addons\r\n");
             fs::create_directories(g / "Addons");
         },
         {"addon_missing"},
         {"the add-on is in the game's folder, but ReShade loads add-ons from Addons (ReShade.ini's [ADDON] AddonPath)"}},
        {"AddonPath with the add-on",
         [](const fs::path& g) {
             fullInstall(g);
             write(g / "ReShade.ini", kSearchAll + "[ADDON]\r\nAddonPath=.\\Addons\r\n");
             fs::rename(g / "Lumenwick.addon", g / "Addons.tmp");
             fs::create_directories(g / "Addons");
             fs::rename(g / "Addons.tmp", g / "Addons" / "Lumenwick.addon");
         },
         {},
         {", in the folder ReShade.ini's AddonPath names", "no problem found"}},
        {"disabled by name",
         [](const fs::path& g) {
             fullInstall(g);
             // A doubled comma stands for a comma inside a name, so this list has two entries:
             // "Other,Name" and "Lumenwick Sky". Splitting at each comma would give the wrong
             // names.
             write(g / "ReShade.ini", kSearchAll + "[ADDON]\r\nDisabledAddons=Other,,Name,Lumenwick Sky\r\n");
         },
         {"addon_disabled"},
         {"DisabledAddons lists \"Lumenwick Sky\""}},
        {"disabled by name and file",
         [](const fs::path& g) {
             fullInstall(g);
             // A repeated key adds to the list and does not replace it, and the form name@file
             // matches when both parts do.
             write(g / "ReShade.ini", kSearchAll + "[ADDON]\r\nDisabledAddons=Other\r\nDisabledAddons=Lumenwick Sky@Lumenwick.addon\r\n");
         },
         {"addon_disabled"},
         {"\"Lumenwick Sky@Lumenwick.addon\""}},
        {"disabled by file",
         [](const fs::path& g) {
             fullInstall(g);
             // With nothing before the @, the file name alone decides. The UTF-8 mark and a
             // comment line stand before the first section and must not keep the settings from
             // being read.
             write(g / "ReShade.ini", "\xEF\xBB\xBF; settings\r\n" + kSearchAll + "[ADDON]\r\nDisabledAddons=@Lumenwick.addon\r\n");
         },
         {"addon_disabled"},
         {"\"@Lumenwick.addon\""}},
        {"names are case-sensitive",
         [](const fs::path& g) {
             fullInstall(g);
             // Two near misses: the right name in the wrong case, and the right name tied to
             // another file. Either one matching by mistake would report addon_disabled.
             write(g / "ReShade.ini", kSearchAll + "[ADDON]\r\nDisabledAddons=lumenwick sky,Lumenwick Sky@Other.addon\r\n");
         },
         {},
         {"no problem found"}},
        {"in plugins",
         [](const fs::path& g) {
             fullInstall(g);
             fs::create_directories(g / "plugins");
             fs::rename(g / "Lumenwick.addon", g / "plugins" / "Lumenwick.addon");
             // The log no longer mentions the add-on, which fits its new place. The report still
             // gives one code, the folder, and does not add that the add-on is missing or not
             // registered.
             write(g / "ReShade.log", startedLog("6.5.0.1234", false).text);
         },
         {"addon_in_plugins"},
         {"a folder named plugins"}},
        {"two copies",
         [](const fs::path& g) {
             fullInstall(g);
             // Both files are well-formed add-ons and the log shows a registration, so the finding
             // comes from the folder's contents and not from a failed load.
             write(g / "Lumenwick (1).addon", fake_dll::addon());
         },
         {"addon_duplicate"},
         {"two copies of the add-on where ReShade loads add-ons: Lumenwick (1).addon and Lumenwick.addon"}},
        {"error 193",
         [](const fs::path& g) {
             fullInstall(g);
             Log log = startedLog("6.5.0.1234", false);
             log.line("Loading add-on from " + log.q(kGame + "\\Lumenwick.addon") + " ...");
             // Windows gives error 193 when a file is not a valid program image for the process.
             // The log cannot tell a wrong bitness from a damaged file, so the expected text also
             // rests on the file itself.
             log.line("Failed to load add-on from " + log.q(kGame + "\\Lumenwick.addon") + " with error code 193!", "ERROR");
             write(g / "ReShade.log", log.text);
             // The add-on cut short (its first 0x300 bytes): its section lies beyond the file's end.
             const fake_dll::Bytes addon = fake_dll::build(fake_dll::addon());
             // 0x300 is 768, the size the expected text gives. The headers survive the cut, so the
             // file can still be parsed far enough to name the section, .rdata, that runs past its
             // end.
             write(g / "Lumenwick.addon", std::string(addon.begin(), addon.begin() + 0x300));
         },
         {"addon_load_failed"},
         {"error code 193): ReShade and the game are 64-bit, so the file is not a valid 64-bit DLL, it is damaged (768 bytes here; "
          "it does not parse whole: its section .rdata lies beyond the end of the file)",
          "unpack Lumenwick.addon again"}},
        {"32-bit ReShade",
         [](const fs::path& g) {
             fullInstall(g);
             write(g / "d3d9.dll", fake_dll::reshade(6, 5, 0, 1234, false));
             fs::remove(g / "dxgi.dll");
             // d3d9.dll was written after the log of the complete install. Without this step the
             // log would be the older of the two and log_stale could join or hide the bitness
             // finding.
             startedAfter(g / "ReShade.log", g / "d3d9.dll");
         },
         {"reshade_32bit"},
         {"d3d9.dll: ReShade 6.5.0.1234, 32-bit"}},
        {"effects outside the search paths",
         [](const fs::path& g) {
             fullInstall(g);
             // Without \** only the folder itself is searched, so moving the two files one level
             // down hides them. The expected advice keeps the path already set and adds the new
             // folder beside it. Its first path uses the platform's separator, while the line for
             // ReShade.ini keeps backslashes everywhere.
             write(g / "ReShade.ini", "[GENERAL]\r\nEffectSearchPaths=.\\reshade-shaders\\Shaders\r\n");
             fs::create_directories(g / "reshade-shaders" / "Shaders" / "Lumenwick");
             for (const char* file : {"Lumenwick.fxh", "LumenwickMonitor.fx"})
                 fs::rename(g / "reshade-shaders" / "Shaders" / file, g / "reshade-shaders" / "Shaders" / "Lumenwick" / file);
         },
         {"effects_missing"},
         {"Lumenwick.fxh and LumenwickMonitor.fx not found in ReShade's effect search paths (.\\reshade-shaders\\Shaders",
          "holds it, but ReShade does not search there",
          "what to do: add " + fs::path("reshade-shaders/Shaders/Lumenwick").make_preferred().string() +
              " to ReShade's effect search paths: in ReShade.ini, under [GENERAL], the line "
              "EffectSearchPaths=.\\reshade-shaders\\Shaders,.\\reshade-shaders\\Shaders\\Lumenwick\\** (or add "
              ".\\reshade-shaders\\Shaders\\Lumenwick\\** in the overlay's Settings tab)"}},
        {"search paths repeated",
         [](const fs::path& g) {
             fullInstall(g);
             std::string paths;
             // The same path 4,000 times over: the report has to show it once, or its line would
             // be tens of thousands of characters long. The monitor is still in place, so only the
             // header is named as missing.
             for (int k = 0; k < 4000; ++k) paths += ".\\**,";
             write(g / "ReShade.ini", "[GENERAL]\r\nEffectSearchPaths=" + paths + "\r\n");
             fs::remove(g / "reshade-shaders" / "Shaders" / "Lumenwick.fxh");
         },
         {"effects_missing"},
         {"Lumenwick.fxh not found in ReShade's effect search paths (.\\**, from the game's folder)"}},
        {"a stale log: the full build put in place since",
         [](const fs::path& g) {
             fullInstall(g);
             write(g / "dxgi.dll", fake_dll::reshade(6, 5, 1, 1900));
             // The log tells of an older, limited build while the DLL is now 6.5.1.1900. Only
             // log_stale is expected: reporting limited_build as well would blame the new DLL for
             // what the old one did.
             Log log = startedLog("6.4.1.1800", false);
             log.line("Skipped loading add-on from " + log.q(kGame + "\\Lumenwick.addon") +
                      " because this build of ReShade has only limited add-on functionality.", "WARN ");
             write(g / "ReShade.log", log.text);
             fs::last_write_time(g / "ReShade.log", fs::last_write_time(g / "dxgi.dll") - std::chrono::hours(48));
         },
         {"log_stale"},
         {"ReShade.log names ReShade 6.4.1.1800, but dxgi.dll is 6.5.1.1900", "start the game once, then check again"}},
        {"a log older than its DLL",
         [](const fs::path& g) {
             fullInstall(g);
             // The versions agree here, so the time alone makes the log stale.
             fs::last_write_time(g / "ReShade.log", fs::last_write_time(g / "dxgi.dll") - std::chrono::hours(1));
         },
         {"log_stale"},
         {"ReShade.log is older than dxgi.dll"}},
        {"monitor compiled on a reload",
         [](const fs::path& g) {
             fullInstall(g);
             Log log = registeredLog("6.5.0.1234", false);
             const std::string monitor = log.q(kGame + "\\reshade-shaders\\Shaders\\LumenwickMonitor.fx");
             // Replaces the text but keeps the object, so the lines that follow stay in the same
             // style as before.
             log.text = startedLog("6.5.0.1234", false).text;
             log.line("Loading add-on from " + log.q(kGame + "\\Lumenwick.addon") + " ...");
             log.line("Registered add-on \"Lumenwick Sky\" v0.0.0.1 using ReShade API version 10.");
             // One failure and then two successes for the same effect: the last result counts. The
             // expected text has a blank line right after "compiled", so the earlier error must
             // leave no trace in the report.
             log.line("Failed to compile " + monitor + ":", "ERROR");
             log.raw("LumenwickMonitor.fx(12, 5): error X3004: undeclared identifier 'qWeather'");
             log.line("Successfully compiled " + monitor + " in 0.125 s.");
             log.line("Successfully compiled " + monitor + " in 0.120 s.");
             write(g / "ReShade.log", log.text);
         },
         {},
         {"effects   the log: LumenwickMonitor.fx compiled\n\nno problem found"}},
        {"UTF-16 ini with its mark",
         [](const fs::path& g) {
             fullInstall(g);
             write(g / "ReShade.ini", utf16("\xFF\xFE", kSearchAll + "[ADDON]\r\nDisabledAddons=Lumenwick Sky\r\n"));
         },
         {"addon_disabled"},
         {"DisabledAddons lists \"Lumenwick Sky\""}},
        {"UTF-16 ini without a mark",
         [](const fs::path& g) {
             fullInstall(g);
             // Nothing announces the encoding here, so it has to be recognised from the bytes.
             // Read as plain bytes, each character would be followed by a zero and neither section
             // nor key would match.
             write(g / "ReShade.ini", utf16("", kSearchAll + "[ADDON]\r\nDisabledAddons=Lumenwick Sky\r\n"));
         },
         {"addon_disabled"},
         {"DisabledAddons lists \"Lumenwick Sky\""}},
        {"monitor failed",
         [](const fs::path& g) {
             fullInstall(g);
             Log log = startedLog("6.5.0.1234", false);
             log.line("Loading add-on from " + log.q(kGame + "\\Lumenwick.addon") + " ...");
             log.line("Registered add-on \"Lumenwick Sky\" v0.0.0.1 using ReShade API version 10.");
             log.line("Failed to compile " + log.q(kGame + "\\reshade-shaders\\Shaders\\LumenwickMonitor.fx") + ":", "ERROR");
             // The compiler's message follows the failure without a log prefix. The report joins
             // the two, so the player sees file, position and error in one line.
             log.raw(kGame + "\\reshade-shaders\\Shaders\\LumenwickMonitor.fx(12, 5): error X3004: undeclared identifier 'qWeather'");
             write(g / "ReShade.log", log.text);
         },
         {"monitor_failed"},
         {"failed to compile LumenwickMonitor.fx: C:\\Games\\Sky\\reshade-shaders\\Shaders\\LumenwickMonitor.fx(12, 5): error X3004"}},
        {"Vulkan layer",
         [](const fs::path& g) {
             fullInstall(g);
             fs::remove(g / "dxgi.dll");
             // The log names a DLL outside the game's folder, so its absence from that folder is
             // no problem. In the next case the log names a DLL inside the folder, and there the
             // absence is the finding.
             Log log = startedLog("6.5.0.1234", false, "C:\\ProgramData\\ReShade\\ReShade64.dll");
             log.line("Loading add-on from " + log.q(kGame + "\\Lumenwick.addon") + " ...");
             log.line("Registered add-on \"Lumenwick Sky\" v0.0.0.1 using ReShade API version 10.");
             write(g / "ReShade.log", log.text);
         },
         {},
         {"the Vulkan layer", "no problem found"}},
        {"ReShade's DLL gone, its log left",
         [](const fs::path& g) {
             fullInstall(g);
             fs::remove(g / "dxgi.dll");
         },
         {"no_reshade"},
         {"no ReShade here: its log names C:\\Games\\Sky\\dxgi.dll, which is not in this folder"}},
        {"no ReShade",
         [](const fs::path& g) {
             write(g / "Sky.exe", "MZ");
             // The name dxgi.dll proves nothing: the file is judged by its contents, and the
             // report quotes the product name it carries.
             write(g / "dxgi.dll", fake_dll::addon());  // another program's dxgi.dll
         },
         {"no_reshade"},  // without ReShade there are no add-on folder and no search paths to judge
         {"dxgi.dll is not ReShade (it is \"Lumenwick\")"}},
        {"no log",
         [](const fs::path& g) {
             fullInstall(g);
             fs::remove(g / "ReShade.log");
         },
         {"no_log"},
         {"no ReShade.log in the game's folder"}},
        {"logging off",
         [](const fs::path& g) {
             fullInstall(g);
             fs::remove(g / "ReShade.log");
             // The code is the same as for a log that is simply absent, but the text names the
             // setting that explains it.
             write(g / "ReShade.ini", kSearchAll + "[INSTALL]\r\nLogging=0\r\n");
         },
         {"no_log"},
         {"[INSTALL] Logging=0"}},
        {"newest numbered log",
         [](const fs::path& g) {
             fullInstall(g);
             Log log = startedLog("6.5.0.1234", false);
             log.line("Skipped loading add-on from " + log.q(kGame + "\\Lumenwick.addon") +
                      " because this build of ReShade has only limited add-on functionality.", "WARN ");
             write(g / "ReShade.log3", log.text);
             // ReShade.log was written moments before and shows a success. The hour makes the
             // numbered log clearly the newer one, and its skip line then decides the result.
             fs::last_write_time(g / "ReShade.log3", fs::last_write_time(g / "ReShade.log") + std::chrono::hours(1));
         },
         {"limited_build"},
         {"ReShade.log3"}},
        {"log not written by the add-on's start",
         [](const fs::path& g) {
             fullInstall(g);
             // The add-on lies in the right folder, but the log says nothing of it, neither a load
             // nor a skip nor an error.
             write(g / "ReShade.log", startedLog("6.5.0.1234", false).text);
         },
         {"addon_not_registered"},
         {"the log does not name the add-on"}},
        {"API refused",
         [](const fs::path& g) {
             fullInstall(g);
             Log log = startedLog("6.5.0.1234", false);
             log.line("Loading add-on from " + log.q(kGame + "\\Lumenwick.addon") + " ...");
             // The two numbers in the report, 10 asked for and 9 served, come from this line. It
             // leads to reshade_too_old even though the DLL's own version, 6.5.0, is recent
             // enough.
             log.line("Failed to register add-on, because the requested API version (10) is not supported (9)!", "ERROR");
             log.line("No add-on was registered by " + log.q(kGame + "\\Lumenwick.addon") + ". Unloading again ...", "WARN ");
             write(g / "ReShade.log", log.text);
         },
         {"reshade_too_old"},
         {"it serves add-on API version 9, the add-on asks for 10"}},
        {"BasePath",
         [](const fs::path& g) {
             write(g / "Sky.exe", "MZ");
             write(g / "dxgi.dll", fake_dll::reshade(6, 5, 0, 1234));
             // The DLL and this ReShade.ini stay beside the game, while the add-on, effects and
             // log belong to Shared. Filling Shared comes after writing the DLL, so its log is not
             // older than that DLL; the copies of the DLL and the game in Shared are then removed.
             write(g / "ReShade.ini", "[INSTALL]\r\nBasePath=.\\Shared\r\n");
             fullInstall(g / "Shared");
             fs::remove(g / "Shared" / "dxgi.dll");
             fs::remove(g / "Shared" / "Sky.exe");
         },
         {},
         {"base path Shared (ReShade.ini's [INSTALL] BasePath)", "no problem found"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = caseFolder(c.name);
        c.make(folder);
        InstallReport report;
        std::string error;
        // The null pointer means that no running game is looked at, only the folder. An ASSERT
        // leaves the whole test, so if one folder cannot be checked the later cases do not run.
        ASSERT_TRUE(checkInstall(folder.string(), nullptr, report, error)) << error;
        const std::string text = installText(report);
        EXPECT_EQ(codesOf(report), c.problems) << text;
        for (const std::string& expected : c.texts) EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
        EXPECT_EQ(installExitStatus(report), c.problems.empty() ? 0 : 1);
        for (const InstallProblem& p : report.problems) {
            // Fixes the layout of a problem: its code and text on one line, the advice indented on
            // the next.
            EXPECT_NE(text.find("problem   " + p.code + ": " + p.text + "\n          what to do: " + p.fix + "\n"), std::string::npos);
            EXPECT_FALSE(p.fix.empty()) << p.code;
        }
        const auto json = nlohmann::ordered_json::parse(installJsonReport(report)).at("install");
        // Must stop the test on a mismatch, because the loop below indexes the array, and an index
        // past the end of a constant JSON array is undefined.
        ASSERT_EQ(json.at("problems").size(), c.problems.size());
        for (std::size_t k = 0; k < c.problems.size(); ++k) {
            EXPECT_EQ(json["problems"][k]["code"], c.problems[k]);
            EXPECT_EQ(json["problems"][k]["text"], report.problems[k].text);
            EXPECT_EQ(json["problems"][k]["fix"], report.problems[k].fix);
        }
    }
}

// A running game without ReShade among its modules: its DLL in the folder is not
// loaded (a launcher that starts another executable, the wrong API chosen), and the
// log of an earlier start tells nothing of this one.
TEST(InstallCheck, RunningGameWithoutReShade) {
    const fs::path folder = caseFolder("running without ReShade");
    fullInstall(folder);
    // An empty list is not the same as a null pointer: it says that a game is running and that its
    // modules include no ReShade.
    const std::vector<GameModule> modules;  // the game's: neither ReShade nor the add-on
    InstallReport report;
    std::string error;
    // The order matters, since the second pass deletes the log and nothing puts it back. Both
    // passes expect the same single code, so neither a good old log nor a missing one changes the
    // verdict. The report is reused and has to hold only the latest check's findings.
    for (bool withLog : {true, false}) {
        SCOPED_TRACE(withLog ? "with its log" : "without a log");
        if (!withLog) fs::remove(folder / "ReShade.log");
        ASSERT_TRUE(checkInstall(folder.string(), &modules, report, error)) << error;
        const std::string text = installText(report);
        EXPECT_EQ(codesOf(report), std::vector<std::string>{"reshade_not_loaded"}) << text;
        EXPECT_NE(text.find("reshade   dxgi.dll: ReShade 6.5.0.1234, 64-bit, not loaded in the game\n"), std::string::npos) << text;
        EXPECT_NE(text.find("ReShade's dxgi.dll is in the game's folder, but the game has not loaded it"), std::string::npos);
        const auto json = installJson(report);
        EXPECT_EQ(json.at("reshade").at("found"), true);
        EXPECT_EQ(json.at("reshade").at("loaded"), false);
        // The log of the first pass shows a registered add-on, which would normally prove full
        // support, but it belongs to an earlier start.
        EXPECT_FALSE(json.at("reshade").contains("full_addon_support"));
        EXPECT_EQ(installExitStatus(report), 1);
    }
    // With the DLL gone from the folder as well, the finding changes from "not loaded" to "not
    // there".
    fs::remove(folder / "dxgi.dll");
    ASSERT_TRUE(checkInstall(folder.string(), &modules, report, error)) << error;
    EXPECT_EQ(codesOf(report), std::vector<std::string>{"no_reshade"}) << installText(report);
    EXPECT_NE(installText(report).find("ReShade is not loaded in the game, and its folder holds no dxgi.dll"), std::string::npos);
}

// A stale log's build judges nothing: the key that would come from it is absent.
TEST(InstallCheck, StaleLogInTheJson) {
    const fs::path folder = caseFolder("stale json");
    fullInstall(folder);
    fs::last_write_time(folder / "ReShade.log", fs::last_write_time(folder / "dxgi.dll") - std::chrono::hours(48));
    InstallReport report;
    std::string error;
    ASSERT_TRUE(checkInstall(folder.string(), nullptr, report, error)) << error;
    const auto json = installJson(report);
    EXPECT_FALSE(json.at("reshade").contains("full_addon_support"));
    // The log does hold a registration of the add-on with the right version; only its age keeps
    // that from being reported.
    EXPECT_FALSE(json.at("addon").contains("registered"));
    EXPECT_EQ(json.at("problems").at(0).at("code"), "log_stale");
}

// The running game's install that could not be checked says so, and claims no success.
TEST(InstallCheck, NotChecked) {
    const InstallReport report = installNotChecked("cannot read the game's executable path (error 998)");
    EXPECT_EQ(installText(report), "install   not checked: cannot read the game's executable path (error 998)\n");
    const auto json = installJson(report);
    EXPECT_EQ(json.at("checked"), false);
    EXPECT_EQ(json.at("reason"), "cannot read the game's executable path (error 998)");
    // The key is absent, not an empty list, because an empty list would read as "no problem
    // found". The exit status is 1 for the same reason.
    EXPECT_FALSE(json.contains("problems"));
    EXPECT_EQ(installExitStatus(report), 1);
    InstallReport checked;
    std::string error;
    const fs::path folder = caseFolder("checked");
    fullInstall(folder);
    ASSERT_TRUE(checkInstall(folder.string(), nullptr, checked, error)) << error;
    // A finished check carries the key too, so a reader can test "checked" without first asking
    // whether it exists.
    EXPECT_EQ(installJson(checked).at("checked"), true);
}

// A search path listed 4,000 times over a tree of 2,100 files is walked once.
TEST(InstallCheck, RepeatedSearchPathsWalkedOnce) {
    const fs::path folder = caseFolder("repeated search paths");
    fullInstall(folder);
    // k / 100 spreads the files over folders 0 to 20 with 100 files in each; file 2099, for
    // instance, goes to pack/20.
    for (int k = 0; k < 2100; ++k) write(folder / "pack" / std::to_string(k / 100) / (std::to_string(k) + ".fx"), "");
    std::string paths;
    for (int k = 0; k < 4000; ++k) paths += ".\\**,";
    write(folder / "ReShade.ini", "[GENERAL]\r\nEffectSearchPaths=" + paths + "\r\n");
    // With the header missing, the search cannot end early on having found both files, so the
    // whole tree has to be walked.
    fs::remove(folder / "reshade-shaders" / "Shaders" / "Lumenwick.fxh");
    InstallFacts facts;
    std::string error;
    // Calls the gathering step directly, because the number of entries looked at is kept in the
    // facts.
    ASSERT_TRUE(gatherInstallFacts(folder.string(), nullptr, facts, error)) << error;
    EXPECT_TRUE(facts.header.empty());
    EXPECT_FALSE(facts.monitor.empty());
    // The tree holds 2,100 files, 21 numbered folders and pack, plus eight entries of the install
    // itself: 2,130. A single second walk would pass 4,200, so the limit of 2300 leaves a little
    // room but not for a repeat.
    EXPECT_LT(facts.effectEntriesLooked, 2300u) << "each file and folder once";
}

// The JSON object of a complete install names each part and where it is.
TEST(InstallCheck, JsonOfACompleteInstall) {
    const fs::path folder = caseFolder("json");
    fullInstall(folder);
    InstallReport report;
    std::string error;
    ASSERT_TRUE(checkInstall(folder.string(), nullptr, report, error)) << error;
    // The report is text with everything under "install"; installJson, used further down, gives
    // that inner object directly.
    const auto json = nlohmann::ordered_json::parse(installJsonReport(report)).at("install");
    const auto& reshade = json.at("reshade");
    EXPECT_EQ(reshade.at("found"), true);
    // Only the file name is compared, since the folder in front of it depends on where the tests
    // are built.
    EXPECT_EQ(fs::path(reshade.at("file").get<std::string>()).filename(), "dxgi.dll");
    EXPECT_EQ(reshade.at("version"), "6.5.0.1234");
    EXPECT_EQ(reshade.at("bits"), 64);
    EXPECT_EQ(reshade.at("full_addon_support"), true);
    const auto& addon = json.at("addon");
    EXPECT_EQ(addon.at("found"), true);
    EXPECT_EQ(fs::path(addon.at("file").get<std::string>()).filename(), "Lumenwick.addon");
    EXPECT_EQ(addon.at("version"), "0.0.0.1");
    EXPECT_FALSE(addon.contains("loaded")) << "only a running game shows it";
    EXPECT_EQ(addon.at("registered"), true);
    EXPECT_EQ(addon.at("api_version"), 10);
    EXPECT_EQ(fs::path(json.at("effects").at("header").get<std::string>()).filename(), "Lumenwick.fxh");
    EXPECT_EQ(fs::path(json.at("effects").at("monitor").get<std::string>()).filename(), "LumenwickMonitor.fx");
    EXPECT_EQ(fs::path(json.at("log").at("file").get<std::string>()).filename(), "ReShade.log");
    EXPECT_EQ(json.at("log").at("version"), "6.5.0.1234");
    EXPECT_TRUE(json.at("problems").empty());

    // Nothing shows the build: the key is absent.
    write(folder / "ReShade.log", startedLog("6.5.0.1234", false).text);
    ASSERT_TRUE(checkInstall(folder.string(), nullptr, report, error)) << error;
    EXPECT_FALSE(installJson(report).at("reshade").contains("full_addon_support"));

    // A folder that cannot be checked is an error, not a finding: the call returns false and gives
    // the reason in error. A missing path and a path to a file have separate messages.
    EXPECT_FALSE(checkInstall((folder / "missing").string(), nullptr, report, error));
    EXPECT_EQ(error, "no such folder: " + (folder / "missing").string());
    EXPECT_FALSE(checkInstall((folder / "Sky.exe").string(), nullptr, report, error));
    EXPECT_EQ(error, (folder / "Sky.exe").string() + " is a file, not a folder: give the game's folder");
}

// Files that are not what their names say: a finding each, never a crash.
TEST(InstallCheck, MalformedFiles) {
    const fs::path folder = caseFolder("malformed");
    fullInstall(folder);
    struct Bad {
        const char* name;
        std::function<void()> make;
        std::string expected;
    };
    std::string binary(4096, '\0');
    // A fixed pattern, so that a failure can be repeated: 251 is prime and does not divide 7919,
    // so each run of 251 bytes holds every value from 0 to 250 once. It includes zeros, control
    // characters and bytes above 127.
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7919 % 251);
    const fake_dll::Bytes dll = fake_dll::build(fake_dll::reshade(6, 5, 0, 1234));
    // In the UTF-16 row the literal is split after \xFE, since a hex escape would otherwise
    // swallow the digit 1, and the length 6 keeps the zero bytes. The two DLL rows cut the same
    // file at 0x200 and check different lines of the report. In the long ini line the commas pair
    // up as literal ones, making a name that matches nothing.
    const std::vector<Bad> bad = {
        {"binary log", [&] { write(folder / "ReShade.log", binary); }, "ReShade.log is not a log ReShade wrote: its first line is \""},
        {"UTF-16 log", [&] { write(folder / "ReShade.log", std::string("\xFF\xFE" "1\0" "2\0", 6)); },
         "ReShade.log is not a log ReShade wrote: its first line is (UTF-16 text, not the UTF-8 ReShade writes)"},
        {"empty log", [&] { write(folder / "ReShade.log", ""); }, "its first line is (empty)"},
        {"100 MiB log",
         [&] {
             std::string text = registeredLog("6.5.0.1234", false).text;
             // Ordinary lines with a proper prefix, so size is the only unusual thing about this
             // log. The lines that matter come first, within the part that is read.
             const std::string filler = "12:00:02:000 [ 1234] | DEBUG | " + std::string(200, 'x') + "\r\n";
             while (text.size() < (std::size_t{100} << 20)) text += filler;
             write(folder / "ReShade.log", text);
         },
         "larger than 16 MiB, only its beginning read"},
        {"ini with a 1 MiB line",
         [&] { write(folder / "ReShade.ini", kSearchAll + "[ADDON]\r\nDisabledAddons=" + std::string(1 << 20, ',') + "x\r\n"); },
         "no problem found"},
        {"binary ini", [&] { write(folder / "ReShade.ini", binary); },
         "settings  ReShade.ini is not text ReShade reads (binary bytes, or UTF-16 that does not decode): its settings are not known"},
        {"DLL truncated after its headers",
         [&] { write(folder / "dxgi.dll", std::string(dll.begin(), dll.begin() + 0x200)); },
         "dxgi.dll cannot be identified: it has no exports and no version resource that can be read"},
        {"DLL truncated, its log left",
         [&] { write(folder / "dxgi.dll", std::string(dll.begin(), dll.begin() + 0x200)); },
         "no_reshade: no ReShade here: its log names C:\\Games\\Sky\\dxgi.dll, and the dxgi.dll here cannot be identified"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        // Undoes the previous case before the next damage, because all of them share one folder.
        fullInstall(folder);
        b.make();
        InstallReport report;
        std::string error;
        ASSERT_TRUE(checkInstall(folder.string(), nullptr, report, error)) << error;
        const std::string text = installText(report);
        // Only the expected piece of text is looked for: damaged files may bring further findings,
        // and those are not fixed here.
        EXPECT_NE(text.find(b.expected), std::string::npos) << text;
    }
#ifndef _WIN32
    // A search path of "**" over folders whose links loop back up.
    fullInstall(folder);
    // The relative target is resolved from the link's own folder, so "up" leads to
    // reshade-shaders, which contains Shaders and the link again. The next link leads back to the
    // game's folder. A walk that followed them without limit would not end, and one that counted
    // files twice might report problems.
    fs::create_directory_symlink("..", folder / "reshade-shaders" / "Shaders" / "up");
    fs::create_directory_symlink(folder, folder / "reshade-shaders" / "Shaders" / "again");
    {
        InstallReport report;
        std::string error;
        ASSERT_TRUE(checkInstall(folder.string(), nullptr, report, error)) << error;
        EXPECT_EQ(codesOf(report), std::vector<std::string>{}) << installText(report);
    }
    // Removes the link itself and not the folder it points to.
    fs::remove(folder / "reshade-shaders" / "Shaders" / "up");
    fs::remove(folder / "reshade-shaders" / "Shaders" / "again");
#else
    // A log the game holds open without sharing it.
    fullInstall(folder);
    // A share mode of 0 makes other attempts to open the file fail while this handle is open, even
    // from the same process. The check therefore has to run before CloseHandle.
    HANDLE held = CreateFileW((folder / "ReShade.log").wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    InstallReport report;
    std::string error;
    ASSERT_TRUE(checkInstall(folder.string(), nullptr, report, error)) << error;
    CloseHandle(held);
    EXPECT_EQ(codesOf(report), std::vector<std::string>{"no_log"});
    EXPECT_NE(installText(report).find("ReShade.log cannot be opened (the game may hold it open"), std::string::npos)
        << installText(report);
#endif
}

// The readers alone: prefixes of every version, paths holding quotes, lists.
TEST(InstallCheck, LogAndIniReaders) {
    // Each line differs on purpose: a prefix with a date, double and single quotes around paths,
    // an apostrophe inside a quoted path, quotes inside the add-on's name, and a compile with
    // warnings whose message follows without a prefix.
    const std::string log =
        "2024-05-01T12:00:00:000 [01234] | INFO  | Initializing crosire's ReShade version '6.2.0.1800' (32-bit) loaded from \"C:\\x\\dxgi.dll\" ...\r\n"
        "12:00:00:001 [ 1234] | INFO  | Loading add-on from 'C:\\it's\\Lumenwick.addon' ...\r\n"
        "12:00:00:002 [ 1234] | INFO  | Registered add-on \"Lumenwick \"Sky\"\" v1.2.3.4 using ReShade API version 10.\r\n"
        "12:00:00:003 [ 1234] | INFO  | Successfully compiled 'a.fx' in 0.5 s.\r\n"
        "12:00:00:004 [ 1234] | INFO  | Successfully compiled 'b.fx' in 1.5 s with warnings:\r\n"
        "b.fx(1, 1): warning X3206: implicit truncation\r\n";
    const ReshadeLog parsed = parseReshadeLog(log, false);
    ASSERT_TRUE(parsed.recognised);
    EXPECT_EQ(parsed.version, "6.2.0.1800");
    EXPECT_EQ(parsed.bits, 32);
    EXPECT_EQ(parsed.loadedFrom, "C:\\x\\dxgi.dll");
    // The apostrophe in "it's" is not the end of the path. Stopping at the first closing quote
    // would give "C:\it".
    EXPECT_EQ(parseReshadeLog("12:00:00:000 [ 1234] | INFO  | Initializing crosire's ReShade version '6.5.0.1' (64-bit) loaded "
                              "from 'C:\\it's\\dxgi.dll' into 'C:\\it's\\Sky.exe' (0x1) ...\r\n",
                              false)
                  .loadedFrom,
              "C:\\it's\\dxgi.dll");
    ASSERT_EQ(parsed.addons.size(), 1u);
    EXPECT_EQ(parsed.addons[0].path, "C:\\it's\\Lumenwick.addon");
    ASSERT_EQ(parsed.addons[0].registered.size(), 1u);
    EXPECT_EQ(parsed.addons[0].registered[0], "Lumenwick \"Sky\"");
    EXPECT_EQ(parsed.addons[0].registeredVersion, "1.2.3.4");
    EXPECT_EQ(parsed.addons[0].apiVersion, 10);
    ASSERT_EQ(parsed.effects.size(), 2u);
    EXPECT_EQ(parsed.effects[1].path, "b.fx");
    EXPECT_TRUE(parsed.effects[1].warnings);
    // The line without a prefix belongs to the effect named just before it, b.fx, and not to a.fx.
    EXPECT_EQ(parsed.effects[1].messages, std::vector<std::string>{"b.fx(1, 1): warning X3206: implicit truncation"});

    // Plain LF line ends, two kinds of comment, spaces around a key and its value, and a section
    // that differs only in case. The first DisabledAddons line gives "a,b" and "c", the later one
    // adds "d" with its spaces trimmed, and "e" stays in [addon].
    const ReshadeIni ini = parseReshadeIni(
        "\xEF\xBB\xBF[ADDON]\nDisabledAddons=a,,b,c\n# comment=1\n/ also=1\nDisabledAddons = d \n[addon]\nDisabledAddons=e\n", false);
    const std::vector<std::string>* disabled = iniList(ini, "ADDON", "DisabledAddons");
    ASSERT_NE(disabled, nullptr);
    EXPECT_EQ(*disabled, (std::vector<std::string>{"a,b", "c", "d"}));
    // The comment lines look like key and value, so a reader that did not skip them would store "#
    // comment" as a key.
    EXPECT_EQ(iniList(ini, "ADDON", "# comment"), nullptr);
    ASSERT_NE(iniList(ini, "addon", "DisabledAddons"), nullptr) << "sections are case-sensitive";

    // UTF-16, big-endian and with a pair of surrogates (U+1F600) in a value; a lone one is no text.
    const std::string be = std::string("\xFE\xFF\0[\0A\0]\0\n\0k\0=\xD8\x3D\xDE\x00", 18);
    const ReshadeIni wide = parseReshadeIni(be, false);
    EXPECT_EQ(wide.encoding, IniEncoding::utf16be);
    ASSERT_NE(iniList(wide, "A", "k"), nullptr);
    EXPECT_EQ(*iniList(wide, "A", "k"), std::vector<std::string>{"\xF0\x9F\x98\x80"});
    // DC00 is the second half of a pair with no first half before it. The whole file is then
    // refused: even the section read before it leaves no entries.
    const ReshadeIni lone = parseReshadeIni(std::string("\xFF\xFE[\0A\0]\0\x00\xDC", 10), false);
    EXPECT_EQ(lone.encoding, IniEncoding::notText);
    EXPECT_TRUE(lone.entries.empty());
}

// Version resources in several languages: the one Windows shows.
TEST(InstallCheck, VersionResourceTranslation) {
    struct Choice {
        std::vector<fake_dll::Translation> translations;
        std::string product;
    };
    // Each row is decided by one rule: US English (0409) wins although it is not listed first,
    // then neutral (0000) and the process default (0400) each win over a language listed ahead of
    // them, and with none of these the first entry is taken.
    const std::vector<Choice> choices = {
        {{{0x0401, "Arabic", "a"}, {0x0409, "English", "e"}, {0x0407, "German", "g"}}, "English"},
        {{{0x0401, "Arabic", "a"}, {0x0000, "Neutral", "n"}}, "Neutral"},
        {{{0x0401, "Arabic", "a"}, {0x0400, "Process default", "p"}}, "Process default"},
        {{{0x0407, "German", "g"}, {0x0401, "Arabic", "a"}}, "German"},
    };
    for (const Choice& choice : choices) {
        fake_dll::Dll dll = fake_dll::reshade(6, 5, 0, 1);
        // Replaces the translations the fake ReShade came with, so only the row's own product
        // names can be returned.
        dll.translations = choice.translations;
        const fake_dll::Bytes bytes = fake_dll::build(dll);
        PeHeaders headers;
        std::string error;
        ASSERT_TRUE(parseAnyPeHeaders(bytes.data(), bytes.size(), headers, error)) << error;
        // The reading function below captures nothing, so what it needs travels through the
        // context pointer. Both pointers refer to locals that outlive the call.
        struct View {
            const fake_dll::Bytes* bytes;
            const PeHeaders* headers;
        } view{&bytes, &headers};
        const BuildInfo build = readBuildInfo(
            headers,
            [](std::uint32_t rva, void* out, std::size_t size, void* context) {
                const auto& v = *static_cast<const View*>(context);
                std::uint64_t offset = 0;
                // Addresses in the resource are relative to the loaded image, so they are turned
                // into file offsets first. The second test keeps the copy inside the buffer even
                // if the headers describe more than the file holds; returning false tells the
                // caller that nothing was read.
                if (!fileOffsetOf(*v.headers, rva, size, offset) || offset + size > v.bytes->size()) return false;
                std::memcpy(out, v.bytes->data() + offset, size);
                return true;
            },
            &view);
        EXPECT_EQ(build.product, choice.product);
    }
}

}  // namespace
