// Checks a session's CSV (every frame, every effect) against what the add-on must
// send for the session's schedule:
//   lumenwick_session_check SESSION_FILE CSV_FILE     (exit 2: a file that does not parse, named by line)
// It replays the script's events frame by frame and derives each expected value
// from the add-on's rules, not from the simulator: nothing before the warm-up ends,
// blocks first read in the frame after the one that found them, the fallback block
// until the weather block is read, weather codes through the code table, the rain
// step per enabled technique, the camera z gate, the interior test, the proximity
// factor. Written for scripts like the default session: every block appears before
// its deadline and weather indices stay in range.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "session_csv.h"
#include "session_script.h"

namespace {

using session::Event;

const float kCodes[15] = {1, 2, 4, 6, 7, 5, 8, 9, 3, 11, 12, 10, 13, 14, 15};

int failures = 0;
void fail(long frame, const std::string& what) {
    if (++failures <= 25) std::fprintf(stderr, "frame %ld: %s\n", frame, what.c_str());
}

bool near(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

float shape(float level) {
    std::uint32_t bits = 0x3FAAAAAA;
    float gain;
    std::memcpy(&gain, &bits, 4);
    float v = level * gain;
    return v >= 1.0f ? 1.0f : v > 0.0f ? v : 0.0f;
}

void step(float& s) {
    if (s < 0.0f - 0.0001f) s = s + 0.001f;
    else if (s > 0.0f + 0.0001f) s = s - 0.001f;
    else s = 0.0f;
}

bool tenthsEqual(float v, float t) {
    float p = v * 10.0f;
    std::int32_t n = (std::isnan(p) || p >= 2147483648.0f || p < -2147483648.0f) ? INT32_MIN : std::int32_t(p);
    return float(n) * 0.1f == t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lumenwick_session_check SESSION_FILE CSV_FILE\n");
        return 2;
    }
    session::Script script;
    std::string error;
    if (!session::parseSession(argv[1], script, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    std::vector<session::CsvRow> csvRows;
    if (!session::readCsv(argv[2], csvRows, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    // frames[effect][frame]
    std::map<std::string, std::vector<session::CsvRow>> frames;
    for (const session::CsvRow& r : csvRows) frames[r.effect].push_back(r);

    // The script's state, replayed.
    struct Technique {
        std::string effect, name;
        bool on;
    };
    std::vector<Technique> techniques;
    std::vector<std::string> effects;
    std::int32_t current = 0, next = 0, fbCurrent = 0, fbNext = 0;
    float transition = 0, rain = 0, environment = 0, indicator = -100.0f;
    double appear[3] = {-1, -1, -1};

    const long total = long(std::ceil(script.end * script.rate - 1e-9));
    std::size_t nextEvent = 0;
    long found[3] = {-1, -1, -1};  // frame whose lookup found the block
    std::uint16_t warmup = 0, lastSecond = 0;
    float level = 0, prevZ = 0, wx = 0, wy = 0, wz = 0;
    bool weatherRead = false;
    long checked = 0;

    for (long k = 0; k < total; ++k) {
        while (nextEvent < script.events.size() && script.events[nextEvent].time * script.rate <= k + 1e-9) {
            const Event& e = script.events[nextEvent++];
            switch (e.kind) {
            case Event::Effect: effects.push_back(e.text); break;
            case Event::Technique: {
                bool known = false;
                for (Technique& t : techniques)
                    if (t.effect == e.text && t.name == e.text2) t.on = e.flag, known = true;
                if (!known) techniques.push_back({e.text, e.text2, e.flag});
                break;
            }
            case Event::Appear: appear[int(e.block)] = e.time; break;
            case Event::Weather: current = e.ints[0], next = e.ints[1]; break;
            case Event::Transition: transition = e.numbers[0]; break;
            case Event::Rain: rain = e.numbers[0]; break;
            case Event::Environment: environment = e.numbers[0]; break;
            case Event::Fallback: fbCurrent = e.ints[0], fbNext = e.ints[1], indicator = e.numbers[0]; break;
            default: break;
            }
        }
        // The warm-up clock, on the seconds the simulator feeds (second 30 at t = 0).
        auto second = std::uint16_t((30 + k / script.rate) % 60);
        if (warmup < 200 && second != lastSecond) lastSecond = second, ++warmup;
        bool ready[3] = {found[0] >= 0, found[1] >= 0, found[2] >= 0};
        if (warmup > 20)
            for (int b = 0; b < 3; ++b)
                if (found[b] < 0 && appear[b] >= 0) found[b] = k;

        // What the first effect must hold after this frame.
        const std::string& shown = effects.front();
        if (k >= long(frames[shown].size())) {
            fail(k, "missing from the CSV");
            break;
        }
        const session::CsvRow& row = frames[shown][k];
        const float* pos = row.values[11];
        if (warmup > 20) {
            if (ready[1]) {
                if (current >= 0 && current < 15) wx = kCodes[current];
                if (next >= 0 && next < 15) wy = kCodes[next];
                wz = transition;
                if (rain > 0.009f) level = rain;
                if (!(prevZ >= -0.5f)) level = 0;
                weatherRead = true;
            } else if (ready[2]) {
                if (fbCurrent >= 0 && fbCurrent < 15) wx = kCodes[fbCurrent];
                if (fbNext >= 0 && fbNext < 15) wy = kCodes[fbNext];
                wz = 0.1f;
                level = tenthsEqual(indicator, -100.0f) ? 0.0f : 0.75f;
                if (!(prevZ >= -0.5f)) level = 0;
            }
        }
        float interior = weatherRead && tenthsEqual(environment, 20.0f) ? 1.0f : 0.0f;

        if (!(warmup > 20 && ready[0])) {
            for (int u = 0; u < 16; ++u)
                for (int c = 0; c < 4; ++c)
                    if (row.present[u] && row.values[u][c] != 0) fail(k, std::string("matrix uniform ") + std::to_string(u) + " is not zero before the camera is read");
            if (row.values[18][0] != 0) fail(k, "FieldOfView before the camera is read");
        } else {
            double d = std::sqrt(std::pow(double(pos[0]) + 320, 2) + std::pow(double(pos[1]) + 1195, 2) +
                                 std::pow(double(pos[2]) + 4800, 2));
            double p = (6050 - d) * 0.01;
            float w = float(p >= 1 ? 1 : p > 0 ? p : 0);
            if (!near(row.values[16][3], w, 2e-4f))
                fail(k, "qWeather.w " + std::to_string(row.values[16][3]) + ", proximity says " + std::to_string(w));
            if (row.values[18][0] == 0) fail(k, "FieldOfView is 0 with the camera read");
        }
        if (row.values[16][0] != wx || row.values[16][1] != wy || row.values[16][2] != wz)
            fail(k, "qWeather (" + std::to_string(row.values[16][0]) + ", " + std::to_string(row.values[16][1]) + ", " +
                        std::to_string(row.values[16][2]) + "), expected (" + std::to_string(wx) + ", " +
                        std::to_string(wy) + ", " + std::to_string(wz) + ")");
        if (row.values[17][0] != interior)
            fail(k, "ExteriorInterior " + std::to_string(row.values[17][0]) + ", expected " + std::to_string(interior));
        for (int c = 0; c < 4; ++c)
            if (row.values[20][c] != 0) fail(k, "Snow is not zero");

        // The rain step, once per enabled technique in enumeration order.
        for (const Technique& t : techniques) {
            if (!t.on) continue;
            step(level);
            float expected = shape(level);
            std::vector<session::CsvRow>& rows = frames[t.effect];
            if (k < long(rows.size()) && rows[k].present[19] && rows[k].values[19][0] != expected)
                fail(k, t.effect + " Rain " + std::to_string(rows[k].values[19][0]) + ", expected " + std::to_string(expected));
        }
        prevZ = ready[0] && warmup > 20 ? pos[2] : prevZ;
        ++checked;
    }
    if (failures) std::fprintf(stderr, "%d mismatches in %ld frames\n", failures, checked);
    else std::printf("%ld frames of %s match\n", checked, argv[1]);
    return failures ? 1 : 0;
}
