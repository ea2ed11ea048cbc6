/*
 * Answers questions about the gathered facts that several checks share: which ReShade is here,
 * whether its log speaks for it, and where the add-on stands. logStanding places the log against
 * the DLL and the running game, and logJudges lets the other functions use the log only when it
 * was read and is current. What the files show comes before what the log says. addonInLog and
 * lastMonitorCompile return pointers into the facts, which must outlive them.
 */
#include "install/install_facts.h"

#include <algorithm>

#include "text/formatted.h"
#include "text/utf8_path.h"

namespace fs = std::filesystem;

// Changes ASCII letters only and leaves other bytes alone, so UTF-8 text stays whole and the
// locale plays no part.
std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool inPluginsFolder(const fs::path& file) { return lowerCase(toUtf8(file.parent_path().filename())) == "plugins"; }

// Expects a name already in lower case. A renamed copy such as lumenwick-old.addon still counts.
bool oursByName(const std::string& name) {
    return name.starts_with("lumenwick") && (name.ends_with(".addon") || name.ends_with(".addon64"));
}

// Reads one to four numbers: "6.0.1" gives 6, 0, 1, 0. An empty text, "6.", "6..1", a fifth part
// or any other character is refused, and version may then hold the parts read so far.
bool parseVersion(const std::string& text, Version& version) {
    version = {0, 0, 0, 0};
    std::size_t part = 0, digits = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            // Five digits keep a part at 99999 or less, so the sum below cannot overflow on a long
            // run of digits.
            if (++digits > 5) return false;
            version[part] = version[part] * 10 + (c - '0');
        } else if (c == '.' && digits && part < 3) {
            ++part;
            digits = 0;
        } else {
            return false;
        }
    }
    return digits > 0;
}

std::string versionText(const BuildInfo& build) {
    return formatted("%u.%u.%u.%u", build.fileVersion[0], build.fileVersion[1], build.fileVersion[2], build.fileVersion[3]);
}

std::string shown(const InstallFacts& facts, const fs::path& path) {
    // With the game in C:\G, C:\G\bin\a.dll shows as bin\a.dll, and a path outside is shown in
    // full. facts.game is used as it stands, so it has to be in normal form already.
    fs::path relative = path.lexically_normal().lexically_relative(facts.game);
    if (relative.empty() || *relative.begin() == "..") return toUtf8(path.lexically_normal().make_preferred());
    return relative == "." ? "the game's folder" : toUtf8(relative.make_preferred());
}

bool logRead(const InstallFacts& facts) { return facts.log.present && facts.log.readable && facts.log.log.recognised; }

// Compares exactly, so the caller passes the name in lower case.
bool hostFileName(const std::string& name) {
    static const char* const kNames[] = {"dxgi.dll", "d3d9.dll", "d3d10.dll", "d3d11.dll", "d3d12.dll",
                                         "opengl32.dll", "ddraw.dll", "dinput8.dll"};
    for (const char* known : kNames)
        if (name == known) return true;
    return name.ends_with(".asi");
}

LogStanding logStanding(const InstallFacts& facts) {
    // An unread log counts as current here, so a caller has to ask logRead as well, as logJudges
    // does.
    if (!logRead(facts)) return LogStanding::current;
    const ReshadeLog& log = facts.log.log;
    // The game runs without ReShade: the log is of a start before.
    if (facts.fromProcess && !facts.reshadeInGame) return facts.reshadeDll.empty() ? LogStanding::orphaned : LogStanding::earlierRun;
    if (facts.reshadeDll.empty()) {
        // Loaded from a file named as ReShade installs beside a game, which is gone; the
        // Vulkan layer's file has a name of its own, in a folder of its own.
        const bool besideAGame = hostFileName(lowerCase(std::string(fileNameOf(log.loadedFrom))));
        return besideAGame ? LogStanding::orphaned : LogStanding::current;
    }
    Version dll{}, logged{};
    if (parseVersion(facts.reshadeDllVersion, dll) && parseVersion(log.version, logged) && dll != logged) return LogStanding::stale;
    // Needs both times; a log written at the very time of the DLL is still current.
    if (facts.log.written && facts.reshadeDllWritten && *facts.log.written < *facts.reshadeDllWritten) return LogStanding::stale;
    return LogStanding::current;
}

bool logJudges(const InstallFacts& facts) { return logRead(facts) && logStanding(facts) == LogStanding::current; }

