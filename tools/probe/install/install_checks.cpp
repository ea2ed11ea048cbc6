#include "install/install_checks.h"

#include <algorithm>

#include "text/formatted.h"
#include "text/utf8_path.h"

namespace {

using Found = std::vector<InstallProblem>;
using Problem = std::optional<InstallProblem>;

constexpr const char* kInstallFix =
    "install ReShade 6.0.1 or later for this game, its download \"with full add-on support\" (the standard download "
    "loads no add-on), then start the game once";

bool has(const Found& found, const char* code) {
    return std::any_of(found.begin(), found.end(), [&](const InstallProblem& p) { return p.code == code; });
}

Problem checkHostPresent(const InstallFacts& facts, const Found&) {
    if (reshadeFound(facts)) return {};
    return InstallProblem{"no_reshade",
                          "no ReShade here: no dxgi.dll, d3d9.dll, d3d10.dll, d3d11.dll, d3d12.dll, opengl32.dll, ddraw.dll, "
                          "dinput8.dll or .asi file that is ReShade, and no ReShade.log",
                          kInstallFix + std::string(" (ReShade's installer asks for the game's executable, which is in this folder)")};
}

Problem checkHostBits(const InstallFacts& facts, const Found&) {
    if (reshadeBits(facts) != 32) return {};
    return InstallProblem{"reshade_32bit", "ReShade here is its 32-bit build: the add-on loads into 64-bit games only",
                          "a 64-bit game needs the 64-bit ReShade (install it again and choose the game's executable); a "
                          "32-bit game cannot run the add-on"};
}

Problem checkHostVersion(const InstallFacts& facts, const Found&) {
    const std::string version = reshadeVersion(facts);
    Version v{};
    if (!parseVersion(version, v) || !(v[0] < 6 || (v[0] == 6 && v[1] == 0 && v[2] == 0))) return {};
    return InstallProblem{"reshade_too_old",
                          "ReShade " + version + " is older than the add-on needs (6.0.1 or later" +
                              (v[0] == 6 ? "; 6.0.0 does not serve the overlay table the add-on asks for, so it does not start)"
                                         : ")"),
                          kInstallFix};
}

// Nothing to tell with: no log, or one that cannot be read or is not ReShade's. Without
// ReShade its absence is no news, and an add-on loaded in the game shows what it would.
Problem checkLog(const InstallFacts& facts, const Found&) {
    if (!reshadeFound(facts) || addonLoaded(facts)) return {};
    const LogFile& log = facts.log;
    if (!log.present) {
        const std::vector<std::string>* logging =
            facts.gameIni.readable ? iniList(facts.gameIni.ini, "INSTALL", "Logging") : nullptr;
        if (logging && !logging->empty() && (*logging)[0] == "0")
            return InstallProblem{"no_log",
                                  "ReShade.ini turns ReShade's log off ([INSTALL] Logging=0): nothing shows what it did with the add-on",
                                  "set Logging=1 in [INSTALL] of ReShade.ini, start the game once, then check again"};
        return InstallProblem{"no_log",
                              "no ReShade.log in " + shown(facts, facts.base) + (facts.base == facts.game ? "" : " or the game's folder") +
                                  ": nothing shows what ReShade did with the add-on",
                              "start the game once with ReShade (and close it), then check again"};
    }
    if (!log.readable)
        return InstallProblem{"no_log", shown(facts, log.path) + " " + log.why,
                              "close the game (or wait until ReShade has started), then check again"};
    if (!log.log.recognised) {
        const std::string& first = log.log.firstLine;
        return InstallProblem{"no_log",
                              shown(facts, log.path) + " is not a log ReShade wrote: its first line is " +
                                  (first.empty() || first[0] == '(' ? first : "\"" + first.substr(0, 80) + "\""),
                              "delete it, start the game once with ReShade, then check again"};
    }
    return {};
}

// Where ReShade takes the add-on from: a plugins folder, where it stands down, or
// nowhere it looks.
Problem checkAddonPlace(const InstallFacts& facts, const Found&) {
    const std::string addonFolder = shown(facts, facts.addonFolder);
    if (addonLoaded(facts)) {
        const std::filesystem::path loaded = addonInPlace(facts);
        if (!inPluginsFolder(loaded)) return {};
        return InstallProblem{"addon_in_plugins",
                              "the add-on was loaded from a folder named plugins (" + shown(facts, loaded.parent_path()) +
                                  "): there it stands down and does nothing",
                              "move " + addonFileName(facts) + " to " + addonFolder + " (where ReShade loads add-ons from)"};
    }
    if (!facts.inAddonFolder.empty()) {
        if (!inPluginsFolder(facts.inAddonFolder[0].dll.path)) return {};
        return InstallProblem{"addon_in_plugins",
                              "ReShade loads add-ons from a folder named plugins (" + addonFolder +
                                  "): there the add-on stands down and does nothing",
                              "set [ADDON] AddonPath in ReShade.ini to another folder and move the add-on there"};
    }
    const auto plugins = std::find_if(facts.elsewhere.begin(), facts.elsewhere.end(),
                                      [](const AddonCopy& copy) { return inPluginsFolder(copy.dll.path); });
    if (plugins != facts.elsewhere.end())
        return InstallProblem{"addon_in_plugins",
                              "the add-on is in a folder named plugins (" + shown(facts, plugins->dll.path) +
                                  "): there it stands down and does nothing",
                              "move it to " + addonFolder + " (where ReShade loads add-ons from)"};
    const bool set = !facts.addonPathSetting.empty();
    if (!facts.elsewhere.empty()) {
        const std::filesystem::path& there = facts.elsewhere[0].dll.path;
        return InstallProblem{"addon_missing",
                              "the add-on is in " + shown(facts, there.parent_path()) + ", but ReShade loads add-ons from " +
                                  addonFolder + (set ? " (ReShade.ini's [ADDON] AddonPath)" : ""),
                              "move " + toUtf8(there.filename()) + " to " + addonFolder + (set ? ", or remove AddonPath from ReShade.ini" : "")};
    }
    return InstallProblem{"addon_missing", "no Lumenwick.addon in " + addonFolder + ", where ReShade loads add-ons from",
                          "unpack Lumenwick.addon from the release archive into " + addonFolder};
}

Problem checkAddonCopies(const InstallFacts& facts, const Found&) {
    const std::size_t loaded = facts.loadedAddons.size(), inFolder = facts.inAddonFolder.size();
    if (loaded <= 1 && inFolder <= 1) return {};
    std::string which;
    for (std::size_t k = 0; k < inFolder; ++k) which += (k ? " and " : "") + shown(facts, facts.inAddonFolder[k].dll.path);
    return InstallProblem{"addon_duplicate",
                          loaded > 1 ? formatted("the game has %zu copies of the add-on loaded", loaded)
                                     : (inFolder == 2 ? std::string("two") : formatted("%zu", inFolder)) +
                                           " copies of the add-on where ReShade loads add-ons: " + which,
                          "keep one Lumenwick.addon (the newest) and delete the others"};
}

Problem checkAddonDisabled(const InstallFacts& facts, const Found&) {
    const std::string* entry = disablingEntry(facts);
    if (!entry) return {};
    return InstallProblem{"addon_disabled", "ReShade.ini disables the add-on: [ADDON] DisabledAddons lists \"" + *entry + "\"",
                          "enable \"" + std::string(kAddonName) + "\" in ReShade's Add-ons tab (or remove \"" + *entry +
                              "\" from DisabledAddons), then restart the game"};
}

// The standard build, by what its log says it skipped.
Problem checkHostBuild(const InstallFacts& facts, const Found&) {
    if (!logSaysLimited(facts)) return {};
    const LogAddon* ours = addonInLog(facts);
    return InstallProblem{"limited_build",
                          "this ReShade is its standard build, which loads no add-on: its log says it skipped " +
                              (ours ? std::string(fileNameOf(ours->path)) : std::string("the add-ons")) +
                              " \"because this build of ReShade has only limited add-on functionality\"",
                          "download ReShade again, choosing the download \"with full add-on support\", and install it for "
                          "this game in place of this one"};
}

std::string errorMeaning(int code) {
    if (code == 126) return "a DLL it needs is missing";
    if (code == 193) return "it is not of ReShade's bitness";
    if (code == 1114) return "the add-on refused to start";
    return "";
}

// What went wrong, by the log's lines of the add-on's load and registration.
Problem checkAddonLog(const InstallFacts& facts, const Found&) {
    const LogAddon* ours = addonInLog(facts);
    if (!ours || logSaysLimited(facts)) return {};
    const std::string name(fileNameOf(ours->path));
    const bool registered = std::find(ours->registered.begin(), ours->registered.end(), kAddonName) != ours->registered.end();
    // 6.0.0's sequence (registered, unregistered, error 1114) is its age.
    if (checkHostVersion(facts, {})) return {};
    if (ours->errorCode == 193)
        return InstallProblem{"reshade_32bit",
                              "ReShade could not load " + name +
                                  " (error code 193: it is not of ReShade's bitness): this ReShade, or the game, is 32-bit",
                              "the add-on loads into 64-bit games only: a 64-bit game needs the 64-bit ReShade"};
    if (ours->refusedApi && ours->supportedApi && ours->supportedApi < ours->refusedApi)
        return InstallProblem{"reshade_too_old",
                              formatted("ReShade refused the add-on: it serves add-on API version %d, the add-on asks for %d",
                                        ours->supportedApi, ours->refusedApi),
                              kInstallFix};
    if (!ours->duplicateName.empty())
        return InstallProblem{"addon_duplicate",
                              "ReShade refused the add-on: another add-on named \"" + ours->duplicateName +
                                  "\" was already registered (a second copy)",
                              "keep one Lumenwick.addon (the newest) and delete the others, in every folder ReShade loads add-ons from"};
    if (ours->initFailedOrDisabled && disablingEntry(facts)) return {};
    if (ours->initFailedOrDisabled)
        return InstallProblem{"addon_load_failed", "ReShade skipped the add-on: \"Add-on failed to initialize or is disabled.\"",
                              "enable it in ReShade's Add-ons tab; if it is enabled, attach ReShade.log and this check's --json to a report"};
    if (ours->errorCode) {
        const std::string meaning = errorMeaning(ours->errorCode);
        return InstallProblem{"addon_load_failed",
                              formatted("ReShade failed to load the add-on with error code %d", ours->errorCode) +
                                  (meaning.empty() ? "" : " (" + meaning + ")"),
                              ours->errorCode == 126 ? "unpack Lumenwick.addon again from the release archive, then restart the game"
                                                     : "check that ReShade is 6.0.1 or later in its build with full add-on "
                                                       "support; if it is, attach ReShade.log and this check's --json to a report"};
    }
    if (ours->noneRegistered || ours->refusedApi || !registered)
        return InstallProblem{"addon_not_registered",
                              ours->refusedApi ? formatted("ReShade refused the add-on's API version %d (it serves %d)",
                                                           ours->refusedApi, ours->supportedApi)
                                               : "the log shows " + name + " loaded, but no add-on registered by it",
                              "unpack Lumenwick.addon again from the release archive; if it stays so, attach ReShade.log and "
                              "this check's --json to a report"};
    return {};
}

// The log names the add-on nowhere, though it is in place.
Problem checkAddonInLog(const InstallFacts& facts, const Found&) {
    if (!logLeavesAddonOut(facts)) return {};
    const ReshadeLog& log = facts.log.log;
    return InstallProblem{"addon_not_registered",
                          "the log does not name the add-on: ReShade did not load it at its last start" +
                              std::string(log.searchedAddons ? " (it searched " + log.addonFolder + ")" : ""),
                          "start the game once more with the add-on in place (ReShade writes its log anew at each start), "
                          "then check again"};
}

// In place, not loaded in the running game, and nothing found before explains it.
Problem checkAddonInGame(const InstallFacts& facts, const Found& found) {
    if (!facts.fromProcess || addonLoaded(facts) || facts.inAddonFolder.empty()) return {};
    for (const char* code : {"limited_build", "reshade_too_old", "reshade_32bit", "addon_in_plugins", "addon_disabled",
                             "addon_duplicate", "addon_load_failed", "addon_not_registered"})
        if (has(found, code)) return {};
    return InstallProblem{"addon_not_registered", "the add-on is in place but not loaded in the game",
                          "restart the game; if it stays so, attach ReShade.log and this check's --json to a report"};
}

Problem checkEffectPaths(const InstallFacts& facts, const Found&) {
    const bool noHeader = facts.header.empty(), noMonitor = facts.monitor.empty();
    if (!noHeader && !noMonitor) return {};
    const std::string missing = noHeader && noMonitor ? "Lumenwick.fxh and LumenwickMonitor.fx"
                                : noHeader            ? "Lumenwick.fxh"
                                                      : "LumenwickMonitor.fx";
    std::string searched;
    for (const std::string& entry : facts.searchPaths)
        if (!entry.empty()) searched += (searched.empty() ? "" : ", ") + entry;
    const std::string base = shown(facts, facts.base);
    return InstallProblem{"effects_missing",
                          missing + " not found in ReShade's effect search paths (" + searched + ", from " + base + ")" +
                              (facts.shipped.empty() ? ""
                                                     : "; " + shown(facts, facts.shipped.parent_path()) +
                                                           " holds it, but ReShade does not search there"),
                          "unpack the archive's reshade-shaders folder into " + base +
                              ", or add its Shaders folder to [GENERAL] EffectSearchPaths in ReShade.ini (or the overlay's Settings)"};
}

Problem checkMonitor(const InstallFacts& facts, const Found&) {
    if (!logRead(facts)) return {};
    for (const LogEffect& effect : facts.log.log.effects) {
        if (lowerCase(std::string(fileNameOf(effect.path))) != "lumenwickmonitor.fx" || effect.compiled) continue;
        return InstallProblem{"monitor_failed",
                              "ReShade failed to compile LumenwickMonitor.fx" +
                                  (effect.messages.empty() ? std::string("") : ": " + effect.messages[0]),
                              "unpack Lumenwick.fxh and LumenwickMonitor.fx again from one release archive (they must match); "
                              "if it stays so, attach ReShade.log to a report"};
    }
    return {};
}

// The order they run in: a check that leaves a finding to another runs after it.
constexpr InstallCheck kChecks[] = {
    checkHostBits,    checkHostVersion, checkLog,        checkAddonPlace,  checkAddonCopies, checkAddonDisabled,
    checkHostBuild,   checkAddonLog,    checkAddonInLog, checkAddonInGame, checkEffectPaths, checkMonitor,
    checkHostPresent,
};

// The order to fix them in.
constexpr const char* kRanking[] = {"no_reshade",        "reshade_32bit",        "reshade_too_old", "limited_build",
                                    "addon_missing",     "addon_in_plugins",     "addon_disabled",  "addon_duplicate",
                                    "addon_load_failed", "addon_not_registered", "effects_missing", "monitor_failed",
                                    "no_log"};

std::size_t rankOf(const std::string& code) {
    return static_cast<std::size_t>(std::find(std::begin(kRanking), std::end(kRanking), code) - std::begin(kRanking));
}

}  // namespace

bool logLeavesAddonOut(const InstallFacts& facts) {
    const bool addonFound = !addonInPlace(facts).empty() || !facts.elsewhere.empty();
    return logRead(facts) && !addonInLog(facts) && !logSaysLimited(facts) && addonFound && !checkHostVersion(facts, {}) &&
           !addonLoaded(facts) && !checkAddonPlace(facts, {}) && !checkAddonDisabled(facts, {});
}

std::vector<InstallProblem> installChecks(const InstallFacts& facts) {
    std::vector<InstallProblem> found;
    for (InstallCheck check : kChecks)
        if (std::optional<InstallProblem> problem = check(facts, found); problem && !has(found, problem->code.c_str()))
            found.push_back(std::move(*problem));
    std::stable_sort(found.begin(), found.end(),
                     [](const InstallProblem& a, const InstallProblem& b) { return rankOf(a.code) < rankOf(b.code); });
    return found;
}
