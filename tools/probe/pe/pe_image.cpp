/*
 * Turns the bytes of a PE file into parsed headers, a sparse copy of the image as it would lie in
 * memory, its version details and its export names. Header parsing comes first: it fills a
 * PeHeaders, and the lookup, mapping, version and export functions take their ranges from that
 * struct. mapPeFile parses for itself, checks each section against the file and the image size,
 * then builds spans that readMapped reads back. The version and export readers instead fetch bytes
 * by RVA through a caller's ImageReader and its context. Parsing and mapping report a failure as
 * text in error, while the version and export readers return whatever they had gathered.
 */
#include "pe/pe_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "text/formatted.h"
#include "platform/unaligned_load.h"

namespace {

// Lets a check end in a single return statement: the message goes to error and the result is
// false.
bool fail(std::string& error, std::string why) {
    error = std::move(why);
    return false;
}

constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kMachineI386 = 0x14C;
constexpr std::size_t kSectionHeader = 40;
constexpr std::size_t kShortestOptionalHeader = 112;  // PE32+ up to NumberOfRvaAndSizes
constexpr std::size_t kShortestOptionalHeader32 = 96;  // PE32 up to NumberOfRvaAndSizes
constexpr std::size_t kResourceDirectoryEntry = 2;
constexpr std::size_t kExceptionDirectoryEntry = 3;

// A section's name as the table holds it, unprintable bytes shown as '?'.
std::string sectionName(const std::uint8_t* raw) {
    std::string name;
    // The field is eight bytes and has no terminator when the name fills it, so the loop is
    // bounded by the count as well as by a zero byte.
    for (std::size_t i = 0; i < 8 && raw[i]; ++i) name += raw[i] >= 0x20 && raw[i] < 0x7F ? char(raw[i]) : '?';
    return name;
}

// With alignment 0x1000, 0x1234 becomes 0x2233 after the addition and 0x2000 after the mask. The
// mask is widened to 64 bits before it is inverted; a 32-bit one would clear the upper half of
// value.
std::uint64_t alignUp(std::uint64_t value, std::uint32_t alignment) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) return value;  // not a power of two: no rounding
    return (value + alignment - 1) & ~std::uint64_t{alignment - 1};
}

// How far a section reaches from its virtual address in the mapped image.
std::uint64_t virtualExtent(const PeSection& section) {
    // A virtual size of zero means the section is as long as its raw data, so both lookup and
    // mapping must take the extent from here and not from virtualSize.
    return section.virtualSize ? section.virtualSize : section.rawSize;
}

bool readSectionTable(const std::uint8_t* bytes, std::size_t size, std::size_t table, std::uint16_t sectionCount,
                      PeHeaders& headers, std::string& error) {
    // Relies on parseOptionalHeader having shown that table is not past size; otherwise the
    // subtraction below would wrap.
    if (sectionCount == 0) return fail(error, "the image has no sections");
    // Whole 40-byte headers only: 120 bytes left hold 3, 119 hold 2. The count is checked before
    // the loop so that no header is read in part.
    const std::size_t complete = (size - table) / kSectionHeader;
    if (complete < sectionCount)
        return fail(error, formatted("truncated headers: the data end inside the section table (%zu of %u sections)", complete,
                                  sectionCount));
    for (std::size_t k = 0; k < sectionCount; ++k) {
        const std::uint8_t* raw = bytes + table + k * kSectionHeader;
        // The offsets do not ascend because the table stores each size before its place: the
        // virtual size is at 8 and the address at 12, the raw size at 16 and the file offset at
        // 20.
        headers.sections.push_back(PeSection{sectionName(raw), loadUnaligned<std::uint32_t>(raw, 12),
                                             loadUnaligned<std::uint32_t>(raw, 8), loadUnaligned<std::uint32_t>(raw, 20),
                                             loadUnaligned<std::uint32_t>(raw, 16), loadUnaligned<std::uint32_t>(raw, 36)});
    }
    return true;
}