bool reshadeFound(const InstallFacts& facts) {
    // A log alone is enough unless its DLL is gone, which lets a ReShade installed outside the
    // game's folder count.
    return !facts.reshadeDll.empty() || (logRead(facts) && logStanding(facts) != LogStanding::orphaned);
}

bool vulkanLayer(const InstallFacts& facts) {
    // A file that may be ReShade but cannot be identified leaves the log's DLL open.
    const bool unidentified = std::any_of(facts.hostFiles.begin(), facts.hostFiles.end(),
                                          [](const HostFile& file) { return file.kind == HostFileKind::unidentified; });
    return facts.reshadeDll.empty() && logJudges(facts) && !unidentified;
}

std::string reshadeVersion(const InstallFacts& facts) {
    // The file here outweighs the log; empty means the version is unknown.
    if (!facts.reshadeDllVersion.empty()) return facts.reshadeDllVersion;
    return logJudges(facts) ? facts.log.log.version : "";
}

int reshadeBits(const InstallFacts& facts) {
    if (facts.reshadeDllBits) return facts.reshadeDllBits;
    return logJudges(facts) ? facts.log.log.bits : 0;
}

bool addonLoaded(const InstallFacts& facts) { return facts.fromProcess && !facts.loadedAddons.empty(); }

fs::path addonInPlace(const InstallFacts& facts) {
    if (addonLoaded(facts)) return fromUtf8(facts.loadedAddons[0].path);
    return facts.inAddonFolder.empty() ? fs::path() : facts.inAddonFolder[0].dll.path;
}

std::string addonFileName(const InstallFacts& facts) {
    const fs::path addon = addonInPlace(facts);
    // Falls back to the usual name, so the searches by file name have something to compare even
    // when no copy was found.
    return addon.empty() ? std::string("Lumenwick.addon") : toUtf8(addon.filename());
}

const LogAddon* addonInLog(const InstallFacts& facts) {
    if (!logJudges(facts)) return nullptr;
    const std::string addonName = lowerCase(addonFileName(facts));
    for (const LogAddon& entry : facts.log.log.addons) {
        const std::string name = lowerCase(std::string(fileNameOf(entry.path)));
        // Any of three signs will do: the name of the copy in place, a name of the add-on's
        // pattern, or its registered name, which finds a renamed file. The first entry that fits
        // is returned.
        bool named = name == addonName || oursByName(name);
        for (const std::string& registered : entry.registered) named = named || registered == kAddonName;
        if (named) return &entry;
    }
    return nullptr;
}

bool logSaysLimited(const InstallFacts& facts) {
    if (!logJudges(facts)) return false;
    return std::any_of(facts.log.log.addons.begin(), facts.log.log.addons.end(),
                       [](const LogAddon& entry) { return entry.skippedLimited; });
}

// Whether a DisabledAddons entry ("Name", "Name@file.addon", "@file.addon") names the add-on.
static bool disables(const std::string& entry, const std::string& fileName) {
    const std::size_t at = entry.rfind('@');
    const std::string name = at == std::string::npos ? entry : entry.substr(0, at);
    const std::string file = at == std::string::npos ? "" : entry.substr(at + 1);
    // A lone "@" would otherwise pass both tests below, where an empty half matches anything, and
    // disable the add-on. The name must match exactly, the file without regard to case.
    if (name.empty() && file.empty()) return false;
    return (name.empty() || name == kAddonName) && (file.empty() || lowerCase(file) == lowerCase(fileName));
}

const std::string* disablingEntry(const InstallFacts& facts) {
    if (!facts.settings.readable) return nullptr;
    const std::vector<std::string>* disabled = iniList(facts.settings.ini, "ADDON", "DisabledAddons");
    if (!disabled) return nullptr;
    const std::string fileName = addonFileName(facts);
    for (const std::string& entry : *disabled)
        if (disables(entry, fileName)) return &entry;
    return nullptr;
}

const LogEffect* lastMonitorCompile(const InstallFacts& facts) {
    if (!logJudges(facts)) return nullptr;
    const LogEffect* last = nullptr;
    // Runs to the end without stopping, so a later compile replaces an earlier one.
    for (const LogEffect& effect : facts.log.log.effects)
        if (lowerCase(std::string(fileNameOf(effect.path))) == "lumenwickmonitor.fx") last = &effect;
    return last;
}
