#pragma once
// ReShade.ini as the host reads it: [SECTION] headers, KEY=VALUE lines, a value a
// comma-separated list on one line (",," a literal comma), a key given again adding
// to its list, lines beginning with ';', '#' or '/' comments, a UTF-8 byte-order mark
// skipped, names case-sensitive. The text is untrusted: any bytes give a result.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct IniEntry {
    std::string section;
    std::string key;
    std::vector<std::string> values;  // the list, in order, across every line of the key
};

// The file's text: UTF-8 (or ASCII), UTF-16 (with or without its byte-order mark,
// read as Windows' own editors write it), or not text at all (binary, or UTF-16 that
// does not decode), which gives no entries.
enum class IniEncoding { utf8, utf16le, utf16be, notText };

struct ReshadeIni {
    std::vector<IniEntry> entries;
    bool cut = false;  // only the first kIniReadLimit bytes were read
    IniEncoding encoding = IniEncoding::utf8;
};

// ReShade's own file is a few KiB; one larger than this is read no further.
inline constexpr std::size_t kIniReadLimit = std::size_t{4} << 20;

ReshadeIni parseReshadeIni(std::string_view text, bool cut);

// The list of [section] key, null when the file does not set it.
const std::vector<std::string>* iniList(const ReshadeIni& ini, std::string_view section, std::string_view key);
