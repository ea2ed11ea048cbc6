// Whether a camera block looks like a camera, and camera signatures given on the
// command line: a table of blocks (real views and what a changed layout or a game in
// its menus leaves there), a table of malformed signatures, and a given signature
// finding camera code that the add-on's does not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "camera/camera_plausibility.h"
#include "camera/camera_signature.h"
#include "game/camera.h"
#include "game/signatures.h"
#include "pe/pe_image.h"
#include "file/probe_file.h"
#include "real_view.h"

#ifndef _WIN32
#include "program_run.h"
#endif

namespace {

// Holds one camera block, zeroed at the start, so an untouched Block stands for a game that has
// not set its camera. The argument of at() is a byte offset, while the index applied to its result
// counts floats: at(0x80)[13] is byte 0x80 + 52, the second coordinate of the position in
// ViewInverse.
struct Block {
    std::uint8_t bytes[kCameraBlockSpan] = {};
    float* at(std::size_t offset) { return reinterpret_cast<float*>(bytes + offset); }
};

// The block a game keeps of a real view.
Block viewBlock(double heading, double pitch, const double position[3]) {
    const ViewMatrices view = realView(heading, pitch, position);
    Block b;
    for (int i = 0; i < 16; ++i) {
        // The three matrices lie back to back, 64 bytes each, at the offsets the cases below
        // change.
        b.at(0x00)[i] = view.worldView[i];
        b.at(0x40)[i] = view.worldViewProj[i];
        b.at(0x80)[i] = view.viewInverse[i];
    }
    *b.at(0x420) = 65;
    return b;
}

const double kPosition[3] = {-300, 2885, 12.5};

TEST(CameraPlausibility, Blocks) {
    // Near 731000 neighbouring floats are 0.0625 apart, so this view shows that rounding far from
    // the origin does not make a real camera fail.
    const double far[3] = {-250000, 731000, 5200};
    // Takes the block by value, so each change edits a copy and the same view serves the next
    // case.
    auto changed = [](Block b, auto change) {
        change(b);
        return b;
    };
    const Block view = viewBlock(37, -12, kPosition);
    struct Case {
        const char* name;
        Block block;
        CameraVerdict verdict;
        const char* failing;  // the first check that fails, or null
    };
    // Each damaged case names the first failing check in the order rotation, inverse, projection.
    // Later checks may fail too: a NaN in WorldView also spoils its product with ViewInverse, yet
    // the case expects "rotation".
    const Case cases[] = {
        {"a real view", view, CameraVerdict::plausible, nullptr},
        {"looking straight down", viewBlock(200, -90, kPosition), CameraVerdict::plausible, nullptr},
        {"far from the origin", viewBlock(291, 30, far), CameraVerdict::plausible, nullptr},
        {"shifted by 16 bytes (the layout changed)", changed(view, [](Block& b) {
             // Source and destination overlap, hence memmove. The last 16 bytes drop off, and the
             // cleared first row of WorldView can no longer belong to a rotation.
             std::memmove(b.bytes + 16, b.bytes, sizeof b.bytes - 16);
             std::memset(b.bytes, 0, 16);
         }),
         CameraVerdict::implausible, "rotation"},
        {"ViewInverse of another view", changed(view, [](Block& b) {
             // Both matrices are sound alone and share the position; only their product gives the
             // mismatch away.
             std::memcpy(b.at(0x80), viewBlock(80, 5, kPosition).at(0x80), 64);
         }),
         CameraVerdict::implausible, "inverse"},
        {"ViewInverse at another place", changed(view, [](Block& b) { b.at(0x80)[12] += 40; }), CameraVerdict::implausible,
         "inverse"},
        {"a scaled WorldView", changed(view, [](Block& b) {
             // Twelve elements are the first three rows, so the axes double in length while the
             // translation row stays.
             for (int i = 0; i < 12; ++i) b.at(0)[i] *= 2;
         }),
         CameraVerdict::implausible, "rotation"},
        {"a NaN in WorldView", changed(view, [](Block& b) { b.at(0)[5] = NAN; }), CameraVerdict::implausible, "rotation"},
        {"an infinite position", changed(view, [](Block& b) { b.at(0x80)[13] = INFINITY; }), CameraVerdict::implausible,
         "inverse"},
        {"a NaN in WorldViewProj", changed(view, [](Block& b) { b.at(0x40)[3] = NAN; }), CameraVerdict::implausible,
         "projection"},
        {"WorldViewProj all zero", changed(view, [](Block& b) { std::memset(b.at(0x40), 0, 64); }), CameraVerdict::implausible,
         "projection"},
        {"all zero (a game in its menus)", Block{}, CameraVerdict::notYetSet, nullptr},
        {"the identity", changed(Block{}, [](Block& b) {
             // Elements 0, 5, 10 and 15 are the diagonal of each matrix.
             for (std::size_t m : {0x00, 0x40, 0x80})
                 for (int i = 0; i < 4; ++i) b.at(m)[5 * i] = 1;
         }),
         CameraVerdict::notYetSet, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CameraPlausibility judged = judgeCamera(c.block.bytes);
        EXPECT_EQ(judged.verdict, c.verdict) << cameraVerdictText(judged);
        const char* failing = nullptr;
        // For a block not yet set the loop never runs, so its individual checks are not looked at
        // and failing stays null.
        for (std::size_t k = 0; k < kCameraCheckCount && c.verdict != CameraVerdict::notYetSet; ++k)
            if (!judged.checks[k].passed && !failing) failing = kCameraCheckNames[k];
        // Null becomes an empty string on both sides, so a case without a failing check compares
        // equal.
        EXPECT_STREQ(failing ? failing : "", c.failing ? c.failing : "");
        if (c.verdict == CameraVerdict::plausible) {
            // Only a plausible block has its error bounded; in the damaged ones it may be large or
            // not finite.
            EXPECT_LT(judged.largestError, 1e-5);
        }
    }
}

TEST(CameraPlausibility, VerdictLines) {
    const Block view = viewBlock(37, -12, kPosition);
    const std::string plausible = cameraVerdictText(judgeCamera(view.bytes));
    // rfind with position 0 tests for a prefix. The number after it depends on rounding and is
    // left open.
    EXPECT_EQ(plausible.rfind("looks like a camera (largest error ", 0), 0u) << plausible;
    Block other = view;
    other.at(0x80)[0] = 0.17f;  // one axis off: the product misses the identity by 0.83
    // The expected number comes from judging the same block, so this pins the wording and the
    // choice of checks[1], the inverse check, but not the digits.
    EXPECT_EQ(cameraVerdictText(judgeCamera(other.bytes)),
              "does not look like a camera: ViewInverse is not the inverse of WorldView (error " +
                  errorText(judgeCamera(other.bytes).checks[1].error) + ")");
    Block nan = view;
    // One NaN fails two checks, and the line lists both in check order with a semicolon between
    // them.
    nan.at(0x00)[0] = NAN;
    EXPECT_EQ(cameraVerdictText(judgeCamera(nan.bytes)),
              "does not look like a camera: the upper 3x3 of WorldView is not a rotation (error not finite); ViewInverse is "
              "not the inverse of WorldView (error not finite)");
    EXPECT_EQ(cameraVerdictText(judgeCamera(Block{}.bytes)),
              "not yet set: the camera holds zeros or the identity (a game still in its menus)");
    // Small errors come out with one digit and an exponent without padding: 1.5e-3 rounds to
    // "2e-3", where printf would write "2e-03".
    for (const auto& [error, text] : {std::pair{2e-6, "2e-6"}, std::pair{0.83, "0.83"}, std::pair{0.0, "0"},
                                      std::pair{1.5e-3, "2e-3"}, std::pair{12.0, "12"}, std::pair{double(NAN), "not finite"}})
        EXPECT_EQ(errorText(error), text);
}

TEST(CameraSignature, BuiltInRoundTrips) {
    // The add-on's own signature, whatever its mask's letters: '?' stays, any other is 'x'.
    const CameraSignature builtIn = builtInCameraSignature();
    // An ASSERT, since the comparisons below read as many bytes as the add-on's pattern has.
    ASSERT_EQ(builtIn.size(), sizeof kCameraPattern);
    EXPECT_EQ(std::memcmp(builtIn.pattern, kCameraPattern, sizeof kCameraPattern), 0);
    for (std::size_t i = 0; i < sizeof kCameraPattern; ++i)
        EXPECT_EQ(builtIn.mask[i], kCameraMaskText[i] == '?' ? '?' : 'x') << i;
    EXPECT_EQ(builtIn.displacementAt, kCameraDisplacementAt);
    EXPECT_EQ(builtIn.instructionEnd, kCameraInstructionEnd);
    CameraSignature parsed;
    std::string error;
    // The round trip goes from struct to text to struct, and the two texts are compared.
    ASSERT_TRUE(parseCameraSignature(cameraSignatureText(builtIn), parsed, error)) << error;
    EXPECT_EQ(cameraSignatureText(parsed), cameraSignatureText(builtIn));
    // Lower-case digits are accepted, and the bytes under '?' come back as 00, so signatures that
    // match the same code print alike. The 18 digits make 9 bytes.
    ASSERT_TRUE(parseCameraSignature("4c8b05aabbccdd9090/xxx????xx@3,7", parsed, error)) << error;
    EXPECT_EQ(cameraSignatureText(parsed), "4C8B05000000009090/xxx????xx@3,7");
    EXPECT_EQ(parsed.size(), 9u);
}

TEST(CameraSignature, Malformed) {
    // 130 hex digits are 65 bytes, one over the limit.
    const std::string sixtyFive(130, 'a');
    // Each text breaks the form HEX/MASK@DISP,END in its own way, and the message must match word
    // for word. With @4,7 the displacement would end at 4 + 4 = 8, past the 7 bytes. With @3,8 it
    // fits, as 3 + 4 = 7, but END lies outside the pattern.
    const struct {
        std::string text, message;
    } cases[] = {
        {"488B15", "a signature is HEX/MASK@DISP,END, as 488B1500000000/xxx????@3,7"},
        {"488B1500000000/xxx????@3", "a signature is HEX/MASK@DISP,END, as 488B1500000000/xxx????@3,7"},
        {"488B150000000/xxx????@3,7", "the pattern has an odd number of hex digits (13)"},
        {"488G1500000000/xxx????@3,7", "the pattern holds 'G', which is not a hex digit"},
        {"/@0,0", "the pattern is empty"},
        {"488B1500000000/xxx???@3,7", "the mask has 6 characters for 7 pattern bytes"},
        {"488B1500000000/xxx?????@3,7", "the mask has 8 characters for 7 pattern bytes"},
        {"488B1500000000/xxx.???@3,7", "the mask holds '.': it takes 'x' (this byte) and '?' (any byte)"},
        {sixtyFive + "/" + std::string(65, 'x') + "@3,7", "the pattern has 65 bytes, more than the 64 a signature may have"},
        {"488B1500000000/???????@3,7", "the mask is all wildcards: it would match anywhere"},
        {"488B1500000000/xxx????@3,8",
         "the displacement's 4 bytes at 3 must lie within the pattern (7 bytes) and end by the instruction's end at 8"},
        {"488B1500000000/xxx????@4,7",
         "the displacement's 4 bytes at 4 must lie within the pattern (7 bytes) and end by the instruction's end at 7"},
        {"488B1500000000/xxx????@3,x", "DISP and END are byte offsets into the pattern, as in @3,7"},
        {"488B1500000000/xxx????@-1,7", "DISP and END are byte offsets into the pattern, as in @3,7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CameraSignature s;
        std::string error;
        EXPECT_FALSE(parseCameraSignature(c.text, s, error));
        EXPECT_EQ(error, c.message);
    }
}

// ntdll with camera code of "another build" written into a copy: r8 instead of rdx and
// a nop between, so the add-on's signature misses it and a given one finds it.
TEST(CameraSignature, GivenSignatureSearchesAFile) {
    namespace fs = std::filesystem;
    const fs::path dll = fs::path(LUMENWICK_WINE_PE_DIR) / "ntdll.dll";
    if (!fs::exists(dll)) GTEST_SKIP() << "no " << dll.string();
    std::ifstream in(dll, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ProbeReport plain;
    std::string error;
    ASSERT_TRUE(probeFile(dll.string(), plain, error)) << error;
    // The untouched file must hold no camera match, or the later find might not be the code
    // planted here.
    ASSERT_FALSE(plain.blocks[0].found);
    // Somewhere in the first section's raw data, in the file as in the image.
    PeHeaders headers;
    ASSERT_TRUE(parsePeHeaders(bytes.data(), bytes.size(), headers, error)) << error;
    // The same byte has two addresses: raw + 0x300 in the file is rva + 0x300 in the image. The
    // code is written by the first and expected at the second.
    const std::uint32_t rva = headers.sections[0].virtualAddress, raw = headers.sections[0].rawOffset;
    // The displacement 10 20 00 00 is little-endian 0x2010. The 0x90 after it is the nop that,
    // with the changed first instruction, keeps the add-on's pattern from matching.
    const std::uint8_t code[] = {0x4C, 0x8B, 0x05, 0x10, 0x20, 0x00, 0x00, 0x90, 0x48, 0x8D, 0x2D, 1, 2, 3, 4, 0x48, 0x8B, 0xCD};
    std::memcpy(bytes.data() + raw + 0x300, code, sizeof code);
    const fs::path copy = fs::path(PROBE_TEST_DIR) / "other-build.dll";
    fs::create_directories(copy.parent_path());
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before probeFile opens it.
    std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    CameraSignature given;
    // The mask leaves both 4-byte displacements open and fixes the other ten bytes. DISP 3 and END
    // 7 describe the first instruction.
    ASSERT_TRUE(parseCameraSignature("4C8B050000000090488D2D00000000488BCD/xxx????xxxx????xxx@3,7", given, error)) << error;
    ProbeReport report;
    ASSERT_TRUE(probeFile(copy.string(), report, error, &given)) << error;
    ASSERT_TRUE(report.blocks[0].found);
    EXPECT_EQ(report.blocks[0].match, report.base + rva + 0x300);
    // An x64 displacement counts from the end of its instruction, so END (7) is added to the match
    // before 0x2010.
    EXPECT_EQ(report.blocks[0].lead.pointerVariable, report.base + rva + 0x300 + 7 + 0x2010);
    EXPECT_NE(textReport(report).find("signature 4C8B050000000090488D2D00000000488BCD/xxx????xxxx????xxx@3,7 for the camera "
                                      "(--signature)\n"),
              std::string::npos);
    // Without the given signature the search falls back to the add-on's own. The report is the one
    // used above, so found must be overwritten too.
    ASSERT_TRUE(probeFile(copy.string(), report, error));
    EXPECT_FALSE(report.blocks[0].found) << "the add-on's own signature misses this build";
}

#ifndef _WIN32
// The same complaint and exit status 2 are expected in all three modes, whatever file, process or
// game is named. Three pattern bytes against two mask characters trigger it, and 2>&1 brings the
// error output into run.out.
TEST(CameraSignature, ProgramRefusesAMalformedOneInEveryMode) {
    for (const std::string mode : {"--file x.exe", "--pid 1", "game.exe --watch 2"}) {
        const ProgramRun run =
            runProgram(std::string(LUMENWICK_PROBE_PROGRAM) + " " + mode + " --signature 488B15/xx@0,4 2>&1");
        EXPECT_EQ(run.status, 2) << mode;
        EXPECT_EQ(run.out, "lumenwick-probe: --signature 488B15/xx@0,4: the mask has 2 characters for 3 pattern bytes\n") << mode;
    }
}
#endif

}  // namespace
