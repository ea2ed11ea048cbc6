#include "file/probe_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "search/chunked_search.h"
#include "text/utf8_path.h"

namespace {

// Searching only the spans the file fills finds what one pass over the whole image
// finds: every block signature begins and ends with a byte that must match and is
// not zero, so no match begins, ends or lies in the zeros between two spans, and
// after kMappedGapMinimum zeros no partial match is left (the pass never steps back,
// and the longest signature is shorter).
constexpr bool edgesMustMatchNonZero(const std::uint8_t* pattern, const char* mask, std::size_t length) {
    return pattern[0] != 0 && mask[0] != '?' && pattern[length - 1] != 0 && mask[length - 1] != '?';
}
static_assert(edgesMustMatchNonZero(kCameraPattern, kCameraMaskText, sizeof kCameraPattern) &&
              edgesMustMatchNonZero(kWeatherPattern, kWeatherMaskText, sizeof kWeatherPattern) &&
              edgesMustMatchNonZero(kFallbackPattern, kFallbackMaskText, sizeof kFallbackPattern));
static_assert(kMappedGapMinimum >= kChunkRoom + 1, "zeros between spans at least as long as the longest signature");

struct ImageView {
    const MappedImage* image;
    std::uint64_t base;  // the address the report gives byte 0
};

bool readRva(std::uint32_t rva, void* out, std::size_t size, void* context) {
    return readMapped(*static_cast<const ImageView*>(context)->image, rva, out, size);
}

bool readAddress(void* out, std::uintptr_t from, std::size_t size, void* context) {
    const auto& view = *static_cast<const ImageView*>(context);
    const std::uint64_t rva = from - view.base;
    return from >= view.base && rva <= 0xFFFFFFFFu && readRva(static_cast<std::uint32_t>(rva), out, size, context);
}

bool readFile(const std::filesystem::path& path, const std::string& shown, std::vector<std::uint8_t>& bytes,
              std::string& error) {
    std::error_code code;
    const auto status = std::filesystem::status(path, code);
    if (!std::filesystem::exists(status)) {
        error = "no such file: " + shown;
        return false;
    }
    if (std::filesystem::is_directory(status)) {
        error = shown + " is a folder, not a file";
        return false;
    }
    // A FIFO or a device would be read until it ends, which it may never do.
    if (!std::filesystem::is_regular_file(status)) {
        error = shown + " is not a regular file (a pipe, a device or a socket), not a game's executable";
        return false;
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size >= 0) {
        bytes.resize(static_cast<std::size_t>(size));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), size);
    }
    if (size < 0 || !in) {
        error = "cannot read " + shown;
        return false;
    }
    return true;
}

// The blocks' signatures (the camera's as given) searched over the mapped image. A
// loaded image is one readable run: the add-on's pass over it is one scan, which the
// spans the file fills answer alike. False when a window cannot be mapped.
bool searchImage(const MappedImage& image, std::uint64_t base, ProbeReport& report) {
    Signature signatures[kGameBlockCount];
    for (std::size_t b = 0; b < kGameBlockCount; ++b) signatures[b] = blockSignature(static_cast<GameBlock>(b));
    signatures[0] = report.cameraSignature.signature();
    auto search = [&](const std::uint8_t* bytes, std::size_t size, std::uint64_t rva) {
        Signature pending[kGameBlockCount];
        std::size_t which[kGameBlockCount], n = 0;
        for (std::size_t b = 0; b < kGameBlockCount; ++b)
            if (!report.blocks[b].matched) pending[n] = signatures[b], which[n++] = b;
        report.bytesSearched += size;
        if (!n) return;
        const std::uint8_t* matches[kGameBlockCount] = {};
        scanRangeMany(ByteRange{bytes, bytes + size}, pending, matches, n);
        for (std::size_t i = 0; i < n; ++i) {
            if (!matches[i]) continue;
            BlockFinding& block = report.blocks[which[i]];
            block.matched = block.found = true;
            block.match = base + rva + static_cast<std::uint64_t>(matches[i] - bytes);
            block.block = block.match;
        }
    };
    // A given camera signature may begin or end with a wildcard or a zero, and match
    // into the zeros around a span: then each span is searched with a signature's
    // length of the image on either side (windows that meet are one), which finds
    // the first match one pass over the whole image finds (a match wholly in zeros
    // has one as early at the end of the span before it), and costs what the file
    // holds, not what its headers claim.
    const std::size_t cameraLength = std::strlen(signatures[0].mask);
    if (cameraLength == 0 || edgesMustMatchNonZero(signatures[0].pattern, signatures[0].mask, cameraLength)) {
        for (const MappedImage::Span& span : image.spans) search(span.bytes.get(), span.size, span.rva);
        return true;
    }
    std::vector<std::uint8_t> window;
    for (const SearchWindow& w : searchWindows(image, kChunkRoom)) {
        window.resize(w.size);
        if (!readMapped(image, w.rva, window.data(), w.size)) return false;
        search(window.data(), w.size, w.rva);
    }
    return true;
}

