// updateCamera over a camera block laid out in a byte buffer at an odd address.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "game/camera.h"
#include "game/snapshot.h"

namespace {

using Rows = float[4][4];

// Feeds updateCamera a camera block built in a byte buffer and reads the results back from the
// global gameSnapshot. Because that snapshot is shared by the whole program, it is reset before
// and after each test. A test fills the block through the put helpers, calls updateCamera(block),
// and then compares snapshot fields. Indices passed to the helpers count floats: 0 to 15 is
// worldView, 16 to 31 worldViewProj, from which the inverse is made, and 32 to 47 viewInverse. The
// field of view sits apart, at byte 0x420.
class Camera : public ::testing::Test {
protected:
    void SetUp() override {
        gameSnapshot = GameSnapshot{};
        std::memset(storage, 0, sizeof storage);
    }
    void TearDown() override { gameSnapshot = GameSnapshot{}; }

    // The copy goes through memcpy because the block starts at an odd address, where storing
    // through a float pointer would be misaligned. Index 44, for example, writes bytes 176 to 179.
    void putFloat(std::size_t index, float v) { std::memcpy(block + 4 * index, &v, sizeof v); }
    void putMatrix(std::size_t firstIndex, const Rows& m) {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) putFloat(firstIndex + 4 * i + j, m[i][j]);
    }
    // Floats 44 to 46 are the first three elements of the last row of viewInverse (32 + 12), where
    // the camera's position stands.
    void putPosition(float x, float y, float z) {
        putFloat(44, x);
        putFloat(45, y);
        putFloat(46, z);
    }
    static float inverse(int i, int j) {
        const Row& r = gameSnapshot.worldInverseVP.rows[i];
        const float v[4] = {r.x, r.y, r.z, r.w};
        return v[j];
    }

    // The 16-byte alignment makes storage + 3 misaligned for a float on every run instead of by
    // luck. The 16 extra bytes keep the shifted block inside the array.
    alignas(16) std::uint8_t storage[kCameraBlockSpan + 16];
    std::uint8_t* block = storage + 3;
};

TEST_F(Camera, CopiesMatricesAndFieldOfViewBitForBit) {
    // Signalling NaNs with payloads, negative zero and denormals must survive.
    for (std::size_t i = 0; i < 48; ++i) {
        const std::uint32_t bits[] = {0x7F800001u, 0xFFC01234u, 0x80000000u, 0x00000001u};
        // Every third element takes a special pattern, so i = 0, 3, 6, 9 use bits[0] to bits[3]
        // and i = 12 starts again. The others differ from one another (i = 1 gives 0x3F810101), so
        // a swapped element would show.
        std::uint32_t b = (i % 3 == 0) ? bits[i / 3 % 4] : 0x3F800000u + static_cast<std::uint32_t>(i) * 0x10101u;
        std::memcpy(block + 4 * i, &b, 4);
    }
    // This is the float just above 80, so rounding on the way would change the compared bits.
    const std::uint32_t fovBits = 0x42A00001u;
    std::memcpy(block + 0x420, &fovBits, 4);

    updateCamera(block);

    // Bytes are compared because a float comparison would reject equal NaNs and accept a lost
    // minus sign on zero.
    EXPECT_EQ(std::memcmp(&gameSnapshot.worldView, block, 64), 0);
    EXPECT_EQ(std::memcmp(&gameSnapshot.worldViewProj, block + 64, 64), 0);
    EXPECT_EQ(std::memcmp(&gameSnapshot.viewInverse, block + 128, 64), 0);
    EXPECT_EQ(std::memcmp(&gameSnapshot.fieldOfView, &fovBits, 4), 0);
}

