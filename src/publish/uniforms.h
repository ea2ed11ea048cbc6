#pragma once
// The 21 uniforms the add-on writes into every enabled technique's effect, in the
// order it writes them, and what each carries of the snapshot.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "game/snapshot.h"

inline constexpr std::size_t kUniformCount = 21;
inline constexpr const char* kUniformNames[kUniformCount] = {
    "WorldView0",      "WorldView1",      "WorldView2",      "WorldView3",      "WorldViewProj0", "WorldViewProj1",
    "WorldViewProj2",  "WorldViewProj3",  "ViewInverse0",    "ViewInverse1",    "ViewInverse2",   "ViewInverse3",
    "WorldInverseVP0", "WorldInverseVP1", "WorldInverseVP2", "WorldInverseVP3", "qWeather",       "ExteriorInterior",
    "FieldOfView",     "Rain",            "Snow"};

// "Rain" from a rain level: times the largest float below 4/3 (not the nearest one:
// "Rain" depends on that last bit), limited to 0..1, NaN giving 0.
inline float shapeRain(float level) {
    const float v = level * std::bit_cast<float>(std::uint32_t{0x3FAAAAAA});
    if (v >= 1.0f) return 1.0f;
    if (v > 0.0f) return v;
    return 0.0f;
}

// Every uniform's four floats from gameSnapshot as it stands, with rain as the first
// float of "Rain": what one technique's writes carry. The first 17 are rows as the
// snapshot stores them, the last four scalars sent as (value, 0, 0, 0).
void snapshotUniforms(float rain, float values[kUniformCount][4]);
