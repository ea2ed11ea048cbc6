/*
 * Turns what is known of a game's folder, and of the running game when there is one, into an
 * install report, then renders that report as text, JSON or an exit status. Both public checks end
 * in checkAnyInstall, which gathers the facts once, copies them into the report's fields, appends
 * the finding lines in a fixed order and stores the problems derived from the same facts. The line
 * builders read the facts alone and write through one small appender. The renderers use nothing
 * but the finished report, so one that could not be checked goes through them too.
 */
#include "install/install_check.h"

#include <algorithm>

#include "install/install_checks.h"
#include "install/install_facts.h"
#include "text/formatted.h"
#include "text/json_text.h"
#include "text/utf8_path.h"

namespace fs = std::filesystem;

namespace {

// The report's findings, one line each: "label     text".
struct Lines {
    // Refers to the report's own vector, so each line added lands there at once; that vector must
    // outlive this object.
    std::vector<std::string>& out;
    void add(const char* label, const std::string& text) {
        std::string head = label;
        // Pads the label with blanks to ten columns, and would cut a longer one: "reshade" gets
        // three blanks, "base path" one. installText's own lines keep the same column.
        head.resize(10, ' ');
        out.push_back(head + text);
    }
};

// One line for each file whose kind is tested here; a file of another kind adds none, and the
// ReShade in use is told by hostLines.
void hostFileLines(const InstallFacts& facts, Lines& lines) {
    for (const HostFile& file : facts.hostFiles) {
        const std::string name = shown(facts, file.dll.path);
        const BuildInfo& build = file.dll.build;
        if (file.kind == HostFileKind::unreadable)
            lines.add("reshade", name + " is not a readable DLL: " + file.dll.problem);
        else if (file.kind == HostFileKind::unidentified)
            lines.add("reshade", name + " cannot be identified: it has no exports and no version resource that can be read "
                                        "(a truncated or damaged file?)");
        else if (file.kind == HostFileKind::notReshade)
            lines.add("reshade", name + " is not ReShade" + (build.hasProduct ? " (it is \"" + build.product + "\")" : ""));
        else if (file.kind == HostFileKind::secondReshade)
            lines.add("reshade", "also " + name + ", a second ReShade: the game loads whichever it asks for first");
    }
}

// Adds one line at most, since the first case needs an unreadable file and the second a readable
// one. A missing file adds nothing.
void iniLines(const InstallFacts& facts, const IniFile& file, Lines& lines) {
    if (file.present && !file.readable) lines.add("settings", shown(facts, file.path) + " " + file.why + ": its settings are not known");
    // The shift by 20 turns bytes into whole MiB: a limit of 3145728 bytes would print as 3.
    if (file.readable && file.ini.cut)
        lines.add("settings", shown(facts, file.path) + formatted(" is larger than %zu MiB: only its first %zu MiB read",
                                                                 kIniReadLimit >> 20, kIniReadLimit >> 20));
}

void hostLines(const InstallFacts& facts, Lines& lines) {
    if (reshadeFound(facts)) {
        // The strongest evidence names the find: a DLL first, then the Vulkan layer, and the log
        // by itself only when neither is there.
        std::string text = !facts.reshadeDll.empty() ? shown(facts, facts.reshadeDll)
                           : vulkanLayer(facts)      ? std::string("no ReShade DLL here, but its log: the Vulkan layer "
                                                                   "(ReShade64.dll in the system's ProgramData\\ReShade)")
                                                     : std::string("its log");
        const std::string version = reshadeVersion(facts);
        text += version.empty() ? ": ReShade" : ": ReShade " + version;
        if (reshadeBits(facts)) text += formatted(", %d-bit", reshadeBits(facts));
        if (facts.fromProcess) text += facts.reshadeInGame ? ", loaded in the game" : ", not loaded in the game";
        lines.add("reshade", text);
    }
    // Written even when no ReShade was found, with the reason this folder was taken.
    lines.add("base path", shown(facts, facts.base) + " (" + facts.baseWhy + ")");
    if (!facts.environmentNote.empty()) lines.add("base path", facts.environmentNote);
    if (!logRead(facts)) return;
    const ReshadeLog& log = facts.log.log;
    std::string text = shown(facts, facts.log.path) + ": ReShade " + log.version;
    if (log.bits) text += formatted(" (%d-bit)", log.bits);
    if (log.cut) text += formatted("; larger than %zu MiB, only its beginning read", kLogReadLimit >> 20);
    lines.add("log", text);
}

void addonLines(const InstallFacts& facts, Lines& lines) {
    // Loops over the two lists' addresses, so neither is copied.
    for (const std::vector<AddonCopy>* copies : {&facts.inAddonFolder, &facts.elsewhere})
        for (const AddonCopy& copy : *copies)
            if (!copy.dll.read) lines.add("add-on", shown(facts, copy.dll.path) + " is not a readable DLL: " + copy.dll.problem);
    // Stays empty unless the game has the add-on loaded; the loop below then leaves out no copy
    // that has a path.
    fs::path loaded;
    if (addonLoaded(facts)) {
        // Needs addonLoaded to be true only when loadedAddons has an entry.
        const GameModule& module = facts.loadedAddons[0];
        // Module paths are UTF-8, while a path built straight from a narrow string on Windows
        // would be read in the system's code page.
        loaded = fromUtf8(module.path);
        const std::string version = module.build.hasFileVersion ? versionText(module.build) : "";
        lines.add("add-on", addonFileName(facts) + (version.empty() ? "" : " " + version) + " loaded in the game from " +
                                shown(facts, loaded.parent_path()));
    }
    // The copy already told as loaded is left out, so what remains are further copies in that
    // folder.
    for (const AddonCopy& copy : facts.inAddonFolder)
        if (copy.dll.path != loaded)
            lines.add("add-on", shown(facts, copy.dll.path) + (copy.version.empty() ? "" : " " + copy.version) +
                                    (facts.addonPathSetting.empty() ? ", where ReShade loads add-ons from"
                                                                    : ", in the folder ReShade.ini's AddonPath names"));
}

// What the log tells of the add-on, in its order.
void logAddonLine(const InstallFacts& facts, Lines& lines) {
    const LogAddon* ours = addonInLog(facts);
    // A log that shows limited add-on support gives no line here, even when it has an entry for
    // the add-on.
    if (!ours || logSaysLimited(facts)) return;
    // An entry can hold several registered names; just the exact kAddonName counts as ours.
    const bool registered = std::find(ours->registered.begin(), ours->registered.end(), kAddonName) != ours->registered.end();
    std::vector<std::string> told;
    if (ours->loading) told.push_back("ReShade loads it");
    if (registered)
        told.push_back("it registers as \"" + std::string(kAddonName) + "\" v" + ours->registeredVersion +
                       formatted(" with ReShade API version %d", ours->apiVersion));
    if (ours->unregistered) told.push_back("then unregisters");
    if (ours->errorCode) told.push_back(formatted("then its load fails (error code %d)", ours->errorCode));
    if (ours->noneRegistered) told.push_back("no add-on registered by it");
    std::string text = std::string(fileNameOf(ours->path)) + ":";
    // The first part follows a blank, the later ones a comma: "ReShade loads it" and "then
    // unregisters" give "name: ReShade loads it, then unregisters".
    for (std::size_t k = 0; k < told.size(); ++k) text += (k ? ", " : " ") + told[k];
    if (told.empty()) text += " named, nothing done with it";
    lines.add("log", text);
}

void effectLines(const InstallFacts& facts, Lines& lines) {
    const bool header = !facts.header.empty(), monitor = !facts.monitor.empty();
    if (header || monitor)
        lines.add("effects", (header ? shown(facts, facts.header) : std::string("")) + (header && monitor ? ", " : "") +
                                 (monitor ? shown(facts, facts.monitor) : std::string("")));
    // Speaks up for a successful compile alone; without a compile in the log, or with a failed
    // one, nothing is added here.
    if (const LogEffect* effect = lastMonitorCompile(facts); effect && effect->compiled)
        lines.add("effects", "the log: LumenwickMonitor.fx compiled" + std::string(effect->warnings ? ", with warnings" : ""));
}

// The report's summary of the facts: what was found where, for the JSON.
void summarise(const InstallFacts& facts, InstallReport& report) {
    // lexically_normal returns a new path, so make_preferred changes that one and not the facts.
    // Both work on the text without touching the disk: on Windows "C:/Games/a/../b" becomes
    // "C:\Games\b".
    report.folder = toUtf8(facts.game.lexically_normal().make_preferred());
    report.fromProcess = facts.fromProcess;
    report.reshadeFound = reshadeFound(facts);
    // In folder mode this keeps its -1, as addonLoaded does below, and installJson then leaves the
    // key out instead of writing false.
    if (facts.fromProcess) report.reshadeLoaded = facts.reshadeInGame ? 1 : 0;
    if (!facts.reshadeDll.empty()) report.reshadeFile = toUtf8(facts.reshadeDll.lexically_normal().make_preferred());
    report.reshadeVersion = reshadeVersion(facts);
    report.reshadeBits = reshadeBits(facts);
    report.basePath = toUtf8(facts.base.lexically_normal().make_preferred());
    if (logRead(facts)) {
        report.logFile = toUtf8(facts.log.path.lexically_normal().make_preferred());
        report.logVersion = facts.log.log.version;
    }

    const fs::path addon = addonInPlace(facts);
    if (!addon.empty()) {
        report.addonFound = true;
        report.addonFile = toUtf8(addon.lexically_normal().make_preferred());
        if (addonLoaded(facts)) {
            const BuildInfo& build = facts.loadedAddons[0].build;
            report.addonVersion = build.hasFileVersion ? versionText(build) : "";
        } else {
            // Relies on addonInPlace giving a path for an add-on that is not loaded only when
            // inAddonFolder has an entry.
            report.addonVersion = facts.inAddonFolder[0].version;
        }
    } else if (!facts.elsewhere.empty()) {
        // A copy outside the add-on folder still counts as found, so addonFound does not mean that
        // ReShade would load it.
        report.addonFound = true;
        report.addonFile = toUtf8(facts.elsewhere[0].dll.path.lexically_normal().make_preferred());
        report.addonVersion = facts.elsewhere[0].version;
    }
    if (facts.fromProcess) report.addonLoaded = addonLoaded(facts) ? 1 : 0;

    // The host loaded it: no other build does.
    const bool loadsAddons = logJudges(facts) && std::any_of(facts.log.log.addons.begin(), facts.log.log.addons.end(),
                                                           [](const LogAddon& entry) { return entry.loading; });
    // The order ranks the evidence: our add-on loaded in the game settles it, then a log that
    // shows limited support, then any add-on the log shows loading. A log where only another
    // add-on loads therefore still gives 1, and no evidence leaves -1.
    report.fullAddonSupport = addonLoaded(facts) ? 1 : logSaysLimited(facts) ? 0 : loadsAddons ? 1 : -1;
    if (const LogAddon* ours = addonInLog(facts); ours && !logSaysLimited(facts)) {
        const bool registered = std::find(ours->registered.begin(), ours->registered.end(), kAddonName) != ours->registered.end();
        // Registering is not enough: an add-on that registers and then unregisters, or whose load
        // ends in an error code, gives 0. Its API version is kept all the same.
        report.addonRegistered = registered && !ours->unregistered && ours->errorCode == 0 ? 1 : 0;
        if (registered) report.apiVersion = ours->apiVersion;
    } else if (logLeavesAddonOut(facts)) {
        // Set only when the log can be held to leave the add-on out; otherwise the -1 stays, for
        // not known.
        report.addonRegistered = 0;
    }
    if (!facts.header.empty()) report.effectsHeader = toUtf8(facts.header.lexically_normal().make_preferred());
    if (!facts.monitor.empty()) report.effectsMonitor = toUtf8(facts.monitor.lexically_normal().make_preferred());
}

// Declared ahead because the public functions call it before its body. Both unnamed namespaces in
// one source file are the same one, so the later definition is this function.
bool checkAnyInstall(const std::string& gameFolder, const RunningGame* game, InstallReport& report, std::string& error);

}  // namespace

