#include "game/sampler.h"

#include <cstddef>

#include "game/camera.h"
#include "game/game_memory.h"
#include "game/scanner.h"
#include "game/signatures.h"
#include "game/weather.h"
#include "platform/platform.h"

SamplerState samplerState{};

namespace {

constexpr std::uint16_t kWarmupCap = 200;
constexpr std::uint16_t kWarmupEnd = 20;     // lookups start once the count is past this
constexpr std::uint16_t kGiveUpAfter = 180;  // a lookup failing past this is given up

constexpr LookupSlot kGivenUp = 1;
constexpr LookupSlot kFirstAddress = 2;

const void* asAddress(std::uintptr_t value) { return reinterpret_cast<const void*>(value); }

// A block is taken only if every byte that later frames read is readable now.
std::uintptr_t readableBlock(std::uintptr_t block, std::size_t span) {
    return isReadable(asAddress(block), span) ? block : 0;
}

bool readGame(void* out, std::uintptr_t from, std::size_t size, void*) {
    return readGameMemory(out, asAddress(from), size);
}

// The scan that found the match is over: its bytes are game memory like any other.
// Unlike a faulted pass, a read that fails here fails the lookup (given up past the
// deadline), so that memory which stays unreadable does not cost a pass every frame.
std::uintptr_t cameraBlockFrom(const std::uint8_t* match) {
    CameraLead lead;
    if (!match || !followCameraMatch(reinterpret_cast<std::uintptr_t>(match), readGame, nullptr, lead) || !lead.block)
        return 0;
    return readableBlock(lead.block, kCameraBlockSpan);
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
    LookupSlot* const slots[kGameBlockCount] = {&state.cameraLookup, &state.weatherLookup, &state.fallbackLookup};
    Signature signatures[kMaxSignatures];
    GameBlock lookups[kMaxSignatures];
    std::size_t count = 0;
    // Revealed here, right before the pass, and only on the thread that scans.
    for (std::size_t b = 0; b < kGameBlockCount; ++b) {
        if (*slots[b] != 0) continue;
        const auto block = static_cast<GameBlock>(b);
        signatures[count] = blockSignature(block);
        lookups[count++] = block;
    }
    if (count == 0) return;

    // A pass that faulted has shown nothing about the blocks it did not reach: no
    // lookup fails by it, even past the deadline; all run again next call.
    const std::uint8_t* matches[kMaxSignatures];
    if (!findSignatures(signatures, matches, count)) return;
    for (std::size_t k = 0; k < count; ++k) {
        const GameBlock block = lookups[k];
        settle(*slots[static_cast<std::size_t>(block)],
               block == GameBlock::camera ? cameraBlockFrom(matches[k]) : dataBlockFrom(matches[k], blockSpan(block)));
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
