#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kCameraBlockOffset = 80;   // block begins this far into the camera object
inline constexpr std::size_t kCameraBlockSpan = 0x424;  // bytes read from the block address

// Copies the camera matrices and field of view into gameSnapshot and derives
// worldInverseVP and the proximity factor weather.w.
void updateCamera(const std::uint8_t* block);
