#pragma once
// The simulated game: the memory the add-on looks for, laid out at run time in
// this executable's own image (it is the process's main module) and on its heap.
//
// - a code area with the camera instructions, whose first displacement really
//   reaches a pointer variable in the image;
// - the camera object in memory of its own, reached through that pointer (block at +80);
// - the weather block and the fallback block in writable static storage, each on a
//   page of its own, so that each can be taken away alone.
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
// A weather block (signature and fields) anywhere, e.g. outside the image.
void plantWeatherAt(std::uint8_t* at, const WeatherFields& fields);

// A protected game's anti-dump trick: the header's SizeOfImage and the loader's record
// of the executable both enlarged to reach 64 KiB into a private allocation placed
// right after the image. Answers that allocation (64 KiB, read-write, zero), or null
// (with a message on stderr) when the system refuses.
std::uint8_t* overstateImage();
// Anti-dump code's opposite trick: the header's SizeOfImage set to one page, and with
// loaderToo the loader's record as well. False (with a message on stderr) when the
// header cannot be written.
bool understateImage(bool loaderToo);
void setFallback(const FallbackFields& fields);
void setCamera(const CameraFields& fields);

// The game taking a block's memory away, as games do (reprotecting, guarding or
// decommitting what they own). Each block sits on pages of its own. Nothing of a
// block may be written while it is taken away.
enum class Block { camera, weather, fallback };
enum class Hazard { noAccess, guard, decommit };
// False when the system refuses: the image's pages (weather, fallback) cannot be
// decommitted, only the camera object on the heap can.
bool takeAway(Block block, Hazard hazard);
// Readable and writable again; a decommitted page comes back zero-filled, so its
// contents must be written again. The memory is at the same address.
bool giveBack(Block block);
// The protection the block's first byte has now (PAGE_* bits; 0 when decommitted).
unsigned long protectionOf(Block block);

// A game thread that keeps flipping four pages of this image between PAGE_READWRITE
// and PAGE_NOACCESS, as unpackers and anti-tamper code do. stopFlipping leaves them
// readable and answers the number of flips made.
void startFlipping();
std::uint64_t stopFlipping();

// This program is built with the same runtime as the add-on, whose winpthreads adds
// a vectored handler at start-up that swallows thread-naming exceptions; a game
// built otherwise has none. Removes it, so that tests of what reaches the game's
// own handlers see the add-on's effect alone. False when there was none to remove.
bool dropRuntimeExceptionHandler();

// The add-on's three signatures (camera, weather, fallback) in plain bytes, for a
// search of the game's own: into storage outside the image, wiped after use.
inline constexpr std::size_t kPlainPatternRoom = 32;
void unmaskPatterns(std::uint8_t (&out)[3][kPlainPatternRoom]);
// The widest mask the add-on could use for each: its own wildcards and every zero
// byte free.
const char* widestMask(int block);
// The add-on's own mask for each, as 'x' and '?'.
const char* addonMask(int block);

// Raw addresses, for tests that want to look at what the add-on reads.
const std::uint8_t* codeArea();
// Where the camera code's pointer displacement leads, as the add-on reads it.
const std::uint8_t* codePointerVariable();
const std::uint8_t* cameraBlock();
const std::uint8_t* weatherBlock();
const std::uint8_t* fallbackBlock();

// The first match of each signature in this image under the add-on's search rule
// (one forward pass, no backtracking, readable runs only, none past the image's own
// allocation). Used to prove that what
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

// Replaces the VirtualQuery entry of the module's import table with one that answers
// as the system does, except for claimReadable's page. False when there is no such import.
bool hookRegionQuery(void* module);
// The hooked query calls this page (a region of its own: no-access between readable
// pages) readable and writable, whatever it is: a read of it then faults. Null: none.
void claimReadable(const void* page);
// The hooked module's queries of the image's first byte: each search pass makes one
// (the region walk starts there).
std::uint64_t regionQueriesAtImageBase();

}  // namespace simgame
