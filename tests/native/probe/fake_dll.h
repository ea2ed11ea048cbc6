/*
 * Builds the bytes of a small PE DLL in memory, so tests can feed the probe files with chosen
 * exports, versions and languages. A Dll describes the file, and build() turns it into headers
 * plus one section that holds the exports and then the resources. For each translation, build()
 * has versionInfo() nest versionNode() blocks from the innermost strings outwards, since a node's
 * length is known only once its children are in it. The put helpers overwrite bytes in place, so
 * the vector must be long enough beforehand; reshade() and addon() return ready descriptions.
 */
#pragma once
// A small PE DLL written byte by byte, for tests of what the probe reads from DLL
// files: 64- or 32-bit, exporting the given names, with version resources in the
// given languages (each its own product name and file description).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace fake_dll {

using Bytes = std::vector<std::uint8_t>;

struct Translation {
    std::uint16_t language;  // 0x0409 US English, 0x0000 / 0x0400 neutral, ...
    std::string product;
    std::string description;
};

struct Dll {
    bool is64 = true;
    std::vector<std::string> exports;
    std::uint16_t version[4] = {0, 0, 0, 0};
    std::vector<Translation> translations;  // none: no version resource
};

// Writes the low 16 bits of v, low byte first, as PE files store numbers; higher bits are dropped.
inline void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}
// Pads relative to the start of b, so alignment inside a nested block holds only if that block
// itself starts on a multiple of 4.
inline void pad4(Bytes& b) {
    while (b.size() % 4) b.push_back(0);
}
// Each character becomes one unit with a zero high byte, which is right for ASCII only. The ending
// zero unit is included: "NAME" gives 10 bytes.
inline void utf16(Bytes& b, const std::string& ascii) {
    for (char c : ascii) {
        b.push_back(static_cast<std::uint8_t>(c));
        b.push_back(0);
    }
    b.push_back(0);
    b.push_back(0);
}

// One node of the version information: wLength, wValueLength, wType, key, value, children.
inline Bytes versionNode(const std::string& key, const Bytes& value, std::uint16_t valueLength, bool text,
                         const std::vector<Bytes>& children) {
    // Six bytes are held back for the three header fields, which are filled in at the end when the
    // size is known.
    Bytes b(6, 0);
    utf16(b, key);
    pad4(b);
    b.insert(b.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        // Padding goes before a child, not after it, so no node's length includes padding behind
        // its last child.
        pad4(b);
        b.insert(b.end(), child.begin(), child.end());
    }
    put16(b, 0, static_cast<std::uint32_t>(b.size()));
    // Counted in UTF-16 units for text and in bytes for binary data, which is why the caller
    // passes it.
    put16(b, 2, valueLength);
    put16(b, 4, text ? 1 : 0);
    return b;
}

inline Bytes stringValue(const std::string& key, const std::string& value) {
    Bytes text;
    utf16(text, value);
    // The terminator counts: "Lumenwick" has 9 characters and a length of 10.
    return versionNode(key, text, static_cast<std::uint16_t>(value.size() + 1), true, {});
}

inline Bytes versionInfo(const Dll& dll, const Translation& t) {
    Bytes fixed(52, 0);
    put32(fixed, 0, 0xFEEF04BD);
    put32(fixed, 4, 0x10000);
    put32(fixed, 8, std::uint32_t{dll.version[0]} << 16 | dll.version[1]);
    put32(fixed, 12, std::uint32_t{dll.version[2]} << 16 | dll.version[3]);
    // Eight hex digits and the terminator; language 0x0409 gives "040904b0".
    char key[9];
    std::snprintf(key, sizeof key, "%04x04b0", t.language);
    std::vector<Bytes> strings{stringValue("FileDescription", t.description), stringValue("ProductName", t.product)};
    const Bytes table = versionNode(key, {}, 0, true, strings);
    const Bytes stringFileInfo = versionNode("StringFileInfo", {}, 0, true, {table});
    return versionNode("VS_VERSION_INFO", fixed, 52, false, {stringFileInfo});
}

