// One settled frame against a runtime whose methods return at once: the cost of
// the add-on's own frame path. Two ways to read it:
//   frame_bench [benchmark flags]     Google Benchmark: time per frame with 1 and 8
//                                     enabled techniques (9 repetitions by default:
//                                     median and minimum)
//   frame_bench <techniques> <frames> just runs the frames (for callgrind; see
//                                     scripts/frame_cost.sh, which counts instructions)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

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

void settledFrame(benchmark::State& state) {
    NoopRuntime rt{{noopTable}, static_cast<std::uint64_t>(state.range(0))};
    for (auto _ : state) onFrame(&rt.base, nullptr, nullptr, nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(settledFrame)
    ->ArgName("techniques")
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kNanosecond)
    ->DisplayAggregatesOnly(true)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

bool isCount(const char* text) {
    if (!*text) return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    settle();
    if (argc == 3 && isCount(argv[1]) && isCount(argv[2])) {
        NoopRuntime rt{{noopTable}, std::strtoull(argv[1], nullptr, 10)};
        runFrames(rt, std::strtol(argv[2], nullptr, 10));
        return 0;
    }
    std::vector<char*> args{argv[0]};
    static char repetitions[] = "--benchmark_repetitions=9";
    args.push_back(repetitions);
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
