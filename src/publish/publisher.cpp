#include "publish/publisher.h"

#include <bit>
#include <cstddef>
#include <cstdint>

#include "game/sampler.h"
#include "game/snapshot.h"
#include "host/stand_down.h"

namespace {

// Rows 1 to 17 of the uniform table, sent as stored; rows 18 and 19 are scalars.
struct UniformRow {
    const char* name;
    const Row* source;
};

constexpr UniformRow kRowUniforms[17] = {
    {"WorldView0", &gameSnapshot.worldView.rows[0]},
    {"WorldView1", &gameSnapshot.worldView.rows[1]},
    {"WorldView2", &gameSnapshot.worldView.rows[2]},
    {"WorldView3", &gameSnapshot.worldView.rows[3]},
    {"WorldViewProj0", &gameSnapshot.worldViewProj.rows[0]},
    {"WorldViewProj1", &gameSnapshot.worldViewProj.rows[1]},
    {"WorldViewProj2", &gameSnapshot.worldViewProj.rows[2]},
    {"WorldViewProj3", &gameSnapshot.worldViewProj.rows[3]},
    {"ViewInverse0", &gameSnapshot.viewInverse.rows[0]},
    {"ViewInverse1", &gameSnapshot.viewInverse.rows[1]},
    {"ViewInverse2", &gameSnapshot.viewInverse.rows[2]},
    {"ViewInverse3", &gameSnapshot.viewInverse.rows[3]},
    {"WorldInverseVP0", &gameSnapshot.worldInverseVP.rows[0]},
    {"WorldInverseVP1", &gameSnapshot.worldInverseVP.rows[1]},
    {"WorldInverseVP2", &gameSnapshot.worldInverseVP.rows[2]},
    {"WorldInverseVP3", &gameSnapshot.worldInverseVP.rows[3]},
    {"qWeather", &gameSnapshot.weather},
};

// The largest float below 4/3, not the nearest one: "Rain" depends on that last bit.
constexpr float kRainGain = std::bit_cast<float>(std::uint32_t{0x3FAAAAAA});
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

    float v = s * kRainGain;
    if (v >= 1.0f) return 1.0f;
    if (v > 0.0f) return v;
    return 0.0f;  // NaN included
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

    for (const UniformRow& entry : kRowUniforms) {
        const Row row = *entry.source;  // the snapshot as it stands at this write
        const float values[4] = {row.x, row.y, row.z, row.w};
        write(runtime, effectName, entry.name, values);
    }
    const float exteriorInterior[4] = {gameSnapshot.exteriorInterior, 0.0f, 0.0f, 0.0f};
    write(runtime, effectName, "ExteriorInterior", exteriorInterior);
    const float fieldOfView[4] = {gameSnapshot.fieldOfView, 0.0f, 0.0f, 0.0f};
    write(runtime, effectName, "FieldOfView", fieldOfView);

    const float rain[4] = {stepRain(), 0.0f, 0.0f, 0.0f};
    write(runtime, effectName, "Rain", rain);

    const float snow[4] = {gameSnapshot.snowFlag ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f};
    write(runtime, effectName, "Snow", snow);
}
