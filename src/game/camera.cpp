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

void inverseByAdjugate(const Matrix4& source, Matrix4& result) {
    float m[4][4];
    std::memcpy(m, &source, sizeof m);

    // 2x2 minors of rows 2 and 3, then of rows 0 and 1.
    const float m01 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
    const float m02 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
    const float m03 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
    const float m12 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
    const float m13 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
    const float m23 = m[2][2] * m[3][3] - m[3][2] * m[2][3];

    const float n01 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
    const float n02 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
    const float n03 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
    const float n12 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
    const float n13 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
    const float n23 = m[0][2] * m[1][3] - m[1][2] * m[0][3];

    // Row 0 struck: rows 1..3 expanded along row 1. c<j>: column j struck.
    const float c00 = m[1][1] * m23 - m[1][2] * m13 + m[1][3] * m12;
    const float c01 = m[1][0] * m23 - m[1][2] * m03 + m[1][3] * m02;
    const float c02 = m[1][0] * m13 - m[1][1] * m03 + m[1][3] * m01;
    const float c03 = m[1][0] * m12 - m[1][1] * m02 + m[1][2] * m01;

    const float d = m[0][0] * c00 - m[0][1] * c01 + m[0][2] * c02 - m[0][3] * c03;
    const float k = (d == 0.0f || std::isnan(d)) ? 0.0f : 1.0f / d;

    // Row 1 struck: rows 0, 2, 3 expanded along row 0.
    const float c10 = m[0][1] * m23 - m[0][2] * m13 + m[0][3] * m12;
    const float c11 = m[0][0] * m23 - m[0][2] * m03 + m[0][3] * m02;
    const float c12 = m[0][0] * m13 - m[0][1] * m03 + m[0][3] * m01;
    const float c13 = m[0][0] * m12 - m[0][1] * m02 + m[0][2] * m01;

    // Row 2 struck: rows 0, 1, 3 expanded along row 3.
    const float c20 = m[3][1] * n23 - m[3][2] * n13 + m[3][3] * n12;
    const float c21 = m[3][0] * n23 - m[3][2] * n03 + m[3][3] * n02;
    const float c22 = m[3][0] * n13 - m[3][1] * n03 + m[3][3] * n01;
    const float c23 = m[3][0] * n12 - m[3][1] * n02 + m[3][2] * n01;

    // Row 3 struck: rows 0..2 expanded along row 2.
    const float c30 = m[2][1] * n23 - m[2][2] * n13 + m[2][3] * n12;
    const float c31 = m[2][0] * n23 - m[2][2] * n03 + m[2][3] * n02;
    const float c32 = m[2][0] * n13 - m[2][1] * n03 + m[2][3] * n01;
    const float c33 = m[2][0] * n12 - m[2][1] * n02 + m[2][2] * n01;

    // Element (i, j) is the signed minor with row j and column i struck.
    const float r[4][4] = {
        {c00 * k, -c10 * k, c20 * k, -c30 * k},
        {-c01 * k, c11 * k, -c21 * k, c31 * k},
        {c02 * k, -c12 * k, c22 * k, -c32 * k},
        {-c03 * k, c13 * k, -c23 * k, c33 * k},
    };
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
