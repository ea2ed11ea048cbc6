// The install check's one look at the disk and the game: everything it judges, read
// once into InstallFacts, by the host's own rules for where its files are.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>

#include "install/install_facts.h"
#include "text/utf8_path.h"

namespace fs = std::filesystem;

namespace {

std::string lowerName(const fs::path& path) { return lowerCase(toUtf8(path.filename())); }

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

// What a DLL file says of itself, read in place: its headers, exports and version
// resource, each read where the headers put it, nothing else.
DllFile readDll(const fs::path& path) {
    DllFile dll;
    dll.path = path;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        dll.problem = "cannot be opened (the game may hold it, or it is not readable)";
        return dll;
    }
    const auto size = static_cast<std::uint64_t>(static_cast<std::streamoff>(in.tellg()));
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(size, 64 * 1024)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    if (static_cast<std::size_t>(in.gcount()) != head.size()) {
        dll.problem = "cannot be read";
        return dll;
    }
    dll.size = size;
    std::error_code code;
    if (const auto written = fs::last_write_time(path, code); !code) dll.written = written;
    PeHeaders headers;
    if (!parseAnyPeHeaders(head.data(), head.size(), headers, dll.problem)) return dll;
    dll.read = true;
    dll.is64 = headers.is64;
    for (const PeSection& section : headers.sections)
        if (section.rawSize && std::uint64_t{section.rawOffset} + section.rawSize > size) {
            dll.damage = "its section " + section.name + " lies beyond the end of the file";
            break;
        }
    FileImage image{&in, &headers, size};
    dll.exports = readExportNames(headers, readFileRva, &image);
    dll.build = readBuildInfo(headers, readFileRva, &image);
    return dll;
}

bool isReshade(const std::vector<std::string>& exports, const BuildInfo& build) {
    const bool reg = std::find(exports.begin(), exports.end(), "ReShadeRegisterAddon") != exports.end();
    const bool unreg = std::find(exports.begin(), exports.end(), "ReShadeUnregisterAddon") != exports.end();
    return (reg && unreg) || (build.hasProduct && build.product == "ReShade");
}

// The host keeps its files beside its DLL when it is named so; else beside the game.
bool basePathBesideDll(const std::string& name) {
    return name.starts_with("d3d") || name.starts_with("dxgi") || name.starts_with("opengl32") ||
           name.starts_with("dinput") || name.ends_with(".asi");
}

bool addonFileName(const std::string& name) { return name.ends_with(".addon") || name.ends_with(".addon64"); }

