// decodeWeatherBlock / decodeFallbackBlock over blocks laid out at odd addresses,
// then all three steps over random blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "game/camera.h"
#include "game/snapshot.h"
#include "game/snow_level.h"
#include "game/weather.h"
#include "weather_codes.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

class Weather : public ::testing::Test {
protected:
    void SetUp() override {
        gameSnapshot = GameSnapshot{};
        snowLevel = 0.0f;
        std::memset(storage, 0, sizeof storage);
    }
    void TearDown() override {
        gameSnapshot = GameSnapshot{};
        snowLevel = 0.0f;
    }

    template <typename T>
    void put(std::uint8_t* block, std::size_t offset, T v) {
        std::memcpy(block + offset, &v, sizeof v);
    }
    void weatherBlock(std::int32_t current, std::int32_t next, float transition, float rain, float environment) {
        put(weather, 0x0B, current);
        put(weather, 0x0F, next);
        put(weather, 0x13, transition);
        put(weather, 0x3B, rain);
        put(weather, 0x6B, environment);
    }
    void fallbackBlock(std::int32_t current, std::int32_t next, float indicator) {
        put(fallback, 0x64, current);
        put(fallback, 0x68, next);
        put(fallback, 0x78, indicator);
    }
    static void cameraZ(float z) { gameSnapshot.viewInverse.rows[3].z = z; }

    alignas(16) std::uint8_t storage[kWeatherBlockSpan + kFallbackBlockSpan + 32];
    std::uint8_t* weather = storage + 1;
    std::uint8_t* fallback = storage + kWeatherBlockSpan + 8 + 3;
};

