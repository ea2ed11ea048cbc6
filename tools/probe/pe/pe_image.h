#pragma once
// The probe's own reading of a 64-bit PE image: its headers and section table, the
// file mapped at its sections' virtual addresses as the loader would, and which
// build it is (the version resource and the link timestamp). Everything it reads
// is untrusted: a field is bounded before it indexes anything, and each way a file
// can be wrong has its own message. The same code reads a file and a running
// game's mapped image.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct PeSection {
    std::string name;  // up to 8 characters, as the table holds them
    std::uint32_t virtualAddress;
    std::uint32_t virtualSize;
    std::uint32_t rawOffset;
    std::uint32_t rawSize;
    std::uint32_t characteristics;
};

// IMAGE_SCN_MEM_EXECUTE: the loader maps the section's pages executable.
inline constexpr std::uint32_t kSectionExecutable = 0x20000000u;

struct PeHeaders {
    std::uint16_t machine = 0;
    bool is64 = true;  // PE32+; false: a 32-bit PE32 image (parseAnyPeHeaders only)
    std::uint32_t timestamp = 0;  // seconds since 1970; 0 when the linker wrote none
    std::uint64_t imageBase = 0;  // the preferred base
    std::uint32_t sectionAlignment = 0;
    std::uint32_t sizeOfImage = 0;
    std::uint32_t sizeOfHeaders = 0;
    std::uint32_t exportRva = 0;  // the export directory; 0 when there is none
    std::uint32_t exportSize = 0;
    std::uint32_t resourceRva = 0;  // the resource directory; 0 when there is none
    std::uint32_t resourceSize = 0;
    std::uint32_t exceptionRva = 0;  // the exception directory (.pdata); 0 when there is none
    std::uint32_t exceptionSize = 0;
    std::vector<PeSection> sections;
};

// The headers from the first size bytes of a file or of a mapped image (both hold
// them at the same offsets). False with a one-line reason when they are not those
// of an x86-64 PE image with at least one section.
bool parsePeHeaders(const std::uint8_t* bytes, std::size_t size, PeHeaders& headers, std::string& error);
// The same for any Windows PE image, 32-bit (x86) or 64-bit (x86-64): what a DLL is
// can be told before whether it fits the game.
bool parseAnyPeHeaders(const std::uint8_t* bytes, std::size_t size, PeHeaders& headers, std::string& error);

// The file offset of size bytes at rva, from the section table; false when they are
// not all in one section's raw data (or in the headers).
bool fileOffsetOf(const PeHeaders& headers, std::uint32_t rva, std::size_t size, std::uint64_t& offset);

// The section holding rva (null when none does: the headers, or a gap), and its name
// ("" then).
const PeSection* sectionContaining(const PeHeaders& headers, std::uint64_t rva);
std::string sectionAt(const PeHeaders& headers, std::uint64_t rva);

// A file mapped as the loader maps it, holding only what the file fills: the headers
// and each section's raw data at their virtual addresses. The rest of the image's
// SizeOfImage bytes are zeros and take no memory, however large the image claims to
// be. No relocations: RIP-relative code needs none.
struct MappedImage {
    // Where the file fills the image, in address order; fills closer than
    // kMappedGapMinimum bytes share a span, with the zeros between them.
    struct Free {
        void operator()(std::uint8_t* bytes) const;
    };
    struct Span {
        std::uint32_t rva;
        std::size_t size;
        std::unique_ptr<std::uint8_t, Free> bytes;  // calloc: pages no fill reaches stay untouched
    };
    std::vector<Span> spans;
    std::size_t size = 0;  // SizeOfImage
};
inline constexpr std::size_t kMappedGapMinimum = 64;

// Copies size bytes at rva of the image into out, zeros where the file fills none;
// false when they reach past its end.
bool readMapped(const MappedImage& image, std::uint32_t rva, void* out, std::size_t size);

// False with a one-line reason for a file that is not an x86-64 PE image, whose
// sections lie beyond its end or beyond the image, or whose image is larger than its
// 32-bit addresses reach.
bool mapPeFile(const std::uint8_t* file, std::size_t size, PeHeaders& headers, MappedImage& image, std::string& error);

// Which build an image is, from its own version resource and header.
struct BuildInfo {
    bool hasFileVersion = false;
    std::uint16_t fileVersion[4] = {};  // a.b.c.d of the fixed file info
    bool hasProduct = false;
    std::string product;  // ProductName, UTF-8
    bool hasDescription = false;
    std::string description;  // FileDescription, UTF-8
};

// Reads size bytes at rva of the mapped image into out; false when they are not there.
using ImageReader = bool (*)(std::uint32_t rva, void* out, std::size_t size, void* context);

// What the version resource says, in the translation Windows shows: US English
// (0409), else language-neutral (0000, 0400), else the first one listed; fields stay
// unset where it has none or it is not sound.
BuildInfo readBuildInfo(const PeHeaders& headers, ImageReader read, void* context);

// The names the image exports (at most 65536, each cut at 256 bytes), in the table's
// order; empty when it has no sound export directory.
std::vector<std::string> readExportNames(const PeHeaders& headers, ImageReader read, void* context);