// A variable of the environment ReShade sees (names in any case, as Windows has them).
std::optional<std::string> environmentValue(const InstallFacts& facts, const std::string& name) {
    if (!facts.gameEnvironment) {
        const char* value = std::getenv(name.c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    const std::string wanted = lowerCase(name) + "=";
    for (const std::string& entry : facts.environment)
        if (entry.size() >= wanted.size() && lowerCase(entry.substr(0, wanted.size())) == wanted) return entry.substr(wanted.size());
    return std::nullopt;
}

// %NAME% replaced by the environment's value, as the host expands BasePath; unknown
// names stay as written.
std::string expandEnvironment(const InstallFacts& facts, const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t close = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
        if (close == std::string::npos) {
            out += text[i++];
            continue;
        }
        const std::string name = text.substr(i + 1, close - i - 1);
        const std::optional<std::string> value = name.empty() ? std::nullopt : environmentValue(facts, name);
        out += value ? *value : text.substr(i, close - i + 1);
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

const std::vector<std::string>* setting(const IniFile& file, const char* section, const char* key) {
    return file.readable ? iniList(file.ini, section, key) : nullptr;
}

// ReShade's module in the game, else its DLL among the files named as it installs.
// A running game without it: its DLL may still lie in the folder, not loaded.
void findReshade(InstallFacts& facts, const std::vector<GameModule>* modules) {
    if (modules) {
        for (const GameModule& module : *modules) {
            if (!isReshade(module.exports, module.build)) continue;
            facts.reshadeDll = fromUtf8(module.path);
            facts.reshadeDllBits = module.is64 ? 64 : 32;
            if (module.build.hasFileVersion) facts.reshadeDllVersion = versionText(module.build);
            facts.reshadeInGame = true;
            std::error_code code;
            if (const auto written = fs::last_write_time(facts.reshadeDll, code); !code) facts.reshadeDllWritten = written;
            return;
        }
    }
    for (const fs::path& file : entriesOf(facts.game, false)) {
        if (!hostFileName(lowerName(file))) continue;
        HostFile host{readDll(file)};
        const DllFile& dll = host.dll;
        if (!dll.read) host.kind = HostFileKind::unreadable;
        else if (dll.exports.empty() && !dll.build.hasFileVersion && !dll.build.hasProduct) host.kind = HostFileKind::unidentified;
        else if (!isReshade(dll.exports, dll.build)) host.kind = HostFileKind::notReshade;
        else if (!facts.reshadeDll.empty()) host.kind = HostFileKind::secondReshade;
        else {
            host.kind = HostFileKind::reshade;
            facts.reshadeDll = file;
            facts.reshadeDllBits = dll.is64 ? 64 : 32;
            if (dll.build.hasFileVersion) facts.reshadeDllVersion = versionText(dll.build);
            facts.reshadeDllWritten = dll.written;
        }
        facts.hostFiles.push_back(std::move(host));
    }
}

IniFile readIni(const fs::path& path) {
    IniFile file;
    file.path = path;
    file.present = isFile(path);
    if (!file.present) return file;
    std::string text;
    bool cut = false;
    file.readable = readText(path, kIniReadLimit, text, cut, file.why);
    if (file.readable) file.ini = parseReshadeIni(text, cut);
    if (file.readable && file.ini.encoding == IniEncoding::notText) {
        file.readable = false;
        file.why = "is not text ReShade reads (binary bytes, or UTF-16 that does not decode)";
    }
    return file;
}

void findBasePath(InstallFacts& facts) {
    const fs::path dllFolder = facts.reshadeDll.empty() ? facts.game : facts.reshadeDll.parent_path();
    const std::string basePathSetting = joined(setting(facts.gameIni, "INSTALL", "BasePath"));
    const std::optional<std::string> override = environmentValue(facts, "RESHADE_BASE_PATH_OVERRIDE");
    if (!basePathSetting.empty()) {
        facts.base = resolve(dllFolder, expandEnvironment(facts, basePathSetting));
        facts.baseWhy = "ReShade.ini's [INSTALL] BasePath";
    } else if (override && !override->empty()) {
        facts.base = resolve(dllFolder, *override);
        facts.baseWhy = facts.gameEnvironment   ? "RESHADE_BASE_PATH_OVERRIDE of the game's environment"
                        : facts.fromProcess     ? "RESHADE_BASE_PATH_OVERRIDE of the probe's environment"
                                                : "the environment's RESHADE_BASE_PATH_OVERRIDE";
    } else if (!facts.reshadeDll.empty() && basePathBesideDll(lowerName(facts.reshadeDll))) {
        facts.base = dllFolder;
        facts.baseWhy = "beside ReShade's " + toUtf8(facts.reshadeDll.filename());
    } else {
        facts.base = facts.game;
        facts.baseWhy = "beside the game's executable";
    }
}

// The newest of ReShade.log and ReShade.log1 ... ReShade.log10 in folder (the host
// writes a numbered one while the plain one is held open).
LogFile findLog(const fs::path& folder) {
    LogFile found;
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
    std::error_code code;
    if (const auto written = fs::last_write_time(found.path, code); !code) found.written = written;
    std::string text;
    bool cut = false;
    found.readable = readText(found.path, kLogReadLimit, text, cut, found.why);
    if (found.readable) found.log = parseReshadeLog(text, cut);
    return found;
}

bool before63(const std::string& version) {
    Version v{};
    return parseVersion(version, v) && (v[0] < 6 || (v[0] == 6 && v[1] < 3));
}

// The log beside the game before 6.3, in the base path since; then the settings, by
// the version the DLL or else the log names.
void findLogAndSettings(InstallFacts& facts) {
    const bool logBeside = before63(facts.reshadeDllVersion);
    for (const fs::path& folder : logBeside ? std::vector<fs::path>{facts.game, facts.base}
                                            : std::vector<fs::path>{facts.base, facts.game}) {
        facts.log = findLog(folder);
        if (facts.log.present) break;
    }
    const fs::path settingsPath = (before63(reshadeVersion(facts)) ? facts.game : facts.base) / "ReShade.ini";
    facts.settingsAreGameIni = settingsPath == facts.gameIni.path;
    facts.settings = facts.settingsAreGameIni ? facts.gameIni : readIni(settingsPath);
}

bool isOurAddon(const std::string& lowerName, const BuildInfo& build) {
    return oursByName(lowerName) || (build.hasProduct && build.product == kAddonProduct);
}

// The add-on's copies in folder that are not listed yet.
void collectAddons(const fs::path& folder, std::vector<AddonCopy>& into, const InstallFacts& facts) {
    for (const fs::path& file : entriesOf(folder, false)) {
        const std::string name = lowerName(file);
        if (!addonFileName(name)) continue;
        AddonCopy copy{readDll(file)};
        if (!isOurAddon(name, copy.dll.build)) continue;
        auto samePath = [&](const AddonCopy& known) { return known.dll.path == file; };
        if (std::any_of(facts.inAddonFolder.begin(), facts.inAddonFolder.end(), samePath) ||
            std::any_of(facts.elsewhere.begin(), facts.elsewhere.end(), samePath))
            continue;
        copy.version = copy.dll.build.hasFileVersion ? versionText(copy.dll.build) : "";
        into.push_back(std::move(copy));
    }
}

void findAddon(InstallFacts& facts, const std::vector<GameModule>* modules) {
    facts.addonPathSetting = joined(setting(facts.settings, "ADDON", "AddonPath"));
    facts.addonFolder = facts.addonPathSetting.empty() ? facts.base : resolve(facts.base, expandEnvironment(facts, facts.addonPathSetting));
    collectAddons(facts.addonFolder, facts.inAddonFolder, facts);
    if (modules)
        for (const GameModule& module : *modules)
            if (isOurAddon(lowerName(fromUtf8(module.path)), module.build)) facts.loadedAddons.push_back(module);
    const fs::path dllFolder = facts.reshadeDll.empty() ? facts.game : facts.reshadeDll.parent_path();
    for (const fs::path& folder : {facts.game, facts.base, dllFolder, facts.game / "plugins", facts.base / "plugins",
                                   facts.addonFolder / "plugins"})
        collectAddons(folder, facts.elsewhere, facts);
}

// The effect files below a folder, bounded by one budget for the whole search (a
// search path of "**" over a large tree, or one whose links loop, stops looking).
struct EffectSearch {
    std::size_t budget;
    std::size_t looked = 0;
    bool spend() {
        if (looked == budget) return false;
        ++looked;
        return true;
    }
};

// The first files named names[k] (lower case) in folder, or below it when recursive,
// into found[k] where it is still empty.
void findBelow(const fs::path& folder, const std::string* names, fs::path* found, std::size_t count, bool recursive, int depth,
               EffectSearch& search) {
    auto done = [&] { return std::all_of(found, found + count, [](const fs::path& p) { return !p.empty(); }); };
    for (const fs::path& file : entriesOf(folder, false)) {
        if (done() || !search.spend()) return;
        const std::string name = lowerName(file);
        for (std::size_t k = 0; k < count; ++k)
            if (found[k].empty() && name == names[k]) found[k] = file;
    }
    if (!recursive || depth == 0) return;
    // Folders count against the budget too: links that loop back stop it as soon as files do.
    for (const fs::path& sub : entriesOf(folder, true)) {
        if (done() || !search.spend()) return;
        findBelow(sub, names, found, count, true, depth - 1, search);
    }
}

// ReShade's search paths (default ".\"; a trailing "\**" searches below), each folder
// once however often it is listed.
void findEffects(InstallFacts& facts) {
    facts.searchPaths = {".\\"};
    if (const std::vector<std::string>* paths = setting(facts.settings, "GENERAL", "EffectSearchPaths")) facts.searchPaths = *paths;
    const std::string names[2] = {"lumenwick.fxh", "lumenwickmonitor.fx"};
    fs::path found[2];
    EffectSearch search{400000};
    std::vector<std::pair<fs::path, bool>> walked;
    for (const std::string& entry : facts.searchPaths) {
        if (entry.empty()) continue;
        std::string text = entry;
        const bool recursive = text.ends_with("\\**") || text.ends_with("/**") || text == "**";
        if (recursive) text.resize(text.size() - 2);
        const fs::path folder = resolve(facts.base, expandEnvironment(facts, text));
        if (std::find(walked.begin(), walked.end(), std::pair{folder, recursive}) != walked.end()) continue;
        walked.emplace_back(folder, recursive);
        findBelow(folder, names, found, 2, recursive, 16, search);
    }
    facts.header = found[0];
    facts.monitor = found[1];
    facts.effectEntriesLooked = search.looked;
    if (!facts.header.empty() && !facts.monitor.empty()) return;
    EffectSearch shipped{20000};
    fs::path missing[1];
    findBelow(facts.game / "reshade-shaders", facts.header.empty() ? names : names + 1, missing, 1, true, 8, shipped);
    facts.shipped = missing[0];
}

}  // namespace

bool gatherInstallFacts(const std::string& gameFolder, const RunningGame* running, InstallFacts& facts, std::string& error) {
    facts = InstallFacts{};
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
    facts.game = game;
    facts.fromProcess = running != nullptr;
    const std::vector<GameModule>* modules = running ? &running->modules : nullptr;
    if (running) {
        facts.gameBits = running->bits;
        facts.gameEnvironment = running->environmentRead;
        facts.environment = running->environment;
        if (!running->environmentRead && !running->environmentProblem.empty())
            facts.environmentNote = "the game's environment cannot be read (" + running->environmentProblem +
                                    "): ReShade's variables taken from the probe's";
    }
    findReshade(facts, modules);
    facts.gameIni = readIni(game / "ReShade.ini");
    findBasePath(facts);
    findLogAndSettings(facts);
    findAddon(facts, modules);
    findEffects(facts);
    return true;
}