// The export, resource and exception directories of the optional header, whose table of
// directories begins at offset first within it.
void readDirectories(const std::uint8_t* bytes, std::size_t optional, std::uint16_t optionalSize, std::size_t first,
                     PeHeaders& headers) {
    // The count of directories is the four bytes just before the first of them, at 108 in PE32+
    // and 92 in PE32, so it lies inside the shortest header already checked.
    const std::uint32_t directories = loadUnaligned<std::uint32_t>(bytes, optional + first - 4);
    auto entry = [&](std::size_t index, std::uint32_t& rva, std::uint32_t& size) {
        const std::size_t at = first + 8 * index;
        // Both the declared count and the header's real length must cover an entry. The exception
        // directory of a PE32+ file has index 3 and starts at 112 + 24 = 136, so it needs an
        // optional header of at least 144 bytes. An entry not covered keeps the values that
        // PeHeaders{} gave it.
        if (directories <= index || optionalSize < at + 8) return;
        rva = loadUnaligned<std::uint32_t>(bytes, optional + at);
        size = loadUnaligned<std::uint32_t>(bytes, optional + at + 4);
    };
    entry(0, headers.exportRva, headers.exportSize);
    entry(kResourceDirectoryEntry, headers.resourceRva, headers.resourceSize);
    entry(kExceptionDirectoryEntry, headers.exceptionRva, headers.exceptionSize);
}

// The optional header's fields past its magic, the magic and machine already seen:
// PE32+ or, for is64 false, PE32 (a 32-bit image base at another offset, a shorter
// header).
bool parseOptionalHeader(const std::uint8_t* bytes, std::size_t size, std::size_t optional, std::uint16_t optionalSize,
                         std::uint16_t sectionCount, bool is64, PeHeaders& headers, std::string& error) {
    headers.is64 = is64;
    const std::size_t shortest = is64 ? kShortestOptionalHeader : kShortestOptionalHeader32;
    // The fixed offsets read below all lie under this minimum, so this test and the next one stand
    // for a bounds check on each of them.
    if (optionalSize < shortest)
        return fail(error, formatted("truncated headers: the optional header is %u bytes, too short for %s (%zu at least)",
                                     optionalSize, is64 ? "PE32+" : "PE32", shortest));
    if (size - optional < optionalSize)
        return fail(error, formatted("truncated headers: the data end inside the optional header (%zu of %u bytes)",
                                     size - optional, optionalSize));
    // PE32 has another four-byte field at 24 and a four-byte base at 28, where PE32+ has one
    // eight-byte base at 24. Both end at 32, which is why the fields after this line share their
    // offsets.
    headers.imageBase = is64 ? loadUnaligned<std::uint64_t>(bytes, optional + 24) : loadUnaligned<std::uint32_t>(bytes, optional + 28);
    headers.sectionAlignment = loadUnaligned<std::uint32_t>(bytes, optional + 32);
    headers.sizeOfImage = loadUnaligned<std::uint32_t>(bytes, optional + 56);
    headers.sizeOfHeaders = loadUnaligned<std::uint32_t>(bytes, optional + 60);
    // The shortest header ends exactly where the directories begin, so its length doubles as their
    // offset.
    readDirectories(bytes, optional, optionalSize, shortest, headers);
    return readSectionTable(bytes, size, optional + optionalSize, sectionCount, headers, error);
}

