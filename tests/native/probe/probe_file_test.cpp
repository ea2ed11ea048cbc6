// --file on real x86-64 PE files (Wine's own DLLs), with the camera code written into
// a copy's code section, and a table of malformed files.
#include "file/probe_file.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>

#include "program_run.h"
#endif

#include "camera/camera_signature.h"
#include "search/chunked_search.h"
#include "game/scanner.h"
#include "game/signatures.h"

#ifndef LUMENWICK_WINE_PE_DIR
#error "LUMENWICK_WINE_PE_DIR: where Wine's x86-64 PE DLLs are"
#endif
#ifndef PROBE_TEST_DIR
#error "PROBE_TEST_DIR: a folder the test may write"
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

Bytes readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string writeFile(const std::string& name, const Bytes& bytes) {
    fs::create_directories(PROBE_TEST_DIR);
    const fs::path path = fs::path(PROBE_TEST_DIR) / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

template <typename T>
T get(const Bytes& b, std::size_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}
template <typename T>
void put(Bytes& b, std::size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}

constexpr std::size_t kCameraCodeSize = sizeof kCameraPattern;

// The add-on's camera code as a game holds it, written at b[at]: its pointer's
// displacement planted, its other wildcards holding filler (any byte matches there).
void plantCameraCode(Bytes& b, std::size_t at, std::int32_t displacement, std::uint8_t filler) {
    std::memcpy(b.data() + at, kCameraPattern, kCameraCodeSize);
    for (std::size_t i = 0; i < kCameraCodeSize; ++i)
        if (kCameraMaskText[i] == '?') b[at + i] = filler;
    put(b, at + kCameraDisplacementAt, displacement);
}

// The layout the test reads for itself, by the PE format's fixed offsets.
struct Layout {
    std::size_t nt, sectionTable;
    std::uint16_t sections;
    std::uint64_t imageBase;
    struct Section {
        std::string name;
        std::uint32_t va, vsize, rawOffset, rawSize;
        std::size_t header;  // offset of its table entry
    };
    std::vector<Section> table;
    const Section& named(const std::string& name) const {
        for (const Section& s : table)
            if (s.name == name) return s;
        throw std::runtime_error("no section " + name);
    }
};

Layout layoutOf(const Bytes& file) {
    Layout l;
    l.nt = get<std::uint32_t>(file, 0x3C);
    l.sections = get<std::uint16_t>(file, l.nt + 6);
    l.imageBase = get<std::uint64_t>(file, l.nt + 24 + 24);
    l.sectionTable = l.nt + 24 + get<std::uint16_t>(file, l.nt + 20);
    for (std::size_t k = 0; k < l.sections; ++k) {
        const std::size_t h = l.sectionTable + 40 * k;
        l.table.push_back({std::string(reinterpret_cast<const char*>(file.data() + h), strnlen(reinterpret_cast<const char*>(file.data() + h), 8)),
                           get<std::uint32_t>(file, h + 12), get<std::uint32_t>(file, h + 8), get<std::uint32_t>(file, h + 20),
                           get<std::uint32_t>(file, h + 16), h});
    }
    return l;
}

// The fixed file info's version, found by its signature in the file's bytes.
std::string fixedFileVersion(const Bytes& file) {
    for (std::size_t at = 0; at + 16 <= file.size(); at += 4) {
        if (get<std::uint32_t>(file, at) != 0xFEEF04BD) continue;
        const std::uint32_t high = get<std::uint32_t>(file, at + 8), low = get<std::uint32_t>(file, at + 12);
        return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16) + "." +
               std::to_string(low & 0xFFFF);
    }
    return "";
}

const fs::path kDll = fs::path(LUMENWICK_WINE_PE_DIR) / "ntdll.dll";

class ProbeFile : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kDll)) GTEST_SKIP() << "no " << kDll.string();
        dll = readBytes(kDll);
        layout = layoutOf(dll);
    }
    Bytes dll;
    Layout layout;
};

