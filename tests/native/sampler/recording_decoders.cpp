/*
 * Implements the weather, fallback and camera steps as appends to one shared list, which keeps
 * their call order.
 */
#include "recording_decoders.h"

#include "game/camera.h"
#include "game/weather.h"

std::vector<StepCall> stepCalls;

namespace {
// Copies span bytes, so block must hold that many and may change afterwards.
void record(Step step, const std::uint8_t* block, std::size_t span) {
    stepCalls.push_back({step, std::vector<std::uint8_t>(block, block + span)});
}
}  // namespace

void decodeWeatherBlock(const std::uint8_t* block) { record(Step::weather, block, kWeatherBlockSpan); }
void decodeFallbackBlock(const std::uint8_t* block) { record(Step::fallback, block, kFallbackBlockSpan); }
void updateCamera(const std::uint8_t* block) { record(Step::camera, block, kCameraBlockSpan); }
