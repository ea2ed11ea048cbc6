#include "recording_decoders.h"

#include "game/camera.h"
#include "game/weather.h"

std::vector<StepCall> stepCalls;

void decodeWeatherBlock(const std::uint8_t* block) { stepCalls.push_back({Step::weather, block}); }
void decodeFallbackBlock(const std::uint8_t* block) { stepCalls.push_back({Step::fallback, block}); }
void updateCamera(const std::uint8_t* block) { stepCalls.push_back({Step::camera, block}); }
