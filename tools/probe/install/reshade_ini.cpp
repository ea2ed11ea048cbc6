/*
 * Turns the bytes of an INI file into a flat list of entries, each a section, a key and its list
 * of values. The parser limits the size and drops a broken last line, settles the encoding and
 * brings UTF-16 to UTF-8, rejects what looks binary, and only then splits lines. Detection
 * therefore sees raw bytes, while the line loop sees UTF-8 or plain bytes without NUL. A rejected
 * file comes back as notText with no entries, so the encoding must be looked at to tell it from an
 * empty one.
 */
#include "install/reshade_ini.h"

#include <cstdint>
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
    // "a,,b,c" gives "a,b" and "c". The limit counts what the list already holds, so repeated
    // lines of one key share it.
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
    // The last element has no comma after it. It is added even when empty: "Key=" yields one empty
    // string, not an empty list.
    if (list.size() < most) list.push_back(std::move(element));
}

// Expects a code point that is no surrogate. U+00E9 takes the two-byte branch: 0xE9 >> 6 is 3,
// giving C3, and the low six bits 0x29 give A9.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 text as UTF-8; false for a lone surrogate or a NUL (then it is no text).
bool decodeUtf16(std::string_view bytes, bool bigEndian, std::string& out) {
    auto unit = [&](std::size_t i) {
        // Through unsigned char, since a plain char of 0x80 or more could be negative and would
        // spoil the combined unit.
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<std::uint32_t>(bigEndian ? a << 8 | b : b << 8 | a);
    };
    // An odd last byte is dropped, as a cut just before a big-endian line feed's 0A leaves its 00
    // behind.
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t c = unit(2 * i);
        if (c >= 0xD800 && c < 0xDC00) {
            if (i + 1 == units) break;  // cut in the middle of a pair: the limit's work
            const std::uint32_t low = unit(2 * i + 2);
            if (low < 0xDC00 || low >= 0xE000) return false;
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if ((c >= 0xDC00 && c < 0xE000) || c == 0) {
            return false;
        }
        appendUtf8(out, c);
    }
    return true;
}

// UTF-16 by its byte-order mark, or without one by the zero bytes of ASCII in it.
IniEncoding encodingOf(std::string_view text) {
    if (text.starts_with("\xFF\xFE")) return IniEncoding::utf16le;
    if (text.starts_with("\xFE\xFF")) return IniEncoding::utf16be;
    if (text.size() >= 4 && text[0] && !text[1] && text[2] && !text[3]) return IniEncoding::utf16le;
    if (text.size() >= 4 && !text[0] && text[1] && !text[2] && text[3]) return IniEncoding::utf16be;
    return IniEncoding::utf8;
}

// Control bytes other than tab and line ends, a sign of a file that is not text.
bool looksBinary(std::string_view text) {
    std::size_t control = 0;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0) return true;
        if (u < 0x20 && u != '\t' && u != '\r' && u != '\n') ++control;
    }
    // More than one in a hundred: 2 control bytes in 200 still pass, 3 do not. Empty text passes.
    return control * 100 > text.size();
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
        // The last line may be incomplete, and half a path would read as a whole one. Without any
        // line feed nothing is kept.
        const std::size_t end = text.rfind('\n');
        text = text.substr(0, end == std::string_view::npos ? 0 : end);
    }
    ini.encoding = encodingOf(text);
    // Outlives the branch below because text becomes a view into it.
    std::string decoded;
    if (ini.encoding == IniEncoding::utf16le || ini.encoding == IniEncoding::utf16be) {
        const bool marked = text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF");
        if (!decodeUtf16(text.substr(marked ? 2 : 0), ini.encoding == IniEncoding::utf16be, decoded)) {
            ini.encoding = IniEncoding::notText;
            return ini;
        }
        text = decoded;
    }
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (looksBinary(text)) {
        ini.encoding = IniEncoding::notText;
        return ini;
    }
    std::string section;
    std::map<std::string, std::size_t> index;  // section '\0' key -> entry
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(at, end - at);
        at = end + 1;
        // trimmed strips only spaces and tabs, so a carriage return left here would end up in the
        // line's last value.
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        const std::string_view line = trimmed(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '/') continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            // An unclosed header takes the rest of the line as its name; text after the bracket is
            // ignored.
            section.assign(trimmed(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1)));
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        // NUL can join the two names without ambiguity, since text holding one was rejected above.
        // The number stored is the index the new entry gets when pushed below.
        auto [place, added] = index.try_emplace(section + '\0' + std::string(key), ini.entries.size());
        if (added) {
            if (ini.entries.size() == kMostEntries) {
                // Without this the key would stay mapped to an entry that was never pushed. Keys
                // already known still gain values.
                index.erase(place);
                continue;
            }
            ini.entries.push_back(IniEntry{section, std::string(key), {}});
        }
        // A key repeated in its section extends the same list: "A=1" and later "A=2" give 1, 2.
        std::vector<std::string>& values = ini.entries[place->second].values;
        appendList(trimmed(line.substr(equals + 1)), values, kMostValues);
    }
    return ini;
}

// Matches case exactly. Null means the key is absent, unlike a key with an empty value. The
// pointer refers into ini and must not outlive it.
const std::vector<std::string>* iniList(const ReshadeIni& ini, std::string_view section, std::string_view key) {
    for (const IniEntry& entry : ini.entries)
        if (entry.section == section && entry.key == key) return &entry.values;
    return nullptr;
}
