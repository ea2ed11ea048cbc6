// libFuzzer target: the probe's PE reader over any bytes, as a file and as a mapped
// image: the header parsers (64-bit, and any bitness), the mapping, the exports, the
// version resource, the section lookup and the reports built from what they give. Nothing it reads may make it read out of
// bounds, crash or hang; the sanitizers judge. Built and run by scripts/fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pe/pe_image.h"
#include "report/probe_report.h"

namespace {

struct View {
    const std::uint8_t* bytes;
    std::size_t size;
};

bool readAt(std::uint32_t rva, void* out, std::size_t size, void* context) {
    const auto& view = *static_cast<const View*>(context);
    if (rva > view.size || size > view.size - rva) return false;
    std::memcpy(out, view.bytes + rva, size);
    return true;
}

bool readMappedImage(std::uint32_t rva, void* out, std::size_t size, void* context) {
    return readMapped(*static_cast<const MappedImage*>(context), rva, out, size);
}

// The bytes as a DLL file the install check reads in place: each RVA through the
// section table to its file offset.
struct FileView {
    const std::uint8_t* bytes;
    std::size_t size;
    const PeHeaders* headers;
};

bool readFileAt(std::uint32_t rva, void* out, std::size_t size, void* context) {
    const auto& file = *static_cast<const FileView*>(context);
    std::uint64_t offset = 0;
    if (!fileOffsetOf(*file.headers, rva, size, offset) || offset > file.size || size > file.size - offset) return false;
    std::memcpy(out, file.bytes + offset, size);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PeHeaders headers;
    std::string error;
    if (parseAnyPeHeaders(data, size, headers, error)) {
        FileView file{data, size, &headers};
        (void)readExportNames(headers, readFileAt, &file);
        (void)readBuildInfo(headers, readFileAt, &file);
        View asImage{data, size};
        (void)readExportNames(headers, readAt, &asImage);
    }
    if (!parsePeHeaders(data, size, headers, error)) return 0;
    // The bytes as a running game's mapped image: the resource read straight from them.
    View asImage{data, size};
    ProbeReport report;
    report.name = "fuzz.exe";
    report.size = size;
    report.headersRead = true;
    report.build = readBuildInfo(headers, readAt, &asImage);
    report.headers = headers;
    report.blocks[0].matched = true;
    report.blocks[0].match = headers.sizeOfHeaders;
    (void)textReport(report);
    (void)jsonReport(report);

    // The mapping holds what the file fills, whatever size the image claims.
    MappedImage image;
    if (!mapPeFile(data, size, headers, image, error)) return 0;
    (void)readBuildInfo(headers, readMappedImage, &image);
    for (const PeSection& section : headers.sections) (void)sectionAt(headers, section.virtualAddress + section.virtualSize);
    return 0;
}