// The DLL's bytes: headers in the first 0x200, one section at RVA 0x1000 holding the
// export directory, then the resource directory.
inline Bytes build(const Dll& dll) {
    constexpr std::uint32_t kSectionRva = 0x1000, kFileAlignment = 0x200;
    Bytes data;
    // Exports: the directory, the name table, the names.
    const std::uint32_t exportRva = kSectionRva;
    // 40 bytes of directory, then one 4-byte address per name. Only the name count and the name
    // table's address are filled in, which is enough for reading names.
    data.resize(40 + 4 * dll.exports.size(), 0);
    put32(data, 24, static_cast<std::uint32_t>(dll.exports.size()));
    put32(data, 32, exportRva + 40);
    for (std::size_t k = 0; k < dll.exports.size(); ++k) {
        // The address is taken before the name is appended. With two exports the first name lands
        // at 0x1000 + 40 + 8 = 0x1030.
        put32(data, 40 + 4 * k, exportRva + static_cast<std::uint32_t>(data.size()));
        data.insert(data.end(), dll.exports[k].begin(), dll.exports[k].end());
        data.push_back(0);
    }
    const std::uint32_t exportSize = static_cast<std::uint32_t>(data.size());
    pad4(data);
    // Resources: type 16 -> name 1 -> one entry per language -> data entries -> the blobs.
    const std::size_t resource = data.size();
    std::uint32_t resourceSize = 0;
    if (!dll.translations.empty()) {
        const std::size_t n = dll.translations.size();
        // A directory takes 16 bytes plus 8 per entry, so the first two, with one entry each, take
        // 24. With two languages the data entries start at 48 + 16 + 16 = 80 and the blobs at 112.
        const std::size_t typeDir = 0, nameDir = 24, languageDir = 48, entries = languageDir + 16 + 8 * n;
        std::size_t blobs = entries + 16 * n;
        Bytes r(blobs, 0);
        put16(r, typeDir + 14, 1);
        put32(r, typeDir + 16, 16);
        // The high bit marks an offset to another directory. The language entries below leave it
        // clear and so lead to data entries.
        put32(r, typeDir + 20, 0x80000000u | nameDir);
        put16(r, nameDir + 14, 1);
        put32(r, nameDir + 16, 1);
        put32(r, nameDir + 20, 0x80000000u | languageDir);
        put16(r, languageDir + 14, static_cast<std::uint32_t>(n));
        for (std::size_t k = 0; k < n; ++k) {
            put32(r, languageDir + 16 + 8 * k, dll.translations[k].language);
            put32(r, languageDir + 16 + 8 * k + 4, static_cast<std::uint32_t>(entries + 16 * k));
            while (r.size() % 4) r.push_back(0);
            const Bytes info = versionInfo(dll, dll.translations[k]);
            // Offsets within the resource tree count from its start, but a data entry holds an
            // RVA, so the section's address and the tree's place in it are added.
            put32(r, entries + 16 * k, kSectionRva + static_cast<std::uint32_t>(resource + r.size()));
            put32(r, entries + 16 * k + 4, static_cast<std::uint32_t>(info.size()));
            r.insert(r.end(), info.begin(), info.end());
        }
        resourceSize = static_cast<std::uint32_t>(r.size());
        data.insert(data.end(), r.begin(), r.end());
    }
    const std::uint32_t dataSize = static_cast<std::uint32_t>(data.size());
    // Rounds up to whole file blocks: 0x201 bytes take 0x400.
    const std::uint32_t rawSize = (dataSize + kFileAlignment - 1) / kFileAlignment * kFileAlignment;

    // The 64-bit optional header is 16 bytes longer, which also moves the data directories from
    // offset 96 to 112.
    const std::size_t optionalSize = dll.is64 ? 240 : 224;
    Bytes b(kFileAlignment, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put32(b, 0x3C, 0x40);
    std::memcpy(b.data() + 0x40, "PE\0\0", 4);
    const std::size_t coff = 0x44, optional = coff + 20;
    put16(b, coff, dll.is64 ? 0x8664 : 0x14C);
    put16(b, coff + 2, 1);
    put16(b, coff + 16, static_cast<std::uint32_t>(optionalSize));
    put16(b, coff + 18, 0x2022);
    put16(b, optional, dll.is64 ? 0x20B : 0x10B);
    if (dll.is64) {
        put32(b, optional + 24, 0x80000000u);
        put32(b, optional + 28, 1);  // base 0x180000000
    } else {
        put32(b, optional + 28, 0x10000000u);
    }
    put32(b, optional + 32, 0x1000);
    put32(b, optional + 36, kFileAlignment);
    // The image size counts the header page and the data rounded up to whole 0x1000 pages.
    put32(b, optional + 56, kSectionRva + (dataSize + 0xFFF) / 0x1000 * 0x1000);
    put32(b, optional + 60, kFileAlignment);
    const std::size_t directories = optional + (dll.is64 ? 112 : 96);
    // The number of data directories stands just before the first of them.
    put32(b, directories - 4, 16);
    put32(b, directories, exportRva);
    put32(b, directories + 4, exportSize);
    if (resourceSize) {
        // Resources are directory 2 at 8 bytes each, hence offset 16. Without translations the
        // entry stays zero.
        put32(b, directories + 16, kSectionRva + static_cast<std::uint32_t>(resource));
        put32(b, directories + 20, resourceSize);
    }
    // The section header follows the optional header; in the 64-bit case it starts at 0x148 and
    // its 40 bytes end well within the first 0x200.
    const std::size_t section = optional + optionalSize;
    std::memcpy(b.data() + section, ".rdata", 6);
    put32(b, section + 8, dataSize);
    put32(b, section + 12, kSectionRva);
    put32(b, section + 16, rawSize);
    put32(b, section + 20, kFileAlignment);
    put32(b, section + 36, 0x40000040u);
    // Filled up only now, because dataSize above must be the unpadded length.
    data.resize(rawSize, 0);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// ReShade 64-bit as its installer puts it, at version a.b.c.d.
inline Dll reshade(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d, bool is64 = true) {
    Dll dll;
    dll.is64 = is64;
    dll.exports = {"ReShadeRegisterAddon", "ReShadeRegisterEvent", "ReShadeUnregisterAddon", "ReShadeUnregisterEvent",
                   "ReShadeVersion"};
    const std::uint16_t v[4] = {a, b, c, d};
    std::memcpy(dll.version, v, sizeof v);
    dll.translations = {{0x0409, "ReShade", is64 ? "crosire's ReShade post-processing injector for 64-bit"
                                                 : "crosire's ReShade post-processing injector for 32-bit"}};
    return dll;
}

// The add-on as the release archive holds it.
inline Dll addon() {
    Dll dll;
    dll.exports = {"DESCRIPTION", "NAME"};
    // Only the last part is set, giving version 0.0.0.1.
    dll.version[3] = 1;
    dll.translations = {{0x0400, "Lumenwick", "Add-on for ReShade 6.0"}};
    return dll;
}

}  // namespace fake_dll