bool checkInstall(const std::string& gameFolder, const std::vector<GameModule>* modules, InstallReport& report,
                  std::string& error) {
    // Null alone selects folder mode; an empty list is still passed on as a running game.
    if (!modules) return checkAnyInstall(gameFolder, nullptr, report, error);
    // Only the modules are filled in, so the game counts as 64-bit with its environment not read,
    // the defaults of RunningGame.
    RunningGame game;
    game.modules = *modules;
    return checkAnyInstall(gameFolder, &game, report, error);
}

bool checkGameInstall(const std::string& gameFolder, const RunningGame& game, InstallReport& report, std::string& error) {
    return checkAnyInstall(gameFolder, &game, report, error);
}

InstallReport installNotChecked(const std::string& why) {
    InstallReport report;
    report.fromProcess = true;
    // This flag keeps the empty problem list from passing for a good result: the text and the JSON
    // give the reason instead, and the exit status is 1.
    report.checked = false;
    report.notChecked = why;
    return report;
}

namespace {

bool checkAnyInstall(const std::string& gameFolder, const RunningGame* game, InstallReport& report, std::string& error) {
    // Clears what an earlier check left. If gathering then fails, the report holds bare defaults,
    // which look like a check without problems, so callers must go by the return value.
    report = InstallReport{};
    InstallFacts facts;
    if (!gatherInstallFacts(gameFolder, game, facts, error)) return false;
    summarise(facts, report);
    Lines lines{report.lines};
    hostFileLines(facts, lines);
    iniLines(facts, facts.gameIni, lines);
    // When both are the same file, a second call would repeat its line.
    if (!facts.settingsAreGameIni) iniLines(facts, facts.settings, lines);
    hostLines(facts, lines);
    addonLines(facts, lines);
    logAddonLine(facts, lines);
    effectLines(facts, lines);
    report.problems = installChecks(facts);
    return true;
}

}  // namespace

