/*
 * Turns the gathered install facts into a ranked list of problems, each with a code, a text and
 * what to do about it. installChecks walks kChecks in order and hands each check the facts and the
 * problems kept so far; a check answers with one problem or with nothing, and a problem whose code
 * is already held is dropped. A no_reshade problem then replaces the whole list, otherwise
 * kRanking sorts it. checkAddonLog and logLeavesAddonOut also call some checks as yes/no tests
 * with an empty list, so those checks must go by the facts alone.
 */
#include "install/install_checks.h"

#include <algorithm>

#include "text/formatted.h"
#include "text/utf8_path.h"

namespace {

using Found = std::vector<InstallProblem>;
using Problem = std::optional<InstallProblem>;

// Being a plain pointer, it needs a std::string on the other side of a plus; two pointers cannot
// be added.
constexpr const char* kInstallFix =
    "install ReShade 6.0.1 or later for this game, its download \"with full add-on support\" (the standard download "
    "loads no add-on), then start the game once";

// Compares the text of the codes, so a code must be spelled the same in its check, in
// checkAddonInGame's list and in kRanking.
bool has(const Found& found, const char* code) {
    return std::any_of(found.begin(), found.end(), [&](const InstallProblem& p) { return p.code == code; });
}

// The names hostFileName accepts, written out for the messages; a name added there belongs here as
// well.
constexpr const char* kHostNames =
    "dxgi.dll, d3d9.dll, d3d10.dll, d3d11.dll, d3d12.dll, opengl32.dll, ddraw.dll, dinput8.dll or .asi file that is ReShade";

// What stands in the folder under the name the log's DLL had, if anything.
std::string whatIsThere(const InstallFacts& facts, const std::string& name) {
    // Names are compared without regard to ASCII case, as Windows treats file names, and the first
    // file that matches decides. The last answer in the loop takes every kind not tested above it,
    // which fits because the caller has already returned when a ReShade DLL was found.
    for (const HostFile& file : facts.hostFiles) {
        if (lowerCase(toUtf8(file.dll.path.filename())) != lowerCase(name)) continue;
        if (file.kind == HostFileKind::unreadable) return ", and the " + name + " here is not a readable DLL";
        if (file.kind == HostFileKind::unidentified) return ", and the " + name + " here cannot be identified (damaged?)";
        return ", and the " + name + " here is not ReShade";
    }
    // No file of that name was gathered, so the DLL the log was written by has gone since.
    return ", which is not in this folder (deleted, or taken by an antivirus?)";
}

// Stands last in kChecks, yet its finding displaces the others in installChecks. The text depends
// on the best evidence at hand: the running game first, then a log that names its DLL, then the
// bare folder.
Problem checkHostPresent(const InstallFacts& facts, const Found&) {
    if (reshadeFound(facts)) return {};
    const std::string fix = kInstallFix + std::string(" (ReShade's installer asks for the game's executable, which is in this folder)");
    if (facts.fromProcess)
        return InstallProblem{"no_reshade", "ReShade is not loaded in the game, and its folder holds no " + std::string(kHostNames),
                              fix};
    // A log that was read can only be an orphaned one here, since any other standing makes
    // reshadeFound true. The DLL it names is therefore worth looking up in the folder, to say
    // whether it was replaced, damaged or removed.
    const std::string& named = facts.log.log.loadedFrom;
    if (logRead(facts) && !named.empty())
        return InstallProblem{"no_reshade",
                              "no ReShade here: its log names " + named + whatIsThere(facts, std::string(fileNameOf(named))),
                              kInstallFix + std::string(" (if an antivirus took it, restore it or allow it)")};
    return InstallProblem{"no_reshade", "no ReShade here: no " + std::string(kHostNames) + ", and no ReShade.log", fix};
}

// ReShade's DLL in the folder, not among the running game's modules (in a 32-bit game
// its bitness says all).
Problem checkHostLoaded(const InstallFacts& facts, const Found&) {
    // Without a running game there is no module list to hold against the folder, so nothing can be
    // said. A 32-bit game is left to checkHostBits, whose finding no reinstall for another API
    // would cure.
    if (!facts.fromProcess || facts.reshadeInGame || facts.reshadeDll.empty() || facts.gameBits == 32) return {};
    return InstallProblem{"reshade_not_loaded",
                          "ReShade's " + toUtf8(facts.reshadeDll.filename()) + " is in " +
                              shown(facts, facts.reshadeDll.parent_path()) + ", but the game has not loaded it",
                          "the usual causes: ReShade installed for another rendering API than the game uses (run ReShade's "
                          "installer again and choose the API the game renders with), or a launcher that starts another "
                          "executable (install ReShade for that one); then restart the game"};
}

// The game's bitness is asked first because it settles the matter: a 32-bit game has no remedy,
// while a 32-bit ReShade in a 64-bit game can be replaced.
Problem checkHostBits(const InstallFacts& facts, const Found&) {
    if (facts.gameBits == 32)
        return InstallProblem{"reshade_32bit", "the game is a 32-bit program: the add-on loads into 64-bit games only",
                              "a 32-bit game cannot run the add-on"};
    // reshadeBits answers 0 when neither the DLL nor a current log tells; that passes, and only a
    // known 32 is reported.
    if (reshadeBits(facts) != 32) return {};
    return InstallProblem{"reshade_32bit", "ReShade here is its 32-bit build: the add-on loads into 64-bit games only",
                          "a 64-bit game needs the 64-bit ReShade (install it again and choose the game's executable); a "
                          "32-bit game cannot run the add-on"};
}

// An unknown version is an empty text, which parseVersion refuses, so it raises no problem.
// checkAddonLog and logLeavesAddonOut rely on this same answer to see whether age already explains
// what the log shows.
Problem checkHostVersion(const InstallFacts& facts, const Found&) {
    const std::string version = reshadeVersion(facts);
    Version v{};
    if (!parseVersion(version, v) || !(v[0] < 6 || (v[0] == 6 && v[1] == 0 && v[2] == 0))) return {};
    // Past the test above, a first part of 6 can only mean 6.0.0, so that part alone picks the
    // longer text.
    return InstallProblem{"reshade_too_old",
                          "ReShade " + version + " is older than the add-on needs (6.0.1 or later" +
                              (v[0] == 6 ? "; 6.0.0 does not serve the overlay table the add-on asks for, so it does not start)"
                                         : ")"),
                          kInstallFix};
}

// Nothing to tell with: no log, or one that cannot be read or is not ReShade's. Without
// ReShade its absence is no news, and an add-on loaded in the game shows what it would.
Problem checkLog(const InstallFacts& facts, const Found&) {
    if (!reshadeFound(facts) || addonLoaded(facts) || (facts.fromProcess && !facts.reshadeInGame)) return {};
    const LogFile& log = facts.log;
    // A log that is switched off has to be told apart from one not written yet: starting the game
    // once more would not bring it about.
    if (!log.present) {
        const std::vector<std::string>* logging =
            facts.gameIni.readable ? iniList(facts.gameIni.ini, "INSTALL", "Logging") : nullptr;
        // Just the value "0" counts as off. A missing key, an empty list or another value falls
        // through to the plain missing log below.
        if (logging && !logging->empty() && (*logging)[0] == "0")
            return InstallProblem{"no_log",
                                  "ReShade.ini turns ReShade's log off ([INSTALL] Logging=0): nothing shows what it did with the add-on",
                                  "set Logging=1 in [INSTALL] of ReShade.ini, start the game once, then check again"};
        // The game's folder is named as a second place only when it differs from the base folder;
        // otherwise the text would name one place twice.
        return InstallProblem{"no_log",
                              "no ReShade.log in " + shown(facts, facts.base) + (facts.base == facts.game ? "" : " or the game's folder") +
                                  ": nothing shows what ReShade did with the add-on",
                              "start the game once with ReShade (and close it), then check again"};
    }
    // The reason follows the path directly, so log.why has to read on as the rest of that
    // sentence.
    if (!log.readable)
        return InstallProblem{"no_log", shown(facts, log.path) + " " + log.why,
                              "close the game (or wait until ReShade has started), then check again"};
    if (!log.log.recognised) {
        // The line is quoted and cut to 80 bytes, so a 200-byte line shows its first 80. An empty
        // line, or one opening with a parenthesis, is put in without quotes.
        const std::string& first = log.log.firstLine;
        return InstallProblem{"no_log",
                              shown(facts, log.path) + " is not a log ReShade wrote: its first line is " +
                                  (first.empty() || first[0] == '(' ? first : "\"" + first.substr(0, 80) + "\""),
                              "delete it, start the game once with ReShade, then check again"};
    }
    return {};
}

// A log of another ReShade than the one here, or of before it came: it judges nothing.
Problem checkLogCurrent(const InstallFacts& facts, const Found&) {
    // Only the stale standing is told here. An orphaned log makes reshadeFound false and ends as
    // no_reshade; an earlierRun log means the running game has not loaded ReShade's DLL, which
    // checkHostLoaded tells, or checkHostBits in a 32-bit game.
    if (!logRead(facts) || logStanding(facts) != LogStanding::stale) return {};
    const ReshadeLog& log = facts.log.log;
    const std::string dll = toUtf8(facts.reshadeDll.filename());
    Version dllVersion{}, logVersion{};
    // logStanding calls a log stale for either of two reasons, so the version test is repeated to
    // choose the words. A 6.1.0 DLL with a log of 6.0.1 gives the version text; with equal
    // versions, or one that does not parse, the log's age must have been the reason.
    const bool otherVersion = parseVersion(facts.reshadeDllVersion, dllVersion) && parseVersion(log.version, logVersion) &&
                              dllVersion != logVersion;
    return InstallProblem{"log_stale",
                          shown(facts, facts.log.path) +
                              (otherVersion ? " names ReShade " + log.version + ", but " + dll + " is " + facts.reshadeDllVersion
                                            : " is older than " + dll) +
                              ": it was written by a ReShade before this one, and tells nothing of it",
                          "start the game once, then check again"};
}

// Where ReShade takes the add-on from: a plugins folder, where it stands down, or
// nowhere it looks.
Problem checkAddonPlace(const InstallFacts& facts, const Found&) {
    const std::string addonFolder = shown(facts, facts.addonFolder);
    // The running game outweighs the folders: once the add-on is loaded, the place it was loaded
    // from is the one that counts, and copies lying about are no longer asked after.
    if (addonLoaded(facts)) {
        const std::filesystem::path loaded = addonInPlace(facts);
        if (!inPluginsFolder(loaded)) return {};
        return InstallProblem{"addon_in_plugins",
                              "the add-on was loaded from a folder named plugins (" + shown(facts, loaded.parent_path()) +
                                  "): there it stands down and does nothing",
                              "move " + addonFileName(facts) + " to " + addonFolder + " (where ReShade loads add-ons from)"};
    }
    // A copy where ReShade looks settles the place, so copies elsewhere are not mentioned. The
    // first copy is enough to judge by; the number of them is checkAddonCopies' matter.
    if (!facts.inAddonFolder.empty()) {
        if (!inPluginsFolder(facts.inAddonFolder[0].dll.path)) return {};
        // Here the folder ReShade searches is itself the one named plugins. Moving the file alone
        // would take it out of ReShade's reach, so the setting has to change with it.
        return InstallProblem{"addon_in_plugins",
                              "ReShade loads add-ons from a folder named plugins (" + addonFolder +
                                  "): there the add-on stands down and does nothing",
                              "set [ADDON] AddonPath in ReShade.ini to another folder and move the add-on there"};
    }
    // All the stray copies are searched for one in a plugins folder before the first of them is
    // taken below, so that finding wins wherever it stands in the list.
    const auto plugins = std::find_if(facts.elsewhere.begin(), facts.elsewhere.end(),
                                      [](const AddonCopy& copy) { return inPluginsFolder(copy.dll.path); });
    if (plugins != facts.elsewhere.end())
        return InstallProblem{"addon_in_plugins",
                              "the add-on is in a folder named plugins (" + shown(facts, plugins->dll.path) +
                                  "): there it stands down and does nothing",
                              "move it to " + addonFolder + " (where ReShade loads add-ons from)"};
    // When AddonPath is set there are two ways out, moving the file or dropping the setting, and
    // the text offers the second only then.
    const bool set = !facts.addonPathSetting.empty();
    if (!facts.elsewhere.empty()) {
        const std::filesystem::path& there = facts.elsewhere[0].dll.path;
        return InstallProblem{"addon_missing",
                              "the add-on is in " + shown(facts, there.parent_path()) + ", but ReShade loads add-ons from " +
                                  addonFolder + (set ? " (ReShade.ini's [ADDON] AddonPath)" : ""),
                              "move " + toUtf8(there.filename()) + " to " + addonFolder + (set ? ", or remove AddonPath from ReShade.ini" : "")};
    }
    // Reached when neither the add-on folder nor any other place gathered holds a copy, so there
    // is nothing to move and the archive is the source.
    return InstallProblem{"addon_missing", "no Lumenwick.addon in " + addonFolder + ", where ReShade loads add-ons from",
                          "unpack Lumenwick.addon from the release archive into " + addonFolder};
}

// Either count above one is a problem, and the loaded count takes the wording when both are. Two
// loaded copies give "the game has 2 copies of the add-on loaded" without paths; two in the folder
// give "two copies" and their paths joined by "and"; three give "3 copies".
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
    // The entry is quoted exactly as the ini holds it, since it may carry a file name after an at
    // sign and the user has to find that very text.
    const std::string* entry = disablingEntry(facts);
    if (!entry) return {};
    return InstallProblem{"addon_disabled", "ReShade.ini disables the add-on: [ADDON] DisabledAddons lists \"" + *entry + "\"",
                          "enable \"" + std::string(kAddonName) + "\" in ReShade's Add-ons tab (or remove \"" + *entry +
                              "\" from DisabledAddons), then restart the game"};
}

