// End to end: the real Lumenwick.addon, loaded after the test host into the
// simulated game, its clock driven through its GetLocalTime import. The add-on's
// state lives for the whole process, so each scenario is one run of this program:
//   lumenwick_e2e <scenario>
// One frame per simulated second unless a scenario says otherwise. The clock starts
// at second 30, so the first frame already counts as a change: after the frame of
// simulated second s the warm-up counter is s + 1, lookups run from s = 20 on and a
// lookup that fails from s = 180 on is given up.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <psapi.h>

#include "e2e.h"

namespace {

using namespace e2e;

// ---- scenarios ---------------------------------------------------------------

void warmupZeros() {
    simdriver::addEffect("Full.fx", nullptr, 0, true);
    simgame::plantCamera();
    simgame::setCamera(cameraAt(0, 0, 100));
    simgame::plantWeather();
    simgame::setWeather({8, 11, 0.25f, 0.5f, 20.0f});
    simgame::plantFallback();
    simgame::setFallback({1, 2, 0.0f});
    for (int s = 0; s < 20; ++s) {
        // Several frames in one second count once.
        for (int k = 0; k < 3; ++k) frameAt(s);
        checkAllZero("Full.fx", ("warm-up second " + std::to_string(s)).c_str());
    }
    CHECK(simgame::clockReads() == 60, "the add-on read the clock %llu times in 60 frames",
          static_cast<unsigned long long>(simgame::clockReads()));
    // Counter 21: the lookups run and find everything, but nothing is read yet.
    frameAt(20);
    checkAllZero("Full.fx", "the frame whose lookups find the blocks");
    frameAt(20);
    const float weather[4] = {3.0f, 10.0f, 0.25f, 1.0f};
    CHECK_ROW("Full.fx", "qWeather", weather, 0);
    const float fov[4] = {65.5f, 0, 0, 0};
    CHECK_ROW("Full.fx", "FieldOfView", fov, 0);
    const float interior[4] = {1, 0, 0, 0};
    CHECK_ROW("Full.fx", "ExteriorInterior", interior, 0);
}

void weatherOnly() {
    simdriver::addEffect("Full.fx", nullptr, 0, true);
    simgame::plantWeather();
    simgame::setWeather({8, 11, 0.25f, 0, 0});
    for (int s = 0; s <= 20; ++s) frameAt(s);
    struct Step {
        simgame::WeatherFields fields;
        float expected[4];
    };
    // Out-of-range indices (15, -1) keep the codes they had; w has no camera to come from.
    const Step steps[] = {
        {{8, 11, 0.25f, 0, 0}, {3.0f, 10.0f, 0.25f, 0}},  {{14, 0, 0.5f, 0, 0}, {15.0f, 1.0f, 0.5f, 0}},
        {{15, -1, 0.75f, 0, 0}, {15.0f, 1.0f, 0.75f, 0}}, {{5, 9, 1.0f, 0, 0}, {5.0f, 11.0f, 1.0f, 0}},
        {{-1, 15, 0.0f, 0, 0}, {5.0f, 11.0f, 0.0f, 0}},
    };
    int s = 21;
    for (const Step& step : steps) {
        simgame::setWeather(step.fields);
        frameAt(s++);
        CHECK_ROW("Full.fx", "qWeather", step.expected, 0);
        const float zero[4] = {0, 0, 0, 0};
        for (int u = 0; u < 16; ++u) CHECK_ROW("Full.fx", kUniformNames[u], zero, 0);
        CHECK_ROW("Full.fx", "FieldOfView", zero, 0);
    }
}

void fallbackThenWeather() {
    simdriver::addEffect("Full.fx", nullptr, 0, true);
    simgame::plantFallback();
    simgame::setFallback({2, 5, -100.0f});
    simgame::setWeather({8, 99, 0.7f, 0, 20.0f});  // contents ready, signature not yet written
    for (int s = 0; s <= 21; ++s) frameAt(s);
    const float fromFallback[4] = {4.0f, 5.0f, 0.1f, 0};
    CHECK_ROW("Full.fx", "qWeather", fromFallback, 0);
    const float zero[4] = {0, 0, 0, 0};
    CHECK_ROW("Full.fx", "Rain", zero, 0);
    CHECK_ROW("Full.fx", "ExteriorInterior", zero, 0);
    // A rain indicator other than -100 means rain 0.75.
    simgame::setFallback({2, 5, 0.0f});
    frameAt(22);
    float level = 0.75f;
    float rain = stepRain(level);
    const float rainRow[4] = {rain, 0, 0, 0};
    CHECK_ROW("Full.fx", "Rain", rainRow, 0);
    // The weather block appears: found in this frame, still fallback-decoded.
    simgame::plantWeather();
    frameAt(23);
    CHECK_ROW("Full.fx", "qWeather", fromFallback, 0);
    // From the next frame on, for good: next index 99 is out of range, so y carries over.
    for (int s = 24; s < 30; ++s) {
        simgame::setFallback({13, 13, 0.0f});
        frameAt(s);
        const float fromWeather[4] = {3.0f, 5.0f, 0.7f, 0};
        CHECK_ROW("Full.fx", "qWeather", fromWeather, 0);
        const float interior[4] = {1, 0, 0, 0};
        CHECK_ROW("Full.fx", "ExteriorInterior", interior, 0);
    }
}

void cameraMoves() {
    simdriver::addEffect("Full.fx", nullptr, 0, true);
    static const char* const few[] = {"WorldViewProj3", "WorldInverseVP3", "qWeather"};
    simdriver::addEffect("Few.fx", few, 3, true);
    simgame::plantCamera();
    // 6000 units from the reference point along x: proximity 0.5.
    simgame::setCamera(cameraAt(-320.0f + 6000.0f, -1195.0f, -4800.0f));
    for (int s = 0; s <= 21; ++s) frameAt(s);
    for (int r = 0; r < 4; ++r) {
        float wv[4], vi[4], wvp[4];
        for (int i = 0; i < 4; ++i) {
            wv[i] = 100.0f + 4 * r + i;
            vi[i] = 300.0f + 4 * r + i;
        }
        if (r == 3) {
            vi[0] = -320.0f + 6000.0f;
            vi[1] = -1195.0f;
            vi[2] = -4800.0f;
            vi[3] = 1;
        }
        const float m[4][4] = {{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 0.5f, 0}, {1, 2, 3, 1}};
        std::memcpy(wvp, m[r], sizeof wvp);
        CHECK_ROW("Full.fx", kUniformNames[r], wv, 0);
        CHECK_ROW("Full.fx", kUniformNames[4 + r], wvp, 0);
        CHECK_ROW("Full.fx", kUniformNames[8 + r], vi, 0);
    }
    const float inverse[4][4] = {{0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 2, 0}, {-0.5f, -0.5f, -6, 1}};
    for (int r = 0; r < 4; ++r) CHECK_ROW("Full.fx", kUniformNames[12 + r], inverse[r], 0);
    CHECK_ROW("Few.fx", "WorldInverseVP3", inverse[3], 0);
    const float half[4] = {0, 0, 0, 0.5f};
    CHECK_ROW("Full.fx", "qWeather", half, 1e-6f);
    const float fov[4] = {65.5f, 0, 0, 0};
    CHECK_ROW("Full.fx", "FieldOfView", fov, 0);

    // The camera approaches: each frame the effects get that frame's position.
    struct Stop {
        float distance, w;
    };
    const Stop path[] = {{6100, 0}, {6050, 0}, {6025, 0.25f}, {5950, 1}, {3000, 1}, {0, 1}};
    int s = 22;
    for (const Stop& stop : path) {
        simgame::setCamera(cameraAt(-320.0f, -1195.0f + stop.distance, -4800.0f));
        frameAt(s++);
        const float w[4] = {0, 0, 0, stop.w};
        CHECK_ROW("Full.fx", "qWeather", w, 1e-5f);
        CHECK_ROW("Few.fx", "qWeather", w, 1e-5f);
        const float position[4] = {-320.0f, -1195.0f + stop.distance, -4800.0f, 1};
        CHECK_ROW("Full.fx", "ViewInverse3", position, 0);
    }
    // A singular world-view-projection matrix: the inverse is all zeros.
    simgame::CameraFields singular = cameraAt(0, 0, 0);
    const float rows[16] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 0, 0, 1, 1};
    std::memcpy(singular.worldViewProj, rows, sizeof rows);
    simgame::setCamera(singular);
    frameAt(s++);
    const float zero[4] = {0, 0, 0, 0};
    for (int r = 0; r < 4; ++r) CHECK_ROW("Full.fx", kUniformNames[12 + r], zero, 0);
    CHECK_ROW("Full.fx", "WorldViewProj1", (rows + 4), 0);
}