// Walks the file in order: DOS header, signature, COFF header, optional header, section table.
// Each step first proves that its bytes exist, and later subtractions from size depend on that, so
// the checks cannot be reordered. With any set, 32-bit x86 images pass too. After a failure
// headers may be partly filled, so callers must go by the result.
bool parseHeaders(const std::uint8_t* bytes, std::size_t size, bool any, PeHeaders& headers, std::string& error) {
    headers = PeHeaders{};
    if (size == 0) return fail(error, "an empty file, not a PE file");
    if (size < 2 || bytes[0] != 'M' || bytes[1] != 'Z') return fail(error, "not a PE file (it does not begin with \"MZ\")");
    if (size < 64) return fail(error, formatted("truncated headers: the data end inside the DOS header (%zu of 64 bytes)", size));
    // The 64-byte check above covers these four bytes at 0x3C.
    const std::uint32_t lfanew = loadUnaligned<std::uint32_t>(bytes, 0x3C);
    // Must come before size - lfanew, which would wrap for an offset past the end.
    if (lfanew >= size)
        return fail(error, formatted("not a PE file: e_lfanew (0x%x) points past the end of the data (%zu bytes)", lfanew, size));
    if (size - lfanew < 4) return fail(error, "truncated headers: the data end inside the PE signature");
    if (std::memcmp(bytes + lfanew, "PE\0\0", 4) != 0)
        return fail(error, formatted("not a PE file (no \"PE\" signature at e_lfanew 0x%x: an MS-DOS program?)", lfanew));
    // Widened before the addition so that an offset near the top of 32 bits cannot wrap.
    const std::size_t coff = std::size_t{lfanew} + 4;
    if (size - coff < 20) return fail(error, "truncated headers: the data end inside the COFF header");
    headers.machine = loadUnaligned<std::uint16_t>(bytes, coff);
    const std::uint16_t sectionCount = loadUnaligned<std::uint16_t>(bytes, coff + 2);
    headers.timestamp = loadUnaligned<std::uint32_t>(bytes, coff + 4);
    const std::uint16_t optionalSize = loadUnaligned<std::uint16_t>(bytes, coff + 16);

    const std::size_t optional = coff + 20;
    if (optionalSize < 2 || size - optional < 2) return fail(error, "truncated headers: the data end inside the optional header");
    const std::uint16_t magic = loadUnaligned<std::uint16_t>(bytes, optional);
    // Has to stand before the next test, which refuses PE32 altogether. A PE32 image for a machine
    // other than i386 still falls through to that refusal, even with any set.
    if (any && magic == 0x10B && headers.machine == kMachineI386)
        return parseOptionalHeader(bytes, size, optional, optionalSize, sectionCount, false, headers, error);
    if (magic == 0x10B)
        return fail(error, formatted("not a 64-bit image: a 32-bit PE32 image (machine 0x%04x); the add-on loads into 64-bit games only",
                                  headers.machine));
    if (magic != 0x20B) return fail(error, formatted("not a PE file (optional header magic 0x%04x is neither PE32 nor PE32+)", magic));
    if (headers.machine != kMachineAmd64)
        return fail(error, formatted("not a 64-bit x86-64 image (machine 0x%04x)", headers.machine));
    return parseOptionalHeader(bytes, size, optional, optionalSize, sectionCount, true, headers, error);
}

}  // namespace

// For images that must be 64-bit x86-64; a 32-bit one fails with a message of its own.
bool parsePeHeaders(const std::uint8_t* bytes, std::size_t size, PeHeaders& headers, std::string& error) {
    return parseHeaders(bytes, size, false, headers, error);
}

// Accepts i386 PE32 images as well, so callers must look at headers.is64 before they assume a
// pointer size.
bool parseAnyPeHeaders(const std::uint8_t* bytes, std::size_t size, PeHeaders& headers, std::string& error) {
    return parseHeaders(bytes, size, true, headers, error);
}

const PeSection* sectionContaining(const PeHeaders& headers, std::uint64_t rva) {
    for (const PeSection& section : headers.sections) {
        // The end is rounded up to the section alignment, so an address in the unused tail of a
        // section's last page still counts as that section's. With a virtual size of 0x1234 and
        // alignment 0x1000, offsets up to 0x1FFF match. Where sections overlap, the first in the
        // table wins.
        const std::uint64_t end = section.virtualAddress + alignUp(virtualExtent(section), headers.sectionAlignment);
        if (rva >= section.virtualAddress && rva < end) return &section;
    }
    return nullptr;
}

std::string sectionAt(const PeHeaders& headers, std::uint64_t rva) {
    const PeSection* section = sectionContaining(headers, rva);
    return section ? section->name : "";
}

// The span buffers come from calloc in mapPeFile, so they have to be released with free and not
// delete.
void MappedImage::Free::operator()(std::uint8_t* bytes) const { std::free(bytes); }