// The standard build, by what its log says it skipped.
Problem checkHostBuild(const InstallFacts& facts, const Found&) {
    if (!logSaysLimited(facts)) return {};
    // Can be null although the build is known to be limited: logSaysLimited goes by any add-on the
    // log says was skipped, not just this one. The text then speaks of the add-ons in general.
    const LogAddon* ours = addonInLog(facts);
    return InstallProblem{"limited_build",
                          "this ReShade is its standard build, which loads no add-on: its log says it skipped " +
                              (ours ? std::string(fileNameOf(ours->path)) : std::string("the add-ons")) +
                              " \"because this build of ReShade has only limited add-on functionality\"",
                          "download ReShade again, choosing the download \"with full add-on support\", and install it for "
                          "this game in place of this one"};
}

// Meanings for Windows error codes from loading a DLL. An empty answer tells the caller to leave
// out the parentheses after the number.
std::string errorMeaning(int code) {
    if (code == 126) return "a DLL it needs is missing";
    if (code == 193) return "it is not of ReShade's bitness";
    if (code == 1114) return "the add-on refused to start";
    return "";
}

// Error 193 from a 64-bit ReShade in a 64-bit game: the add-on's file is no 64-bit DLL.
InstallProblem damagedAddon(const InstallFacts& facts, const LogAddon& ours) {
    const std::string name(fileNameOf(ours.path));
    // Starts from the first copy and moves to one with the file name the log gives, so the state
    // shown is that of the file ReShade tried. With no copy in the folder it stays null and the
    // message carries no state.
    const AddonCopy* copy = facts.inAddonFolder.empty() ? nullptr : &facts.inAddonFolder[0];
    for (const AddonCopy& candidate : facts.inAddonFolder)
        if (lowerCase(toUtf8(candidate.dll.path.filename())) == lowerCase(name)) copy = &candidate;
    std::string state;
    if (copy) {
        const DllFile& dll = copy->dll;
        // The order matters: a file that was not read has only its problem to show, and its
        // bitness is worth naming only when it parsed whole. The last answer is for a file whose
        // headers show nothing wrong, so that the text does not claim to have seen the damage.
        const std::string why = !dll.read         ? "it does not parse as a DLL: " + dll.problem
                                : !dll.damage.empty() ? "it does not parse whole: " + dll.damage
                                : !dll.is64           ? "it is a 32-bit DLL"
                                                      : "its headers read as a 64-bit DLL";
        // The cast makes the argument the type that %ju requires. The reason is joined on after
        // formatting, so a percent sign in it is not taken for a conversion.
        state = formatted(" (%ju bytes here; ", static_cast<std::uintmax_t>(dll.size)) + why + ")";
    }
    return InstallProblem{"addon_load_failed",
                          "ReShade could not load " + name + " (error code 193): ReShade and the game are 64-bit, so the "
                          "file is not a valid 64-bit DLL, it is damaged" + state,
                          "unpack Lumenwick.addon again from the release archive (the file is damaged), then restart the game"};
}