void interior() {
    simdriver::addEffect("Full.fx", nullptr, 0, true);
    simgame::plantWeather();
    simgame::setWeather({0, 0, 0, 0, 0.0f});
    for (int s = 0; s <= 21; ++s) frameAt(s);
    struct Case {
        float environment, expected;
    };
    const Case cases[] = {{20.0f, 1}, {19.99f, 0}, {20.05f, 1}, {20.1f, 0}, {NAN, 0}, {20.0f, 1}, {0.0f, 0}};
    int s = 22;
    for (const Case& c : cases) {
        simgame::setWeather({0, 0, 0, 0, c.environment});
        frameAt(s++);
        const float row[4] = {c.expected, 0, 0, 0};
        CHECK_ROW("Full.fx", "ExteriorInterior", row, 0);
    }
}

void rainDecay() {
    // Two enabled techniques in two effects, one disabled in between: two steps per frame.
    simdriver::addEffect("First.fx", nullptr, 0, true);
    simdriver::addEffect("Off.fx", nullptr, 0, false);
    static const char* const rainOnly[] = {"Rain"};
    simdriver::addEffect("Second.fx", rainOnly, 1, true);
    simgame::plantWeather();
    simgame::setWeather({1, 1, 0, 0.5f, 0});
    for (int s = 0; s <= 20; ++s) frameAt(s);
    // Raining: the sampler puts 0.5 back every frame, the two techniques step it twice.
    for (int k = 0; k < 5; ++k) {
        frameAt(21);
        float level = 0.5f;
        float first = stepRain(level), second = stepRain(level);
        const float a[4] = {first, 0, 0, 0}, b[4] = {second, 0, 0, 0};
        CHECK_ROW("First.fx", "Rain", a, 0);
        CHECK_ROW("Second.fx", "Rain", b, 0);
    }
    // The rain stops (0.009 is not above the threshold): the level falls on its own,
    // 0.001 per enabled technique per frame, 4 frames a second.
    simgame::setWeather({1, 1, 0, 0.009f, 0});
    float level = 0.5f;  // where the last raining frame left it
    stepRain(level);
    stepRain(level);
    bool reachedZero = false;
    int frame = 0;
    for (int s = 22; s < 22 + 80; ++s) {
        for (int k = 0; k < 4; ++k, ++frame) {
            frameAt(s);
            float first = stepRain(level), second = stepRain(level);
            const float a[4] = {first, 0, 0, 0}, b[4] = {second, 0, 0, 0};
            Value got = uniform("First.fx", "Rain");
            CHECK(same(got.v, a), "frame %d after the rain stopped: First.fx Rain %s, expected %s", frame,
                  text(got.v).c_str(), text(a).c_str());
            got = uniform("Second.fx", "Rain");
            CHECK(same(got.v, b), "frame %d after the rain stopped: Second.fx Rain %s, expected %s", frame,
                  text(got.v).c_str(), text(b).c_str());
            if (first < 0.0012f) reachedZero = true;
        }
    }
    CHECK(reachedZero, "the rain never decayed to zero");
    Value off = uniform("Off.fx", "Rain");
    CHECK(off.writes == 0, "the disabled technique's effect was written %ld times", off.writes);
    // Rain again, then a camera far below z = -0.5: the gate shuts the rain off once
    // the camera has been read.
    simgame::setWeather({1, 1, 0, 0.6f, 0});
    simgame::plantCamera();
    simgame::setCamera(cameraAt(0, 0, -4800.0f));
    frameAt(102);  // camera found; rain 0.6 written
    float l = 0.6f;
    const float raining[4] = {stepRain(l), 0, 0, 0};
    CHECK_ROW("First.fx", "Rain", raining, 0);
    frameAt(103);  // camera read after the weather step
    frameAt(104);  // the weather step sees z = -4800
    const float zero[4] = {0, 0, 0, 0};
    CHECK_ROW("First.fx", "Rain", zero, 0);
    CHECK_ROW("Second.fx", "Rain", zero, 0);
}

