#pragma once
// Puts the sampler where a long-running game leaves it: past the warm-up, every
// lookup settled, the fake clock steady. Frames then scan nothing and only decode.
#include "fake_platform.h"
#include "game/sampler.h"

inline void settleSampler(LookupSlot camera, LookupSlot weather, LookupSlot fallback) {
    resetFakePlatform();
    fakePlatform.clockSecond = 7;
    samplerState = SamplerState{200, 7, camera, weather, fallback};
}