// What went wrong, by the log's lines of the add-on's load and registration.
Problem checkAddonLog(const InstallFacts& facts, const Found&) {
    // Null also when the log is unread, stale or from an earlier run, so a log that does not judge
    // this ReShade raises nothing here. A limited build is left to checkHostBuild. The tests below
    // go from the most telling line to the least, and the first that fits answers.
    const LogAddon* ours = addonInLog(facts);
    if (!ours || logSaysLimited(facts)) return {};
    const std::string name(fileNameOf(ours->path));
    // The entry may have been matched by its file name alone, so whether it registered under the
    // add-on's own name is a separate question, answered at the end.
    const bool registered = std::find(ours->registered.begin(), ours->registered.end(), kAddonName) != ours->registered.end();
    // 6.0.0's sequence (registered, unregistered, error 1114) is its age.
    if (checkHostVersion(facts, {})) return {};
    // A 64-bit ReShade that wrote the log ran in a 64-bit game: the bitness is not it.
    if (ours->errorCode == 193 && reshadeBits(facts) == 64 && facts.gameBits != 32) return damagedAddon(facts, *ours);
    // What is left of error 193 is a 32-bit ReShade or game, or a ReShade of unknown bitness.
    // checkHostBits has already reported the known cases under this code and installChecks keeps
    // that wording, so this one shows when the bitness could not be read.
    if (ours->errorCode == 193)
        return InstallProblem{"reshade_32bit",
                              "ReShade could not load " + name +
                                  " (error code 193: it is not of ReShade's bitness): this ReShade, or the game, is 32-bit",
                              "the add-on loads into 64-bit games only: a 64-bit game needs the 64-bit ReShade"};
    // Both numbers must be known. Serving 3 when 5 is asked for means an old ReShade; serving 7
    // when 5 is asked for does not, and goes on to end as addon_not_registered unless a test
    // between answers first.
    if (ours->refusedApi && ours->supportedApi && ours->supportedApi < ours->refusedApi)
        return InstallProblem{"reshade_too_old",
                              formatted("ReShade refused the add-on: it serves add-on API version %d, the add-on asks for %d",
                                        ours->supportedApi, ours->refusedApi),
                              kInstallFix};
    // Shares its code with checkAddonCopies, which runs earlier and can name the paths; this
    // wording is kept when the log alone knows of the second copy.
    if (!ours->duplicateName.empty())
        return InstallProblem{"addon_duplicate",
                              "ReShade refused the add-on: another add-on named \"" + ours->duplicateName +
                                  "\" was already registered (a second copy)",
                              "keep one Lumenwick.addon (the newest) and delete the others, in every folder ReShade loads add-ons from"};
    // The log has one line for both causes, failed or disabled. An entry in DisabledAddons decides
    // which, and checkAddonDisabled has then reported it.
    if (ours->initFailedOrDisabled && disablingEntry(facts)) return {};
    if (ours->initFailedOrDisabled)
        return InstallProblem{"addon_load_failed", "ReShade skipped the add-on: \"Add-on failed to initialize or is disabled.\"",
                              "enable it in ReShade's Add-ons tab; if it is enabled, attach ReShade.log and this check's --json to a report"};
    // Any code but 193, which has returned above. A missing DLL has a remedy of its own; the other
    // codes get the general advice.
    if (ours->errorCode) {
        const std::string meaning = errorMeaning(ours->errorCode);
        return InstallProblem{"addon_load_failed",
                              formatted("ReShade failed to load the add-on with error code %d", ours->errorCode) +
                                  (meaning.empty() ? "" : " (" + meaning + ")"),
                              ours->errorCode == 126 ? "unpack Lumenwick.addon again from the release archive, then restart the game"
                                                     : "check that ReShade is 6.0.1 or later in its build with full add-on "
                                                       "support; if it is, attach ReShade.log and this check's --json to a report"};
    }
    // No error was logged, yet the add-on is not at work: nothing registered, an API refusal that
    // an older ReShade does not account for, or a registration under some other name.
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
    // Shares its code with checkAddonLog, but the two cannot both speak: that one needs an entry
    // for the add-on in the log, this one needs there to be none.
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
    // The last resort, so it must stay behind the checks whose codes it lists; found holds nothing
    // of a check that runs later. addon_missing need not be listed, because checkAddonPlace cannot
    // answer it while a copy is in the add-on folder.
    if (!facts.fromProcess || !facts.reshadeInGame || addonLoaded(facts) || facts.inAddonFolder.empty()) return {};
    for (const char* code : {"limited_build", "reshade_too_old", "reshade_32bit", "addon_in_plugins", "addon_disabled",
                             "addon_duplicate", "addon_load_failed", "addon_not_registered"})
        if (has(found, code)) return {};
    return InstallProblem{"addon_not_registered", "the add-on is in place but not loaded in the game",
                          "restart the game; if it stays so, attach ReShade.log and this check's --json to a report"};
}