// Effect-local view of the recorded calls of one frame.
std::vector<TesthostSimCall> recordFrame(int simSecond) {
    host->testhost_sim_record_calls(1);
    frameAt(simSecond);
    std::vector<TesthostSimCall> calls(host->testhost_sim_calls(nullptr, 0));
    host->testhost_sim_calls(calls.data(), calls.size());
    host->testhost_sim_record_calls(0);
    return calls;
}

void rainOnlyEffect() {
    static const char* const rainName[] = {"Rain"};
    std::size_t rainOnly = simdriver::addEffect("RainOnly.fx", rainName, 1, true);
    simgame::plantWeather();
    simgame::setWeather({3, 4, 0.5f, 0.75f, 20.0f});
    simgame::plantCamera();
    simgame::setCamera(cameraAt(1, 2, 3));
    for (int s = 0; s <= 22; ++s) frameAt(s);
    std::vector<TesthostSimCall> calls = recordFrame(23);
    CHECK(calls.size() == 1 + 1 + 1 + 2 * 21, "%zu calls in a frame with one enabled technique", calls.size());
    std::uint64_t rainHandle = host->testhost_sim_uniform_handle(rainOnly, "Rain");
    int finds = 0, valued = 0;
    for (const TesthostSimCall& c : calls) {
        if (c.kind == TESTHOST_SIM_FIND) ++finds;
        if (c.kind == TESTHOST_SIM_SET && c.handle != 0) {
            ++valued;
            CHECK(c.handle == rainHandle, "a value went to handle %llx, not to \"Rain\"",
                  static_cast<unsigned long long>(c.handle));
        }
    }
    CHECK(finds == 21, "%d lookups for the effect that declares only \"Rain\"", finds);
    CHECK(valued == 1, "%d writes reached a uniform", valued);
    float level = 0.75f;
    const float rain[4] = {stepRain(level), 0, 0, 0};
    CHECK_ROW("RainOnly.fx", "Rain", rain, 0);
    Value absent = uniform("RainOnly.fx", "qWeather");
    CHECK(absent.writes == -1, "the effect has a qWeather it never declared");
}