// The add-on's search takes the first match anywhere; in a file, one outside the
// code is no camera code (an add-on's own copy of the signature, a table). In the
// code, its displacement is inside the match; the pointer is the game's to set.
void judgeCameraMatch(ProbeReport& report, ImageView& view) {
    BlockFinding& found = report.blocks[static_cast<std::size_t>(GameBlock::camera)];
    if (!found.matched) return;
    const PeSection* section = sectionContaining(report.headers, found.match - view.base);
    found.inCode = section && (section->characteristics & kSectionExecutable);
    found.found = found.inCode;
    if (found.inCode) {
        followCameraLead(static_cast<std::uintptr_t>(found.match), report.cameraSignature.displacementAt,
                         report.cameraSignature.instructionEnd, readAddress, &view, found.lead);
        found.leadRead = true;
    }
    found.block = 0;
}

}  // namespace

std::vector<SearchWindow> searchWindows(const MappedImage& image, std::size_t room) {
    std::vector<SearchWindow> windows;
    for (const MappedImage::Span& span : image.spans) {
        const std::uint64_t begin = span.rva > room ? span.rva - room : 0;
        const std::uint64_t end = std::min<std::uint64_t>(image.size, std::uint64_t{span.rva} + span.size + room);
        if (begin >= end) continue;
        if (!windows.empty() && begin <= std::uint64_t{windows.back().rva} + windows.back().size)
            windows.back().size = static_cast<std::size_t>(end - windows.back().rva);
        else
            windows.push_back({static_cast<std::uint32_t>(begin), static_cast<std::size_t>(end - begin)});
    }
    return windows;
}

bool probeFile(const std::string& path, ProbeReport& report, std::string& error, const CameraSignature* camera) {
    std::string name;
    PeHeaders headers;
    MappedImage image;
    if (!loadPeFile(path, name, headers, image, error)) return false;

    report = ProbeReport{};
    report.fromFile = true;
    if (camera) {
        report.cameraSignature = *camera;
        report.cameraSignatureGiven = true;
    }
    report.name = name;
    report.base = headers.imageBase;
    report.size = image.size;
    report.sections = headers.sections.size();
    report.runs = image.spans.size();
    report.headersRead = true;
    ImageView view{&image, headers.imageBase};
    report.build = readBuildInfo(headers, readRva, &view);
    report.headers = std::move(headers);

    if (!searchImage(image, view.base, report)) {
        error = path + ": cannot map the image around its sections";
        return false;
    }
    judgeCameraMatch(report, view);
    return true;
}

bool loadPeFile(const std::string& path, std::string& name, PeHeaders& headers, MappedImage& image, std::string& error) {
    const std::filesystem::path file = fromUtf8(path);
    std::vector<std::uint8_t> bytes;
    if (!readFile(file, path, bytes, error)) return false;
    if (!mapPeFile(bytes.data(), bytes.size(), headers, image, error)) {
        error = path + ": " + error;
        return false;
    }
    name = toUtf8(file.filename());
    return true;
}
