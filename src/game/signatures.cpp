/*
 * Supplies what a memory search for each game block needs, a byte pattern with its mask and the
 * span that must be readable, and turns a camera match into a block address. Masks are scrambled
 * at compile time and revealed per thread on request. The camera path reads twice through the
 * caller's reader: first the displacement in the matched code, then the pointer it leads to.
 */
#include "game/signatures.h"

#include "game/camera.h"
#include "game/weather.h"
#include "identity/scrambled_literal.h"

namespace {

constexpr auto kCameraMask = scramble(kCameraMaskText, 0xa7c35e19d2b8f461ULL);
constexpr auto kWeatherMask = scramble(kWeatherMaskText, 0x3d91e6f2a85bc417ULL);
constexpr auto kFallbackMask = scramble(kFallbackMaskText, 0xc86b2fa7e1d4953eULL);
// The extra byte is the mask's terminator: 17 camera pattern bytes need an 18-byte mask text.
static_assert(sizeof kCameraMask.bytes == sizeof kCameraPattern + 1);
static_assert(sizeof kWeatherMask.bytes == sizeof kWeatherPattern + 1);
static_assert(sizeof kFallbackMask.bytes == sizeof kFallbackPattern + 1);

// The pointer variable's displacement lies in the pattern, before its instruction's end,
// and is wildcarded: a rebuild moves the variable. (A signature the probe proposes after
// a game update wildcards other displacements and immediates too, wherever they are.)
consteval bool cameraMaskFitsPattern() {
    if (kCameraDisplacementAt + 4 > kCameraInstructionEnd || kCameraInstructionEnd > sizeof kCameraPattern) return false;
    for (std::size_t i = kCameraDisplacementAt; i < kCameraDisplacementAt + 4; ++i)
        if (kCameraMaskText[i] != '?') return false;
    return true;
}
static_assert(cameraMaskFitsPattern());

// Each thread unscrambles its own copy, so revealing needs no lock.
LUMENWICK_PER_THREAD ThreadLiteral<kCameraMask> cameraMask;
LUMENWICK_PER_THREAD ThreadLiteral<kWeatherMask> weatherMask;
LUMENWICK_PER_THREAD ThreadLiteral<kFallbackMask> fallbackMask;

}  // namespace

Signature blockSignature(GameBlock block) {
    switch (block) {
    case GameBlock::camera: return {kCameraPattern, cameraMask.instance().reveal()};
    case GameBlock::weather: return {kWeatherPattern, weatherMask.instance().reveal()};
    // Leaving the switch lets the final return also serve values outside the enum.
    case GameBlock::fallback: break;
    }
    return {kFallbackPattern, fallbackMask.instance().reveal()};
}

std::size_t blockSpan(GameBlock block) {
    switch (block) {
    case GameBlock::camera: return kCameraBlockSpan;
    case GameBlock::weather: return kWeatherBlockSpan;
    case GameBlock::fallback: break;
    }
    return kFallbackBlockSpan;
}

bool followCameraMatch(std::uintptr_t match, MemoryReader read, void* context, CameraLead& lead) {
    return followCameraLead(match, kCameraDisplacementAt, kCameraInstructionEnd, read, context, lead);
}

bool followCameraLead(std::uintptr_t match, std::size_t displacementAt, std::size_t instructionEnd, MemoryReader read,
                      void* context, CameraLead& lead) {
    // Cleared first, so after a failed read the fields not reached are zero.
    lead = CameraLead{};
    if (!read(&lead.displacement, match + displacementAt, sizeof lead.displacement, context)) return false;
    // Sign-extended, since the variable may lie before the code: match 0x1000 with displacement
    // -0x10 gives 0x1000 + 7 - 0x10 = 0xFF7.
    lead.pointerVariable =
        match + instructionEnd + static_cast<std::uintptr_t>(static_cast<std::intptr_t>(lead.displacement));
    if (!read(&lead.pointer, lead.pointerVariable, sizeof lead.pointer, context)) return false;
    // Subtracting from the maximum keeps the check itself from overflowing.
    if (lead.pointer != 0 && lead.pointer <= UINTPTR_MAX - kCameraBlockOffset - kCameraBlockSpan)
        lead.block = static_cast<std::uintptr_t>(lead.pointer) + kCameraBlockOffset;
    // True means only that both reads worked; callers must still test block for 0.
    return true;
}
