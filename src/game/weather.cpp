#include "game/weather.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "game/snapshot.h"
#include "game/snow_level.h"

static_assert(std::endian::native == std::endian::little, "game memory is read as little-endian in place");

float snowLevel = 0.0f;

namespace {

// Block addresses have no alignment: every field is an unaligned load.
std::int32_t loadInt32(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

float loadFloat(const std::uint8_t* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Negative indices wrap to huge unsigned values and fall out of range.
void mapCode(float& field, std::int32_t index) {
    auto i = static_cast<std::uint32_t>(index);
    if (i < sizeof WeatherCodeTable / sizeof WeatherCodeTable[0]) field = WeatherCodeTable[i];
}

// The game truncates with the hardware conversion, which yields INT32_MIN for NaN and
// out-of-range products; a plain cast would be undefined behaviour there.
bool truncatesToTenths(float v, float tenths) {
    float scaled = v * 10.0f;
    std::int32_t n = INT32_MIN;
    if (scaled >= -2147483648.0f && scaled < 2147483648.0f) n = static_cast<std::int32_t>(scaled);
    return static_cast<float>(n) * 0.1f == tenths;
}

// Closed below -0.5 and for NaN; the camera step of an earlier call wrote the value.
bool cameraGateClosed() { return !(gameSnapshot.viewInverse.rows[3].z >= -0.5f); }

void stepSnowLevel() {
    float x = gameSnapshot.weather.x;
    float target = (x == 12.0f || x == 13.0f || x == 14.0f) ? 1.0f : 0.0f;
    if (target - snowLevel > 0.001f)
        snowLevel += 0.01f;
    else if (snowLevel - target > 0.001f)
        snowLevel -= 0.01f;
    else
        snowLevel = target;
}

void applyCameraGate() {
    if (!cameraGateClosed()) return;
    gameSnapshot.rainLevel = 0.0f;
    snowLevel = 0.0f;
}

}  // namespace

void decodeWeatherBlock(const std::uint8_t* block) {
    std::int32_t current = loadInt32(block + 0x0B);
    std::int32_t next = loadInt32(block + 0x0F);
    gameSnapshot.weather.z = loadFloat(block + 0x13);
    mapCode(gameSnapshot.weather.x, current);
    mapCode(gameSnapshot.weather.y, next);
    stepSnowLevel();

    float rain = loadFloat(block + 0x3B);
    if (rain > 0.009f) gameSnapshot.rainLevel = rain;
    applyCameraGate();

    gameSnapshot.exteriorInterior = truncatesToTenths(loadFloat(block + 0x6B), 20.0f) ? 1.0f : 0.0f;
}

void decodeFallbackBlock(const std::uint8_t* block) {
    std::int32_t current = loadInt32(block + 0x64);
    std::int32_t next = loadInt32(block + 0x68);
    gameSnapshot.weather.z = 0.1f;
    mapCode(gameSnapshot.weather.x, current);
    mapCode(gameSnapshot.weather.y, next);
    stepSnowLevel();

    gameSnapshot.rainLevel = truncatesToTenths(loadFloat(block + 0x78), -100.0f) ? 0.0f : 0.75f;
    applyCameraGate();
}