bool readMapped(const MappedImage& image, std::uint32_t rva, void* out, std::size_t size) {
    // The first comparison keeps the subtraction from wrapping. A range that leaves the image
    // fails as a whole and out is not touched.
    if (rva > image.size || size > image.size - rva) return false;
    auto* into = static_cast<std::uint8_t*>(out);
    // Bytes inside the image that no span covers read as zero, so a read across a gap succeeds.
    std::memset(into, 0, size);
    const std::uint64_t end = std::uint64_t{rva} + size;
    // Needs spans sorted by RVA and not overlapping, as mapPeFile builds them. The search finds
    // the first span that begins after rva; the one before it may still contain rva, hence the
    // step back.
    auto span = std::upper_bound(image.spans.begin(), image.spans.end(), rva,
                                 [](std::uint32_t at, const MappedImage::Span& s) { return at < s.rva; });
    if (span != image.spans.begin()) --span;
    // Copies the overlap of the request with each span. For a span at 0x1000 of 0x800 bytes, a
    // read of 0x200 bytes at 0x1700 copies 0x100 and leaves the other 0x100 zero, unless the next
    // span begins within them.
    for (; span != image.spans.end() && span->rva < end; ++span) {
        const std::uint64_t from = std::max<std::uint64_t>(rva, span->rva);
        const std::uint64_t to = std::min<std::uint64_t>(end, std::uint64_t{span->rva} + span->size);
        if (from < to) std::memcpy(into + (from - rva), span->bytes.get() + (from - span->rva), static_cast<std::size_t>(to - from));
    }
    return true;
}

