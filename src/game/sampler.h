#pragma once
#include <cstdint>

// 0 unresolved, 1 given up, 2 and above the block's address.
using LookupSlot = std::uintptr_t;

struct SamplerState {
    std::uint16_t warmupSeconds;   // changes of the clock's seconds field seen, up to 200
    std::uint16_t lastSeenSecond;  // seconds field at the last change counted
    LookupSlot cameraLookup;
    LookupSlot weatherLookup;
    LookupSlot fallbackLookup;
};

extern SamplerState samplerState;

// Once per frame, before any uniform is written.
void sampleGameState();

