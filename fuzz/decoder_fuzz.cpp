// libFuzzer target: the weather decoders and the camera step over arbitrary block
// bytes. Build (from the repository root):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
//     -ffp-contract=off -Isrc fuzz/decoder_fuzz.cpp src/game/camera.cpp src/game/weather.cpp \
//     src/game/snapshot.cpp -o build/decoder_fuzz
//   build/decoder_fuzz -max_total_time=60
// Input: one byte of step selection, then the blocks in turn (camera, weather,
// fallback), zero-padded when short. Aborts when a snapshot invariant breaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/camera.h"
#include "game/snapshot.h"
#include "game/weather.h"
#include "weather_codes.h"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Odd offsets inside the buffer: the decoders must not assume alignment.
    alignas(16) static std::uint8_t storage[1 + kCameraBlockSpan + 1 + kWeatherBlockSpan + 1 + kFallbackBlockSpan];
    std::memset(storage, 0, sizeof storage);
    std::uint8_t* camera = storage + 1;
    std::uint8_t* weather = camera + kCameraBlockSpan + 1;
    std::uint8_t* fallback = weather + kWeatherBlockSpan + 1;

    if (size == 0) return 0;
    const std::uint8_t steps = data[0];
    ++data;
    --size;
    std::uint8_t* blocks[] = {camera, weather, fallback};
    const std::size_t spans[] = {kCameraBlockSpan, kWeatherBlockSpan, kFallbackBlockSpan};
    for (int b = 0; b < 3 && size > 0; ++b) {
        std::size_t n = size < spans[b] ? size : spans[b];
        std::memcpy(blocks[b], data, n);
        data += n;
        size -= n;
    }

    // The snapshot carries over between inputs, as it does between frames.
    for (int i = 0; i < 4; ++i) {
        const unsigned s = (steps >> (2 * i)) & 3u;
        if (s == 1) decodeWeatherBlock(weather);
        if (s == 2) decodeFallbackBlock(fallback);
        if (s == 3) updateCamera(camera);
        check(isWeatherCode(gameSnapshot.weather.x));
        check(isWeatherCode(gameSnapshot.weather.y));
        check(gameSnapshot.exteriorInterior == 0.0f || gameSnapshot.exteriorInterior == 1.0f);
        check(gameSnapshot.weather.w >= 0.0f && gameSnapshot.weather.w <= 1.0f);
    }
    return 0;
}
