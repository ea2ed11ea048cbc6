/*
 * Lays the current gameSnapshot out as four floats per uniform, in the order of kUniformNames:
 * rows through a table of pointers, then scalars one by one.
 */
#include "publish/uniforms.h"

#include <cstring>

namespace {

// The row uniforms' sources, in the order of the names.
constexpr const Row* kRowSources[] = {
    &gameSnapshot.worldView.rows[0],      &gameSnapshot.worldView.rows[1],      &gameSnapshot.worldView.rows[2],
    &gameSnapshot.worldView.rows[3],      &gameSnapshot.worldViewProj.rows[0],  &gameSnapshot.worldViewProj.rows[1],
    &gameSnapshot.worldViewProj.rows[2],  &gameSnapshot.worldViewProj.rows[3],  &gameSnapshot.viewInverse.rows[0],
    &gameSnapshot.viewInverse.rows[1],    &gameSnapshot.viewInverse.rows[2],    &gameSnapshot.viewInverse.rows[3],
    &gameSnapshot.worldInverseVP.rows[0], &gameSnapshot.worldInverseVP.rows[1], &gameSnapshot.worldInverseVP.rows[2],
    &gameSnapshot.worldInverseVP.rows[3], &gameSnapshot.weather,
};
// Sixteen matrix rows plus the weather row: the copy loop's bound and the scalar indices from 17
// on rely on this count.
static_assert(sizeof kRowSources / sizeof kRowSources[0] == 17);

}  // namespace

void snapshotUniforms(float rain, float values[kUniformCount][4]) {
    // values is a pointer here, so the size is spelled out; clearing first gives each scalar its
    // three trailing zeros.
    std::memset(values, 0, sizeof(float) * 4 * kUniformCount);
    for (std::size_t u = 0; u < 17; ++u) {
        const Row row = *kRowSources[u];
        const float four[4] = {row.x, row.y, row.z, row.w};
        std::memcpy(values[u], four, sizeof four);
    }
    values[17][0] = gameSnapshot.exteriorInterior;
    values[18][0] = gameSnapshot.fieldOfView;
    values[19][0] = rain;
    values[20][0] = gameSnapshot.snowFlag ? 1.0f : 0.0f;
}
