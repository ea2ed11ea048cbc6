#pragma once
// The simulated game: the memory the add-on looks for, laid out at run time in
// this executable's own image (it is the process's main module) and on its heap.
//
// - a code area with the camera instructions, whose first displacement really
//   reaches a pointer variable in the image;
// - the camera object on the heap, reached through that pointer (block at +80);
// - the weather block and the fallback block in writable static storage.
//
// Nothing matches a signature until it is planted: the pattern bytes are kept
// XOR-masked and written only when a block is made to appear. Each block can be
// planted at any frame, or never, and its contents changed between frames.
#include <cstddef>
#include <cstdint>

namespace simgame {

struct WeatherFields {
    std::int32_t current = 0;  // offset 11
    std::int32_t next = 0;     // offset 15
    float transition = 0;      // offset 19
    float rain = 0;            // offset 59
    float environment = 0;     // offset 107 (20.0: interior)
};

struct FallbackFields {
    std::int32_t current = 0;      // offset 100
    std::int32_t next = 0;         // offset 104
    float rainIndicator = -100.0f; // offset 120 (-100.0: no rain)
};

// Rows of four floats, stored as the game stores them (float i at byte 4*i).
struct CameraFields {
    float worldView[16] = {};
    float worldViewProj[16] = {};
    float viewInverse[16] = {};  // row 3 x, y, z: the camera position
    float fieldOfView = 0;       // float 264
};

inline constexpr std::size_t kCameraObjectOffset = 80;
inline constexpr std::size_t kCameraSpan = 0x424;
inline constexpr std::size_t kWeatherSpan = 111;
inline constexpr std::size_t kFallbackSpan = 124;

// Lays out the storage (no signature anywhere yet) and allocates the camera object.
// Fails (false, with a message on stderr) when the image already holds something
// that the add-on would match first.
bool init();

void plantCameraCode();     // the instruction bytes, pointer variable still null
void plantCameraPointer();  // the pointer variable takes the camera object
void plantCamera();         // both
// The pointer variable takes any address, e.g. memory the add-on must not touch.
void plantCameraPointerAt(const void* object);
void plantWeather();
void plantFallback();

void setWeather(const WeatherFields& fields);
void setFallback(const FallbackFields& fields);
void setCamera(const CameraFields& fields);

// Raw addresses, for tests that want to look at what the add-on reads.
const std::uint8_t* codeArea();
const std::uint8_t* cameraBlock();
const std::uint8_t* weatherBlock();
const std::uint8_t* fallbackBlock();

// The first match of each signature in this image under the add-on's search rule
// (one forward pass, no backtracking, readable runs only). Used to prove that what
// was planted is what the add-on will find.
struct FirstMatches {
    const std::uint8_t* camera;
    const std::uint8_t* weather;
    const std::uint8_t* fallback;
};
FirstMatches scanOwnImage();

// Replaces the GetLocalTime entry of the module's import table (KERNEL32.dll) with
// the simulated clock. False when the module has no such import.
bool hookClock(void* module);
// wSecond of every GetLocalTime the hooked module makes from now on (0..59).
void setClockSecond(std::uint16_t second);
// How many times the hooked module asked for the time.
std::uint64_t clockReads();

}  // namespace simgame