TEST_F(Camera, InverseOfTheDocumentedMatrices) {
    struct Case {
        const char* what;
        Rows m;
        Rows expected;
    };
    // In the second case the last row is the translation undone through the scaled axes: -1 * 0.5,
    // -2 * 0.25, -3 * 2. In the singular case rows 0 and 2 are equal, so the determinant is 0 and
    // the result must be zeros, not infinities.
    const Case cases[] = {
        {"identity",
         {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
         {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
        {"diagonal plus translation",
         {{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 0.5f, 0}, {1, 2, 3, 1}},
         {{0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 2, 0}, {-0.5f, -0.5f, -6, 1}}},
        {"singular",
         {{1, 2, 3, 4}, {5, 6, 7, 8}, {1, 2, 3, 4}, {0, 0, 1, 1}},
         {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"all zero", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        putMatrix(16, c.m);
        updateCamera(block);
        // EXPECT_EQ takes -0 and 0 as equal, so a cofactor's sign on a zero does not matter here.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_EQ(inverse(i, j), c.expected[i][j]) << i << "," << j;
    }
}

TEST_F(Camera, InverseOfAGeneralMatrixUndoesIt) {
    // A perspective-like matrix with every element in play checks every cofactor's sign.
    const Rows m = {{1.2f, 0.3f, -0.7f, 0.1f}, {-0.4f, 1.9f, 0.2f, 0.6f}, {0.5f, -0.8f, 1.1f, 1.0f}, {3.0f, -2.0f, 7.5f, 0.9f}};
    putMatrix(16, m);
    updateCamera(block);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            // Element (i, j) of m times its inverse, summed in double so that the test adds next
            // to no rounding of its own to the float result.
            for (int t = 0; t < 4; ++t) sum += double(m[i][t]) * inverse(t, j);
            EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-5) << i << "," << j;
        }
}

TEST_F(Camera, InverseFollowsTheDocumentedExpansionBitForBit) {
    // The documented matrices come out exact in any order of operations; this one
    // does not, so a regrouped minor or determinant changes its bits.
    const Rows m = {{1.2f, 0.3f, -0.7f, 0.1f}, {-0.4f, 1.9f, 0.2f, 0.6f}, {0.5f, -0.8f, 1.1f, 1.0f}, {3.0f, -2.0f, 7.5f, 0.9f}};
    putMatrix(16, m);
    updateCamera(block);

    // The 2x2 minor of rows 2 and 3 in columns a and b. Each c below expands along row 1 with one
    // column left out: c0 leaves out column 0, c3 column 3.
    auto minor2 = [&](int a, int b) { return m[2][a] * m[3][b] - m[3][a] * m[2][b]; };
    const float c0 = m[1][1] * minor2(2, 3) - m[1][2] * minor2(1, 3) + m[1][3] * minor2(1, 2);
    const float c1 = m[1][0] * minor2(2, 3) - m[1][2] * minor2(0, 3) + m[1][3] * minor2(0, 2);
    const float c2 = m[1][0] * minor2(1, 3) - m[1][1] * minor2(0, 3) + m[1][3] * minor2(0, 1);
    const float c3 = m[1][0] * minor2(1, 2) - m[1][1] * minor2(0, 2) + m[1][2] * minor2(0, 1);
    const float d = m[0][0] * c0 - m[0][1] * c1 + m[0][2] * c2 - m[0][3] * c3;
    const float k = 1.0f / d;
    // The cofactors of row 0 form column 0 of the inverse, with alternating signs. Multiplying by
    // k rounds differently from dividing by d, so the form matters for the bits.
    const float column0[4] = {c0 * k, -c1 * k, c2 * k, -c3 * k};
    // Worked out by hand once; pins the test's own arithmetic too.
    const std::uint32_t expectedBits[4] = {0x3F28B5C2u, 0x3E1936DAu, 0xBE6A3692u, 0x3D2B24C7u};
    for (int i = 0; i < 4; ++i) {
        std::uint32_t got, want;
        const float value = inverse(i, 0);
        std::memcpy(&got, &value, 4);
        std::memcpy(&want, &column0[i], 4);
        EXPECT_EQ(got, want) << "row " << i;
        EXPECT_EQ(got, expectedBits[i]) << "row " << i;
    }
}

TEST_F(Camera, NonFiniteDeterminantGivesZeroScale) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The NaN enters the determinant through m[0][0]. The other rows of the inverse are not
    // checked, since their cofactors include the NaN and NaN times 0 stays NaN.
    const Rows m = {{nan, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    putMatrix(16, m);
    updateCamera(block);
    // k is 0, so row 0, whose cofactors never touch element (0, 0), comes out zero.
    for (int j = 0; j < 4; ++j) EXPECT_EQ(inverse(0, j), 0.0f) << j;
}

TEST_F(Camera, ProximityFactor) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The expected w fits 1 up to 5950, then a straight fall to 0 at 6050: at 6025 it is (6050 -
    // 6025) / 100 = 0.25. Squaring 1e30 overflows a float, and that case must still give 0.
    struct Case {
        float x, y, z;
        float w;
    };
    // Reference point (-320, -1195, -4800); distance d along an axis or a 3-4-5 diagonal.
    const Case cases[] = {
        {-320, -1195, -4800, 1.0f},
        {-320 + 1000, -1195, -4800, 1.0f},
        {-320 + 5950, -1195, -4800, 1.0f},
        {-320 - 3570, -1195 + 4760, -4800, 1.0f},  // 5950 on the diagonal
        {-320, -1195, -4800 + 6000, 0.5f},
        {-320 + 3600, -1195 - 4800, -4800, 0.5f},  // 6000 on the diagonal
        {-320, -1195 + 6025, -4800, 0.25f},
        {-320 + 6050, -1195, -4800, 0.0f},
        {-320, -1195, -4800 - 7000, 0.0f},
        {1e30f, 0, 0, 0.0f},
        {nan, -1195, -4800, 0.0f},
        {-320, nan, -4800, 0.0f},
        {inf, -1195, -4800, 0.0f},
        {inf, -inf, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y << ", " << c.z);
        // No case expects 0.3, so a w left unwritten fails.
        gameSnapshot.weather.w = 0.3f;
        putPosition(c.x, c.y, c.z);
        updateCamera(block);
        EXPECT_NEAR(gameSnapshot.weather.w, c.w, 1e-6f);
        // The flat ends must be exact; only the slope gets a tolerance.
        if (c.w == 0.0f || c.w == 1.0f) {
            EXPECT_EQ(gameSnapshot.weather.w, c.w);
        }
    }
}

TEST_F(Camera, LeavesTheOtherWeatherFieldsAlone) {
    // w starts at 0 and must reach 1 at the reference point, which proves that the update ran
    // while the other fields kept their values.
    gameSnapshot.weather = Row{3.0f, 10.0f, 0.4f, 0.0f};
    gameSnapshot.rainLevel = 0.2f;
    gameSnapshot.exteriorInterior = 1.0f;
    putPosition(-320, -1195, -4800);
    updateCamera(block);
    EXPECT_EQ(gameSnapshot.weather.x, 3.0f);
    EXPECT_EQ(gameSnapshot.weather.y, 10.0f);
    EXPECT_EQ(gameSnapshot.weather.z, 0.4f);
    EXPECT_EQ(gameSnapshot.weather.w, 1.0f);
    EXPECT_EQ(gameSnapshot.rainLevel, 0.2f);
    EXPECT_EQ(gameSnapshot.exteriorInterior, 1.0f);
}

}  // namespace
