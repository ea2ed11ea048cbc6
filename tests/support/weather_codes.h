#pragma once
#include "game/weather.h"

// What weather.x and weather.y may ever hold: 0 before the first decode, else a table code.
inline bool isWeatherCode(float v) {
    if (v == 0.0f) return true;
    for (float code : WeatherCodeTable)
        if (v == code) return true;
    return false;
}
