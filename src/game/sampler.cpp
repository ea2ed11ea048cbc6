#include "game/sampler.h"

#include <cstddef>

#include "game/camera.h"
#include "game/game_memory.h"
#include "game/scanner.h"
#include "game/weather.h"
#include "identity/scrambled_literal.h"
#include "platform/platform.h"

SamplerState samplerState{};

namespace {

constexpr std::uint16_t kWarmupCap = 200;
constexpr std::uint16_t kWarmupEnd = 20;     // lookups start once the count is past this
constexpr std::uint16_t kGiveUpAfter = 180;  // a lookup failing past this is given up

constexpr LookupSlot kGivenUp = 1;
constexpr LookupSlot kFirstAddress = 2;

// mov rdx, [rip + d1]; lea rbp, [rip + d2]; mov rcx, rbp. The block pointer is what
// the first instruction loads.
constexpr std::uint8_t kCameraPattern[] = {0x48, 0x8B, 0x15, 0x00, 0x00, 0x00, 0x00, 0x48, 0x8D,
                                           0x2D, 0x00, 0x00, 0x00, 0x00, 0x48, 0x8B, 0xCD};
constexpr std::size_t kCameraDisplacementAt = 3;
constexpr std::size_t kCameraInstructionEnd = 7;
constexpr std::uint8_t kWeatherPattern[] = {0x40, 0x7E, 0x05, 0x00, 0x00, 0x00, 0x3F};
constexpr std::uint8_t kFallbackPattern[] = {0x88, 0x88, 0x88, 0xBD};

constexpr auto kCameraMask = scramble(kCameraMaskText, 0xa7c35e19d2b8f461ULL);
constexpr auto kWeatherMask = scramble(kWeatherMaskText, 0x3d91e6f2a85bc417ULL);
constexpr auto kFallbackMask = scramble(kFallbackMaskText, 0xc86b2fa7e1d4953eULL);
static_assert(sizeof kCameraMask.bytes == sizeof kCameraPattern + 1);
static_assert(sizeof kWeatherMask.bytes == sizeof kWeatherPattern + 1);
static_assert(sizeof kFallbackMask.bytes == sizeof kFallbackPattern + 1);

consteval bool cameraMaskFitsPattern() {
    for (std::size_t i = 0; i < sizeof kCameraPattern; ++i) {
        const bool wildcard = kCameraMaskText[i] == '?';
        const bool displacement = (i >= 3 && i <= 6) || (i >= 10 && i <= 13);
        if (wildcard != displacement) return false;
    }
    return true;
}
static_assert(cameraMaskFitsPattern());

LUMENWICK_PER_THREAD ThreadLiteral<kCameraMask> cameraMask;
LUMENWICK_PER_THREAD ThreadLiteral<kWeatherMask> weatherMask;
LUMENWICK_PER_THREAD ThreadLiteral<kFallbackMask> fallbackMask;

const void* asAddress(std::uintptr_t value) { return reinterpret_cast<const void*>(value); }

// A block is taken only if every byte that later frames read is readable now.
std::uintptr_t readableBlock(std::uintptr_t block, std::size_t span) {
    return isReadable(asAddress(block), span) ? block : 0;
}

std::uintptr_t cameraBlockFrom(const std::uint8_t* match) {
    if (!match) return 0;
    // The scan that found the match is over: its bytes are game memory like any other.
    // Unlike a faulted pass, a read that fails here fails the lookup (given up past the
    // deadline), so that memory which stays unreadable does not cost a pass every frame.
    std::int32_t displacement;
    if (!readGameMemory(&displacement, match + kCameraDisplacementAt, sizeof displacement)) return 0;
    const std::uintptr_t variable = reinterpret_cast<std::uintptr_t>(match) + kCameraInstructionEnd +
                                    static_cast<std::uintptr_t>(static_cast<std::intptr_t>(displacement));
    std::uint64_t object;
    if (!readGameMemory(&object, asAddress(variable), sizeof object)) return 0;
    if (object == 0 || object > UINTPTR_MAX - kCameraBlockOffset - kCameraBlockSpan) return 0;
    return readableBlock(static_cast<std::uintptr_t>(object) + kCameraBlockOffset, kCameraBlockSpan);
}

std::uintptr_t dataBlockFrom(const std::uint8_t* match, std::size_t span) {
    return match ? readableBlock(reinterpret_cast<std::uintptr_t>(match), span) : 0;
}

void settle(LookupSlot& slot, std::uintptr_t block) {
    if (block >= kFirstAddress)
        slot = block;
    else if (samplerState.warmupSeconds > kGiveUpAfter)
        slot = kGivenUp;
}

// Every pending lookup shares one pass over the image; the outcome is that of
// running them one after another (camera, weather, fallback).
void runPendingLookups() {
    SamplerState& state = samplerState;
    enum Lookup { camera, weather, fallback };
    Signature signatures[kMaxSignatures];
    Lookup lookups[kMaxSignatures];
    std::size_t count = 0;
    // Revealed here, right before the pass, and only on the thread that scans.
    if (state.cameraLookup == 0) {
        signatures[count] = {kCameraPattern, cameraMask.instance().reveal()};
        lookups[count++] = camera;
    }
    if (state.weatherLookup == 0) {
        signatures[count] = {kWeatherPattern, weatherMask.instance().reveal()};
        lookups[count++] = weather;
    }
    if (state.fallbackLookup == 0) {
        signatures[count] = {kFallbackPattern, fallbackMask.instance().reveal()};
        lookups[count++] = fallback;
    }
    if (count == 0) return;

    // A pass that faulted has shown nothing about the blocks it did not reach: no
    // lookup fails by it, even past the deadline; all run again next call.
    const std::uint8_t* matches[kMaxSignatures];
    if (!findSignatures(signatures, matches, count)) return;
    for (std::size_t k = 0; k < count; ++k) {
        switch (lookups[k]) {
        case camera: settle(state.cameraLookup, cameraBlockFrom(matches[k])); break;
        case weather: settle(state.weatherLookup, dataBlockFrom(matches[k], kWeatherBlockSpan)); break;
        case fallback: settle(state.fallbackLookup, dataBlockFrom(matches[k], kFallbackBlockSpan)); break;
        }
    }
}

// The decoders work on a copy taken now. When the block cannot be read this frame
// its step is skipped: the snapshot holds, and the next readable frame resumes.
template <std::size_t Span>
struct BlockCopy {
    std::uint8_t bytes[Span];
    bool take(LookupSlot slot) { return readGameMemory(bytes, asAddress(slot), Span); }
};

}  // namespace

void sampleGameState() {
    SamplerState& state = samplerState;
    const std::uint16_t second = localClockSecond();
    if (state.warmupSeconds < kWarmupCap && second != state.lastSeenSecond) {
        state.lastSeenSecond = second;
        ++state.warmupSeconds;
    }
    if (state.warmupSeconds <= kWarmupEnd) return;

    // Taken before this call's lookups: a block found now is first read next call.
    const bool cameraReady = state.cameraLookup >= kFirstAddress;
    const bool weatherReady = state.weatherLookup >= kFirstAddress;
    const bool fallbackReady = state.fallbackLookup >= kFirstAddress;

    runPendingLookups();

    // The weather block has priority even in a frame where it cannot be read.
    if (weatherReady) {
        BlockCopy<kWeatherBlockSpan> block;
        if (block.take(state.weatherLookup)) decodeWeatherBlock(block.bytes);
    } else if (fallbackReady) {
        BlockCopy<kFallbackBlockSpan> block;
        if (block.take(state.fallbackLookup)) decodeFallbackBlock(block.bytes);
    }
    if (cameraReady) {
        BlockCopy<kCameraBlockSpan> block;
        if (block.take(state.cameraLookup)) updateCamera(block.bytes);
    }
}
