#pragma once
// What every end-to-end scenario shares: checks that count and report, frames at a
// simulated second, the uniforms as the host holds them, the add-on's rain step.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim_driver.h"
#include "sim_game.h"

namespace e2e {

inline int checks = 0;
inline int failures = 0;

inline void check(bool ok, const char* file, int line, const char* format, ...) {
    ++checks;
    if (ok) return;
    ++failures;
    std::fprintf(stderr, "%s:%d: ", file, line);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}
#define CHECK(cond, ...) ::e2e::check((cond), __FILE_NAME__, __LINE__, __VA_ARGS__)

using simdriver::kUniformNames;
inline const simdriver::HostApi* host = nullptr;

// One frame per simulated second unless a scenario says otherwise. The clock starts
// at second 30, so the first frame already counts as a change: after the frame of
// simulated second s the warm-up counter is s + 1.
// Answers the number of frame handlers that ran.
inline int frameAt(int simSecond) { return simdriver::frame(std::uint16_t((30 + simSecond) % 60)); }

struct Value {
    float v[4] = {0, 0, 0, 0};
    long writes = -1;
};

inline Value uniform(const char* effect, const char* name) {
    Value out;
    out.writes = host->testhost_uniform(effect, name, out.v);
    return out;
}

inline bool same(const float* a, const float* b, float tolerance = 0) {
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(a[i] - b[i]) <= tolerance)) return false;
    return true;
}

inline std::string text(const float* v) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "(%.9g, %.9g, %.9g, %.9g)", v[0], v[1], v[2], v[3]);
    return buf;
}

#define CHECK_ROW(effect, name, expected, tolerance)                                                        \
    do {                                                                                                    \
        const float want_[4] = {expected[0], expected[1], expected[2], expected[3]};                        \
        ::e2e::Value got_ = ::e2e::uniform(effect, name);                                                   \
        CHECK(::e2e::same(got_.v, want_, tolerance), "%s %s: got %s, expected %s", effect, name,            \
              ::e2e::text(got_.v).c_str(), ::e2e::text(want_).c_str());                                     \
    } while (0)

inline void checkAllZero(const char* effect, const char* when) {
    const float zero[4] = {0, 0, 0, 0};
    for (const char* name : kUniformNames) {
        Value v = uniform(effect, name);
        CHECK(v.writes > 0 && same(v.v, zero), "%s: %s %s holds %s after %ld writes", when, effect, name,
              text(v.v).c_str(), v.writes);
    }
}

// The add-on's rain step and shaping, in the same 32-bit arithmetic.
inline float stepRain(float& level) {
    if (level < 0.0f - 0.0001f)
        level = level + 0.001f;
    else if (level > 0.0f + 0.0001f)
        level = level - 0.001f;
    else
        level = 0.0f;
    std::uint32_t bits = 0x3FAAAAAA;
    float gain;
    std::memcpy(&gain, &bits, 4);
    float v = level * gain;
    return v >= 1.0f ? 1.0f : v > 0.0f ? v : 0.0f;
}

// A camera whose matrices are easy to tell apart: worldView float i = 100 + i,
// viewInverse rows 0..2 = 300 + i and row 3 the position.
inline simgame::CameraFields cameraAt(float x, float y, float z) {
    simgame::CameraFields c;
    const float wvp[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0.5f, 0, 1, 2, 3, 1};
    for (int i = 0; i < 16; ++i) {
        c.worldView[i] = 100.0f + i;
        c.worldViewProj[i] = wvp[i];
        c.viewInverse[i] = 300.0f + i;
    }
    c.viewInverse[12] = x;
    c.viewInverse[13] = y;
    c.viewInverse[14] = z;
    c.viewInverse[15] = 1;
    c.fieldOfView = 65.5f;
    return c;
}

// Scenarios of e2e_faults.cpp: the game taking its memory away, and its own exceptions.
void takenAway();
void takenAwayFallback();
void flippingPages();
void faultedPasses();
void faultedPassesFallback();
void gameExceptions();
void soak();

}  // namespace e2e
