// Settled frames allocate nothing: every global allocation function is replaced
// by a counting one, and many frames run with the sampler's lookups resolved.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "fake_platform.h"
#include "game/camera.h"
#include "game/sampler.h"
#include "game/snapshot.h"
#include "game/weather.h"
#include "publish/publisher.h"
#include "settled_sampler.h"
#include "recording_runtime.h"

namespace {
// Raised by every replaced operator new, never lowered by a delete, so a block freed within the
// same frame still counts.
std::size_t allocations = 0;

// A zero size asks for one byte: malloc(0) may answer null, which would be taken for exhausted
// memory and throw.
void* counted(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* countedAligned(std::size_t size, std::align_val_t align) {
    ++allocations;
    std::size_t a = static_cast<std::size_t>(align);
    // Rounded up to a multiple of the alignment, as aligned_alloc may require: 40 bytes at 32
    // become (40 + 31) / 32 * 32 = 64. Size 0 stays 0, hence the fallback to a.
    std::size_t rounded = (size + a - 1) / a * a;
#ifdef _WIN32
    if (void* p = _aligned_malloc(rounded ? rounded : a, a)) return p;
#else
    if (void* p = std::aligned_alloc(a, rounded ? rounded : a)) return p;
#endif
    throw std::bad_alloc();
}
// Memory from _aligned_malloc must go back through _aligned_free; plain free would corrupt the
// heap.
void releaseAligned(void* p) {
#ifdef _WIN32
    _aligned_free(p);
#else
    std::free(p);
#endif
}
}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
// Counts for itself instead of calling counted, whose bad_alloc would end the program on leaving a
// noexcept function; failure here is a null result.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    ++allocations;
    return std::malloc(size ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t align) { return countedAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return countedAligned(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { releaseAligned(p); }

namespace {

// Copies bytes because the fields lie at unaligned addresses, where a store through a T pointer
// would be undefined.
template <typename T>
void put(std::uint8_t* block, std::size_t offset, T v) {
    std::memcpy(block + offset, &v, sizeof v);
}

int fail(const char* what) {
    std::fprintf(stderr, "frame allocation test: %s\n", what);
    return 1;
}

}  // namespace

int main() {
    // The game's blocks, at odd addresses as in the game's image.
    alignas(16) static std::uint8_t camera[kCameraBlockSpan + 8];
    // The 8 spare bytes leave room for the block's shift of 3; the camera and fallback blocks are
    // shifted by 1 and 5 the same way.
    alignas(16) static std::uint8_t weather[kWeatherBlockSpan + 8];
    alignas(16) static std::uint8_t fallback[kFallbackBlockSpan + 8];
    std::uint8_t* cameraBlock = camera + 1;
    std::uint8_t* weatherBlock = weather + 3;
    // Fills offsets 0 to 0xBF, so it must run before the three writes from 0xB0 on, which replace
    // floats 44 to 46.
    for (int i = 0; i < 48; ++i) put(cameraBlock, 4 * i, static_cast<float>(i % 5 == 0 ? 1 : 0));
    put(cameraBlock, 0xB0, -320.0f);
    put(cameraBlock, 0xB4, -1195.0f);
    put(cameraBlock, 0xB8, -4800.0f);
    put(cameraBlock, 0x420, 65.0f);
    put(weatherBlock, 0x0B, std::int32_t{8});
    put(weatherBlock, 0x0F, std::int32_t{11});
    put(weatherBlock, 0x13, 0.25f);
    put(weatherBlock, 0x3B, 0.5f);
    put(weatherBlock, 0x6B, 20.0f);

    // Settled: past the warm-up, every lookup resolved, so no scan runs.
    settleSampler(reinterpret_cast<LookupSlot>(cameraBlock), reinterpret_cast<LookupSlot>(weatherBlock),
                  reinterpret_cast<LookupSlot>(fallback + 5));

    RecordingRuntime rt;
    static const char* const names[] = {"WorldView0", "qWeather", "Rain", "Snow", "FieldOfView"};
    for (int e = 0; e < 4; ++e) {
        std::size_t fx = rt.addEffect("Effect" + std::to_string(e) + ".fx", {names, names + 5});
        rt.addTechnique(fx, true);
        // Enabled for e = 0 and 2 only, which makes 4 + 2 = 6 enabled techniques and 2 disabled
        // ones.
        rt.addTechnique(fx, e % 2 == 0);
    }
    rt.recordCalls = false;

    // Run before the counter is cleared, so that one-time allocations of the first frames are not
    // held against the settled ones.
    for (int frame = 0; frame < 3; ++frame) onFrame(rt.runtime(), nullptr, nullptr, nullptr);
    // A frame should add 1 + 8 + 6 * 43 = 267 calls, 2,670,000 in all. Were standDown set, onFrame
    // would return before any of them, and a count of zero allocations would prove nothing.
    const std::size_t callsBefore = rt.callCount;

    allocations = 0;
    const int frames = 10000;
    for (int frame = 0; frame < frames; ++frame) {
        // The clock moves on one second every 60 frames and wraps: frame 3599 gives 59, frame 3600
        // gives 0.
        fakePlatform.clockSecond = static_cast<std::uint16_t>(frame / 60 % 60);
        onFrame(rt.runtime(), nullptr, nullptr, nullptr);
    }
    // Taken before the report and the checks, so nothing they allocate can count; from here on the
    // name hides the function counted.
    const std::size_t counted = allocations;

    std::printf("%zu heap allocations over %d settled frames (%zu host calls)\n", counted, frames,
                rt.callCount - callsBefore);
    // One technique enumeration plus 6 enabled and 2 disabled techniques per frame.
    if (rt.callCount - callsBefore != std::size_t(frames) * (1 + 8 + 6 * (1 + 2 * 21)))
        return fail("the frames did not reach the host as expected");
    // The field of view must come back as the 65 put at 0x420, which shows that the sampler read
    // these blocks.
    if (gameSnapshot.weather.x != 3.0f || gameSnapshot.weather.w != 1.0f || gameSnapshot.fieldOfView != 65.0f)
        return fail("the sampler did not decode the blocks: the frames were not settled");
    // Judged last: zero means something only once the checks above have shown that the frames did
    // their work.
    if (counted != 0) return fail("the frame path allocated");
    return 0;
}
