// The scanner and the sampler over this executable's own image, with no-access and
// guard pages and unmapped pointers planted in it; the per-thread literals under
// the Windows loader; and the add-on's file, searched for the plain mask texts.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game/camera.h"
#include "game/sampler.h"
#include "game/signatures.h"
#include "game/scanner.h"
#include "platform/platform.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kPage = 4096;

// In .bss, so inside the image. Pages 1 and 2 become no-access and guard pages,
// page 4 read-only (a readable neighbour of another kind).
alignas(4096) unsigned char arena[6 * kPage];

// Initialised, so in .data, which precedes .rdata where the sampler's own camera
// pattern lies (its wildcards match that constant too): this site is the first
// camera match of the image.
unsigned char cameraSite[32] = {1};
std::uint64_t pointerVariable = 1;
unsigned char cameraObject[kCameraBlockOffset + kCameraBlockSpan] = {1};

// Random bytes made at run time: the only copies in the image are the planted ones.
Bytes randomBytes(std::uint32_t seed, std::size_t size) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
    return bytes;
}

DWORD protectionOf(const void* address) {
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(address, &info, sizeof info);
    return info.Protect;
}

class GuardedImage : public testing::Test {
protected:
    const std::string mask = std::string(16, 'x');
    const Bytes before = randomBytes(1, 16);     // in page 0
    const Bytes after = randomBytes(2, 16);      // in page 3
    const Bytes acrossGap = randomBytes(3, 16);  // split over the end of page 0 and the start of page 3
    const Bytes acrossKinds = randomBytes(4, 16);  // over the boundary of pages 3 and 4

    static unsigned char* page(int i) { return arena + i * kPage; }

    void SetUp() override {
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(arena) % kPage, 0u);
        const ByteRange image = mainImageRange();
        ASSERT_TRUE(arena >= image.begin && arena + sizeof arena <= image.end) << "the arena lies in the image";
        std::memset(arena, 0, sizeof arena);
        std::copy(before.begin(), before.end(), page(0) + 100);
        std::copy(acrossGap.begin(), acrossGap.begin() + 8, page(1) - 8);
        std::copy(acrossGap.begin() + 8, acrossGap.end(), page(3));
        std::copy(after.begin(), after.end(), page(3) + 200);
        std::copy(acrossKinds.begin(), acrossKinds.end(), page(4) - 8);
        DWORD old;
        ASSERT_TRUE(VirtualProtect(page(1), kPage, PAGE_NOACCESS, &old));
        ASSERT_TRUE(VirtualProtect(page(2), kPage, PAGE_READWRITE | PAGE_GUARD, &old));
        ASSERT_TRUE(VirtualProtect(page(4), kPage, PAGE_READONLY, &old));
    }
    void TearDown() override {
        DWORD old;
        VirtualProtect(arena, sizeof arena, PAGE_READWRITE, &old);
    }
};

TEST_F(GuardedImage, ScanPassesOverNoAccessAndGuardPages) {
    const Signature signatures[] = {{before.data(), mask.c_str()}, {after.data(), mask.c_str()},
                                    {acrossKinds.data(), mask.c_str()}};
    const std::uint8_t* results[3] = {};
    findSignatures(signatures, results, 3);
    EXPECT_EQ(results[0], page(0) + 100);
    EXPECT_EQ(results[1], page(3) + 200);
    EXPECT_EQ(results[2], page(4) - 8) << "adjacent readable regions form one run";
    EXPECT_EQ(findSignature(after.data(), mask.c_str()), page(3) + 200);
    EXPECT_EQ(findSignature(acrossGap.data(), mask.c_str()), nullptr) << "a match never spans an unreadable gap";
    // Wine reports image pages as copy-on-write; the guard bit is what matters.
    EXPECT_TRUE(protectionOf(page(2)) & PAGE_GUARD) << "the guard page was not touched";
    EXPECT_EQ(protectionOf(page(1)), static_cast<DWORD>(PAGE_NOACCESS));
}