// A folder as ReShade.ini writes it: relative to the base path (".\\...") when below it.
std::string iniPath(const InstallFacts& facts, const std::filesystem::path& folder) {
    // Works on the text of the paths alone. With the base C:\Game, the folder C:\Game\fx\Shaders
    // becomes .\fx\Shaders. C:\Other comes out starting with two dots and D:\fx has no relative
    // form at all, so both are written in full.
    const std::filesystem::path relative = folder.lexically_normal().lexically_relative(facts.base.lexically_normal());
    std::string text = relative.empty() || *relative.begin() == ".." ? toUtf8(folder.lexically_normal()) : ".\\" + toUtf8(relative);
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

Problem checkEffectPaths(const InstallFacts& facts, const Found&) {
    const bool noHeader = facts.header.empty(), noMonitor = facts.monitor.empty();
    // An empty path means the file was not found; one missing file is enough for a problem, and
    // the text names just what is missing.
    if (!noHeader && !noMonitor) return {};
    const std::string missing = noHeader && noMonitor ? "Lumenwick.fxh and LumenwickMonitor.fx"
                                : noHeader            ? "Lumenwick.fxh"
                                                      : "LumenwickMonitor.fx";
    // Each path once, however often the list repeats it.
    std::vector<std::string> distinct;
    // Keeps the order in which the entries first appear, because the line offered below is built
    // from them. They are compared letter by letter, so two spellings of one folder both stay.
    for (const std::string& entry : facts.searchPaths)
        if (!entry.empty() && std::find(distinct.begin(), distinct.end(), entry) == distinct.end()) distinct.push_back(entry);
    std::string searched;
    for (const std::string& entry : distinct) searched += (searched.empty() ? "" : ", ") + entry;
    const std::string base = shown(facts, facts.base);
    const std::string text = missing + " not found in ReShade's effect search paths (" + searched + ", from " + base + ")";
    // With no copy found outside the search paths there is no folder to add, so the advice is to
    // unpack one.
    if (facts.shipped.empty())
        return InstallProblem{"effects_missing", text,
                              "unpack the archive's reshade-shaders folder into " + base +
                                  ", or add its Shaders folder to [GENERAL] EffectSearchPaths in ReShade.ini (or the overlay's Settings)"};
    const std::string holder = shown(facts, facts.shipped.parent_path());
    const std::string added = iniPath(facts, facts.shipped.parent_path()) + "\\**";
    // The line offered replaces the whole setting, so it repeats the present entries before the
    // new one; leaving them out would lose the user's other effects. Entries .\A and .\B give
    // .\A,.\B, followed by the added folder.
    std::string list;
    for (const std::string& entry : distinct) list += entry + ",";
    return InstallProblem{"effects_missing", text + "; " + holder + " holds it, but ReShade does not search there",
                          "add " + holder + " to ReShade's effect search paths: in " + shown(facts, facts.settings.path) +
                              ", under [GENERAL], the line EffectSearchPaths=" + list + added +
                              " (or add " + added + " in the overlay's Settings tab)"};
}

// The last compile decides: a reload compiles it again.
Problem checkMonitor(const InstallFacts& facts, const Found&) {
    // Null when the log holds no compile of the monitor or does not judge this ReShade; neither is
    // a failure. Of a failed compile only the first message is shown.
    const LogEffect* effect = lastMonitorCompile(facts);
    if (!effect || effect->compiled) return {};
    return InstallProblem{"monitor_failed",
                          "ReShade failed to compile LumenwickMonitor.fx" +
                              (effect->messages.empty() ? std::string("") : ": " + effect->messages[0]),
                          "unpack Lumenwick.fxh and LumenwickMonitor.fx again from one release archive (they must match); "
                          "if it stays so, attach ReShade.log to a report"};
}

// The order they run in: a check that leaves a finding to another runs after it.
constexpr InstallCheck kChecks[] = {
    checkHostLoaded, checkHostBits,    checkHostVersion, checkLog,         checkLogCurrent,  checkAddonPlace,  checkAddonCopies,
    checkAddonDisabled, checkHostBuild, checkAddonLog,   checkAddonInLog,  checkAddonInGame, checkEffectPaths, checkMonitor,
    checkHostPresent,
};

// The order to fix them in.
constexpr const char* kRanking[] = {"no_reshade",        "reshade_not_loaded",   "reshade_32bit",   "reshade_too_old",
                                    "limited_build",     "addon_missing",        "addon_in_plugins", "addon_disabled",
                                    "addon_duplicate",   "addon_load_failed",    "addon_not_registered", "effects_missing",
                                    "monitor_failed",    "log_stale",            "no_log"};

// The place in kRanking, from 0 for no_reshade to 14 for no_log. A code missing from it gets 15
// and sorts behind the others, so a new code needs its line there.
std::size_t rankOf(const std::string& code) {
    return static_cast<std::size_t>(std::find(std::begin(kRanking), std::end(kRanking), code) - std::begin(kRanking));
}

}  // namespace

