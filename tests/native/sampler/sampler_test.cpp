#include "game/sampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "fake_platform.h"
#include "game/camera.h"
#include "game/signatures.h"
#include "game/weather.h"
#include "recording_decoders.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The signatures, assembled at run time. The camera code's other wildcards hold
// arbitrary bytes: the mask must not care.
bool cameraWildcard(std::size_t i) { return kCameraMaskText[i] == '?'; }
Bytes cameraCode(std::int32_t displacement) {
    Bytes code(std::begin(kCameraPattern), std::end(kCameraPattern));
    const std::uint8_t arbitrary[] = {0x5A, 0xA5, 0x3C, 0xC3};
    for (std::size_t i = 0; i < code.size(); ++i)
        if (cameraWildcard(i)) code[i] = arbitrary[i % 4];
    std::memcpy(code.data() + kCameraDisplacementAt, &displacement, sizeof displacement);
    return code;
}
Bytes weatherHead() { return {0x40, 0x7E, 0x05, 0x00, 0x00, 0x00, 0x3F}; }
Bytes fallbackHead() { return {0x88, 0x88, 0x88, 0xBD}; }

constexpr std::size_t kImageSize = 0x4000;
constexpr std::size_t kCameraAt = 0x100;
constexpr std::size_t kVariableAt = 0x800;
constexpr std::size_t kHoleAt = 0xC00;  // 64 bytes left out of the readable ranges when a case asks for it
constexpr std::size_t kHoleSize = 64;
constexpr std::size_t kWeatherAt = 0x1000;
constexpr std::size_t kFallbackAt = 0x2000;

class SamplerTest : public testing::Test {
public:
    Bytes image = Bytes(kImageSize, 0xCC);
    Bytes cameraObject = Bytes(kCameraBlockOffset + kCameraBlockSpan, 0);
    std::uint16_t second = 0;

    void SetUp() override {
        resetFakePlatform();
        samplerState = {};
        stepCalls.clear();
        fakePlatform.image = range(image, 0, image.size());
        // Contents that tell the camera block apart from the others.
        for (std::size_t i = 0; i < cameraObject.size(); ++i) cameraObject[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }

    static ByteRange range(const Bytes& bytes, std::size_t from, std::size_t to) {
        return {bytes.data() + from, bytes.data() + to};
    }
    // The fake platform takes its readable ranges in address order; the heap decides
    // which of the image and the camera object comes first.
    static void readableOnly(std::vector<ByteRange> ranges) {
        std::sort(ranges.begin(), ranges.end(), [](ByteRange a, ByteRange b) { return a.begin < b.begin; });
        fakePlatform.readable = ranges;
    }
    const std::uint8_t* at(std::size_t offset) const { return image.data() + offset; }
    const std::uint8_t* cameraBlock() const { return cameraObject.data() + kCameraBlockOffset; }

    // The step calls that a decode of each block, as it holds now, records.
    static StepCall call(Step step, const std::uint8_t* block, std::size_t span) {
        return {step, Bytes(block, block + span)};
    }
    StepCall weatherCall() const { return call(Step::weather, at(kWeatherAt), kWeatherBlockSpan); }
    StepCall fallbackCall() const { return call(Step::fallback, at(kFallbackAt), kFallbackBlockSpan); }
    StepCall cameraCall() const { return call(Step::camera, cameraBlock(), kCameraBlockSpan); }

    void plant(std::size_t offset, const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), image.begin() + offset); }

    // Camera code at kCameraAt loading the pointer variable at variableAt, which holds object.
    void plantCamera(std::size_t variableAt, const void* object) {
        plant(kCameraAt, cameraCode(static_cast<std::int32_t>(variableAt) - static_cast<std::int32_t>(kCameraAt + kCameraInstructionEnd)));
        const std::uint64_t pointer = reinterpret_cast<std::uintptr_t>(object);
        std::memcpy(image.data() + variableAt, &pointer, sizeof pointer);
    }
    void plantAll() {
        plantCamera(kVariableAt, cameraObject.data());
        plant(kWeatherAt, weatherHead());
        plant(kFallbackAt, fallbackHead());
    }

    void callAt(std::uint16_t s) {
        fakePlatform.clockSecond = s;
        sampleGameState();
    }
    // One call with a new seconds field: warmupSeconds grows by one.
    void tick() { callAt(second = static_cast<std::uint16_t>((second + 1) % 60)); }
    void tickTo(int warmup) {
        while (samplerState.warmupSeconds < warmup) tick();
    }
    // Skips ahead: the next tick brings warmupSeconds to warmup.
    void jumpBefore(int warmup) { samplerState.warmupSeconds = static_cast<std::uint16_t>(warmup - 1); }
};

