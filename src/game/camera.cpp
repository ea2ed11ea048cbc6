#include "game/camera.h"

void updateCamera(const std::uint8_t*) {}
