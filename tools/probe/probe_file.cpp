/*
 * Turns an executable on disk into a report without running it: the file is read whole, mapped by
 * mapPeFile, and searched for the game's blocks in that mapping. An ImageView is the context both
 * reader callbacks take, one addressed by rva, the other by the address the report gives. A step
 * that fails to read or map the file returns false with a one-line reason in error. loadPeFile
 * shares the reading and mapping and stops there.
 */
#include "probe_file.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace {

// Borrows its bytes, so the mapped image must outlive it.
struct ImageView {
    const std::uint8_t* bytes;
    std::size_t size;
    std::uint64_t base;  // the address the report gives byte 0
};

bool readRva(std::uint32_t rva, void* out, std::size_t size, void* context) {
    const auto& image = *static_cast<const ImageView*>(context);
    // Comparing size with what is left after rva, instead of adding the two, cannot overflow; the
    // first test keeps the subtraction from wrapping.
    if (rva > image.size || size > image.size - rva) return false;
    std::memcpy(out, image.bytes + rva, size);
    return true;
}

bool readAddress(void* out, std::uintptr_t from, std::size_t size, void* context) {
    const auto& image = *static_cast<const ImageView*>(context);
    // An address below base wraps here, harmlessly, as the next line tests for it first. With base
    // 0x140000000, 0x140001000 gives rva 0x1000; an offset over 32 bits is refused before the cast
    // could cut it.
    const std::uint64_t rva = from - image.base;
    return from >= image.base && rva <= 0xFFFFFFFFu && readRva(static_cast<std::uint32_t>(rva), out, size, context);
}

// The char8_t string makes the path take the bytes as UTF-8, not in the system's narrow encoding.
std::filesystem::path fromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string toUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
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
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // Opened at its end, the stream's position is the file's size; -1 stands for a failed open. An
    // empty file passes with no bytes.
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size >= 0) {
        bytes.resize(static_cast<std::size_t>(size));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), size);
    }
    // A read that comes up short sets the stream's fail state, so it ends here too.
    if (size < 0 || !in) {
        error = "cannot read " + shown;
        return false;
    }
    return true;
}

}  // namespace

bool probeFile(const std::string& path, ProbeReport& report, std::string& error, const CameraSignature* camera) {
    const std::filesystem::path file = fromUtf8(path);
    std::vector<std::uint8_t> bytes;
    if (!readFile(file, path, bytes, error)) return false;
    PeHeaders headers;
    MappedImage image;
    if (!mapPeFile(bytes.data(), bytes.size(), headers, image, error)) {
        error = path + ": " + error;
        return false;
    }
    bytes = {};

    // Reset only once the file is mapped: a failure above leaves the caller's report as it was.
    report = ProbeReport{};
    report.fromFile = true;
    if (camera) {
        report.cameraSignature = *camera;
        report.cameraSignatureGiven = true;
    }
    report.name = toUtf8(file.filename());
    report.base = headers.imageBase;
    report.size = image.size;
    report.sections = headers.sections.size();
    report.runs = 1;
    report.bytesSearched = image.size;
    report.headersRead = true;
    ImageView view{image.bytes.get(), image.size, headers.imageBase};
    // Must come before the move below, which empties headers.
    report.build = readBuildInfo(headers, readRva, &view);
    report.headers = std::move(headers);

    // A loaded image is one readable run: the add-on's pass over it is one scan.
    Signature signatures[kGameBlockCount];
    for (std::size_t b = 0; b < kGameBlockCount; ++b) signatures[b] = blockSignature(static_cast<GameBlock>(b));
    // Replaces the signature the loop put in slot 0, so that one given by the caller is the one
    // searched.
    signatures[0] = report.cameraSignature.signature();
    const std::uint8_t* matches[kGameBlockCount];
    scanRangeMany(ByteRange{image.bytes.get(), image.bytes.get() + image.size}, signatures, matches, kGameBlockCount);
    for (std::size_t b = 0; b < kGameBlockCount; ++b) {
        BlockFinding& block = report.blocks[b];
        if (!matches[b]) continue;
        block.matched = block.found = true;
        block.match = view.base + static_cast<std::uint64_t>(matches[b] - image.bytes.get());
        block.block = block.match;
    }
    BlockFinding& found = report.blocks[static_cast<std::size_t>(GameBlock::camera)];
    if (found.matched) {
        // The displacement is inside the match; the pointer is the game's to set.
        followCameraLead(static_cast<std::uintptr_t>(found.match), report.cameraSignature.displacementAt,
                         report.cameraSignature.instructionEnd, readAddress, &view, found.lead);
        found.leadRead = true;
        // The loop set this to the match, which for the camera is code, not the block; match keeps
        // that address.
        found.block = 0;
    }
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