TEST_F(SamplerTest, WarmUpReadsNothingAndFoundBlocksAreDecodedFromTheNextCall) {
    plantAll();
    for (int change = 1; change <= 20; ++change) {
        tick();
        callAt(second);  // several calls in every second
        callAt(second);
    }
    EXPECT_EQ(samplerState.warmupSeconds, 20);
    EXPECT_EQ(fakePlatform.imageQueries, 0u);
    EXPECT_TRUE(stepCalls.empty());
    EXPECT_EQ(samplerState.cameraLookup, 0u);

    tick();  // passes 20: all three are found, none is read yet
    EXPECT_EQ(fakePlatform.imageQueries, 1u);
    EXPECT_EQ(samplerState.cameraLookup, reinterpret_cast<LookupSlot>(cameraBlock()));
    EXPECT_EQ(samplerState.weatherLookup, reinterpret_cast<LookupSlot>(at(kWeatherAt)));
    EXPECT_EQ(samplerState.fallbackLookup, reinterpret_cast<LookupSlot>(at(kFallbackAt)));
    EXPECT_TRUE(stepCalls.empty());

    callAt(second);  // weather step, then camera step; no further scan
    EXPECT_EQ(stepCalls, (std::vector<StepCall>{weatherCall(), cameraCall()}));
    EXPECT_EQ(fakePlatform.imageQueries, 1u);
}

TEST_F(SamplerTest, CameraPointerVariableBeforeTheCodeIsFound) {
    // A negative displacement: the variable lies below the code that loads it.
    plantCamera(0x40, cameraObject.data());
    tickTo(21);
    EXPECT_EQ(samplerState.cameraLookup, reinterpret_cast<LookupSlot>(cameraBlock()));
}

struct FailureCase {
    const char* name;
    std::function<void(SamplerTest&)> arrange;  // runs after plantAll
    LookupSlot SamplerState::*failing;
};

TEST_F(SamplerTest, FailureAt180StaysUnresolvedAndAt181GivesUp) {
    const FailureCase cases[] = {
        {"no camera code", [](SamplerTest& t) { t.plant(kCameraAt, Bytes(17, 0xCC)); }, &SamplerState::cameraLookup},
        {"null camera pointer", [](SamplerTest& t) { t.plantCamera(kVariableAt, nullptr); },
         &SamplerState::cameraLookup},
        {"pointer variable unreadable",
         [](SamplerTest& t) {
             auto& f = t;
             f.plantCamera(kHoleAt + 8, f.cameraObject.data());
             fakePlatform.readable = {f.range(f.image, 0, kHoleAt), f.range(f.image, kHoleAt + kHoleSize, kImageSize)};
         },
         &SamplerState::cameraLookup},
        {"camera block span unreadable",
         [](SamplerTest& t) {
             auto& f = t;
             readableOnly({f.range(f.image, 0, kImageSize), f.range(f.cameraObject, 0, f.cameraObject.size() - 1)});
         },
         &SamplerState::cameraLookup},
        {"no weather block", [](SamplerTest& t) { t.plant(kWeatherAt, Bytes(7, 0xCC)); },
         &SamplerState::weatherLookup},
        {"weather block span unreadable",
         [](SamplerTest& t) {
             auto& f = t;
             f.plant(kWeatherAt, Bytes(7, 0xCC));
             f.plant(kImageSize - kWeatherBlockSpan + 1, weatherHead());
             readableOnly({f.range(f.image, 0, kImageSize), f.range(f.cameraObject, 0, f.cameraObject.size())});
         },
         &SamplerState::weatherLookup},
        {"no fallback block", [](SamplerTest& t) { t.plant(kFallbackAt, Bytes(4, 0xCC)); },
         &SamplerState::fallbackLookup},
        {"fallback block span unreadable",
         [](SamplerTest& t) {
             auto& f = t;
             f.plant(kFallbackAt, Bytes(4, 0xCC));
             f.plant(kImageSize - kFallbackBlockSpan + 1, fallbackHead());
             readableOnly({f.range(f.image, 0, kImageSize), f.range(f.cameraObject, 0, f.cameraObject.size())});
         },
         &SamplerState::fallbackLookup},
    };
    const LookupSlot SamplerState::*slots[] = {&SamplerState::cameraLookup, &SamplerState::weatherLookup,
                                               &SamplerState::fallbackLookup};
    for (const FailureCase& c : cases) {
        for (int warmup : {180, 181}) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << warmup);
            SetUp();
            std::fill(image.begin(), image.end(), 0xCC);
            plantAll();
            c.arrange(*this);
            jumpBefore(warmup);
            tick();
            EXPECT_EQ(samplerState.*c.failing, warmup > 180 ? 1u : 0u);
            for (auto slot : slots) {
                if (slot != c.failing) {
                    EXPECT_GE(samplerState.*slot, 2u) << "the other lookups are unaffected";
                }
            }

            // Retried while unresolved, never again once given up.
            const std::size_t queries = fakePlatform.imageQueries;
            tick();
            EXPECT_EQ(fakePlatform.imageQueries, queries + (warmup > 180 ? 0u : 1u));
        }
    }
}