bool logLeavesAddonOut(const InstallFacts& facts) {
    const bool addonFound = !addonInPlace(facts).empty() || !facts.elsewhere.empty();
    // Every other explanation must be ruled out: a log that does not judge, a limited build, an
    // old ReShade, a wrong place, a disabling entry. The checks are called directly with an empty
    // list. checkAddonInLog must not join them, since it calls this function and the two would
    // recurse without end.
    return logJudges(facts) && !addonInLog(facts) && !logSaysLimited(facts) && addonFound && !checkHostVersion(facts, {}) &&
           !addonLoaded(facts) && !checkAddonPlace(facts, {}) && !checkAddonDisabled(facts, {});
}

std::vector<InstallProblem> installChecks(const InstallFacts& facts) {
    std::vector<InstallProblem> found;
    // The first check to find a code also words it, so moving a line in kChecks can change the
    // text the user sees, not just the order of work.
    for (InstallCheck check : kChecks)
        if (std::optional<InstallProblem> problem = check(facts, found); problem && !has(found, problem->code.c_str()))
            found.push_back(std::move(*problem));
    // Without ReShade nothing else can be judged: it is the one thing to do.
    const auto noReshade = std::find_if(found.begin(), found.end(), [](const InstallProblem& p) { return p.code == "no_reshade"; });
    if (noReshade != found.end()) return {*noReshade};
    // With log_stale found before addon_disabled, ranks 13 and 7 put the disabled add-on first.
    // Codes do not repeat here, so only those missing from kRanking can tie, and they keep the
    // order they were found in.
    std::stable_sort(found.begin(), found.end(),
                     [](const InstallProblem& a, const InstallProblem& b) { return rankOf(a.code) < rankOf(b.code); });
    return found;
}
