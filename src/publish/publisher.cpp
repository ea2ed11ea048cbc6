#include "publish/publisher.h"

#include "game/sampler.h"
#include "host/stand_down.h"

void LW_HOST_CALL onFrame(effect_runtime*, void*, void*, void*) {
    if (standDown) return;
    sampleGameState();
}

void LW_HOST_CALL onTechnique(effect_runtime*, effect_technique, void*) {}