TEST_F(SamplerTest, MaskFixesEveryByteButTheDisplacements) {
    struct Signature {
        Bytes bytes;
        LookupSlot SamplerState::*slot;
    };
    const Signature signatures[] = {{cameraCode(static_cast<std::int32_t>(kVariableAt) - static_cast<std::int32_t>(kCameraAt + kCameraInstructionEnd)),
                                     &SamplerState::cameraLookup},
                                    {weatherHead(), &SamplerState::weatherLookup},
                                    {fallbackHead(), &SamplerState::fallbackLookup}};
    for (const Signature& s : signatures) {
        for (std::size_t i = 0; i < s.bytes.size(); ++i) {
            const bool wildcard = s.slot == &SamplerState::cameraLookup && cameraWildcard(i);
            if (wildcard) continue;  // the displacements above are already arbitrary values
            SCOPED_TRACE(testing::Message() << "byte " << i << " of " << s.bytes.size());
            SetUp();
            std::fill(image.begin(), image.end(), 0xCC);
            plantAll();
            Bytes altered = s.bytes;
            altered[i] ^= 0x01;
            const std::size_t where = s.slot == &SamplerState::cameraLookup ? kCameraAt
                                      : s.slot == &SamplerState::weatherLookup ? kWeatherAt
                                                                               : kFallbackAt;
            plant(where, altered);
            jumpBefore(30);
            tick();
            EXPECT_EQ(samplerState.*s.slot, 0u);
        }
    }
}

TEST_F(SamplerTest, WeatherBlockHasPriorityOverTheFallback) {
    plantAll();
    tickTo(21);
    for (int i = 0; i < 5; ++i) tick();
    for (const StepCall& call : stepCalls) EXPECT_NE(call.step, Step::fallback);
    EXPECT_EQ(std::count(stepCalls.begin(), stepCalls.end(), weatherCall()), 5);
}

TEST_F(SamplerTest, OnlyTheFallbackIsDecodedWhileTheWeatherBlockIsMissing) {
    plant(kFallbackAt, fallbackHead());
    tickTo(21);
    tick();
    EXPECT_EQ(stepCalls, (std::vector<StepCall>{fallbackCall()}));

    // Given up: still the fallback, and no more scanning once the camera is given up too.
    jumpBefore(190);
    tick();
    EXPECT_EQ(samplerState.weatherLookup, 1u);
    stepCalls.clear();
    const std::size_t queries = fakePlatform.imageQueries;
    tick();
    EXPECT_EQ(stepCalls, (std::vector<StepCall>{fallbackCall()}));
    EXPECT_EQ(fakePlatform.imageQueries, queries);
}

TEST_F(SamplerTest, DecodingSwitchesToTheWeatherBlockForGoodOnceItAppears) {
    plant(kFallbackAt, fallbackHead());
    tickTo(22);
    plant(kWeatherAt, weatherHead());
    stepCalls.clear();
    tick();  // found now, so this call still uses the fallback
    EXPECT_EQ(stepCalls, (std::vector<StepCall>{fallbackCall()}));
    stepCalls.clear();
    for (int i = 0; i < 200; ++i) tick();  // well past the deadline and the counter's cap
    EXPECT_EQ(stepCalls.size(), 200u);
    for (const StepCall& call : stepCalls) EXPECT_EQ(call, weatherCall());
}

