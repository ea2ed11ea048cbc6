#include "game/weather.h"

void decodeWeatherBlock(const std::uint8_t*) {}
void decodeFallbackBlock(const std::uint8_t*) {}