void twoTechniques() {
    std::size_t fx = simdriver::addEffect("Twice.fx", nullptr, 0, true);
    host->testhost_sim_add_technique(fx, 0);
    host->testhost_sim_add_technique(fx, 1);
    simgame::plantWeather();
    simgame::setWeather({6, 7, 0.5f, 0.5f, 0});
    for (int s = 0; s <= 21; ++s) frameAt(s);
    Value before = uniform("Twice.fx", "WorldView0");
    std::vector<TesthostSimCall> calls = recordFrame(22);
    Value after = uniform("Twice.fx", "WorldView0");
    CHECK(after.writes - before.writes == 2, "WorldView0 written %ld times in one frame", after.writes - before.writes);
    std::uint64_t rainHandle = host->testhost_sim_uniform_handle(fx, "Rain");
    std::vector<float> rains;
    for (const TesthostSimCall& c : calls)
        if (c.kind == TESTHOST_SIM_SET && c.handle == rainHandle) rains.push_back(c.values[0]);
    float level = 0.5f;
    float first = stepRain(level), second = stepRain(level);
    CHECK(rains.size() == 2 && rains[0] == first && rains[1] == second,
          "\"Rain\" writes in one frame: %zu (%g, %g), expected (%g, %g)", rains.size(),
          rains.empty() ? -1.0 : rains[0], rains.size() < 2 ? -1.0 : rains[1], first, second);
    const float last[4] = {second, 0, 0, 0};
    CHECK_ROW("Twice.fx", "Rain", last, 0);
}

