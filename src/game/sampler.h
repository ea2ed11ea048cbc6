#pragma once
#include <cstdint>

// 0 unresolved, 1 given up, 2 and above the block's address.
using LookupSlot = std::uintptr_t;

struct SamplerState {
    std::uint16_t warmupSeconds;
    std::uint16_t lastSeenSecond;
    LookupSlot cameraLookup;
    LookupSlot weatherLookup;
    LookupSlot fallbackLookup;
};

extern SamplerState samplerState;

// Once per frame, before any uniform is written.
void sampleGameState();