TEST_F(SamplerTest, CounterCountsChangesOfTheSecondsField) {
    callAt(0);  // lastSeenSecond starts at 0: no change
    callAt(0);
    EXPECT_EQ(samplerState.warmupSeconds, 0);
    for (int i = 0; i < 50; ++i) callAt(7);  // one second, many frames
    EXPECT_EQ(samplerState.warmupSeconds, 1);
    callAt(5);  // a step back is a change as well
    callAt(7);
    EXPECT_EQ(samplerState.warmupSeconds, 3);
    EXPECT_EQ(samplerState.lastSeenSecond, 7);
    EXPECT_EQ(fakePlatform.clockReads, 54u);
}

TEST_F(SamplerTest, CounterStopsAt200) {
    while (samplerState.warmupSeconds < 200) tick();
    const std::uint16_t last = samplerState.lastSeenSecond;
    for (int i = 0; i < 100; ++i) tick();
    EXPECT_EQ(samplerState.warmupSeconds, 200);
    EXPECT_EQ(samplerState.lastSeenSecond, last);
}

TEST_F(SamplerTest, OneImagePassServesEveryPendingLookup) {
    tickTo(21);
    EXPECT_EQ(fakePlatform.imageQueries, 1u);  // three lookups pending
    plantCamera(kVariableAt, cameraObject.data());
    tick();
    EXPECT_EQ(fakePlatform.imageQueries, 2u);
    EXPECT_GE(samplerState.cameraLookup, 2u);
    tick();  // two still pending
    EXPECT_EQ(fakePlatform.imageQueries, 3u);
    plant(kWeatherAt, weatherHead());
    plant(kFallbackAt, fallbackHead());
    tick();
    tick();  // settled: no pass at all
    EXPECT_EQ(fakePlatform.imageQueries, 4u);
}

// A block that the game has taken away (unreadable to the region query) or takes
// away behind its back (the read faults): its step is skipped, the other steps go
// on, nothing is searched again, and reading resumes with whatever the block holds
// once it can be read.
TEST_F(SamplerTest, BlockThatCannotBeReadNowIsSkippedUntilItCanBeAgain) {
    enum Block { camera, weather, fallback };
    enum Hazard { unreadable, faulting };
    for (Block block : {camera, weather, fallback}) {
        for (Hazard hazard : {unreadable, faulting}) {
            SCOPED_TRACE(testing::Message() << "block " << block << (hazard == unreadable ? ", unreadable" : ", faulting"));
            SetUp();
            std::fill(image.begin(), image.end(), 0xCC);
            plantCamera(kVariableAt, cameraObject.data());
            plant(kFallbackAt, fallbackHead());
            if (block != fallback) plant(kWeatherAt, weatherHead());  // else the fallback is the source
            tickTo(22);                                                // found, then read once
            const StepCall weatherStep = block == fallback ? fallbackCall() : weatherCall();
            ASSERT_EQ(stepCalls, (std::vector<StepCall>{weatherStep, cameraCall()}));

            std::uint8_t* bytes = block == camera ? cameraObject.data() + kCameraBlockOffset
                                  : block == weather ? image.data() + kWeatherAt
                                                     : image.data() + kFallbackAt;
            const std::size_t span = block == camera ? kCameraBlockSpan : block == weather ? kWeatherBlockSpan
                                                                                           : kFallbackBlockSpan;
            const ByteRange taken{bytes + span - 1, bytes + span};  // its last byte is enough
            (hazard == unreadable ? fakePlatform.unreadable : fakePlatform.faulting).push_back(taken);
            const SamplerState settled = samplerState;
            const std::size_t queries = fakePlatform.imageQueries;
            stepCalls.clear();
            for (int frame = 0; frame < 3; ++frame) tick();
            const std::vector<StepCall> others =
                block == camera ? std::vector<StepCall>(3, weatherStep) : std::vector<StepCall>(3, cameraCall());
            EXPECT_EQ(stepCalls, others);
            // No new search for it (without a weather block, that one is still searched for).
            EXPECT_EQ(fakePlatform.imageQueries, queries + (block == fallback ? 3u : 0u));
            EXPECT_EQ(samplerState.cameraLookup, settled.cameraLookup);
            EXPECT_EQ(samplerState.weatherLookup, settled.weatherLookup);
            EXPECT_EQ(samplerState.fallbackLookup, settled.fallbackLookup);

            // Back, with new contents.
            fakePlatform.unreadable.clear();
            fakePlatform.faulting.clear();
            bytes[span - 2] ^= 0xFF;
            stepCalls.clear();
            tick();
            EXPECT_EQ(stepCalls, (std::vector<StepCall>{block == fallback ? fallbackCall() : weatherCall(), cameraCall()}));
            EXPECT_EQ(stepCalls[block == camera ? 1 : 0].bytes[span - 2], bytes[span - 2]);
        }
    }
}