void giveUpAt181() {
    simdriver::addEffect("Full.fx", nullptr, 0, true);
    // The camera code is there from the start but its pointer stays null.
    simgame::plantCameraCode();
    simgame::setCamera(cameraAt(0, 0, 0));
    simgame::setWeather({8, 8, 0.5f, 0, 0});
    simgame::setFallback({0, 1, -100.0f});
    for (int s = 0; s <= 179; ++s) frameAt(s);  // counter 180: everything failed, nothing given up
    simgame::plantFallback();
    frameAt(180);  // counter 181: fallback found; camera (null pointer) and weather given up
    simgame::plantWeather();
    simgame::plantCameraPointer();
    for (int s = 181; s <= 230; ++s) frameAt(s);
    const float fromFallback[4] = {1.0f, 2.0f, 0.1f, 0};
    CHECK_ROW("Full.fx", "qWeather", fromFallback, 0);
    const float zero[4] = {0, 0, 0, 0};
    for (int u = 0; u < 16; ++u) CHECK_ROW("Full.fx", kUniformNames[u], zero, 0);
    CHECK_ROW("Full.fx", "FieldOfView", zero, 0);
}

// The other side of the deadline: a lookup that fails with the counter at 180 is
// tried again, so blocks that turn up just then are still found.
void foundAt181() {
    simdriver::addEffect("Full.fx", nullptr, 0, true);
    simgame::setCamera(cameraAt(0, 0, 0));
    simgame::setWeather({8, 11, 0.5f, 0, 20.0f});
    for (int s = 0; s <= 179; ++s) frameAt(s);
    simgame::plantCamera();
    simgame::plantWeather();
    frameAt(180);  // counter 181: both found
    frameAt(181);
    const float weather[4] = {3.0f, 10.0f, 0.5f, 1.0f};
    CHECK_ROW("Full.fx", "qWeather", weather, 0);
    const float fov[4] = {65.5f, 0, 0, 0};
    CHECK_ROW("Full.fx", "FieldOfView", fov, 0);
    const float interior[4] = {1, 0, 0, 0};
    CHECK_ROW("Full.fx", "ExteriorInterior", interior, 0);
}

struct Technique {
    std::uint64_t handle;
    bool enabled;
    const char* effect;
    std::size_t index;
};

// The calls of one frame, exactly: enumerate_techniques with a null effect name,
// then per technique its state and, when enabled, its effect name (size 64) and 21
// lookup/write pairs in the uniform order, each write four floats at index 0.
void checkFrameCalls(const std::vector<TesthostSimCall>& calls, const Technique* order, std::size_t count,
                     const char* when) {
    std::size_t i = 0;
    auto next = [&](int kind) -> const TesthostSimCall* {
        if (i >= calls.size() || calls[i].kind != kind) {
            CHECK(false, "%s: call %zu is of kind %d, expected kind %d", when, i, i < calls.size() ? calls[i].kind : -1,
                  kind);
            return nullptr;
        }
        return &calls[i++];
    };
    if (const TesthostSimCall* c = next(TESTHOST_SIM_ENUMERATE))
        CHECK(c->effectNull == 1, "%s: enumerate_techniques was given an effect name \"%s\"", when, c->effect);
    for (std::size_t n = 0; n < count; ++n) {
        const Technique& t = order[n];
        const TesthostSimCall* state = next(TESTHOST_SIM_STATE);
        if (!state) return;
        CHECK(state->handle == t.handle, "%s: state query for technique %llu, expected %llu", when,
              static_cast<unsigned long long>(state->handle), static_cast<unsigned long long>(t.handle));
        if (!t.enabled) continue;
        const TesthostSimCall* name = next(TESTHOST_SIM_EFFECT_NAME);
        if (!name) return;
        CHECK(name->handle == t.handle && name->count == 64, "%s: effect name query: technique %llu, size %zu", when,
              static_cast<unsigned long long>(name->handle), name->count);
        for (const char* u : kUniformNames) {
            const TesthostSimCall* find = next(TESTHOST_SIM_FIND);
            if (!find) return;
            CHECK(std::strcmp(find->effect, t.effect) == 0 && std::strcmp(find->uniform, u) == 0,
                  "%s: lookup of (%s, %s), expected (%s, %s)", when, find->effect, find->uniform, t.effect, u);
            const TesthostSimCall* set = next(TESTHOST_SIM_SET);
            if (!set) return;
            std::uint64_t expected = host->testhost_sim_uniform_handle(t.index, u);
            CHECK(set->handle == expected && set->count == 4 && set->arrayIndex == 0,
                  "%s: write of %s for %s: handle %llx (expected %llx), count %zu, array index %zu", when, u, t.effect,
                  static_cast<unsigned long long>(set->handle), static_cast<unsigned long long>(expected), set->count,
                  set->arrayIndex);
        }
    }
    CHECK(i == calls.size(), "%s: %zu calls recorded, %zu expected", when, calls.size(), i);
}