TEST_F(Weather, IndicesMapThroughTheTableOrLeaveTheCode) {
    struct Case {
        std::int32_t index;
        float code;  // 0: left unchanged from the previous 0.0
    };
    const Case cases[] = {{0, 1.0f},  {1, 2.0f},   {2, 4.0f},   {3, 6.0f},   {4, 7.0f},   {5, 5.0f},
                          {6, 8.0f},  {7, 9.0f},   {8, 3.0f},   {9, 11.0f},  {10, 12.0f}, {11, 10.0f},
                          {12, 13.0f}, {13, 14.0f}, {14, 15.0f}, {15, 0.0f},  {-1, 0.0f},  {INT32_MIN, 0.0f},
                          {INT32_MAX, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        for (bool fromFallback : {false, true}) {
            SetUp();
            if (fromFallback) {
                fallbackBlock(c.index, c.index, 0.0f);
                decodeFallbackBlock(fallback);
            } else {
                weatherBlock(c.index, c.index, 0.0f, 0.0f, 0.0f);
                decodeWeatherBlock(weather);
            }
            EXPECT_EQ(gameSnapshot.weather.x, c.code) << fromFallback;
            EXPECT_EQ(gameSnapshot.weather.y, c.code) << fromFallback;
        }
    }
}

TEST_F(Weather, OutOfRangeIndexKeepsThePreviousCode) {
    weatherBlock(8, 11, 0.0f, 0.0f, 0.0f);
    decodeWeatherBlock(weather);
    weatherBlock(15, -1, 0.0f, 0.0f, 0.0f);
    decodeWeatherBlock(weather);
    EXPECT_EQ(gameSnapshot.weather.x, 3.0f);
    EXPECT_EQ(gameSnapshot.weather.y, 10.0f);
}

TEST_F(Weather, CurrentAndNextAreIndependent) {
    weatherBlock(14, 2, 0.375f, 0.0f, 0.0f);
    decodeWeatherBlock(weather);
    EXPECT_EQ(gameSnapshot.weather.x, 15.0f);
    EXPECT_EQ(gameSnapshot.weather.y, 4.0f);
    EXPECT_EQ(gameSnapshot.weather.z, 0.375f);
    EXPECT_EQ(gameSnapshot.weather.w, 0.0f);  // the camera step's field
}

TEST_F(Weather, RainAmountAndCameraGate) {
    struct Case {
        float rain;
        float cameraZ;
        float levelAfter;  // from a previous level of 0.3
    };
    const Case cases[] = {
        {0.009f, 0.0f, 0.3f},   {0.0091f, 0.0f, 0.0091f}, {0.8f, 0.0f, 0.8f},     {kNaN, 0.0f, 0.3f},
        {-1.0f, 0.0f, 0.3f},    {0.8f, -0.5f, 0.8f},      {0.8f, -0.5001f, 0.0f}, {0.0f, -0.5001f, 0.0f},
        {0.8f, kNaN, 0.0f},     {0.8f, 1000.0f, 0.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rain " << c.rain << " z " << c.cameraZ);
        SetUp();
        gameSnapshot.rainLevel = 0.3f;
        cameraZ(c.cameraZ);
        weatherBlock(0, 0, 0.0f, c.rain, 0.0f);
        decodeWeatherBlock(weather);
        EXPECT_EQ(gameSnapshot.rainLevel, c.levelAfter);
    }
}

TEST_F(Weather, EnvironmentValueTruncatedToTenths) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float environment;
        float exteriorInterior;
    };
    const Case cases[] = {{20.0f, 1.0f}, {20.05f, 1.0f}, {20.09f, 1.0f}, {19.99f, 0.0f}, {20.1f, 0.0f},
                          {kNaN, 0.0f},  {inf, 0.0f},    {-inf, 0.0f},   {3e9f, 0.0f},   {-3e9f, 0.0f},
                          {0.0f, 0.0f},  {-20.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        SetUp();
        gameSnapshot.exteriorInterior = 1.0f - c.exteriorInterior;  // written on every call
        weatherBlock(0, 0, 0.0f, 0.0f, c.environment);
        decodeWeatherBlock(weather);
        EXPECT_EQ(gameSnapshot.exteriorInterior, c.exteriorInterior);
    }
}

TEST_F(Weather, FallbackRainIndicator) {
    struct Case {
        float indicator;
        float cameraZ;
        float level;
    };
    const Case cases[] = {{-100.0f, 0.0f, 0.0f}, {-100.05f, 0.0f, 0.0f}, {-99.95f, 0.0f, 0.75f},
                          {0.0f, 0.0f, 0.75f},   {kNaN, 0.0f, 0.75f},    {-1e20f, 0.0f, 0.75f},
                          {0.0f, -0.5f, 0.75f},  {0.0f, -0.5001f, 0.0f}, {0.0f, kNaN, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "indicator " << c.indicator << " z " << c.cameraZ);
        SetUp();
        gameSnapshot.rainLevel = 0.3f;
        cameraZ(c.cameraZ);
        fallbackBlock(0, 0, c.indicator);
        decodeFallbackBlock(fallback);
        EXPECT_EQ(gameSnapshot.rainLevel, c.level);
    }
}

TEST_F(Weather, FallbackFixesTransitionAndNeverTouchesInterior) {
    put(fallback, 0x13, 0.9f);  // where the weather block keeps its transition: not read here
    fallbackBlock(3, 4, -100.0f);
    decodeFallbackBlock(fallback);
    EXPECT_EQ(gameSnapshot.weather.z, 0.1f);
    EXPECT_EQ(gameSnapshot.exteriorInterior, 0.0f);
    EXPECT_EQ(gameSnapshot.weather.x, 6.0f);
    EXPECT_EQ(gameSnapshot.weather.y, 7.0f);

    gameSnapshot.exteriorInterior = 1.0f;
    decodeFallbackBlock(fallback);
    EXPECT_EQ(gameSnapshot.exteriorInterior, 1.0f);
}

TEST_F(Weather, SwitchingToTheWeatherBlockCarriesCodesOver) {
    fallbackBlock(5, 6, 0.0f);
    decodeFallbackBlock(fallback);
    weatherBlock(99, 1, 0.6f, 0.0f, 20.0f);
    decodeWeatherBlock(weather);
    EXPECT_EQ(gameSnapshot.weather.x, 5.0f);  // out of range: the fallback's code stays
    EXPECT_EQ(gameSnapshot.weather.y, 2.0f);
    EXPECT_EQ(gameSnapshot.weather.z, 0.6f);
    EXPECT_EQ(gameSnapshot.rainLevel, 0.75f);  // 0.0 from the weather block is not above the threshold
    EXPECT_EQ(gameSnapshot.exteriorInterior, 1.0f);
}

TEST_F(Weather, SnowLevelFollowsSnowyCodesAndTheGate) {
    weatherBlock(10, 0, 0.0f, 0.0f, 0.0f);  // code 12: snowy
    for (int i = 0; i < 3; ++i) decodeWeatherBlock(weather);
    EXPECT_NEAR(snowLevel, 0.03f, 1e-6f);
    for (int i = 0; i < 200; ++i) decodeWeatherBlock(weather);
    EXPECT_EQ(snowLevel, 1.0f);  // snapped once within 0.001

    weatherBlock(0, 0, 0.0f, 0.0f, 0.0f);  // code 1
    decodeWeatherBlock(weather);
    EXPECT_NEAR(snowLevel, 0.99f, 1e-6f);

    cameraZ(-1.0f);
    decodeWeatherBlock(weather);
    EXPECT_EQ(snowLevel, 0.0f);
    EXPECT_EQ(gameSnapshot.weather.x, 1.0f);  // no output takes the level
}

}  // namespace

