#include "game/camera.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "game/snapshot.h"

static_assert(std::endian::native == std::endian::little, "game memory is read as little-endian in place");
static_assert(sizeof(Matrix4) == 64, "a matrix is copied as 16 packed floats");

// Effects were tuned against results of exactly this expansion in single precision:
// this file is built with -ffp-contract=off, and nothing here may be reordered.

namespace {

// The six 2x2 minors of two rows: ab = top[a]·bottom[b] − bottom[a]·top[b].
struct Minors {
    float m01, m02, m03, m12, m13, m23;
};

Minors minorsOf(const float top[4], const float bottom[4]) {
    return {top[0] * bottom[1] - bottom[0] * top[1], top[0] * bottom[2] - bottom[0] * top[2],
            top[0] * bottom[3] - bottom[0] * top[3], top[1] * bottom[2] - bottom[1] * top[2],
            top[1] * bottom[3] - bottom[1] * top[3], top[2] * bottom[3] - bottom[2] * top[3]};
}

// The four 3x3 minors of a row and the two rows of x, expanded along that row;
// c[j] has column j struck.
void expandAlong(const float row[4], const Minors& x, float c[4]) {
    c[0] = row[1] * x.m23 - row[2] * x.m13 + row[3] * x.m12;
    c[1] = row[0] * x.m23 - row[2] * x.m03 + row[3] * x.m02;
    c[2] = row[0] * x.m13 - row[1] * x.m03 + row[3] * x.m01;
    c[3] = row[0] * x.m12 - row[1] * x.m02 + row[2] * x.m01;
}

void inverseByAdjugate(const Matrix4& source, Matrix4& result) {
    float m[4][4];
    std::memcpy(m, &source, sizeof m);

    const Minors lower = minorsOf(m[2], m[3]);
    const Minors upper = minorsOf(m[0], m[1]);

    // c[i][j]: the minor with row i and column j struck.
    float c[4][4];
    expandAlong(m[1], lower, c[0]);  // row 0 struck: rows 1..3 along row 1
    expandAlong(m[0], lower, c[1]);  // row 1 struck: rows 0, 2, 3 along row 0
    expandAlong(m[3], upper, c[2]);  // row 2 struck: rows 0, 1, 3 along row 3
    expandAlong(m[2], upper, c[3]);  // row 3 struck: rows 0..2 along row 2

    const float d = m[0][0] * c[0][0] - m[0][1] * c[0][1] + m[0][2] * c[0][2] - m[0][3] * c[0][3];
    const float k = (d == 0.0f || std::isnan(d)) ? 0.0f : 1.0f / d;

    // Element (i, j) is the signed minor with row j and column i struck.
    float r[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r[i][j] = ((i + j) % 2 ? -c[j][i] : c[j][i]) * k;
    std::memcpy(&result, r, sizeof r);
}

float proximityFactor(const Row& position) {
    const float dx = position.x + 320.0f;
    const float dy = position.y + 1195.0f;
    const float dz = position.z + 4800.0f;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float p = (6050.0f - distance) * 0.01f;
    if (p >= 1.0f) return 1.0f;
    if (p > 0.0f) return p;
    return 0.0f;  // NaN included
}

}  // namespace

void updateCamera(const std::uint8_t* block) {
    std::memcpy(&gameSnapshot.worldView, block + 0x000, sizeof(Matrix4));
    std::memcpy(&gameSnapshot.worldViewProj, block + 0x040, sizeof(Matrix4));
    std::memcpy(&gameSnapshot.viewInverse, block + 0x080, sizeof(Matrix4));
    std::memcpy(&gameSnapshot.fieldOfView, block + 0x420, sizeof(float));

    inverseByAdjugate(gameSnapshot.worldViewProj, gameSnapshot.worldInverseVP);
    gameSnapshot.weather.w = proximityFactor(gameSnapshot.viewInverse.rows[3]);
}