void callOrder() {
    // Techniques in enumeration order: A enabled, A disabled, B enabled (3 uniforms),
    // C disabled, D enabled (no uniforms at all).
    std::size_t a = simdriver::addEffect("A.fx", nullptr, 0, true);
    host->testhost_sim_add_technique(a, 0);
    static const char* const three[] = {"qWeather", "ViewInverse2", "Snow"};
    std::size_t b = simdriver::addEffect("B.fx", three, 3, true);
    std::size_t c = simdriver::addEffect("C.fx", nullptr, 0, false);
    std::size_t d = host->testhost_sim_add_effect("D.fx", nullptr, 0);
    host->testhost_sim_add_technique(d, 1);
    simgame::plantWeather();
    simgame::setWeather({2, 3, 0.5f, 0.8f, 20.0f});
    simgame::plantCamera();
    simgame::setCamera(cameraAt(10, 20, 30));
    const Technique order[] = {{1, true, "A.fx", a}, {2, false, "A.fx", a}, {3, true, "B.fx", b},
                               {4, false, "C.fx", c}, {5, true, "D.fx", d}};
    for (int s = 0; s <= 22; ++s) {
        if (s == 5) {
            // During the warm-up the frame makes the same calls, with zeros.
            std::vector<TesthostSimCall> calls = recordFrame(s);
            checkFrameCalls(calls, order, 5, "a warm-up frame");
            for (const TesthostSimCall& call : calls)
                if (call.kind == TESTHOST_SIM_SET)
                    CHECK(call.values[0] == 0 && call.values[1] == 0 && call.values[2] == 0 && call.values[3] == 0,
                          "a warm-up frame wrote %s", text(call.values).c_str());
        } else {
            frameAt(s);
        }
    }
    checkFrameCalls(recordFrame(23), order, 5, "a settled frame");
    // The values of the frame, as written to A.fx.
    const float weather[4] = {4.0f, 6.0f, 0.5f, 1.0f};
    CHECK_ROW("A.fx", "qWeather", weather, 0);
    CHECK_ROW("B.fx", "qWeather", weather, 0);
    const float snow[4] = {0, 0, 0, 0};
    CHECK_ROW("B.fx", "Snow", snow, 0);
}

// The fixture itself, before any frame: what is planted is what a search of this
// image finds first, and the camera code really leads to the camera block.
void gameLayout() {
    simgame::FirstMatches before = simgame::scanOwnImage();
    CHECK(!before.camera && !before.weather && !before.fallback, "the image matches a signature before planting");
    simgame::plantCamera();
    simgame::plantWeather();
    simgame::plantFallback();
    simgame::FirstMatches m = simgame::scanOwnImage();
    CHECK(m.camera == simgame::codeArea(), "camera signature first matches at %p, not at the code area %p",
          static_cast<const void*>(m.camera), static_cast<const void*>(simgame::codeArea()));
    CHECK(m.weather == simgame::weatherBlock(), "weather signature first matches elsewhere");
    CHECK(m.fallback == simgame::fallbackBlock(), "fallback signature first matches elsewhere");
    const std::uint8_t* object;
    std::memcpy(&object, simgame::codePointerVariable(), sizeof object);
    CHECK(object + 80 == simgame::cameraBlock(), "the code's pointer leads to %p, not to the camera block",
          static_cast<const void*>(object));
    CHECK(reinterpret_cast<std::uintptr_t>(simgame::weatherBlock()) % 4 != 0 &&
              reinterpret_cast<std::uintptr_t>(simgame::fallbackBlock()) % 4 != 0,
          "the blocks are aligned: unaligned reads go untested");
}