// ---- Random blocks: no undefined behaviour (UBSan in the native build) and the
// snapshot's invariants hold whatever the game memory holds.

namespace {

// Mostly raw bytes, sometimes a value near one of the decoders' edges.
class BlockFiller {
public:
    explicit BlockFiller(std::uint32_t seed) : rng(seed) {}

    void fill(std::uint8_t* block, std::size_t span) {
        for (std::size_t i = 0; i < span; ++i) block[i] = static_cast<std::uint8_t>(rng());
        for (std::size_t offset = 0; offset + 4 <= span; offset += 1 + rng() % 7) {
            if (rng() % 4 != 0) continue;
            std::uint32_t bits = pick();
            std::memcpy(block + offset, &bits, 4);
        }
    }

private:
    std::uint32_t pick() {
        static const float floats[] = {0.009f,  0.0091f, -0.5f,   -0.5001f, 20.0f,   20.05f, 19.99f,
                                       -100.0f, -100.05f, 214748364.8f, -214748364.8f, 3e38f,
                                       -3e38f,  std::numeric_limits<float>::infinity(),
                                       std::numeric_limits<float>::quiet_NaN(), 1e-45f, -0.0f, 6050.0f};
        static const std::int32_t ints[] = {-1, 0, 7, 14, 15, INT32_MIN, INT32_MAX};
        std::uint32_t bits;
        if (rng() % 2) {
            std::memcpy(&bits, &floats[rng() % std::size(floats)], 4);
        } else {
            std::memcpy(&bits, &ints[rng() % std::size(ints)], 4);
        }
        return bits;
    }
    std::mt19937 rng;
};

TEST(DecodersOverRandomBytes, KeepTheSnapshotInvariants) {
    gameSnapshot = GameSnapshot{};
    snowLevel = 0.0f;
    alignas(16) static std::uint8_t storage[kCameraBlockSpan + kWeatherBlockSpan + kFallbackBlockSpan + 64];
    BlockFiller filler(20240611u);
    std::mt19937 order(7u);
    for (int round = 0; round < 60000; ++round) {
        // A fresh odd placement each round; the blocks never overlap.
        std::uint8_t* camera = storage + 1 + round % 8;
        std::uint8_t* weather = camera + kCameraBlockSpan + 3;
        std::uint8_t* fallback = weather + kWeatherBlockSpan + 5;
        filler.fill(camera, kCameraBlockSpan);
        filler.fill(weather, kWeatherBlockSpan);
        filler.fill(fallback, kFallbackBlockSpan);

        switch (order() % 3) {
            case 0: decodeWeatherBlock(weather); break;
            case 1: decodeFallbackBlock(fallback); break;
            default: break;
        }
        if (order() % 2) updateCamera(camera);

        ASSERT_TRUE(isWeatherCode(gameSnapshot.weather.x)) << round;
        ASSERT_TRUE(isWeatherCode(gameSnapshot.weather.y)) << round;
        ASSERT_TRUE(gameSnapshot.exteriorInterior == 0.0f || gameSnapshot.exteriorInterior == 1.0f) << round;
        ASSERT_TRUE(gameSnapshot.weather.w >= 0.0f && gameSnapshot.weather.w <= 1.0f) << round;
    }
    gameSnapshot = GameSnapshot{};
    snowLevel = 0.0f;
}

}  // namespace