std::string installText(const InstallReport& report) {
    std::string out;
    if (!report.folder.empty())
        out = (report.fromProcess ? "install   the game's folder " : "Lumenwick install check: ") + report.folder + "\n";
    for (const std::string& line : report.lines) out += line + "\n";
    // Must return before the verdict, which would otherwise read the empty list as no problem
    // found.
    if (!report.checked) return out + "install   not checked: " + report.notChecked + "\n";
    for (const InstallProblem& problem : report.problems)
        out += "problem   " + problem.code + ": " + problem.text + "\n          what to do: " + problem.fix + "\n";
    if (report.problems.empty())
        out += report.fromProcess ? "install   no problem found\n" : "\nno problem found: ReShade and the add-on are set up\n";
    else
        out += report.fromProcess ? formatted("install   %zu problem%s found\n", report.problems.size(), report.problems.size() == 1 ? "" : "s")
                                  : formatted("\n%zu problem%s found\n", report.problems.size(), report.problems.size() == 1 ? "" : "s");
    return out;
}

nlohmann::ordered_json installJson(const InstallReport& report) {
    nlohmann::ordered_json out;
    out["checked"] = report.checked;
    // A check that did not run gives just "checked" and "reason"; readers must not expect the
    // other objects.
    if (!report.checked) {
        out["reason"] = report.notChecked;
        return out;
    }
    out["folder"] = report.folder;
    // ordered_json keeps its members in a vector, so adding a key to out can move the earlier
    // ones. Each reference is therefore finished with before the next key is added.
    nlohmann::ordered_json& reshade = out["reshade"];
    reshade["found"] = report.reshadeFound;
    // A missing key means not known, while false means known not to be so; the three-way fields
    // below follow the same rule.
    if (report.reshadeLoaded >= 0) reshade["loaded"] = report.reshadeLoaded == 1;
    if (!report.reshadeFile.empty()) reshade["file"] = report.reshadeFile;
    if (!report.reshadeVersion.empty()) reshade["version"] = report.reshadeVersion;
    if (report.reshadeBits) reshade["bits"] = report.reshadeBits;
    if (report.fullAddonSupport >= 0) reshade["full_addon_support"] = report.fullAddonSupport == 1;
    reshade["base_path"] = report.basePath;
    nlohmann::ordered_json& addon = out["addon"];
    addon["found"] = report.addonFound;
    if (!report.addonFile.empty()) addon["file"] = report.addonFile;
    if (!report.addonVersion.empty()) addon["version"] = report.addonVersion;
    if (report.addonLoaded >= 0) addon["loaded"] = report.addonLoaded == 1;
    if (report.addonRegistered >= 0) addon["registered"] = report.addonRegistered == 1;
    if (report.apiVersion) addon["api_version"] = report.apiVersion;
    // Starts as an empty object, so that with no file found it is written as {} and not as null.
    nlohmann::ordered_json& effects = out["effects"] = nlohmann::ordered_json::object();
    if (!report.effectsHeader.empty()) effects["header"] = report.effectsHeader;
    if (!report.effectsMonitor.empty()) effects["monitor"] = report.effectsMonitor;
    nlohmann::ordered_json& log = out["log"] = nlohmann::ordered_json::object();
    if (!report.logFile.empty()) log["file"] = report.logFile;
    if (!report.logVersion.empty()) log["version"] = report.logVersion;
    // Starts as an empty array for the same reason: no problems gives [].
    nlohmann::ordered_json& problems = out["problems"] = nlohmann::ordered_json::array();
    // Three pairs that each begin with a string make one JSON object, not an array of arrays.
    for (const InstallProblem& problem : report.problems)
        problems.push_back({{"code", problem.code}, {"text", problem.text}, {"fix", problem.fix}});
    return out;
}

std::string installJsonReport(const InstallReport& report) {
    nlohmann::ordered_json out;
    out["install"] = installJson(report);
    return jsonText(out);
}

// The condition covers both tests, so an unchecked report gives 1 although it lists no problems.
int installExitStatus(const InstallReport& report) { return report.checked && report.problems.empty() ? 0 : 1; }
