#pragma once
#include <cstddef>
#include <cstdint>

// Game weather index 0..14 to the code effects receive.
inline constexpr float WeatherCodeTable[15] = {1.0f, 2.0f,  4.0f,  6.0f,  7.0f,  5.0f,  8.0f, 9.0f,
                                               3.0f, 11.0f, 12.0f, 10.0f, 13.0f, 14.0f, 15.0f};

inline constexpr std::size_t kWeatherBlockSpan = 111;   // bytes read from the block address
inline constexpr std::size_t kFallbackBlockSpan = 124;

// Both read the block in place (unaligned little-endian loads) and write the
// weather fields of gameSnapshot.
void decodeWeatherBlock(const std::uint8_t* block);
void decodeFallbackBlock(const std::uint8_t* block);
