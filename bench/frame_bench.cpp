// One settled frame against a runtime whose methods return at once: the cost of
// the add-on's own frame path. Two ways to read it:
//   frame_bench                       wall time per frame, 1 and 8 enabled techniques
//   frame_bench <techniques> <frames> just runs the frames (for callgrind; see
//                                     scripts/frame_cost.sh, which counts instructions)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fake_platform.h"
#include "game/camera.h"
#include "game/sampler.h"
#include "game/weather.h"
#include "host/effect_runtime.h"
#include "publish/publisher.h"
#include "settled_sampler.h"

namespace {

// The no-op runtime. frame_cost.sh subtracts every function whose name starts with
// "noop" from the count; enumerate only hands each technique to the callback.
struct NoopRuntime {
    effect_runtime base;
    std::uint64_t techniques;
};

effect_uniform_variable* LW_HOST_CALL noopFindUniform(effect_runtime*, effect_uniform_variable* result, const char*,
                                                      const char*) {
    return result;
}
void LW_HOST_CALL noopSetUniformFloat(effect_runtime*, effect_uniform_variable, const float*, std::size_t,
                                      std::size_t) {}
void LW_HOST_CALL noopEnumerateTechniques(effect_runtime* self, const char*, EnumerateTechniquesCallback callback,
                                          void* userData) {
    const std::uint64_t n = reinterpret_cast<NoopRuntime*>(self)->techniques;
    for (std::uint64_t t = 1; t <= n; ++t) callback(self, effect_technique{t}, userData);
}
bool LW_HOST_CALL noopTechniqueState(effect_runtime*, effect_technique) { return true; }
void LW_HOST_CALL noopTechniqueEffectName(effect_runtime*, effect_technique, char*, std::size_t*) {}

void* noopTable[runtime_slot::count] = {};

template <typename T>
void put(std::uint8_t* block, std::size_t offset, T v) {
    std::memcpy(block + offset, &v, sizeof v);
}

alignas(16) std::uint8_t cameraStorage[kCameraBlockSpan + 8];
alignas(16) std::uint8_t weatherStorage[kWeatherBlockSpan + 8];

// A camera with a general projection, rain and an exterior: every branch of the
// settled steps does its full work.
void settle() {
    noopTable[runtime_slot::find_uniform_variable] = reinterpret_cast<void*>(&noopFindUniform);
    noopTable[runtime_slot::set_uniform_value_float] = reinterpret_cast<void*>(&noopSetUniformFloat);
    noopTable[runtime_slot::enumerate_techniques] = reinterpret_cast<void*>(&noopEnumerateTechniques);
    noopTable[runtime_slot::get_technique_state] = reinterpret_cast<void*>(&noopTechniqueState);
    noopTable[runtime_slot::get_technique_effect_name] = reinterpret_cast<void*>(&noopTechniqueEffectName);

    std::uint8_t* camera = cameraStorage + 1;
    std::uint8_t* weather = weatherStorage + 3;
    for (int i = 0; i < 48; ++i) put(camera, 4 * i, 0.25f * static_cast<float>((i * 7) % 11) - 1.0f);
    put(camera, 0xB0, 100.0f);
    put(camera, 0xB4, -1195.0f);
    put(camera, 0xB8, 1200.0f);
    put(camera, 0x420, 65.0f);
    put(weather, 0x0B, std::int32_t{8});
    put(weather, 0x0F, std::int32_t{11});
    put(weather, 0x13, 0.25f);
    put(weather, 0x3B, 0.5f);
    put(weather, 0x6B, 20.0f);

    settleSampler(reinterpret_cast<LookupSlot>(camera), reinterpret_cast<LookupSlot>(weather), 1);
}

void runFrames(NoopRuntime& rt, long frames) {
    for (long f = 0; f < frames; ++f) onFrame(&rt.base, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    settle();
    NoopRuntime rt{{noopTable}, 1};
    if (argc == 3) {
        rt.techniques = std::strtoull(argv[1], nullptr, 10);
        runFrames(rt, std::strtol(argv[2], nullptr, 10));
        return 0;
    }
    for (std::uint64_t techniques : {1u, 8u}) {
        rt.techniques = techniques;
        const long frames = 2000000 / static_cast<long>(techniques);
        runFrames(rt, frames / 10);
        auto start = std::chrono::steady_clock::now();
        runFrames(rt, frames);
        auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        std::printf("settled frame, %llu enabled technique(s): %.1f ns\n",
                    static_cast<unsigned long long>(techniques), ns / static_cast<double>(frames));
    }
    return 0;
}
