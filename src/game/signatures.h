#pragma once
// The three blocks of game memory the add-on looks for: their signatures, the bytes
// a found block must have readable, and how a camera match leads to the camera
// block. The sampler uses them, and so does every tool that must find exactly what
// the add-on finds.
#include <cstddef>
#include <cstdint>

#include "game/scanner.h"

enum class GameBlock : std::uint8_t { camera, weather, fallback };  // the add-on's lookup order
inline constexpr std::size_t kGameBlockCount = 3;

// mov rdx, [rip + d1]; lea rbp, [rip + d2]; mov rcx, rbp. The block pointer is what
// the first instruction loads.
inline constexpr std::uint8_t kCameraPattern[] = {0x48, 0x8B, 0x15, 0x00, 0x00, 0x00, 0x00, 0x48, 0x8D,
                                                  0x2D, 0x00, 0x00, 0x00, 0x00, 0x48, 0x8B, 0xCD};
inline constexpr std::size_t kCameraDisplacementAt = 3;
inline constexpr std::size_t kCameraInstructionEnd = 7;  // the displacement counts from here
inline constexpr std::uint8_t kWeatherPattern[] = {0x40, 0x7E, 0x05, 0x00, 0x00, 0x00, 0x3F};
inline constexpr std::uint8_t kFallbackPattern[] = {0x88, 0x88, 0x88, 0xBD};
inline constexpr std::size_t kLongestPattern = sizeof kCameraPattern;

// Plain texts of the lookup masks ('?' = any byte). Only constant expressions may
// use them: the add-on carries them scrambled, and a test checks its file for them.
inline constexpr char kCameraMaskText[] = "Wq~????Jx|????Vz^";  // the two displacements are wildcards
inline constexpr char kWeatherMaskText[] = "Rb}Nm{H";
inline constexpr char kFallbackMaskText[] = "Yw]Q";

// The block's signature. Its mask is revealed on the calling thread, right here,
// and stays valid on this thread until it ends.
Signature blockSignature(GameBlock block);

// Bytes from the block address that must be readable for a lookup to take the block
// (every byte later frames read).
std::size_t blockSpan(GameBlock block);

// Where a camera match leads: the displacement at match + 3, the pointer variable it
// reaches and the pointer held there, and the block 80 bytes into the object it
// designates (0 for a null pointer, or one whose block would run past the address
// space).
struct CameraLead {
    std::int32_t displacement;
    std::uintptr_t pointerVariable;
    std::uint64_t pointer;
    std::uintptr_t block;
};
// Copies size bytes at from into out; false when they cannot be read now.
using MemoryReader = bool (*)(void* out, std::uintptr_t from, std::size_t size, void* context);
// False when the displacement or the pointer cannot be read (lead is then partial).
bool followCameraMatch(std::uintptr_t match, MemoryReader read, void* context, CameraLead& lead);
// The same for a camera signature whose displacement sits at displacementAt and whose
// instruction ends at instructionEnd (a tool trying a signature of a new game build).
bool followCameraLead(std::uintptr_t match, std::size_t displacementAt, std::size_t instructionEnd, MemoryReader read,
                      void* context, CameraLead& lead);
