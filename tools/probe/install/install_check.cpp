#include "install/install_check.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "text/formatted.h"
#include "install/reshade_ini.h"
#include "install/reshade_log.h"
#include "text/utf8_path.h"

namespace fs = std::filesystem;

namespace {

// ---- files -----------------------------------------------------------------------------

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string lowerName(const fs::path& path) { return lower(toUtf8(path.filename())); }

bool isFile(const fs::path& path) {
    std::error_code code;
    return fs::is_regular_file(path, code);
}

// The regular files of a folder (at most 20000: a game folder holds far fewer), or
// its subfolders but linked ones.
std::vector<fs::path> entriesOf(const fs::path& folder, bool folders) {
    std::vector<fs::path> found;
    std::error_code code;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, code);
    for (std::size_t n = 0; !code && it != fs::directory_iterator() && n < 20000; it.increment(code), ++n) {
        std::error_code typeCode;
        // A linked folder is not descended into: a link back up would loop.
        if (folders ? it->is_directory(typeCode) && !it->is_symlink(typeCode) : it->is_regular_file(typeCode))
            found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Up to limit bytes of a file; false with the reason when it cannot be read (the game
// may hold it open without sharing it).
bool readText(const fs::path& path, std::size_t limit, std::string& text, bool& cut, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot be opened (the game may hold it open, or it is not readable)";
        return false;
    }
    // No more room than the file holds (a log is mostly far below the limit).
    std::error_code code;
    const std::uintmax_t length = fs::file_size(path, code);
    text.resize((code || length > limit ? limit : static_cast<std::size_t>(length)) + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) {
        why = "cannot be read";
        return false;
    }
    cut = text.size() > limit;
    if (cut) text.resize(limit);
    return true;
}

// What a DLL file says of itself, read in place: its headers, exports and version
// resource, each read where the headers put it, nothing else.
struct DllFacts {
    bool read = false;
    std::string problem;  // why not
    bool is64 = true;
    std::vector<std::string> exports;
    BuildInfo build;
};

struct FileImage {
    std::ifstream* in;
    const PeHeaders* headers;
    std::uint64_t size;
};

bool readFileRva(std::uint32_t rva, void* out, std::size_t size, void* context) {
    auto& file = *static_cast<FileImage*>(context);
    std::uint64_t offset = 0;
    if (!fileOffsetOf(*file.headers, rva, size, offset) || offset > file.size || size > file.size - offset) return false;
    file.in->clear();
    file.in->seekg(static_cast<std::streamoff>(offset));
    file.in->read(static_cast<char*>(out), static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(file.in->gcount()) == size;
}

DllFacts readDll(const fs::path& path) {
    DllFacts facts;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        facts.problem = "cannot be opened (the game may hold it, or it is not readable)";
        return facts;
    }
    const auto size = static_cast<std::uint64_t>(static_cast<std::streamoff>(in.tellg()));
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(size, 64 * 1024)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    if (static_cast<std::size_t>(in.gcount()) != head.size()) {
        facts.problem = "cannot be read";
        return facts;
    }
    PeHeaders headers;
    if (!parseAnyPeHeaders(head.data(), head.size(), headers, facts.problem)) return facts;
    facts.read = true;
    facts.is64 = headers.is64;
    FileImage image{&in, &headers, size};
    facts.exports = readExportNames(headers, readFileRva, &image);
    facts.build = readBuildInfo(headers, readFileRva, &image);
    return facts;
}

// ---- what is what ----------------------------------------------------------------------

bool exportsHost(const std::vector<std::string>& exports) {
    const bool reg = std::find(exports.begin(), exports.end(), "ReShadeRegisterAddon") != exports.end();
    const bool unreg = std::find(exports.begin(), exports.end(), "ReShadeUnregisterAddon") != exports.end();
    return reg && unreg;
}

bool isReshade(const std::vector<std::string>& exports, const BuildInfo& build) {
    return exportsHost(exports) || (build.hasProduct && build.product == "ReShade");
}

// The names the host is installed as; a Vulkan layer lives elsewhere.
bool hostFileName(const std::string& name) {
    static const char* const kNames[] = {"dxgi.dll", "d3d9.dll", "d3d10.dll", "d3d11.dll", "d3d12.dll",
                                         "opengl32.dll", "ddraw.dll", "dinput8.dll"};
    for (const char* known : kNames)
        if (name == known) return true;
    return name.ends_with(".asi");
}

// The host keeps its files beside its DLL when it is named so; else beside the game.
bool basePathBesideDll(const std::string& name) {
    return name.starts_with("d3d") || name.starts_with("dxgi") || name.starts_with("opengl32") ||
           name.starts_with("dinput") || name.ends_with(".asi");
}

bool addonFileName(const std::string& name) { return name.ends_with(".addon") || name.ends_with(".addon64"); }

bool oursByName(const std::string& name) { return name.starts_with("lumenwick") && addonFileName(name); }

using Version = std::array<int, 4>;

// "6.0.1.1234" (missing parts 0); false for text that is no version.
bool parseVersion(const std::string& text, Version& version) {
    version = {0, 0, 0, 0};
    std::size_t part = 0, digits = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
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

// %NAME% replaced by the environment's value, as the host expands BasePath; unknown
// names stay as written.
std::string expandEnvironment(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t close = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
        if (close == std::string::npos) {
            out += text[i++];
            continue;
        }
        const std::string name = text.substr(i + 1, close - i - 1);
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        out += value ? std::string(value) : text.substr(i, close - i + 1);
        i = close + 1;
    }
    return out;
}

// A path as ReShade.ini writes it, relative to base unless absolute.
fs::path resolve(const fs::path& base, std::string text) {
#ifndef _WIN32
    std::replace(text.begin(), text.end(), '\\', '/');
#endif
    const fs::path path = fromUtf8(text);
    return (path.is_absolute() ? path : base / path).lexically_normal();
}

// One path of a list that a comma split: the value whole, commas included.
std::string joined(const std::vector<std::string>* list) {
    std::string out;
    if (!list) return out;
    for (std::size_t k = 0; k < list->size(); ++k) out += (k ? "," : "") + (*list)[k];
    return out;
}

// ---- the check -------------------------------------------------------------------------

struct Check {
    InstallReport& report;
    fs::path game;

    std::string shown(const fs::path& path) const {
        fs::path relative = path.lexically_normal().lexically_relative(game);
        if (relative.empty() || *relative.begin() == "..") return toUtf8(path.lexically_normal().make_preferred());
        return relative == "." ? "the game's folder" : toUtf8(relative.make_preferred());
    }
    void line(const char* label, const std::string& text) {
        std::string head = label;
        head.resize(10, ' ');
        report.lines.push_back(head + text);
    }
    void problem(const char* code, std::string text, std::string fix) {
        for (const InstallProblem& known : report.problems)
            if (known.code == code) return;
        report.problems.push_back(InstallProblem{code, std::move(text), std::move(fix)});
    }
    bool has(const char* code) const {
        for (const InstallProblem& known : report.problems)
            if (known.code == code) return true;
        return false;
    }
};

constexpr const char* kInstallFix =
    "install ReShade 6.0.1 or later for this game, its download \"with full add-on support\" (the standard download "
    "loads no add-on), then start the game once";

struct LogFound {
    bool present = false;
    fs::path path;
    bool readable = false;
    std::string why;
    ReshadeLog log;
};

// The newest of ReShade.log and ReShade.log1 ... ReShade.log10 in folder (the host
// writes a numbered one while the plain one is held open).
LogFound findLog(const fs::path& folder) {
    LogFound found;
    fs::file_time_type newest{};
    for (int n = 0; n <= 10; ++n) {
        const fs::path path = folder / (n ? "ReShade.log" + std::to_string(n) : std::string("ReShade.log"));
        if (!isFile(path)) continue;
        std::error_code code;
        const fs::file_time_type time = fs::last_write_time(path, code);
        if (!found.present || (!code && time > newest)) {
            found.present = true;
            found.path = path;
            newest = time;
        }
    }
    if (!found.present) return found;
    std::string text;
    bool cut = false;
    found.readable = readText(found.path, kLogReadLimit, text, cut, found.why);
    if (found.readable) found.log = parseReshadeLog(text, cut);
    return found;
}

bool readIni(const fs::path& path, ReshadeIni& ini, Check& check) {
    if (!isFile(path)) return false;
    std::string text, why;
    bool cut = false;
    if (!readText(path, kIniReadLimit, text, cut, why)) {
        check.line("settings", check.shown(path) + " " + why + ": its settings are not known");
        return false;
    }
    ini = parseReshadeIni(text, cut);
    if (ini.cut)
        check.line("settings", check.shown(path) + formatted(" is larger than %zu MiB: only its first %zu MiB read",
                                                            kIniReadLimit >> 20, kIniReadLimit >> 20));
    return true;
}

// Whether a DisabledAddons entry ("Name", "Name@file.addon", "@file.addon") names the add-on.
bool disables(const std::string& entry, const std::string& fileName) {
    const std::size_t at = entry.rfind('@');
    const std::string name = at == std::string::npos ? entry : entry.substr(0, at);
    const std::string file = at == std::string::npos ? "" : entry.substr(at + 1);
    if (name.empty() && file.empty()) return false;
    return (name.empty() || name == kAddonName) && (file.empty() || lower(file) == lower(fileName));
}

// The first file named name (lower case) in folder, or below it when recursive
// (bounded: a search path of "**" over a large tree, or one whose links loop, stops
// looking).
bool findBelow(const fs::path& folder, const std::string& name, bool recursive, int depth, std::size_t& budget, fs::path& found) {
    for (const fs::path& file : entriesOf(folder, false)) {
        if (budget == 0) return false;
        --budget;
        if (lowerName(file) == name) {
            found = file;
            return true;
        }
    }
    if (!recursive || depth == 0) return false;
    // Folders count against the budget too: links that loop back stop it as soon as files do.
    for (const fs::path& sub : entriesOf(folder, true)) {
        if (budget == 0) return false;
        --budget;
        if (findBelow(sub, name, true, depth - 1, budget, found)) return true;
    }
    return false;
}

bool inPluginsFolder(const fs::path& file) { return lowerName(file.parent_path()) == "plugins"; }

std::string errorMeaning(int code) {
    if (code == 126) return "a DLL it needs is missing";
    if (code == 193) return "it is not of ReShade's bitness";
    if (code == 1114) return "the add-on refused to start";
    return "";
}

int problemRank(const std::string& code) {
    static const char* const kOrder[] = {"no_reshade",      "reshade_32bit",    "reshade_too_old",   "limited_build",
                                         "addon_missing",   "addon_in_plugins", "addon_disabled",    "addon_duplicate",
                                         "addon_load_failed", "addon_not_registered", "effects_missing", "monitor_failed",
                                         "no_log"};
    for (std::size_t k = 0; k < std::size(kOrder); ++k)
        if (code == kOrder[k]) return static_cast<int>(k);
    return static_cast<int>(std::size(kOrder));
}

}  // namespace

bool checkInstall(const std::string& gameFolder, const std::vector<GameModule>* modules, InstallReport& report,
                  std::string& error) {
    report = InstallReport{};
    std::error_code code;
    fs::path game = fs::absolute(fromUtf8(gameFolder.empty() ? "." : gameFolder), code).lexically_normal();
    if (!game.has_filename() && game.has_relative_path()) game = game.parent_path();
    const auto status = fs::status(game, code);
    if (!fs::exists(status)) {
        error = "no such folder: " + gameFolder;
        return false;
    }
    if (!fs::is_directory(status)) {
        error = gameFolder + " is a file, not a folder: give the game's folder";
        return false;
    }
    report.folder = toUtf8(game.lexically_normal().make_preferred());
    report.fromProcess = modules != nullptr;
    Check check{report, game};

    // ---- ReShade: its module in the game, else its DLL in the folder, else the
    // Vulkan layer's files.
    fs::path dll, unidentified;
    Version dllVersion{};
    bool haveDllVersion = false;
    if (modules) {
        for (const GameModule& module : *modules) {
            if (!isReshade(module.exports, module.build)) continue;
            dll = fromUtf8(module.path);
            report.reshadeBits = module.is64 ? 64 : 32;
            if (module.build.hasFileVersion) report.reshadeVersion = versionText(module.build);
            break;
        }
    } else {
        for (const fs::path& file : entriesOf(game, false)) {
            const std::string name = lowerName(file);
            if (!hostFileName(name)) continue;
            const DllFacts facts = readDll(file);
            if (!facts.read) {
                check.line("reshade", check.shown(file) + " is not a readable DLL: " + facts.problem);
                continue;
            }
            if (facts.exports.empty() && !facts.build.hasFileVersion && !facts.build.hasProduct) {
                check.line("reshade", check.shown(file) + " cannot be identified: it has no exports and no version "
                                                          "resource that can be read (a truncated or damaged file?)");
                if (unidentified.empty()) unidentified = file;
                continue;
            }
            if (!isReshade(facts.exports, facts.build)) {
                check.line("reshade", check.shown(file) + " is not ReShade" +
                                          (facts.build.hasProduct ? " (it is \"" + facts.build.product + "\")" : ""));
                continue;
            }
            if (!dll.empty()) {
                check.line("reshade", "also " + check.shown(file) + ", a second ReShade: the game loads whichever it asks for first");
                continue;
            }
            dll = file;
            report.reshadeBits = facts.is64 ? 64 : 32;
            if (facts.build.hasFileVersion) report.reshadeVersion = versionText(facts.build);
        }
    }
    const fs::path dllFolder = dll.empty() ? game : dll.parent_path();
    report.reshadeFound = !dll.empty();
    if (report.reshadeFound) report.reshadeFile = toUtf8(dll.lexically_normal().make_preferred());
    haveDllVersion = parseVersion(report.reshadeVersion, dllVersion);

    // ---- the base path
    ReshadeIni gameIni;
    const bool haveGameIni = readIni(game / "ReShade.ini", gameIni, check);
    const std::string basePathSetting = joined(haveGameIni ? iniList(gameIni, "INSTALL", "BasePath") : nullptr);
    const char* override = std::getenv("RESHADE_BASE_PATH_OVERRIDE");
    fs::path base;
    std::string baseWhy;
    if (!basePathSetting.empty()) {
        base = resolve(dllFolder, expandEnvironment(basePathSetting));
        baseWhy = "ReShade.ini's [INSTALL] BasePath";
    } else if (override && *override) {
        base = resolve(dllFolder, override);
        baseWhy = "the environment's RESHADE_BASE_PATH_OVERRIDE";
    } else if (!dll.empty() && basePathBesideDll(lowerName(dll))) {
        base = dllFolder;
        baseWhy = "beside ReShade's " + toUtf8(dll.filename());
    } else {
        base = game;
        baseWhy = "beside the game's executable";
    }
    report.basePath = toUtf8(base.lexically_normal().make_preferred());

    // ---- the log: beside the game before 6.3, in the base path since
    LogFound log;
    const bool before63 = haveDllVersion && (dllVersion[0] < 6 || (dllVersion[0] == 6 && dllVersion[1] < 3));
    for (const fs::path& folder : before63 ? std::vector<fs::path>{game, base} : std::vector<fs::path>{base, game}) {
        log = findLog(folder);
        if (log.present) break;
    }
    const bool logRead = log.present && log.readable && log.log.recognised;
    if (logRead) {
        report.logFile = toUtf8(log.path.lexically_normal().make_preferred());
        report.logVersion = log.log.version;
    }
    const bool vulkanLayer = !report.reshadeFound && logRead && unidentified.empty();
    if (!report.reshadeFound && logRead) report.reshadeFound = true;
    if (report.reshadeVersion.empty() && logRead) report.reshadeVersion = log.log.version;
    if (report.reshadeBits == 0 && logRead) report.reshadeBits = log.log.bits;
    Version version{};
    const bool haveVersion = parseVersion(report.reshadeVersion, version);

    // The [ADDON] and [GENERAL] settings: beside the game before 6.3, in the base path since.
    const bool settingsBeside = haveVersion && (version[0] < 6 || (version[0] == 6 && version[1] < 3));
    ReshadeIni settingsIni;
    fs::path settingsPath = (settingsBeside ? game : base) / "ReShade.ini";
    bool haveSettings = false;
    if (settingsPath == game / "ReShade.ini") {
        settingsIni = gameIni;
        haveSettings = haveGameIni;
    } else {
        haveSettings = readIni(settingsPath, settingsIni, check);
    }
    const ReshadeIni* settings = haveSettings ? &settingsIni : nullptr;

    // ---- ReShade's lines
    if (report.reshadeFound) {
        std::string text = !report.reshadeFile.empty() ? check.shown(dll)
                           : vulkanLayer ? std::string("no ReShade DLL here, but its log: the Vulkan layer (ReShade64.dll in "
                                                       "the system's ProgramData\\ReShade)")
                                         : std::string("its log");
        text += report.reshadeVersion.empty() ? ": ReShade" : ": ReShade " + report.reshadeVersion;
        if (report.reshadeBits) text += formatted(", %d-bit", report.reshadeBits);
        if (modules) text += ", loaded in the game";
        check.line("reshade", text);
    }
    check.line("base path", check.shown(base) + " (" + baseWhy + ")");

    if (report.reshadeBits == 32)
        check.problem("reshade_32bit", "ReShade here is its 32-bit build: the add-on loads into 64-bit games only",
                      "a 64-bit game needs the 64-bit ReShade (install it again and choose the game's executable); a "
                      "32-bit game cannot run the add-on");
    if (haveVersion && (version[0] < 6 || (version[0] == 6 && version[1] == 0 && version[2] == 0)))
        check.problem("reshade_too_old",
                      "ReShade " + report.reshadeVersion +
                          " is older than the add-on needs (6.0.1 or later" +
                          (version[0] == 6 ? "; 6.0.0 does not serve the overlay table the add-on asks for, so it "
                                             "does not start)"
                                           : ")"),
                      kInstallFix);

    // ---- the log's lines
    if (!log.present) {
        const std::vector<std::string>* logging = haveGameIni ? iniList(gameIni, "INSTALL", "Logging") : nullptr;
        if (logging && !logging->empty() && (*logging)[0] == "0")
            check.problem("no_log", "ReShade.ini turns ReShade's log off ([INSTALL] Logging=0): nothing shows what it did with the add-on",
                          "set Logging=1 in [INSTALL] of ReShade.ini, start the game once, then check again");
        else if (report.reshadeFound || !modules)
            check.problem("no_log", "no ReShade.log in " + check.shown(base) + (base == game ? "" : " or the game's folder") +
                                        ": nothing shows what ReShade did with the add-on",
                          "start the game once with ReShade (and close it), then check again");
    } else if (!log.readable) {
        check.problem("no_log", check.shown(log.path) + " " + log.why,
                      "close the game (or wait until ReShade has started), then check again");
    } else if (!log.log.recognised) {
        check.problem("no_log", check.shown(log.path) + " is not a log ReShade wrote: its first line is " +
                                    (log.log.firstLine.empty() || log.log.firstLine[0] == '(' ? log.log.firstLine
                                                                                            : "\"" + log.log.firstLine.substr(0, 80) + "\""),
                      "delete it, start the game once with ReShade, then check again");
    } else {
        std::string text = check.shown(log.path) + ": ReShade " + log.log.version;
        if (log.log.bits) text += formatted(" (%d-bit)", log.log.bits);
        if (log.log.cut) text += formatted("; larger than %zu MiB, only its beginning read", kLogReadLimit >> 20);
        check.line("log", text);
    }

    // ---- the add-on: where the host looks, where it is
    const std::string addonPathSetting = joined(settings ? iniList(*settings, "ADDON", "AddonPath") : nullptr);
    const fs::path addonFolder = addonPathSetting.empty() ? base : resolve(base, expandEnvironment(addonPathSetting));
    std::vector<fs::path> copies;
    std::vector<std::string> copyVersions;
    auto collect = [&](const fs::path& folder) {
        for (const fs::path& file : entriesOf(folder, false)) {
            const std::string name = lowerName(file);
            if (!addonFileName(name)) continue;
            const DllFacts facts = readDll(file);
            const bool ours = oursByName(name) || (facts.build.hasProduct && facts.build.product == kAddonProduct);
            if (!ours || std::find(copies.begin(), copies.end(), file) != copies.end()) continue;
            copies.push_back(file);
            copyVersions.push_back(facts.build.hasFileVersion ? versionText(facts.build) : "");
            if (!facts.read) check.line("add-on", check.shown(file) + " is not a readable DLL: " + facts.problem);
        }
    };
    collect(addonFolder);
    const std::size_t inAddonFolder = copies.size();
    fs::path loaded;
    std::size_t loadedCount = 0;
    if (modules) {
        for (const GameModule& module : *modules) {
            const fs::path path = fromUtf8(module.path);
            if (!(oursByName(lowerName(path)) || (module.build.hasProduct && module.build.product == kAddonProduct))) continue;
            if (++loadedCount == 1) {
                loaded = path;
                report.addonVersion = module.build.hasFileVersion ? versionText(module.build) : "";
            }
        }
        report.addonLoaded = loadedCount ? 1 : 0;
    }
    std::vector<fs::path> elsewhere;  // where players put it that the host does not look
    for (const fs::path& folder : {game, base, dllFolder, game / "plugins", base / "plugins", addonFolder / "plugins"}) {
        const std::size_t before = copies.size();
        collect(folder);
        for (std::size_t k = before; k < copies.size(); ++k) elsewhere.push_back(copies[k]);
    }

    fs::path addon = loadedCount ? loaded : inAddonFolder ? copies[0] : fs::path();
    if (!addon.empty()) {
        report.addonFound = true;
        report.addonFile = toUtf8(addon.lexically_normal().make_preferred());
        if (report.addonVersion.empty() && !loadedCount) report.addonVersion = copyVersions[0];
    } else if (!elsewhere.empty()) {
        report.addonFound = true;
        report.addonFile = toUtf8(elsewhere[0].lexically_normal().make_preferred());
        report.addonVersion = copyVersions[inAddonFolder];
    }
    const std::string addonName = addon.empty() ? std::string("Lumenwick.addon") : toUtf8(addon.filename());

    if (loadedCount)
        check.line("add-on", addonName + (report.addonVersion.empty() ? "" : " " + report.addonVersion) +
                                 " loaded in the game from " + check.shown(loaded.parent_path()));
    for (std::size_t k = 0; k < inAddonFolder; ++k)
        if (copies[k] != loaded)
            check.line("add-on", check.shown(copies[k]) + (copyVersions[k].empty() ? "" : " " + copyVersions[k]) +
                                     (addonPathSetting.empty() ? ", where ReShade loads add-ons from"
                                                               : ", in the folder ReShade.ini's AddonPath names"));

    // In a folder named plugins it stands down.
    if (loadedCount && inPluginsFolder(loaded)) {
        check.problem("addon_in_plugins",
                      "the add-on was loaded from a folder named plugins (" + check.shown(loaded.parent_path()) +
                          "): there it stands down and does nothing",
                      "move " + addonName + " to " + check.shown(addonFolder) + " (where ReShade loads add-ons from)");
    } else if (!loadedCount && inAddonFolder == 0) {
        const auto plugins = std::find_if(elsewhere.begin(), elsewhere.end(), inPluginsFolder);
        if (plugins != elsewhere.end())
            check.problem("addon_in_plugins",
                          "the add-on is in a folder named plugins (" + check.shown(*plugins) +
                              "): there it stands down and does nothing",
                          "move it to " + check.shown(addonFolder) + " (where ReShade loads add-ons from)");
        else if (!elsewhere.empty())
            check.problem("addon_missing",
                          "the add-on is in " + check.shown(elsewhere[0].parent_path()) + ", but ReShade loads add-ons from " +
                              check.shown(addonFolder) + (addonPathSetting.empty() ? "" : " (ReShade.ini's [ADDON] AddonPath)"),
                          "move " + toUtf8(elsewhere[0].filename()) + " to " + check.shown(addonFolder) +
                              (addonPathSetting.empty() ? "" : ", or remove AddonPath from ReShade.ini"));
        else
            check.problem("addon_missing", "no Lumenwick.addon in " + check.shown(addonFolder) + ", where ReShade loads add-ons from",
                          "unpack Lumenwick.addon from the release archive into " + check.shown(addonFolder));
    } else if (!loadedCount && inPluginsFolder(copies[0])) {
        check.problem("addon_in_plugins",
                      "ReShade loads add-ons from a folder named plugins (" + check.shown(addonFolder) +
                          "): there the add-on stands down and does nothing",
                      "set [ADDON] AddonPath in ReShade.ini to another folder and move the add-on there");
    }
    if (loadedCount > 1 || inAddonFolder > 1) {
        std::string which;
        for (std::size_t k = 0; k < inAddonFolder; ++k) which += (k ? " and " : "") + check.shown(copies[k]);
        check.problem("addon_duplicate",
                      loadedCount > 1 ? formatted("the game has %zu copies of the add-on loaded", loadedCount)
                                      : (inAddonFolder == 2 ? std::string("two") : formatted("%zu", inAddonFolder)) +
                                            " copies of the add-on where ReShade loads add-ons: " + which,
                      "keep one Lumenwick.addon (the newest) and delete the others");
    }

    // DisabledAddons: "Name", "Name@file.addon", "@file.addon".
    if (settings)
        if (const std::vector<std::string>* disabled = iniList(*settings, "ADDON", "DisabledAddons"))
            for (const std::string& entry : *disabled)
                if (disables(entry, addonName)) {
                    check.problem("addon_disabled", "ReShade.ini disables the add-on: [ADDON] DisabledAddons lists \"" + entry + "\"",
                                  "enable \"" + std::string(kAddonName) + "\" in ReShade's Add-ons tab (or remove \"" + entry +
                                      "\" from DisabledAddons), then restart the game");
                    break;
                }

    if (modules && loadedCount) report.fullAddonSupport = 1;  // the host loaded it: no other build does

    // ---- what the log says of the add-on
    if (logRead) {
        const ReshadeLog& l = log.log;
        const LogAddon* ours = nullptr;
        bool limited = false, loadsAddons = false;
        for (const LogAddon& entry : l.addons) {
            limited = limited || entry.skippedLimited;
            loadsAddons = loadsAddons || entry.loading;
            const std::string name = lower(std::string(fileNameOf(entry.path)));
            bool named = name == lower(addonName) || oursByName(name);
            for (const std::string& registered : entry.registered) named = named || registered == kAddonName;
            if (named && !ours) ours = &entry;
        }
        if (!(modules && loadedCount)) report.fullAddonSupport = limited ? 0 : loadsAddons ? 1 : -1;
        if (limited)
            check.problem("limited_build",
                          "this ReShade is its standard build, which loads no add-on: its log says it skipped " +
                              (ours ? std::string(fileNameOf(ours->path)) : std::string("the add-ons")) +
                              " \"because this build of ReShade has only limited add-on functionality\"",
                          "download ReShade again, choosing the download \"with full add-on support\", and install it for "
                          "this game in place of this one");
        const bool tooOld = check.has("reshade_too_old");
        if (ours && !limited) {
            const bool registered = std::find(ours->registered.begin(), ours->registered.end(), kAddonName) != ours->registered.end();
            report.addonRegistered = registered && !ours->unregistered && ours->errorCode == 0 ? 1 : 0;
            if (registered) report.apiVersion = ours->apiVersion;
            // What the log tells of it, in its order.
            std::vector<std::string> told;
            if (ours->loading) told.push_back("ReShade loads it");
            if (registered)
                told.push_back("it registers as \"" + std::string(kAddonName) + "\" v" + ours->registeredVersion +
                               formatted(" with ReShade API version %d", ours->apiVersion));
            if (ours->unregistered) told.push_back("then unregisters");
            if (ours->errorCode) told.push_back(formatted("then its load fails (error code %d)", ours->errorCode));
            if (ours->noneRegistered) told.push_back("no add-on registered by it");
            std::string text = std::string(fileNameOf(ours->path)) + ":";
            for (std::size_t k = 0; k < told.size(); ++k) text += (k ? ", " : " ") + told[k];
            if (told.empty()) text += " named, nothing done with it";
            check.line("log", text);
            if (tooOld) {
                // 6.0.0's sequence (registered, unregistered, error 1114) is its age.
            } else if (ours->errorCode == 193) {
                check.problem("reshade_32bit", "ReShade could not load " + std::string(fileNameOf(ours->path)) +
                                                   " (error code 193: it is not of ReShade's bitness): this ReShade, or the game, is 32-bit",
                              "the add-on loads into 64-bit games only: a 64-bit game needs the 64-bit ReShade");
            } else if (ours->refusedApi && ours->supportedApi && ours->supportedApi < ours->refusedApi) {
                check.problem("reshade_too_old",
                              formatted("ReShade refused the add-on: it serves add-on API version %d, the add-on asks for %d",
                                        ours->supportedApi, ours->refusedApi),
                              kInstallFix);
            } else if (!ours->duplicateName.empty()) {
                check.problem("addon_duplicate", "ReShade refused the add-on: another add-on named \"" + ours->duplicateName +
                                                     "\" was already registered (a second copy)",
                              "keep one Lumenwick.addon (the newest) and delete the others, in every folder ReShade loads add-ons from");
            } else if (ours->initFailedOrDisabled && check.has("addon_disabled")) {
            } else if (ours->initFailedOrDisabled) {
                check.problem("addon_load_failed", "ReShade skipped the add-on: \"Add-on failed to initialize or is disabled.\"",
                              "enable it in ReShade's Add-ons tab; if it is enabled, attach ReShade.log and this check's --json to a report");
            } else if (ours->errorCode) {
                const std::string meaning = errorMeaning(ours->errorCode);
                check.problem("addon_load_failed",
                              formatted("ReShade failed to load the add-on with error code %d", ours->errorCode) +
                                  (meaning.empty() ? "" : " (" + meaning + ")"),
                              ours->errorCode == 126 ? "unpack Lumenwick.addon again from the release archive, then restart the game"
                                                     : "check that ReShade is 6.0.1 or later in its build with full add-on "
                                                       "support; if it is, attach ReShade.log and this check's --json to a report");
            } else if (ours->noneRegistered || ours->refusedApi || !registered) {
                check.problem("addon_not_registered",
                              ours->refusedApi ? formatted("ReShade refused the add-on's API version %d (it serves %d)", ours->refusedApi, ours->supportedApi)
                                               : "the log shows " + std::string(fileNameOf(ours->path)) + " loaded, but no add-on registered by it",
                              "unpack Lumenwick.addon again from the release archive; if it stays so, attach ReShade.log and "
                              "this check's --json to a report");
            }
        } else if (!limited && report.addonFound && !tooOld && !(modules && loadedCount) && !check.has("addon_in_plugins") &&
                   !check.has("addon_missing") && !check.has("addon_disabled")) {
            report.addonRegistered = 0;
            check.problem("addon_not_registered",
                          "the log does not name the add-on: ReShade did not load it at its last start" +
                              std::string(l.searchedAddons ? " (it searched " + l.addonFolder + ")" : ""),
                          "start the game once more with the add-on in place (ReShade writes its log anew at each start), "
                          "then check again");
        }
    }
    if (modules && !loadedCount && inAddonFolder &&
        !(check.has("limited_build") || check.has("reshade_too_old") || check.has("reshade_32bit") ||
          check.has("addon_in_plugins") || check.has("addon_disabled") || check.has("addon_duplicate") ||
          check.has("addon_load_failed") || check.has("addon_not_registered")))
        check.problem("addon_not_registered", "the add-on is in place but not loaded in the game",
                      "restart the game; if it stays so, attach ReShade.log and this check's --json to a report");

    // ---- the effects: ReShade's search paths (default ".\"; a trailing "\**" searches below)
    std::vector<std::string> searchPaths{".\\"};
    if (settings)
        if (const std::vector<std::string>* paths = iniList(*settings, "GENERAL", "EffectSearchPaths"))
            searchPaths = *paths;
    fs::path header, monitor;
    std::string searched;
    for (const std::string& entry : searchPaths) {
        if (entry.empty()) continue;
        std::string text = entry;
        const bool recursive = text.ends_with("\\**") || text.ends_with("/**") || text == "**";
        if (recursive) text.resize(text.size() - 2);
        const fs::path folder = resolve(base, expandEnvironment(text));
        searched += (searched.empty() ? "" : ", ") + entry;
        std::size_t budget = 200000;
        if (header.empty()) findBelow(folder, "lumenwick.fxh", recursive, 16, budget, header);
        budget = 200000;
        if (monitor.empty()) findBelow(folder, "lumenwickmonitor.fx", recursive, 16, budget, monitor);
    }
    if (!header.empty()) report.effectsHeader = toUtf8(header.lexically_normal().make_preferred());
    if (!monitor.empty()) report.effectsMonitor = toUtf8(monitor.lexically_normal().make_preferred());
    if (!header.empty() || !monitor.empty())
        check.line("effects", (header.empty() ? std::string("") : check.shown(header)) + (header.empty() || monitor.empty() ? "" : ", ") +
                                  (monitor.empty() ? std::string("") : check.shown(monitor)));
    if (header.empty() || monitor.empty()) {
        const std::string missing = header.empty() && monitor.empty() ? "Lumenwick.fxh and LumenwickMonitor.fx"
                                    : header.empty()                  ? "Lumenwick.fxh"
                                                                      : "LumenwickMonitor.fx";
        fs::path shipped;
        std::size_t budget = 20000;
        findBelow(game / "reshade-shaders", header.empty() ? "lumenwick.fxh" : "lumenwickmonitor.fx", true, 8, budget, shipped);
        check.problem("effects_missing",
                      missing + " not found in ReShade's effect search paths (" + searched + ", from " + check.shown(base) + ")" +
                          (shipped.empty() ? "" : "; " + check.shown(shipped.parent_path()) + " holds it, but ReShade does not search there"),
                      "unpack the archive's reshade-shaders folder into " + check.shown(base) +
                          ", or add its Shaders folder to [GENERAL] EffectSearchPaths in ReShade.ini (or the overlay's Settings)");
    }
    if (logRead)
        for (const LogEffect& effect : log.log.effects) {
            if (lower(std::string(fileNameOf(effect.path))) != "lumenwickmonitor.fx") continue;
            if (effect.compiled) {
                check.line("effects", "the log: LumenwickMonitor.fx compiled" + std::string(effect.warnings ? ", with warnings" : ""));
                continue;
            }
            check.problem("monitor_failed",
                          "ReShade failed to compile LumenwickMonitor.fx" +
                              (effect.messages.empty() ? std::string("") : ": " + effect.messages[0]),
                          "unpack Lumenwick.fxh and LumenwickMonitor.fx again from one release archive (they must match); "
                          "if it stays so, attach ReShade.log to a report");
        }

    if (!report.reshadeFound)
        check.problem("no_reshade",
                      "no ReShade here: no dxgi.dll, d3d9.dll, d3d10.dll, d3d11.dll, d3d12.dll, opengl32.dll, ddraw.dll, "
                      "dinput8.dll or .asi file that is ReShade, and no ReShade.log",
                      kInstallFix + std::string(" (ReShade's installer asks for the game's executable, which is in this folder)"));
    // no_reshade explains the log's absence; an add-on loaded in the game shows what the log would.
    if (check.has("no_reshade") || (modules && loadedCount))
        report.problems.erase(std::remove_if(report.problems.begin(), report.problems.end(),
                                             [](const InstallProblem& p) { return p.code == "no_log"; }),
                              report.problems.end());
    // The order to fix them in: ReShade itself first, the effects last.
    std::stable_sort(report.problems.begin(), report.problems.end(),
                     [](const InstallProblem& a, const InstallProblem& b) { return problemRank(a.code) < problemRank(b.code); });
    return true;
}

std::string installText(const InstallReport& report) {
    std::string out;
    if (!report.folder.empty())
        out = (report.fromProcess ? "install   the game's folder " : "Lumenwick install check: ") + report.folder + "\n";
    for (const std::string& line : report.lines) out += line + "\n";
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
    out["folder"] = report.folder;
    nlohmann::ordered_json& reshade = out["reshade"];
    reshade["found"] = report.reshadeFound;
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
    nlohmann::ordered_json& effects = out["effects"] = nlohmann::ordered_json::object();
    if (!report.effectsHeader.empty()) effects["header"] = report.effectsHeader;
    if (!report.effectsMonitor.empty()) effects["monitor"] = report.effectsMonitor;
    nlohmann::ordered_json& log = out["log"] = nlohmann::ordered_json::object();
    if (!report.logFile.empty()) log["file"] = report.logFile;
    if (!report.logVersion.empty()) log["version"] = report.logVersion;
    nlohmann::ordered_json& problems = out["problems"] = nlohmann::ordered_json::array();
    for (const InstallProblem& problem : report.problems)
        problems.push_back({{"code", problem.code}, {"text", problem.text}, {"fix", problem.fix}});
    return out;
}

std::string installJsonReport(const InstallReport& report) {
    nlohmann::ordered_json out;
    out["install"] = installJson(report);
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

int installExitStatus(const InstallReport& report) { return report.problems.empty() ? 0 : 1; }
