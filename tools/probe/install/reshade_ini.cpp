#include "install/reshade_ini.h"

#include <map>

namespace {

std::string_view trimmed(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// A value's elements (up to most in the list): split at each single comma; ",," stays in as one comma.
void appendList(std::string_view value, std::vector<std::string>& list, std::size_t most) {
    std::string element;
    for (std::size_t i = 0; i < value.size() && list.size() < most; ++i) {
        if (value[i] != ',') {
            element += value[i];
        } else if (i + 1 < value.size() && value[i + 1] == ',') {
            element += ',';
            ++i;
        } else {
            list.push_back(std::move(element));
            element.clear();
        }
    }
    if (list.size() < most) list.push_back(std::move(element));
}

// Many keys are a sign of a file that is not ReShade's: lookups stay quick all the same.
constexpr std::size_t kMostEntries = 4096, kMostValues = 4096;

}  // namespace

ReshadeIni parseReshadeIni(std::string_view text, bool cut) {
    ReshadeIni ini;
    ini.cut = cut;
    if (text.size() > kIniReadLimit) {
        text = text.substr(0, kIniReadLimit);
        ini.cut = true;
    }
    if (ini.cut) {
        const std::size_t end = text.rfind('\n');
        text = text.substr(0, end == std::string_view::npos ? 0 : end);
    }
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string section;
    std::map<std::string, std::size_t> index;  // section '\0' key -> entry
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(at, end - at);
        at = end + 1;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        const std::string_view line = trimmed(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '/') continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            section.assign(trimmed(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1)));
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        auto [place, added] = index.try_emplace(section + '\0' + std::string(key), ini.entries.size());
        if (added) {
            if (ini.entries.size() == kMostEntries) {
                index.erase(place);
                continue;
            }
            ini.entries.push_back(IniEntry{section, std::string(key), {}});
        }
        std::vector<std::string>& values = ini.entries[place->second].values;
        appendList(trimmed(line.substr(equals + 1)), values, kMostValues);
    }
    return ini;
}

const std::vector<std::string>* iniList(const ReshadeIni& ini, std::string_view section, std::string_view key) {
    for (const IniEntry& entry : ini.entries)
        if (entry.section == section && entry.key == key) return &entry.values;
    return nullptr;
}
