#include "publish/publisher.h"

#include <cstddef>
#include <cstdint>

#include "game/sampler.h"
#include "game/snapshot.h"
#include "host/stand_down.h"
#include "publish/uniforms.h"

namespace {

constexpr float kRainStep = 0.001f;
constexpr float kRainSnapBand = 0.0001f;
constexpr float kRainTarget = 0.0f;

// One step toward the target per enabled technique; returns the shaped "Rain" value.
float stepRain() {
    // A NaN level is not snapped: it stays NaN (and "Rain" 0) until the sampler writes a new one.
    float s = gameSnapshot.rainLevel;
    if (s >= kRainTarget - kRainSnapBand && s <= kRainTarget + kRainSnapBand)
        s = kRainTarget;
    else if (s < kRainTarget - kRainSnapBand)
        s = s + kRainStep;
    else
        s = s - kRainStep;
    gameSnapshot.rainLevel = s;
    return shapeRain(s);
}

void write(effect_runtime* runtime, const char* effectName, const char* uniformName, const float* values) {
    // Looked up on every write: the host may reload effects between frames.
    effect_uniform_variable variable = find_uniform_variable(runtime, effectName, uniformName);
    set_uniform_value_float(runtime, variable, values, 4, 0);
}

}  // namespace

void LW_HOST_CALL onFrame(effect_runtime* runtime, void*, void*, void*) {
    if (standDown) return;
    sampleGameState();
    enumerate_techniques(runtime, nullptr, &onTechnique, nullptr);
}

void LW_HOST_CALL onTechnique(effect_runtime* runtime, effect_technique technique, void*) {
    if (!get_technique_state(runtime, technique)) return;

    char effectName[64];
    effectName[0] = '\0';
    std::size_t size = sizeof effectName;
    get_technique_effect_name(runtime, technique, effectName, &size);
    // A name that fills the buffer may come back unterminated; every lookup below
    // passes it on as a C string, so it must end inside the buffer.
    effectName[sizeof effectName - 1] = '\0';

    // The snapshot as it stands at these writes; "Rain" takes this technique's step.
    float values[kUniformCount][4];
    snapshotUniforms(0.0f, values);
    constexpr std::size_t kRain = 19;
    for (std::size_t u = 0; u < kRain; ++u) write(runtime, effectName, kUniformNames[u], values[u]);
    values[kRain][0] = stepRain();
    for (std::size_t u = kRain; u < kUniformCount; ++u) write(runtime, effectName, kUniformNames[u], values[u]);
}
