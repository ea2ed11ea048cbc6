#include "game/sampler.h"

SamplerState samplerState{};

void sampleGameState() {}