// A pointer variable that leads into memory the process cannot read: the add-on
// must not touch it (the game would die) and must keep looking, so the real camera
// object is found once the pointer leads there.
void cameraUnreadable() {
    simdriver::addEffect("Full.fx", nullptr, 0, true);
    void* page = VirtualAlloc(nullptr, 0x10000, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    CHECK(page != nullptr, "no page to point at");
    simgame::plantCameraCode();
    simgame::plantCameraPointerAt(page);
    simgame::setCamera(cameraAt(0, 0, 0));
    for (int s = 0; s <= 30; ++s) frameAt(s);
    const float zero[4] = {0, 0, 0, 0};
    CHECK_ROW("Full.fx", "FieldOfView", zero, 0);
    CHECK_ROW("Full.fx", "WorldView0", zero, 0);
    // Only the first bytes of the block readable: the span runs into the no-access page.
    void* edge = VirtualAlloc(nullptr, 0x20000, MEM_RESERVE, PAGE_NOACCESS);
    auto* readable = static_cast<std::uint8_t*>(VirtualAlloc(edge, 0x1000, MEM_COMMIT, PAGE_READWRITE));
    CHECK(readable != nullptr, "no page for the edge case");
    if (readable) {
        simgame::plantCameraPointerAt(readable + 0x1000 - 80 - 0x200);
        for (int s = 31; s <= 35; ++s) frameAt(s);
        CHECK_ROW("Full.fx", "FieldOfView", zero, 0);
    }
    simgame::plantCameraPointer();
    frameAt(36);
    frameAt(37);
    const float fov[4] = {65.5f, 0, 0, 0};
    CHECK_ROW("Full.fx", "FieldOfView", fov, 0);
}

// A protected game overstates its image (header and loader record both enlarged)
// so that its size reaches into a private allocation after it, which holds a copy of
// the weather block: the search stays inside the image's own allocation, so the copy
// is never found and the fallback block serves, while the camera is found as ever.
void overstatedImage() {
    simdriver::addEffect("Full.fx", nullptr, 0, true);
    simgame::plantCamera();
    simgame::setCamera(cameraAt(20000, 0, 0));
    simgame::plantFallback();
    simgame::setFallback({2, 5, -100.0f});
    std::uint8_t* after = simgame::overstateImage();
    CHECK(after != nullptr, "the image could not be overstated");
    if (!after) return;
    simgame::plantWeatherAt(after + 0x1000 + 323, {11, 11, 0.5f, 0.5f, 0});  // codes 10, 10
    MODULEINFO info{};
    K32GetModuleInformation(GetCurrentProcess(), GetModuleHandleA(nullptr), &info, sizeof info);
    const auto* base = static_cast<const std::uint8_t*>(info.lpBaseOfDll);
    CHECK(base + info.SizeOfImage == after + 0x10000, "the loader's record reaches %p, not 64 KiB into %p",
          static_cast<const void*>(base + info.SizeOfImage), static_cast<const void*>(after));

    for (int s = 0; s <= 25; ++s) frameAt(s);
    const float fromFallback[4] = {4.0f, 5.0f, 0.1f, 0};
    CHECK_ROW("Full.fx", "qWeather", fromFallback, 0);
    const float zero[4] = {0, 0, 0, 0};
    CHECK_ROW("Full.fx", "Rain", zero, 0);
    const float fov[4] = {65.5f, 0, 0, 0};
    CHECK_ROW("Full.fx", "FieldOfView", fov, 0);
    const float position[4] = {20000, 0, 0, 1};
    CHECK_ROW("Full.fx", "ViewInverse3", position, 0);
}

// Anti-dump code rewrites the header's SizeOfImage to one page, and may shrink the
// loader's record too: the search still walks the whole image, its allocation, and
// finds all three blocks (the fallback first, the weather block once it appears).
void understatedImage(bool loaderToo) {
    simdriver::addEffect("Full.fx", nullptr, 0, true);
    simgame::plantCamera();
    simgame::setCamera(cameraAt(20000, 0, 0));
    simgame::plantFallback();
    simgame::setFallback({2, 5, -100.0f});
    simgame::setWeather({8, 11, 0.7f, 0, 20.0f});  // contents ready, signature not yet written
    CHECK(simgame::understateImage(loaderToo), "the image could not be understated");
    MODULEINFO info{};
    K32GetModuleInformation(GetCurrentProcess(), GetModuleHandleA(nullptr), &info, sizeof info);
    CHECK((info.SizeOfImage == 0x1000) == loaderToo, "the loader's record says 0x%lx", info.SizeOfImage);
    const auto* image = reinterpret_cast<const std::uint8_t*>(GetModuleHandleA(nullptr));
    CHECK(simgame::fallbackBlock() - image > 0x1000 && simgame::codeArea() - image > 0x1000,
          "the blocks lie past the image's first page");

    for (int s = 0; s <= 21; ++s) frameAt(s);
    const float fromFallback[4] = {4.0f, 5.0f, 0.1f, 0};
    CHECK_ROW("Full.fx", "qWeather", fromFallback, 0);
    const float fov[4] = {65.5f, 0, 0, 0};
    CHECK_ROW("Full.fx", "FieldOfView", fov, 0);
    const float position[4] = {20000, 0, 0, 1};
    CHECK_ROW("Full.fx", "ViewInverse3", position, 0);
    simgame::plantWeather();
    for (int s = 22; s <= 24; ++s) frameAt(s);
    const float fromWeather[4] = {3.0f, 10.0f, 0.7f, 0};
    CHECK_ROW("Full.fx", "qWeather", fromWeather, 0);
}
void understatedHeader() { understatedImage(false); }
void understatedHeaderAndRecord() { understatedImage(true); }

struct Scenario {
    const char* name;
    void (*run)();
};
const Scenario scenarios[] = {
    {"warmup-zeros", warmupZeros},
    {"weather-only", weatherOnly},
    {"fallback-then-weather", fallbackThenWeather},
    {"camera", cameraMoves},
    {"interior", interior},
    {"rain-decay", rainDecay},
    {"rain-only-effect", rainOnlyEffect},
    {"two-techniques", twoTechniques},
    {"give-up-at-181", giveUpAt181},
    {"found-at-181", foundAt181},
    {"call-order", callOrder},
    {"game-layout", gameLayout},
    {"camera-unreadable", cameraUnreadable},
    {"overstated-image", overstatedImage},
    {"understated-image", understatedHeader},
    {"understated-image-and-record", understatedHeaderAndRecord},
    {"taken-away", takenAway},
    {"taken-away-fallback", takenAwayFallback},
    {"flipping-pages", flippingPages},
    {"faulted-passes", faultedPasses},
    {"faulted-passes-fallback", faultedPassesFallback},
    {"game-exceptions", gameExceptions},
    {"soak", soak},
};

}  // namespace