// Checks all sections before it allocates anything, because the copying further down does no
// bounds checks of its own. A failure in these checks leaves image as it was, though headers are
// already overwritten.
bool mapPeFile(const std::uint8_t* file, std::size_t size, PeHeaders& headers, MappedImage& image, std::string& error) {
    if (!parsePeHeaders(file, size, headers, error)) return false;
    for (const PeSection& section : headers.sections) {
        // A section without raw data may carry any file offset, so only sections with data are
        // held to the file's length.
        if (section.rawSize != 0 && (section.rawOffset > size || size - section.rawOffset < section.rawSize))
            return fail(error, formatted("section %s lies beyond the end of the file: its data are 0x%x bytes at offset 0x%x, the file %zu bytes",
                                      section.name.c_str(), section.rawSize, section.rawOffset, size));
        // Summed in 64 bits: an address of 0xFFFFF000 with an extent of 0x2000 would otherwise
        // wrap to 0x1000 and pass the tests below.
        const std::uint64_t end = std::uint64_t{section.virtualAddress} + virtualExtent(section);
        if (end > 0xFFFFFFFFull)
            return fail(error, formatted("the image is larger than the PE format allows: section %s ends at RVA 0x%llx, past its 32-bit addresses",
                                      section.name.c_str(), static_cast<unsigned long long>(end)));
        if (end > headers.sizeOfImage)
            return fail(error, formatted("section %s (RVA 0x%x, 0x%llx bytes) lies beyond the image's SizeOfImage (0x%x)",
                                      section.name.c_str(), section.virtualAddress,
                                      static_cast<unsigned long long>(virtualExtent(section)), headers.sizeOfImage));
    }
    // The headers are mapped at RVA 0 and may fill sizeOfHeaders bytes, which must therefore fit
    // in the image.
    if (headers.sizeOfImage < headers.sizeOfHeaders)
        return fail(error, formatted("the image's SizeOfImage (0x%x) is smaller than its headers (0x%x bytes)", headers.sizeOfImage,
                                  headers.sizeOfHeaders));

    // What the file fills, in the order the loader writes it (a later section over an
    // earlier one); raw data past a section's own pages are not mapped.
    struct Fill {
        std::uint64_t rva;
        const std::uint8_t* from;
        std::size_t size;
    };
    std::vector<Fill> fills;
    // A file may be shorter than the header size it declares, so the copy stops at the file's end.
    fills.push_back(Fill{0, file, headers.sizeOfHeaders < size ? headers.sizeOfHeaders : size});
    for (const PeSection& section : headers.sections) {
        std::uint64_t n = section.rawSize;
        // Raw data may run on to the end of the section's last page but no further: with a virtual
        // size of 0x1234, alignment 0x1000 and 0x2400 raw bytes, 0x2000 are mapped.
        const std::uint64_t room = alignUp(virtualExtent(section), headers.sectionAlignment);
        if (n > room) n = room;
        // The rounding above can reach past the image even when the section itself does not. The
        // subtraction cannot wrap, since the section's end was checked against sizeOfImage.
        if (n > headers.sizeOfImage - section.virtualAddress) n = headers.sizeOfImage - section.virtualAddress;
        fills.push_back(Fill{section.virtualAddress, file + section.rawOffset, static_cast<std::size_t>(n)});
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
    for (const Fill& fill : fills)
        if (fill.size) extents.emplace_back(fill.rva, fill.rva + fill.size);
    // Merging looks only at the last range built, so the ranges must come in order of their start.
    std::sort(extents.begin(), extents.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
    for (const auto& [begin, end] : extents) {
        // Ranges that overlap, touch or lie at most kMappedGapMinimum apart share a span, and the
        // gap costs a few zero bytes. The end is the larger of the two because a range can lie
        // inside the one before: 0x1000 to 0x5000 followed by 0x2000 to 0x3000 must still end at
        // 0x5000.
        if (!merged.empty() && begin <= merged.back().second + kMappedGapMinimum)
            merged.back().second = std::max(merged.back().second, end);
        else
            merged.emplace_back(begin, end);
    }
    image = MappedImage{};
    image.size = headers.sizeOfImage;
    for (const auto& [begin, end] : merged) {
        const auto size = static_cast<std::size_t>(end - begin);
        // calloc matters here: bytes in a merged gap are never written and must read as zero.
        image.spans.push_back(MappedImage::Span{static_cast<std::uint32_t>(begin), size,
                                                std::unique_ptr<std::uint8_t, MappedImage::Free>(
                                                    static_cast<std::uint8_t*>(std::calloc(size, 1)))});
        // Dropping the whole image means that no span with a null buffer is left behind for
        // readMapped to copy from.
        if (!image.spans.back().bytes) {
            image = MappedImage{};
            return fail(error, formatted("not enough memory to map the image's sections (%llu MiB)",
                                         static_cast<unsigned long long>(size >> 20)));
        }
    }
    // Goes through fills in table order and not in sorted order, so that a later section
    // overwrites an earlier one where they overlap.
    for (const Fill& fill : fills) {
        // An empty fill contributed no range, so there may be no span that contains it.
        if (!fill.size) continue;
        // Stepping back one is valid without a test: each fill that has bytes went into a merged
        // range, so some span begins at or before it.
        auto span = std::upper_bound(image.spans.begin(), image.spans.end(), fill.rva,
                                     [](std::uint64_t at, const MappedImage::Span& s) { return at < s.rva; }) - 1;
        std::memcpy(span->bytes.get() + (fill.rva - span->rva), fill.from, fill.size);
    }
    return true;
}

namespace {

// ---- the version resource ------------------------------------------------------------

constexpr std::uint32_t kVersionResourceType = 16;  // RT_VERSION
constexpr std::uint32_t kSubdirectory = 0x80000000u;
constexpr std::size_t kMostEntries = 4096;
constexpr std::size_t kLongestVersionInfo = 0xFFFF;  // wLength is 16 bits

struct ResourceEntry {
    std::uint32_t name;
    std::uint32_t data;
};

// The entries of the directory at offset (from the resource section's start).
std::vector<ResourceEntry> directoryAt(const PeHeaders& headers, std::uint32_t offset, ImageReader read, void* context) {
    std::vector<ResourceEntry> entries;
    // A directory out of range or unreadable gives an empty list, which readBuildInfo treats like
    // one without a match.
    if (offset > headers.resourceSize || headers.resourceSize - offset < 16) return entries;
    std::uint8_t head[16];
    if (!read(headers.resourceRva + offset, head, sizeof head, context)) return entries;
    // The header counts named entries at 12 and numbered ones at 14; the two groups follow each
    // other as one array of eight-byte entries.
    std::size_t count = std::size_t{loadUnaligned<std::uint16_t>(head, 12)} + loadUnaligned<std::uint16_t>(head, 14);
    // The declared count is cut to what the resource range can hold: with 0x100 bytes and a
    // directory at 0xC0, (0x40 - 16) / 8 leaves room for 6 entries.
    const std::size_t room = (headers.resourceSize - offset - 16) / 8;
    if (count > room) count = room;
    if (count > kMostEntries) count = kMostEntries;
    std::vector<std::uint8_t> raw(count * 8);
    if (count && !read(headers.resourceRva + offset + 16, raw.data(), raw.size(), context)) return entries;
    for (std::size_t k = 0; k < count; ++k)
        entries.push_back(ResourceEntry{loadUnaligned<std::uint32_t>(raw.data(), 8 * k),
                                        loadUnaligned<std::uint32_t>(raw.data(), 8 * k + 4)});
    return entries;
}

// One node of the version information: wLength, wValueLength, wType, a key, a value,
// children; offsets within the buffer, each bounded by its parent.
struct VersionNode {
    std::size_t end;
    std::u16string key;
    std::size_t value;
    std::uint16_t valueLength;
    std::size_t children;
};

// Applied to offsets from the start of the version data, not to memory addresses, because the
// format pads relative to that start.
std::size_t align4(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

// Reads the node at offset at, which may not reach past limit, the end of its parent. On success
// value and children lie between at and end, so callers can subtract them from end without
// wrapping.
bool nodeAt(const std::vector<std::uint8_t>& info, std::size_t at, std::size_t limit, VersionNode& node) {
    if (at >= limit || limit - at < 6) return false;
    const std::uint16_t length = loadUnaligned<std::uint16_t>(info.data(), at);
    // The minimum of 6 also makes forEachChild move forward on each step, so a zero length cannot
    // loop for ever.
    if (length < 6 || length > limit - at) return false;
    node.end = at + length;
    node.valueLength = loadUnaligned<std::uint16_t>(info.data(), at + 2);
    // For text nodes wValueLength counts 16-bit units, for binary ones bytes; the type decides how
    // far the children are.
    const bool text = loadUnaligned<std::uint16_t>(info.data(), at + 4) == 1;
    node.key.clear();
    std::size_t p = at + 6;
    for (; p + 2 <= node.end; p += 2) {
        const auto c = static_cast<char16_t>(loadUnaligned<std::uint16_t>(info.data(), p));
        if (c == 0) break;
        node.key += c;
    }
    // p stands on the key's terminator. For a root at 0 with the 15 characters of VS_VERSION_INFO,
    // p is 6 + 30 = 36, and 38 is padded to 40. A key without a terminator can push this past the
    // node, hence the clamp.
    node.value = align4(p + 2);
    if (node.value > node.end) node.value = node.end;
    const std::size_t valueBytes = text ? std::size_t{node.valueLength} * 2 : node.valueLength;
    // A value that claims more than the node holds leaves the node without children.
    node.children = valueBytes > node.end - node.value ? node.end : align4(node.value + valueBytes);
    if (node.children > node.end) node.children = node.end;
    return true;
}

// Calls visit(child) for each child of parent, in order.
template <typename Visit>
void forEachChild(const std::vector<std::uint8_t>& info, const VersionNode& parent, Visit visit) {
    VersionNode child;
    // Ends at the first child that nodeAt refuses, whether the parent is used up or the length is
    // bad, so siblings behind a malformed child are not visited. A visitor returns false to stop
    // early.
    for (std::size_t at = parent.children; nodeAt(info, at, parent.end, child); at = align4(child.end))
        if (!visit(child)) return;
}

// Encodes surrogates like other values if given them, so the caller must have paired or replaced
// them; textValue does.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// A string value: UTF-16 up to its terminator or the node's end, as UTF-8 (unpaired
// surrogates and control characters as U+FFFD), at most 256 code units.
std::string textValue(const std::vector<std::uint8_t>& info, const VersionNode& node) {
    std::string out;
    std::size_t units = 0;
    for (std::size_t p = node.value; p + 2 <= node.end && units < 256; p += 2, ++units) {
        char32_t c = loadUnaligned<std::uint16_t>(info.data(), p);
        if (c == 0) break;
        if (c >= 0xD800 && c < 0xDC00 && p + 4 <= node.end) {
            const char32_t low = loadUnaligned<std::uint16_t>(info.data(), p + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of p
                // passes over the low half.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                p += 2;
            }
        }
        // Runs after pairing, so a surrogate still seen here has no partner; a combined character
        // is at least 0x10000 and is not caught.
        if ((c >= 0xD800 && c < 0xE000) || c < 0x20 || c == 0x7F) c = 0xFFFD;
        appendUtf8(out, c);
    }
    return out;
}

}  // namespace

namespace {

// Where a translation stands in the order Windows shows them: US English, then
// language-neutral, then whatever comes first.
int translationRank(std::uint32_t language) {
    if (language == 0x0409) return 0;
    if (language == 0x0000) return 1;
    if (language == 0x0400) return 2;
    // Also the rank of a table key that tableLanguage could not read. Callers start from 4, so
    // even such a translation beats having none.
    return 3;
}

// The language of a string table's key, "040904b0": its first four hex digits.
std::uint32_t tableLanguage(const std::u16string& key) {
    if (key.size() < 4) return 0xFFFFFFFFu;
    std::uint32_t language = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const char16_t c = key[i];
        const int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
        if (digit < 0) return 0xFFFFFFFFu;
        // For "0409" the value grows as 0, 0x4, 0x40, 0x409.
        language = language << 4 | static_cast<std::uint32_t>(digit);
    }
    return language;
}

}  // namespace

// Descends the resource tree by type, name and language, loads the version block found there, then
// takes the numeric version and the strings from it separately. Each failure returns build as
// filled so far, so a caller must test each has flag by itself.
BuildInfo readBuildInfo(const PeHeaders& headers, ImageReader read, void* context) {
    BuildInfo build;
    if (headers.resourceRva == 0) return build;
    // Type RT_VERSION, then its first name, then the language Windows would show.
    std::uint32_t offset = 0;
    // Each pass moves offset down to the next directory. Changing it inside the inner loop is
    // harmless because the list was already fetched with the old value.
    for (int level = 0; level < 2; ++level) {
        bool next = false;
        for (const ResourceEntry& entry : directoryAt(headers, offset, read, context)) {
            if (level == 0 && entry.name != kVersionResourceType) continue;
            if (!(entry.data & kSubdirectory)) continue;
            // The top bit only marks a subdirectory; the other 31 are its offset from the start of
            // the resources.
            offset = entry.data & ~kSubdirectory;
            next = true;
            break;
        }
        if (!next) return build;
    }
    std::uint32_t dataEntry = 0;
    int bestRank = 4;
    for (const ResourceEntry& entry : directoryAt(headers, offset, read, context)) {
        if (entry.data & kSubdirectory) continue;
        // An entry with the top bit set is named by a string and not by a language number, so it
        // ranks with the rest.
        const int rank = entry.name & kSubdirectory ? 3 : translationRank(entry.name);
        // Among equal ranks the first entry is kept.
        if (rank >= bestRank) continue;
        dataEntry = entry.data;
        bestRank = rank;
    }
    if (bestRank == 4 || dataEntry > headers.resourceSize || headers.resourceSize - dataEntry < 16) return build;
    std::uint8_t data[16];
    if (!read(headers.resourceRva + dataEntry, data, sizeof data, context)) return build;
    // Unlike the directory offsets, this field is an RVA in the whole image, so resourceRva is not
    // added.
    const std::uint32_t rva = loadUnaligned<std::uint32_t>(data, 0);
    std::size_t size = loadUnaligned<std::uint32_t>(data, 4);
    if (size > kLongestVersionInfo) size = kLongestVersionInfo;
    std::vector<std::uint8_t> info(size);
    if (size < 6 || !read(rva, info.data(), size, context)) return build;

    VersionNode root;
    if (!nodeAt(info, 0, info.size(), root) || root.key != u"VS_VERSION_INFO") return build;
    // The fixed block is used only if the declared length, the bytes present and its signature
    // agree. Without it the strings below are still looked for.
    if (root.valueLength >= 52 && root.end - root.value >= 52 &&
        loadUnaligned<std::uint32_t>(info.data(), root.value) == 0xFEEF04BD) {
        // Each word packs two parts, the higher one first: 0x00060003 and 0x000104D2 give
        // 6.3.1.1234.
        const std::uint32_t high = loadUnaligned<std::uint32_t>(info.data(), root.value + 8);
        const std::uint32_t low = loadUnaligned<std::uint32_t>(info.data(), root.value + 12);
        build.hasFileVersion = true;
        build.fileVersion[0] = static_cast<std::uint16_t>(high >> 16);
        build.fileVersion[1] = static_cast<std::uint16_t>(high);
        build.fileVersion[2] = static_cast<std::uint16_t>(low >> 16);
        build.fileVersion[3] = static_cast<std::uint16_t>(low);
    }
    // The string table of the best translation, then its two strings.
    VersionNode chosen;
    int chosenRank = 4;
    forEachChild(info, root, [&](const VersionNode& block) {
        if (block.key != u"StringFileInfo") return true;
        forEachChild(info, block, [&](const VersionNode& table) {
            const int rank = translationRank(tableLanguage(table.key));
            if (rank < chosenRank) {
                chosen = table;
                chosenRank = rank;
            }
            // Goes on to the next table until one has rank 0, which no other can beat.
            return chosenRank > 0;
        });
        // Only the first StringFileInfo block is searched.
        return false;
    });
    // chosen is assigned only when a table was found, so it must not be read before this test.
    if (chosenRank == 4) return build;
    forEachChild(info, chosen, [&](const VersionNode& string) {
        // The flag keeps the first of several equal keys, and an empty value still counts as
        // found.
        if (string.key == u"ProductName" && !build.hasProduct) {
            build.hasProduct = true;
            build.product = textValue(info, string);
        } else if (string.key == u"FileDescription" && !build.hasDescription) {
            build.hasDescription = true;
            build.description = textValue(info, string);
        }
        return !(build.hasProduct && build.hasDescription);
    });
    return build;
}

// Succeeds only when all size bytes lie in one stretch of the file, the headers or a single
// section. offset may be written even when the result is false, so use it only after true.
bool fileOffsetOf(const PeHeaders& headers, std::uint32_t rva, std::size_t size, std::uint64_t& offset) {
    if (rva < headers.sizeOfHeaders) {
        offset = rva;
        return size <= headers.sizeOfHeaders - rva;
    }
    for (const PeSection& section : headers.sections) {
        // Bounded by the raw size, since the zero-filled rest of a section has no place in the
        // file. With address 0x1000, raw offset 0x400 and raw size 0x600, RVA 0x1100 gives 0x500
        // and at most 0x500 bytes fit. The first section that holds rva decides.
        if (rva < section.virtualAddress || rva - section.virtualAddress >= section.rawSize) continue;
        const std::uint32_t into = rva - section.virtualAddress;
        offset = std::uint64_t{section.rawOffset} + into;
        return size <= section.rawSize - into;
    }
    return false;
}

std::vector<std::string> readExportNames(const PeHeaders& headers, ImageReader read, void* context) {
    // The directory, its tables and the names lie within the range the data directory
    // gives: one read of it, and nothing outside it is followed.
    constexpr std::size_t kMostNames = 65536, kLongestName = 256, kLargestDirectory = 8u << 20;
    std::vector<std::string> names;
    // 40 bytes is the length of the export directory itself, so the fields read at 24 and 32 are
    // present.
    if (headers.exportRva == 0 || headers.exportSize < 40 || headers.exportSize > kLargestDirectory) return names;
    std::vector<std::uint8_t> area(headers.exportSize);
    if (!read(headers.exportRva, area.data(), area.size(), context)) return names;
    // Turns an RVA into an offset in area, provided that size bytes from there lie within it.
    auto inside = [&](std::uint32_t rva, std::size_t size, std::size_t& at) {
        if (rva < headers.exportRva || rva - headers.exportRva > area.size() || size > area.size() - (rva - headers.exportRva))
            return false;
        at = rva - headers.exportRva;
        return true;
    };
    std::size_t count = loadUnaligned<std::uint32_t>(area.data(), 24);
    if (count > kMostNames) count = kMostNames;
    std::size_t table = 0;
    // The name table, after the cap on count, must fit as a whole; if not, no names are returned.
    if (!inside(loadUnaligned<std::uint32_t>(area.data(), 32), count * 4, table)) return names;
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t at = 0;
        // A name outside the range is left out and the rest still follow, so a position in the
        // result need not be the index in the export table.
        if (!inside(loadUnaligned<std::uint32_t>(area.data(), table + 4 * k), 1, at)) continue;
        std::string name;
        // Stops at the end of area too, in case the last name has no terminator, and cuts longer
        // names at kLongestName.
        for (; at < area.size() && area[at] && name.size() < kLongestName; ++at) name += char(area[at]);
        names.push_back(std::move(name));
    }
    return names;
}
