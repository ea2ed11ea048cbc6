#pragma once
// What a search takes from the header of the image it walks. Portable: the add-on
// reads its own process's image, a tool the image of a game it looks at.
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kImageHeaderPage = 4096;

// SizeOfImage of the x86-64 PE image whose first kImageHeaderPage bytes are page; 0
// when the header is not sound enough to say (no "MZ", e_lfanew beyond the first
// 3584 bytes, no "PE" signature, not PE32+), and the loader's record must serve.
std::uint32_t imageSizeFromHeader(const std::uint8_t* page);