TEST_F(ProbeFile, CameraCodeWrittenIntoACopysCodeSection) {
    ProbeReport report;
    std::string error;
    ASSERT_TRUE(probeFile(kDll.string(), report, error)) << error;
    ASSERT_FALSE(report.blocks[0].found) << "the DLL itself holds no camera code";
    EXPECT_EQ(exitStatusOf(report), 1);

    const Layout::Section& text = layout.named(".text");
    const Layout::Section& data = layout.named(".data");
    for (std::uint32_t at : {0x10u, 0x1234u, text.rawSize - std::uint32_t{kCameraCodeSize}}) {
        SCOPED_TRACE(at);
        Bytes copy = dll;
        const std::uint32_t codeRva = text.va + at, variableRva = data.va + 0x40;
        const auto displacement = static_cast<std::int32_t>(variableRva - (codeRva + kCameraInstructionEnd));
        plantCameraCode(copy, text.rawOffset + at, displacement, 0x5A);
        const std::string path = writeFile("planted.dll", copy);

        ASSERT_TRUE(probeFile(path, report, error)) << error;
        const BlockFinding& camera = report.blocks[0];
        ASSERT_TRUE(camera.found);
        EXPECT_EQ(camera.match, layout.imageBase + codeRva);
        EXPECT_EQ(camera.lead.displacement, displacement);
        EXPECT_EQ(camera.lead.pointerVariable, layout.imageBase + variableRva);
        EXPECT_EQ(sectionAt(report.headers, codeRva), ".text");
        EXPECT_EQ(exitStatusOf(report), 0) << "data blocks may appear only while the game runs";
        EXPECT_EQ(report.name, "planted.dll");
        EXPECT_EQ(report.base, layout.imageBase);

        const std::string version = fixedFileVersion(copy);
        ASSERT_FALSE(version.empty());
        const std::string text = textReport(report);
        const std::string offset = "+" + hexAddress(codeRva) + " in .text";
        EXPECT_NE(text.find("camera    found: code at " + hexAddress(layout.imageBase + codeRva) + " (" + offset + ")"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("file version " + version + ", product \"Wine\""), std::string::npos) << text;
        EXPECT_NE(text.find("weather   not in the file (may appear while the game runs)"), std::string::npos) << text;
        const auto json = nlohmann::ordered_json::parse(jsonReport(report));
        const nlohmann::ordered_json expectedCamera = {{"found", true},
                                                       {"match", hexAddress(layout.imageBase + codeRva)},
                                                       {"offset", hexAddress(codeRva)},
                                                       {"section", ".text"},
                                                       {"displacement", displacement},
                                                       {"pointer_variable", hexAddress(layout.imageBase + variableRva)}};
        EXPECT_EQ(json["camera"], expectedCamera) << json.dump(2);
        EXPECT_EQ(json["image"]["file_version"], version);
        EXPECT_EQ(json["image"]["product"], "Wine");
        EXPECT_EQ(json["weather"], nlohmann::ordered_json({{"found", false}}));
        EXPECT_FALSE(json.contains("uniforms")) << "a file has no values";
        // A file has sections, not regions walked, nor passes over a running game.
        EXPECT_EQ(report.sections, layout.sections);
        EXPECT_NE(text.find(std::to_string(layout.sections) + " sections, "), std::string::npos) << text;
        EXPECT_EQ(json["image"]["sections"], layout.sections);
        for (const char* key : {"regions", "passes", "faulted_passes"}) EXPECT_FALSE(json["image"].contains(key)) << key;
    }
}

// The camera code in data (an add-on's own copy of the signature, a table) is not the
// game's code: the match is named where it lies, and the camera counts as not found.
TEST_F(ProbeFile, CameraCodeInDataIsNoCameraCode) {
    const Layout::Section& rdata = layout.named(".rdata");
    Bytes copy = dll;
    plantCameraCode(copy, rdata.rawOffset + 0x40, 0, 0);
    const std::string path = writeFile("in-data.dll", copy);
    ProbeReport report;
    std::string error;
    ASSERT_TRUE(probeFile(path, report, error)) << error;
    const BlockFinding& camera = report.blocks[0];
    ASSERT_TRUE(camera.matched);
    EXPECT_FALSE(camera.found);
    EXPECT_EQ(camera.match, layout.imageBase + rdata.va + 0x40);
    EXPECT_EQ(exitStatusOf(report), 1);
    const std::string text = textReport(report);
    EXPECT_NE(text.find("camera    not found: the signature matches at " + hexAddress(camera.match) + " (+" +
                        hexAddress(rdata.va + 0x40) + "), in .rdata, which holds no code\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("the camera code is not in the file"), std::string::npos) << text;
    const auto json = nlohmann::ordered_json::parse(jsonReport(report));
    EXPECT_FALSE(json["camera"]["found"].get<bool>());
    EXPECT_FALSE(json["camera"]["in_code"].get<bool>());
    EXPECT_EQ(json["camera"]["section"], ".rdata");
    EXPECT_FALSE(json["camera"].contains("pointer_variable"));
}

// The windows a search of zeros-matching signatures looks through: each span and a
// signature's room on either side, clipped to the image, those that meet merged.
TEST(ProbeFileWindows, SpansWithRoomMerged) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::size_t>> spans;
        std::size_t imageSize;
        std::vector<std::pair<std::uint32_t, std::size_t>> windows;
    };
    const Case cases[] = {
        {"apart", {{0, 0x200}, {0x1000, 0x400}}, 0x2000, {{0, 0x240}, {0xFC0, 0x480}}},
        {"close enough to meet", {{0, 0x200}, {0x260, 0x100}}, 0x2000, {{0, 0x3A0}}},
        {"the last at the image's end", {{0x1000, 0x1000}}, 0x2000, {{0xFC0, 0x1040}}},
        {"at the top of 4 GiB", {{0, 0x200}, {0xFFF00000u, 0x400}}, 0xFFFFF000u,
         {{0, 0x240}, {0xFFEFFFC0u, 0x480}}},
        {"none", {}, 0x2000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MappedImage image;
        image.size = c.imageSize;
        for (const auto& [rva, size] : c.spans) image.spans.push_back({rva, size, nullptr});
        std::vector<std::pair<std::uint32_t, std::size_t>> got;
        for (const SearchWindow& w : searchWindows(image, 64)) got.emplace_back(w.rva, w.size);
        EXPECT_EQ(got, c.windows);
    }
}

// A small x86-64 PE file: headers in its first 0x200 bytes, one section of 0x400
// bytes at file offset 0x200 mapped at sectionRva, the camera code at its offset
// 0x10; SizeOfImage as claimed.
Bytes smallPeFile(std::uint32_t sizeOfImage, std::uint32_t sectionRva) {
    Bytes b(0x600, 0);
    b[0] = 'M', b[1] = 'Z';
    put<std::uint32_t>(b, 0x3C, 0x40);
    std::memcpy(b.data() + 0x40, "PE\0\0", 4);
    put<std::uint16_t>(b, 0x44, 0x8664);  // machine
    put<std::uint16_t>(b, 0x46, 1);       // sections
    put<std::uint16_t>(b, 0x54, 0xF0);    // optional header size
    put<std::uint16_t>(b, 0x56, 0x22);    // executable, large addresses
    const std::size_t optional = 0x58;
    put<std::uint16_t>(b, optional, 0x20B);
    put<std::uint64_t>(b, optional + 24, 0x140000000);
    put<std::uint32_t>(b, optional + 32, 0x1000);  // section alignment
    put<std::uint32_t>(b, optional + 36, 0x200);   // file alignment
    put<std::uint32_t>(b, optional + 56, sizeOfImage);
    put<std::uint32_t>(b, optional + 60, 0x200);  // size of headers
    put<std::uint32_t>(b, optional + 108, 16);
    const std::size_t section = optional + 0xF0;
    std::memcpy(b.data() + section, ".text", 5);
    put<std::uint32_t>(b, section + 8, 0x400);
    put<std::uint32_t>(b, section + 12, sectionRva);
    put<std::uint32_t>(b, section + 16, 0x400);
    put<std::uint32_t>(b, section + 20, 0x200);
    put<std::uint32_t>(b, section + 36, 0x60000020);
    plantCameraCode(b, 0x210, 0, 0);
    return b;
}

// A file spends what it holds, not what it claims: the image is mapped and searched
// only where the file fills it (the rest is zeros, where no signature matches), so a
// 1.5 KB file that claims 4 GiB costs 1.5 KB, and finds its code where it lies.
TEST(ProbeFileClaims, MappedAndSearchedWhereTheFileFillsIt) {
    static_assert(kMappedGapMinimum >= kChunkRoom + 1);
    struct Case {
        const char* name;
        std::uint32_t sizeOfImage, sectionRva;
    };
    const Case cases[] = {
        {"as large as it is", 0x2000, 0x1000},
        {"claiming 4 GiB", 0xFFFFF000, 0x1000},
        {"claiming 4 GiB, its section at the top", 0xFFFFF000, 0xFFFFE000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile("small.exe", smallPeFile(c.sizeOfImage, c.sectionRva));
        ProbeReport report;
        std::string error;
        ASSERT_TRUE(probeFile(path, report, error)) << error;
        EXPECT_EQ(report.size, c.sizeOfImage);
        EXPECT_EQ(report.runs, 2u) << "the headers and the section";
        EXPECT_EQ(report.bytesSearched, 0x600u);
        EXPECT_TRUE(report.blocks[0].found);
        EXPECT_EQ(report.blocks[0].match, 0x140000000u + c.sectionRva + 0x10);
        EXPECT_EQ(sectionAt(report.headers, c.sectionRva + 0x10), ".text");
        EXPECT_NE(textReport(report).find("; 1 section, 0.0 MiB of it filled from the file and searched (the rest is zeros)"),
                  std::string::npos)
            << textReport(report);
    }
}

// A given camera signature that ends with a zero or a wildcard matches into the zeros
// after a section, as it does in the loaded image: here the camera code closes .text.
// The search of the image as the loader maps it is what the file's search must find.
TEST(ProbeFileClaims, AGivenSignatureMatchesIntoTheZerosAfterASection) {
    Bytes file = smallPeFile(0x2000, 0x1000);
    constexpr std::size_t kAt = 0x400 - kCameraCodeSize;  // in the section
    std::copy_n(file.begin() + 0x210, kCameraCodeSize, file.begin() + 0x200 + kAt);
    std::fill_n(file.begin() + 0x210, kCameraCodeSize, std::uint8_t{0});
    Bytes loaded(0x2000, 0);
    std::copy(file.begin(), file.begin() + 0x200, loaded.begin());
    std::copy(file.begin() + 0x200, file.end(), loaded.begin() + 0x1000);
    // The add-on's signature followed by a zero byte, and by two wildcards.
    const std::string builtIn = cameraSignatureText(builtInCameraSignature());
    const std::size_t slash = builtIn.find('/'), at = builtIn.find('@');
    auto extended = [&](const char* bytes, const char* mask) {
        return builtIn.substr(0, slash) + bytes + builtIn.substr(slash, at - slash) + mask + builtIn.substr(at);
    };
    for (const std::string& text : {extended("00", "x"), extended("0000", "??")}) {
        SCOPED_TRACE(text);
        CameraSignature given;
        std::string error;
        ASSERT_TRUE(parseCameraSignature(text, given, error)) << error;
        const Signature signature = given.signature();
        const std::uint8_t* expected =
            scanRangeReference(ByteRange{loaded.data(), loaded.data() + loaded.size()}, signature.pattern, signature.mask);
        ASSERT_EQ(expected, loaded.data() + 0x1000 + kAt);
        // As large as it is, and claiming 4 GiB with its section near the top: what the
        // file holds is searched, not what it claims.
        for (const auto& [sizeOfImage, sectionRva] : {std::pair{0x2000u, 0x1000u}, std::pair{0xFFFFF000u, 0xFFF00000u}}) {
            Bytes claimed = file;
            put<std::uint32_t>(claimed, 0x58 + 56, sizeOfImage);
            put<std::uint32_t>(claimed, 0x58 + 0xF0 + 12, sectionRva);
            const std::string path = writeFile("edge.exe", claimed);
            ProbeReport report;
            ASSERT_TRUE(probeFile(path, report, error, &given)) << error;
            EXPECT_TRUE(report.blocks[0].matched);
            EXPECT_EQ(report.blocks[0].match, 0x140000000u + sectionRva + kAt);
            EXPECT_LE(report.bytesSearched, claimed.size() + 4 * kChunkRoom);
        }
    }
}

// Each way a file can be wrong, with its own message.
TEST_F(ProbeFile, MalformedFiles) {
    const std::size_t nt = layout.nt;
    const Layout::Section& text = layout.named(".text");
    auto patched = [&](auto change) {
        Bytes b = dll;
        change(b);
        return b;
    };
    auto cut = [&](std::size_t size) { return Bytes(dll.begin(), dll.begin() + static_cast<std::ptrdiff_t>(size)); };
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    const Case cases[] = {
        {"empty.exe", {}, "an empty file, not a PE file"},
        {"text.exe", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "not a PE file (it does not begin with \"MZ\")"},
        {"cut-dos.exe", cut(40), "truncated headers: the data end inside the DOS header (40 of 64 bytes)"},
        {"cut-signature.exe", cut(nt + 2), "truncated headers: the data end inside the PE signature"},
        {"cut-coff.exe", cut(nt + 10), "truncated headers: the data end inside the COFF header"},
        {"cut-optional.exe", cut(nt + 24 + 50), "truncated headers: the data end inside the optional header"},
        {"cut-sections.exe", cut(layout.sectionTable + 40 + 7),
         "truncated headers: the data end inside the section table (1 of "},
        {"lfanew.exe", patched([](Bytes& b) { put<std::uint32_t>(b, 0x3C, 0x7FFFFFF0); }),
         "not a PE file: e_lfanew (0x7ffffff0) points past the end of the data"},
        {"dos.exe", patched([&](Bytes& b) { b[nt] = 'N'; }), "not a PE file (no \"PE\" signature at e_lfanew"},
        {"pe32.exe", patched([&](Bytes& b) {
             put<std::uint16_t>(b, nt + 4, 0x14C);
             put<std::uint16_t>(b, nt + 24, 0x10B);
         }),
         "not a 64-bit image: a 32-bit PE32 image (machine 0x014c)"},
        {"arm64.exe", patched([&](Bytes& b) { put<std::uint16_t>(b, nt + 4, 0xAA64); }),
         "not a 64-bit x86-64 image (machine 0xaa64)"},
        {"no-sections.exe", patched([&](Bytes& b) { put<std::uint16_t>(b, nt + 6, 0); }), "the image has no sections"},
        {"past-end.exe", patched([&](Bytes& b) { put<std::uint32_t>(b, text.header + 20, static_cast<std::uint32_t>(dll.size())); }),
         "section .text lies beyond the end of the file"},
        {"cut-in-section.exe", cut(text.rawOffset + text.rawSize / 2), "section .text lies beyond the end of the file"},
        {"too-large.exe", patched([&](Bytes& b) {
             put<std::uint32_t>(b, text.header + 12, 0xFFFFF000);
             put<std::uint32_t>(b, text.header + 8, 0x2000);
         }),
         "the image is larger than the PE format allows: section .text ends at RVA 0x100001000"},
        {"past-image.exe", patched([&](Bytes& b) { put<std::uint32_t>(b, nt + 24 + 56, text.va); }),
         "section .text (RVA "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile(c.name, c.bytes);
        ProbeReport report;
        std::string error;
        EXPECT_FALSE(probeFile(path, report, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    }
    fs::create_directories(fs::path(PROBE_TEST_DIR) / "a-folder.exe");
    std::vector<std::pair<const char*, const char*>> others = {{"a-folder.exe", " is a folder, not a file"},
                                                               {"missing.exe", "no such file: "}};
#ifndef _WIN32
    // Read, they would block until a writer comes or never end.
    const fs::path fifo = fs::path(PROBE_TEST_DIR) / "a-fifo.exe";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    others.insert(others.end(), {{"a-fifo.exe", "a-fifo.exe is not a regular file (a pipe, a device or a socket)"},
                                 {"/dev/null", "/dev/null is not a regular file"}});
#endif
    for (const auto& [name, message] : others) {
        ProbeReport report;
        std::string error;
        EXPECT_FALSE(probeFile((fs::path(PROBE_TEST_DIR) / name).string(), report, error));
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
}

#ifndef _WIN32
// The program itself: the exit status and one line on stderr.
TEST_F(ProbeFile, ProgramExitStatus) {
    // stderr into the pipe; then, where given, stdout elsewhere.
    auto run = [](const std::string& arguments, std::string& output, const std::string& stdoutTo = "") {
        const ProgramRun run = runProgram(std::string(LUMENWICK_PROBE_PROGRAM) + " " + arguments + " 2>&1" + stdoutTo);
        output = run.out;
        return run.status;
    };
    std::string output;
    EXPECT_EQ(run("--file " + kDll.string(), output), 1) << output;
    EXPECT_NE(output.find("the camera code is not in the file"), std::string::npos) << output;
    // Names of its own: the malformed-files test, run at the same time, writes its text.exe.
    const std::string text = writeFile("program-text.exe", Bytes{'h', 'i', '\n'});
    const fs::path fifo = fs::path(PROBE_TEST_DIR) / "program-fifo.exe";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& arguments : {"--file " + text, "--file " + std::string(PROBE_TEST_DIR), "--file " + text + ".missing",
                                         "--file " + fifo.string(), std::string("--pid 1"), std::string("--file")}) {
        EXPECT_EQ(run(arguments, output), 2) << arguments;
        EXPECT_EQ(output.rfind("lumenwick-probe: ", 0), 0u) << output;
    }
    EXPECT_EQ(run("--file " + text, output), 2);
    EXPECT_EQ(output, "lumenwick-probe: " + text + ": not a PE file (it does not begin with \"MZ\")\n");
    // A report that cannot be written is an error, not a report given.
    for (const char* format : {"", " --json"}) {
        EXPECT_EQ(run("--file " + kDll.string() + format, output, " >/dev/full"), 2) << format;
        EXPECT_EQ(output, "lumenwick-probe: cannot write standard output: No space left on device\n") << format;
    }
}
#endif

}  // namespace

// Wine's kernel32.dll lists an Arabic translation first: its build is named as
// Windows names it, in US English.
TEST(ProbeFileBuild, TheTranslationWindowsShows) {
    ProbeReport report;
    std::string error;
    ASSERT_TRUE(probeFile(std::string(LUMENWICK_WINE_PE_DIR) + "/kernel32.dll", report, error)) << error;
    EXPECT_EQ(report.build.product, "Wine");
    EXPECT_EQ(report.build.description, "Wine kernel DLL");
}