// Memory taken away during a lookup. A faulted pass finds nothing (not even what it
// had found before the fault) and gives nothing up, past the deadline too: it has
// shown nothing about the blocks, so every lookup it served runs again next call and
// finds its block once the memory is back. A faulted read after the pass (the camera
// code's displacement, the pointer variable) fails the camera lookup like a missing block.
TEST_F(SamplerTest, AFaultedPassGivesNothingUpAFaultedReadAfterItFailsItsLookup) {
    struct Case {
        const char* name;
        std::size_t from, to;  // image bytes taken away
        bool afterThePass;     // only the reads that follow the pass fault
        bool twoRuns;          // a first run holding camera and weather, then a gap
    };
    const Case cases[] = {
        {"the pass, before every block", 0x40, 0x48, false, false},
        {"the pass, after it found two blocks", kImageSize - 0x10, kImageSize - 0x8, false, true},
        {"the camera code's displacement", kCameraAt + kCameraDisplacementAt, kCameraAt + kCameraDisplacementAt + 4, true,
         false},
        {"the camera pointer variable", kVariableAt, kVariableAt + 8, true, false},
    };
    for (const Case& c : cases) {
        for (int warmup : {180, 181}) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << warmup);
            SetUp();
            std::fill(image.begin(), image.end(), 0xCC);
            plantAll();
            fakePlatform.faulting = {range(image, c.from, c.to)};
            fakePlatform.faultingFrom = c.afterThePass ? 2 : 0;  // read 1 is the pass over the one readable run
            if (c.twoRuns)
                readableOnly({range(image, 0, 0x1800), range(image, 0x1840, kImageSize),
                              range(cameraObject, 0, cameraObject.size())});
            jumpBefore(warmup);
            tick();
            const LookupSlot failed = warmup > 180 && c.afterThePass ? 1u : 0u;
            EXPECT_EQ(samplerState.cameraLookup, failed);
            if (c.afterThePass) {
                EXPECT_EQ(samplerState.weatherLookup, reinterpret_cast<LookupSlot>(at(kWeatherAt)));
                EXPECT_EQ(samplerState.fallbackLookup, reinterpret_cast<LookupSlot>(at(kFallbackAt)));
            } else {
                EXPECT_EQ(samplerState.weatherLookup, 0u);
                EXPECT_EQ(samplerState.fallbackLookup, 0u);
                // Past the deadline, faulted pass after faulted pass: one in every call,
                // and still nothing given up.
                const std::size_t queries = fakePlatform.imageQueries;
                for (int frame = 0; frame < 3; ++frame) {
                    tick();
                    EXPECT_EQ(samplerState.cameraLookup, 0u);
                    EXPECT_EQ(samplerState.weatherLookup, 0u);
                    EXPECT_EQ(samplerState.fallbackLookup, 0u);
                }
                EXPECT_EQ(fakePlatform.imageQueries, queries + 3);
            }
            EXPECT_GE(fakePlatform.faults, 1u);

            // The memory is back: every lookup still pending finds its block in the next pass.
            fakePlatform.faulting.clear();
            tick();
            EXPECT_EQ(samplerState.cameraLookup, failed ? 1u : reinterpret_cast<LookupSlot>(cameraBlock()));
            EXPECT_EQ(samplerState.weatherLookup, reinterpret_cast<LookupSlot>(at(kWeatherAt)));
            EXPECT_EQ(samplerState.fallbackLookup, reinterpret_cast<LookupSlot>(at(kFallbackAt)));
        }
    }
}

}  // namespace