TEST_F(GuardedImage, RegionWalkReportsMaximalReadableRuns) {
    std::vector<std::pair<const void*, const void*>> runs;
    forEachReadableRegion(
        {arena, arena + sizeof arena},
        [](ByteRange run, void* context) {
            static_cast<decltype(runs)*>(context)->emplace_back(run.begin, run.end);
            return true;
        },
        &runs);
    const decltype(runs) expected{{page(0), page(1)}, {page(3), page(6)}};
    EXPECT_EQ(runs, expected);

    // Stopping early: only the first run.
    int visits = 0;
    forEachReadableRegion(
        {arena, arena + sizeof arena},
        [](ByteRange, void* count) {
            ++*static_cast<int*>(count);
            return false;
        },
        &visits);
    EXPECT_EQ(visits, 1);

    struct Span {
        const void* address;
        std::size_t size;
        bool readable;
    };
    const Span spans[] = {{page(0), kPage, true},     {page(1) - 8, 16, false}, {page(2), 1, false},
                          {page(3), 3 * kPage, true}, {nullptr, 1, false},      {page(0), ~std::size_t{0}, false}};
    for (const Span& s : spans) {
        SCOPED_TRACE(testing::Message() << s.address << " + " << s.size);
        EXPECT_EQ(isReadable(s.address, s.size), s.readable);
    }
}

// An address of unmapped memory within reach of a 32-bit displacement from the image.
std::uintptr_t unmappedNearImage() {
    const ByteRange image = mainImageRange();
    std::uintptr_t at = reinterpret_cast<std::uintptr_t>(image.end);
    MEMORY_BASIC_INFORMATION info;
    while (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info)) {
        const auto base = reinterpret_cast<std::uintptr_t>(info.BaseAddress);
        if (info.State == MEM_FREE && info.RegionSize >= 4 * kPage) return base + kPage;
        at = base + info.RegionSize;
    }
    return 0;
}

Bytes cameraPattern() { return Bytes(std::begin(kCameraPattern), std::end(kCameraPattern)); }

// Camera code in cameraSite whose first instruction loads from variable.
void plantCameraCode(std::uintptr_t variable) {
    Bytes code = cameraPattern();
    const auto next = reinterpret_cast<std::intptr_t>(cameraSite) + static_cast<std::intptr_t>(kCameraInstructionEnd);
    const std::intptr_t distance = static_cast<std::intptr_t>(variable) - next;
    ASSERT_TRUE(distance >= INT32_MIN && distance <= INT32_MAX);
    const auto displacement = static_cast<std::int32_t>(distance);
    std::memcpy(code.data() + kCameraDisplacementAt, &displacement, 4);
    std::copy(code.begin(), code.end(), cameraSite);
}

void sampleAt(std::uint16_t warmup) {
    samplerState.warmupSeconds = warmup;
    samplerState.lastSeenSecond = localClockSecond();  // no count in this call, most likely
    sampleGameState();
}

TEST(CameraLookup, UnmappedPointerVariableOrBlockLeavesTheLookupUnresolved) {
    const std::uintptr_t unmapped = unmappedNearImage();
    ASSERT_NE(unmapped, 0u);
    ASSERT_FALSE(isReadable(reinterpret_cast<const void*>(unmapped), 1));

    samplerState = {};
    plantCameraCode(unmapped);
    const Bytes pattern = cameraPattern();
    ASSERT_EQ(findSignature(pattern.data(), kCameraMaskText), cameraSite) << "the planted code is the first match";
    sampleAt(100);
    EXPECT_EQ(samplerState.cameraLookup, 0u) << "pointer variable unmapped";

    pointerVariable = unmapped;
    plantCameraCode(reinterpret_cast<std::uintptr_t>(&pointerVariable));
    sampleAt(100);
    EXPECT_EQ(samplerState.cameraLookup, 0u) << "camera block unmapped";

    plantCameraCode(unmapped);
    sampleAt(190);
    EXPECT_EQ(samplerState.cameraLookup, 1u) << "past the deadline: given up";

    samplerState = {};
    pointerVariable = reinterpret_cast<std::uintptr_t>(cameraObject);
    plantCameraCode(reinterpret_cast<std::uintptr_t>(&pointerVariable));
    sampleAt(100);
    EXPECT_EQ(samplerState.cameraLookup, reinterpret_cast<LookupSlot>(cameraObject + kCameraBlockOffset));
    samplerState = {};
}