int main(int argc, char** argv) {
    const Scenario* chosen = nullptr;
    for (const Scenario& s : scenarios)
        if (argc == 2 && std::strcmp(argv[1], s.name) == 0) chosen = &s;
    if (!chosen) {
        std::fprintf(stderr, "usage: lumenwick_e2e SCENARIO\nscenarios:");
        for (const Scenario& s : scenarios) std::fprintf(stderr, " %s", s.name);
        std::fputc('\n', stderr);
        return 2;
    }
    std::string error;
    if (!simdriver::start(simdriver::defaultHostPath(), simdriver::defaultAddonPath(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    e2e::host = &simdriver::host();
    chosen->run();
    // Whatever the scenario planted is exactly what the add-on could have found first.
    simgame::FirstMatches m = simgame::scanOwnImage();
    CHECK(!m.camera || m.camera == simgame::codeArea(), "the image matches the camera signature before the code area");
    CHECK(!m.weather || m.weather == simgame::weatherBlock(), "the image matches the weather signature elsewhere");
    CHECK(!m.fallback || m.fallback == simgame::fallbackBlock(), "the image matches the fallback signature elsewhere");
    std::printf("%s: %d checks, %d failed\n", chosen->name, e2e::checks, e2e::failures);
    return e2e::failures == 0 ? 0 : 1;
}