// The probe module carries one per-thread literal; probeReveal arranges for the
// caller's buffer to receive that thread's copy after its wipe.
class LiteralProbe : public testing::Test {
protected:
    using Reveal = const char* (*)(unsigned char*);
    using Size = std::size_t (*)();
    HMODULE module = nullptr;
    Reveal reveal = nullptr;
    std::size_t size = 0;

    void SetUp() override {
        module = LoadLibraryA(LITERAL_PROBE_FILE);
        ASSERT_NE(module, nullptr);
        reveal = reinterpret_cast<Reveal>(reinterpret_cast<void*>(GetProcAddress(module, "probeReveal")));
        auto sizeOf = reinterpret_cast<Size>(reinterpret_cast<void*>(GetProcAddress(module, "probeSize")));
        ASSERT_TRUE(reveal && sizeOf);
        size = sizeOf();
    }
    void TearDown() override {
        if (module) FreeLibrary(module);
    }
    bool allZero(const unsigned char* bytes) const {
        return std::all_of(bytes, bytes + size, [](unsigned char c) { return c == 0; });
    }
};

struct ThreadRun {
    const char* (*reveal)(unsigned char*);
    unsigned char out[64];
    std::string text;
};

TEST_F(LiteralProbe, WipedWhenAWindowsThreadEnds) {
    ThreadRun run{reveal, {}, {}};
    std::memset(run.out, 0xAA, sizeof run.out);
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* arg) -> DWORD {
            auto& r = *static_cast<ThreadRun*>(arg);
            r.text = r.reveal(r.out);
            return 0;
        },
        &run, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(run.text, "probe literal");
    EXPECT_TRUE(allZero(run.out));
}

TEST_F(LiteralProbe, WipedWhenAStdThreadEnds) {
    unsigned char out[64];
    std::memset(out, 0xAA, sizeof out);
    std::string text;
    std::thread([&] { text = reveal(out); }).join();
    EXPECT_EQ(text, "probe literal");
    EXPECT_TRUE(allZero(out));
}

TEST_F(LiteralProbe, WipedOnTheThreadThatUnloadsTheModule) {
    unsigned char out[64];
    std::memset(out, 0xAA, sizeof out);
    EXPECT_STREQ(reveal(out), "probe literal");
    EXPECT_EQ(out[0], 0xAA);
    ASSERT_TRUE(FreeLibrary(module));
    module = nullptr;
    EXPECT_EQ(GetModuleHandleA("literal_probe.dll"), nullptr) << "nothing pins the module";
    EXPECT_TRUE(allZero(out));
}

TEST(AddonFile, HoldsNoPlainMaskText) {
    std::ifstream file(LUMENWICK_ADDON_FILE, std::ios::binary);
    ASSERT_TRUE(file) << LUMENWICK_ADDON_FILE;
    const Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_GT(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 'M');
    EXPECT_EQ(bytes[1], 'Z');
    const Bytes pattern = cameraPattern();
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end()), bytes.end())
        << "the sampler is linked in (its camera pattern is)";
    for (const char* text : {kCameraMaskText, kWeatherMaskText, kFallbackMaskText}) {
        const std::string plain = text;
        EXPECT_EQ(std::search(bytes.begin(), bytes.end(), plain.begin(), plain.end()), bytes.end()) << plain;
    }
}

}  // namespace
