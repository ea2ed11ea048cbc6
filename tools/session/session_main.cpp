// The session simulator: plays a session script in the simulated game, with the
// test host and the real Lumenwick.addon in this process, and shows what the
// effects receive.
//
//   lumenwick_session SESSION_FILE [--out DIR] [--addon PATH] [--host PATH] [--quiet] [--progress]
//                     [--defines SECOND FILE]... [--defines-every STEP PREFIX]
//   lumenwick_session --trace CSV_FILE [--defines SECOND FILE]... [--defines-every STEP PREFIX]
//
// Prints one table row per simulated second and writes, under DIR (default
// "session-out"): NAME.csv (every frame's 21 uniforms of every effect),
// NAME.table.txt (the table), NAME.chart.dat and NAME.gp (a gnuplot script that
// draws NAME.png). A progress line on stderr while it runs, when stderr is a
// terminal or with --progress (for a pipe that ends in one: Wine's own console is
// slow to draw). Exit 2 for a bad session file or argument, with nothing written; 1
// when the game, the host or the add-on cannot be set up, or an output (standard
// output included) cannot be written whole. --defines writes the values
// of one table row as the #defines of shaders/Lumenwick.fxh's initial values (the
// session's end second: the values after its last frame); --defines-every does so for
// every STEPth second from 0 to the end, into PREFIX followed by the second in three
// digits and ".fxh". With --trace the values come from a session CSV instead (the
// simulator's, or one recorded in a game): the last row of each second of the file's
// first effect, empty cells as zeros; nothing is played.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <io.h>

#include "session_csv.h"
#include "session_script.h"
#include "session_table.h"
#include "sim_driver.h"
#include "sim_game.h"

namespace {

using session::Block;
using session::Event;

// ---- the camera path ----------------------------------------------------------

struct CameraPath {
    double position[3] = {0, 0, 0};
    double heading = 0;  // degrees, about the world's z axis
    float fov = 60;
    bool moving = false;
    double from[3] = {}, to[3] = {}, start = 0, seconds = 0;

    void at(double t) {
        if (!moving) return;
        double f = (t - start) / seconds;
        if (f >= 1) {
            f = 1;
            moving = false;
        }
        for (int i = 0; i < 3; ++i) position[i] = from[i] + (to[i] - from[i]) * f;
    }
};

// Row-vector matrices as the game keeps them: viewInverse has the camera's right,
// up and forward axes in rows 0 to 2 and its position in row 3; worldView is its
// inverse, worldViewProj that times a perspective projection.
simgame::CameraFields cameraFields(const CameraPath& c) {
    const double pi = 3.14159265358979323846;
    double h = c.heading * pi / 180;
    const double right[3] = {std::sin(h), -std::cos(h), 0}, up[3] = {0, 0, 1}, forward[3] = {std::cos(h), std::sin(h), 0};
    const double* axes[3] = {right, up, forward};
    const double* p = c.position;
    double vi[16] = {}, wv[16] = {}, proj[16] = {}, wvp[16] = {};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) vi[4 * r + k] = axes[r][k];
    for (int k = 0; k < 3; ++k) vi[12 + k] = p[k];
    vi[15] = 1;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) wv[4 * r + k] = axes[k][r];
    for (int k = 0; k < 3; ++k) wv[12 + k] = -(p[0] * axes[k][0] + p[1] * axes[k][1] + p[2] * axes[k][2]);
    wv[15] = 1;
    double fovY = (c.fov > 1 && c.fov < 179 ? c.fov : 60) * pi / 180;
    double ys = 1 / std::tan(fovY / 2), xs = ys / (16.0 / 9.0), zNear = 1, zFar = 10000, fz = zFar / (zFar - zNear);
    proj[0] = xs;
    proj[5] = ys;
    proj[10] = fz;
    proj[11] = 1;
    proj[14] = -zNear * fz;
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            for (int m = 0; m < 4; ++m) wvp[4 * r + k] += wv[4 * r + m] * proj[4 * m + k];
    simgame::CameraFields f;
    for (int i = 0; i < 16; ++i) {
        f.worldView[i] = float(wv[i]);
        f.worldViewProj[i] = float(wvp[i]);
        f.viewInverse[i] = float(vi[i]);
    }
    f.fieldOfView = c.fov;
    return f;
}

// ---- what the add-on's schedule makes of the blocks ---------------------------------

// A model of the add-on's warm-up clock and lookups, fed the same seconds, used only
// to label the table; the values in the table are what the effects received.
struct Schedule {
    enum State { Pending, Found, GivenUp };
    std::uint16_t warmup = 0, lastSecond = 0;
    State state[3] = {Pending, Pending, Pending};
    bool weatherSource = false, fallbackSource = false;

    void frame(std::uint16_t second, const bool planted[3]) {
        if (warmup < 200 && second != lastSecond) {
            lastSecond = second;
            ++warmup;
        }
        if (warmup <= 20) return;
        weatherSource = state[1] == Found;
        fallbackSource = !weatherSource && state[2] == Found;
        for (int b = 0; b < 3; ++b)
            if (state[b] == Pending) state[b] = planted[b] ? Found : warmup > 180 ? GivenUp : Pending;
    }
    std::string phase() const {
        if (warmup <= 20) return std::to_string(warmup) + "/20";
        for (State s : state)
            if (s == Pending) return "search";
        return "settled";
    }
    // Lower case: found, but the game has taken the block's memory away for now.
    std::string blocks(const bool taken[3]) const {
        const char letters[3] = {'C', 'W', 'F'};
        std::string out;
        for (int b = 0; b < 3; ++b)
            out += state[b] == Found ? char(taken[b] ? letters[b] - 'A' + 'a' : letters[b]) : state[b] == GivenUp ? 'x' : '.';
        return out;
    }
};

// ---- output -------------------------------------------------------------------

struct EffectView {
    std::string name;
    std::vector<std::string> uniforms;
    bool declares(const char* u) const {
        for (const std::string& d : uniforms)
            if (d == u) return true;
        return false;
    }
};

// Flushed first: msvcrt's fclose answers 0 even when its own last flush failed.
bool closeWritten(std::FILE* f) {
    const bool written = std::fflush(f) == 0 && !std::ferror(f);
    return std::fclose(f) == 0 && written;
}

// One line naming the output and why it could not be written.
int cannotWrite(const std::string& what) {
    const int cause = errno;
    std::fprintf(stderr, "session: cannot write %s: %s\n", what.c_str(), cause ? std::strerror(cause) : "the system refused it");
    return 1;
}

// Standard output flushed and still without error.
bool stdoutWritten() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

int usage() {
    std::fprintf(stderr,
                 "usage: lumenwick_session SESSION_FILE [--out DIR] [--addon PATH] [--host PATH] [--quiet] [--progress]\n"
                 "                         [--defines SECOND FILE]... [--defines-every STEP PREFIX]\n"
                 "       lumenwick_session --trace CSV_FILE [--defines SECOND FILE]... [--defines-every STEP PREFIX]\n");
    return 2;
}

// A second or a step on the command line: a whole number from least that a long holds
// (32 bits here). It is compared with the session's end before any frame arithmetic.
bool parseSecond(const char* text, long least, long& out) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (*text == 0 || *end != 0 || errno == ERANGE || v < least || v > LONG_MAX) return false;
    out = long(v);
    return true;
}

struct Moment {
    long second;
    std::string path;
};

// The moments asked for, in the order of their seconds; --defines-every's from first to
// last. Returns false with a message when one lies outside first..last.
bool collectMoments(std::vector<Moment>& moments, long step, const std::string& prefix, long first, long last,
                    const std::string& file, const std::string& endText) {
    for (const Moment& m : moments)
        if (m.second > last || m.second < first) {
            std::fprintf(stderr, "%s: second %ld is %s\n", file.c_str(), m.second,
                         m.second > last ? ("past the end (" + endText + ")").c_str()
                                         : ("before the first (" + std::to_string(first) + ")").c_str());
            return false;
        }
    if (step > 0)
        for (long long s = (first + step - 1LL) / step * step; s <= last; s += step) {
            char name[32];
            std::snprintf(name, sizeof name, "%03lld.fxh", s);
            moments.push_back({long(s), prefix + name});
        }
    std::stable_sort(moments.begin(), moments.end(), [](const Moment& a, const Moment& b) { return a.second < b.second; });
    return true;
}

// One table row's values as initial values of the header's uniforms: an effect that
// includes the file before Lumenwick.fxh shows that moment without the add-on (the
// effect compilers have no literal for NaN or infinity, but fold these quotients).
bool writeDefines(const std::string& path, const std::string& title, const bool declared[21], const float values[21][4]) {
    std::FILE* f = std::fopen(session::nativePath(path).c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "// %s\n// Include before Lumenwick.fxh: these become its uniforms' initial values.\n", title.c_str());
    for (int u = 0; u < 21; ++u) {
        const char* name = simdriver::kUniformNames[u];
        std::fprintf(f, "#define LUMENWICK_INIT_%s float4(", name);
        for (int c = 0; c < 4; ++c) {
            float v = values[u][c];
            if (std::isnan(v))
                std::fputs("(0.0 / 0.0)", f);
            else if (std::isinf(v))
                std::fputs(v > 0 ? "(1.0 / 0.0)" : "(-1.0 / 0.0)", f);
            else
                std::fprintf(f, "%.9g", v);
            std::fputs(c < 3 ? ", " : ")", f);
        }
        std::fputs(declared[u] ? "\n" : "  // not declared by the effect\n", f);
    }
    return closeWritten(f);
}

// The moments of a recorded trace: each one's values are those of the last row of the
// file's first effect up to the end of its second.
int writeTraceMoments(const std::string& csvPath, std::vector<Moment>& moments, long step, const std::string& prefix) {
    std::vector<session::CsvRow> rows;
    std::string error;
    if (!session::readCsv(csvPath, rows, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    if (rows.empty()) {
        std::fprintf(stderr, "%s: no rows after the header\n", csvPath.c_str());
        return 2;
    }
    const std::string effect = rows.front().effect;
    std::erase_if(rows, [&](const session::CsvRow& r) { return r.effect != effect; });
    auto secondOf = [](const session::CsvRow& r) { return long(std::min(std::floor(r.time), 1e9)); };
    const long first = secondOf(rows.front()), last = secondOf(rows.back());
    if (!collectMoments(moments, step, prefix, first, last, csvPath, "its last second is " + std::to_string(last)))
        return 2;
    std::size_t row = 0;
    for (const Moment& m : moments) {
        while (row + 1 < rows.size() && secondOf(rows[row + 1]) <= m.second) ++row;
        std::string title = "Lumenwick: the uniforms " + effect + " held after its last row up to second " +
                            std::to_string(m.second) + " of " + csvPath + " (line " + std::to_string(rows[row].line) + ")";
        if (!writeDefines(m.path, title, rows[row].present, rows[row].values)) return cannotWrite(m.path);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scriptPath, tracePath, outDir = "session-out", addonPath = simdriver::defaultAddonPath(),
                hostPath = simdriver::defaultHostPath(), everyPrefix;
    std::vector<Moment> moments;
    long everyStep = 0;
    bool quiet = false;
    bool progress = _isatty(_fileno(stderr));
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--out" || a == "--addon" || a == "--host" || a == "--trace") && i + 1 < argc) {
            (a == "--out" ? outDir : a == "--addon" ? addonPath : a == "--host" ? hostPath : tracePath) = argv[++i];
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--progress") {
            progress = true;
        } else if ((a == "--defines" || a == "--defines-every") && i + 2 < argc) {
            long n = 0;
            if (!parseSecond(argv[i + 1], a == "--defines" ? 0 : 1, n)) {
                std::fprintf(stderr, "session: %s expects %s, got '%s'\n", a.c_str(),
                             a == "--defines" ? "a second (a whole number from 0)" : "a step in seconds (a whole number from 1)",
                             argv[i + 1]);
                return 2;
            }
            if (a == "--defines") moments.push_back({n, argv[i + 2]});
            else everyStep = n, everyPrefix = argv[i + 2];
            i += 2;
        } else if (!a.empty() && a[0] != '-' && scriptPath.empty()) {
            scriptPath = a;
        } else {
            return usage();
        }
    }
    if (scriptPath.empty() == tracePath.empty()) return usage();
    if (!tracePath.empty()) return writeTraceMoments(tracePath, moments, everyStep, everyPrefix);

    // The whole script is checked before anything is set up or written.
    session::Script script;
    std::string error;
    if (!session::parseSession(scriptPath, script, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    {
        std::ostringstream end;
        end << script.end << " s";
        if (!collectMoments(moments, everyStep, everyPrefix, 0, long(script.end), scriptPath, end.str())) return 2;
    }
    if (!simdriver::start(hostPath, addonPath, error)) {
        std::fprintf(stderr, "session: %s\n", error.c_str());
        return 1;
    }
    const simdriver::HostApi& host = simdriver::host();

    std::string stem = std::filesystem::path(scriptPath).stem().string();
    std::filesystem::path dir(session::nativePath(outDir));
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string csvPath = (dir / (stem + ".csv")).string(), tablePath = (dir / (stem + ".table.txt")).string(),
                      chartPath = (dir / (stem + ".chart.dat")).string(), gpPath = (dir / (stem + ".gp")).string();
    std::FILE* csv = std::fopen(csvPath.c_str(), "wb");
    std::FILE* table = std::fopen(tablePath.c_str(), "wb");
    std::FILE* chart = std::fopen(chartPath.c_str(), "wb");
    if (!csv || !table || !chart) {
        std::fprintf(stderr, "session: cannot write under %s\n", outDir.c_str());
        return 1;
    }

    // Effects and techniques of time 0 exist before the first frame; the rest of the
    // events take effect at the first frame at or after their time.
    std::vector<EffectView> effects;
    std::vector<std::pair<std::string, std::size_t>> techniques;  // "effect/technique" -> host index
    auto effectIndex = [&](const std::string& name) {
        for (std::size_t i = 0; i < effects.size(); ++i)
            if (effects[i].name == name) return i;
        return std::size_t(-1);
    };
    simgame::WeatherFields weather;
    simgame::FallbackFields fallback;
    CameraPath camera;
    bool planted[3] = {false, false, false};
    bool taken[3] = {false, false, false};
    bool flipping = false;
    Schedule schedule;

    const std::string& shown = [&]() -> const std::string& {
        for (const Event& e : script.events)
            if (e.kind == Event::Effect) return e.text;
        return script.file;
    }();
    std::string header;
    {
        char line[512];
        std::snprintf(line, sizeof line,
                      "session %s: %g s at %d frames a second; values received by %s after the last frame of each second\n"
                      "blocks found: C camera, W weather, F fallback; x given up, . not yet\n",
                      scriptPath.c_str(), script.end, script.rate, shown.c_str());
        header = std::string(line) + sessionTableColumns();
    }
    if (!quiet) {
        std::fputs(header.c_str(), stdout);
        if (!stdoutWritten()) return cannotWrite("standard output");
    }
    std::fputs(header.c_str(), table);
    std::fputs(session::csvHeader().c_str(), csv);
    std::fputs("# time Rain qWeather.x qWeather.y qWeather.z qWeather.w ExteriorInterior\n", chart);

    auto started = std::chrono::steady_clock::now();
    const long frames = long(std::ceil(script.end * script.rate - 1e-9));
    std::size_t nextEvent = 0, nextMoment = 0;
    float shownValues[21][4] = {};
    // Writes the moments up to this second with the values the first effect holds now.
    auto writeMoments = [&](long upTo, const std::string& when) {
        bool shownDeclared[21];
        for (int u = 0; u < 21; ++u) shownDeclared[u] = effects[0].declares(simdriver::kUniformNames[u]);
        for (; nextMoment < moments.size() && moments[nextMoment].second <= upTo; ++nextMoment) {
            const Moment& m = moments[nextMoment];
            std::string title = "Lumenwick: the uniforms " + effects[0].name + " held " + when + " of " + scriptPath;
            if (!writeDefines(m.path, title, shownDeclared, shownValues)) {
                cannotWrite(m.path);
                return false;
            }
        }
        return true;
    };
    for (long k = 0; k < frames; ++k) {
        double t = double(k) / script.rate;
        long second = k / script.rate;
        while (nextEvent < script.events.size() && script.events[nextEvent].time * script.rate <= k + 1e-9) {
            const Event& e = script.events[nextEvent++];
            switch (e.kind) {
            case Event::Effect: {
                std::vector<const char*> names;
                for (const std::string& u : e.uniforms) names.push_back(u.c_str());
                host.testhost_sim_add_effect(e.text.c_str(), names.data(), names.size());
                effects.push_back(EffectView{e.text, e.uniforms});
                break;
            }
            case Event::Technique: {
                std::string key = e.text + "/" + e.text2;
                bool known = false;
                for (auto& [name, index] : techniques)
                    if (name == key) {
                        host.testhost_sim_set_technique(index, e.flag);
                        known = true;
                    }
                if (!known) techniques.emplace_back(key, host.testhost_sim_add_technique(effectIndex(e.text), e.flag));
                break;
            }
            case Event::Appear:
                if (e.block == Block::Camera) simgame::plantCamera();
                if (e.block == Block::Weather) simgame::plantWeather();
                if (e.block == Block::Fallback) simgame::plantFallback();
                planted[int(e.block)] = true;
                break;
            case Event::Weather:
                weather.current = e.ints[0];
                weather.next = e.ints[1];
                break;
            case Event::Transition: weather.transition = e.numbers[0]; break;
            case Event::Rain: weather.rain = e.numbers[0]; break;
            case Event::Environment: weather.environment = e.numbers[0]; break;
            case Event::Fallback:
                fallback.current = e.ints[0];
                fallback.next = e.ints[1];
                fallback.rainIndicator = e.numbers[0];
                break;
            case Event::Camera:
                camera.moving = false;
                for (int i = 0; i < 3; ++i) camera.position[i] = e.numbers[i];
                break;
            case Event::Move:
                camera.at(e.time);
                camera.moving = true;
                camera.start = e.time;
                camera.seconds = e.numbers[3];
                for (int i = 0; i < 3; ++i) {
                    camera.from[i] = camera.position[i];
                    camera.to[i] = e.numbers[i];
                }
                break;
            case Event::Heading: camera.heading = e.numbers[0]; break;
            case Event::Fov: camera.fov = e.numbers[0]; break;
            case Event::Take:
            case Event::Restore: {
                const simgame::Block block = e.block == Block::Camera    ? simgame::Block::camera
                                             : e.block == Block::Weather ? simgame::Block::weather
                                                                         : simgame::Block::fallback;
                const simgame::Hazard hazard = e.hazard == session::Hazard::NoAccess ? simgame::Hazard::noAccess
                                               : e.hazard == session::Hazard::Guard  ? simgame::Hazard::guard
                                                                                     : simgame::Hazard::decommit;
                const bool done = e.kind == Event::Take ? simgame::takeAway(block, hazard) : simgame::giveBack(block);
                if (!done) {
                    std::fprintf(stderr, "%s:%d: the system refused\n", scriptPath.c_str(), e.line);
                    return 1;
                }
                taken[int(e.block)] = e.kind == Event::Take;
                break;
            }
            case Event::Flip:
                if (e.flag) simgame::startFlipping();
                else simgame::stopFlipping();
                flipping = e.flag;
                break;
            default: break;
            }
        }
        // The game writes its blocks every frame, except while it has taken their memory away.
        camera.at(t);
        if (!taken[int(Block::Weather)]) simgame::setWeather(weather);
        if (!taken[int(Block::Fallback)]) simgame::setFallback(fallback);
        if (!taken[int(Block::Camera)]) simgame::setCamera(cameraFields(camera));

        auto clockSecond = std::uint16_t((30 + second) % 60);
        bool findable[3];
        for (int b = 0; b < 3; ++b) findable[b] = planted[b] && !taken[b];
        schedule.frame(clockSecond, findable);
        simdriver::frame(clockSecond);

        std::memset(shownValues, 0, sizeof shownValues);
        for (std::size_t fx = 0; fx < effects.size(); ++fx) {
            float values[21][4] = {};
            bool declared[21];
            for (int u = 0; u < 21; ++u) {
                const char* name = simdriver::kUniformNames[u];
                declared[u] = effects[fx].declares(name) && host.testhost_uniform(effects[fx].name.c_str(), name, values[u]) >= 0;
            }
            std::fputs(sessionCsvRow(k, t, clockSecond, effects[fx].name, values, declared).c_str(), csv);
            if (fx == 0) std::memcpy(shownValues, values, sizeof values);
        }
        const float* q = shownValues[16];
        std::fprintf(chart, "%.4f %.9g %.9g %.9g %.9g %.9g %.9g\n", t, shownValues[19][0], q[0], q[1], q[2], q[3],
                     shownValues[17][0]);

        bool lastOfSecond = (k + 1) % script.rate == 0 || k + 1 == frames;
        if (lastOfSecond) {
            const std::string row = sessionTableRow(second, schedule.phase(), schedule.blocks(taken), shownValues);
            if (!quiet) {
                if (progress) {
                    std::fprintf(stderr, "\r%40s\r", "");
                    std::fflush(stderr);
                }
                std::fputs(row.c_str(), stdout);
                if (!stdoutWritten()) return cannotWrite("standard output");
                if (progress) {
                    std::fprintf(stderr, "simulating: second %ld of %g", second + 1, script.end);
                    std::fflush(stderr);
                }
            }
            std::fputs(row.c_str(), table);
            if (std::ferror(csv) || std::ferror(table) || std::ferror(chart))
                return cannotWrite(std::ferror(csv) ? csvPath : std::ferror(table) ? tablePath : chartPath);
            if (!writeMoments(second, "after the last frame of second " + std::to_string(second))) return 1;
        }
    }
    if (!writeMoments(long(script.end), "at the end (second " + std::to_string(long(script.end)) + ")")) return 1;
    if (flipping) simgame::stopFlipping();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!quiet) std::fprintf(stderr, "%s%ld frames (%g simulated seconds) in %.2f s\n", progress ? "\r                                        \r" : "", frames,
                             script.end, seconds);

    const std::pair<std::FILE*, const std::string*> outputs[] = {{csv, &csvPath}, {table, &tablePath}, {chart, &chartPath}};
    for (const auto& [f, path] : outputs)
        if (!closeWritten(f)) return cannotWrite(*path);
    std::FILE* gp = std::fopen(gpPath.c_str(), "wb");
    if (!gp) return cannotWrite(gpPath);
    {
        std::fprintf(gp,
                     "# gnuplot %s.gp (run in this folder) draws %s.png from %s.chart.dat\n"
                     "set terminal pngcairo size 1200,800 font 'sans,10'\n"
                     "set output '%s.png'\n"
                     "set multiplot layout 2,1 title 'Lumenwick session %s: what %s receives'\n"
                     "set grid\nset key outside right\nset xlabel 'simulated seconds'\n"
                     "set lmargin at screen 0.07\nset rmargin at screen 0.78\n"
                     "set ylabel 'weather code'\nset yrange [0:16]\n"
                     "plot '%s.chart.dat' using 1:3 with steps lw 2 title 'qWeather.x (current)', \\\n"
                     "     '' using 1:4 with steps lw 2 dt 2 title 'qWeather.y (next)'\n"
                     "set ylabel 'value'\nset yrange [-0.05:1.05]\n"
                     "plot '%s.chart.dat' using 1:2 with lines lw 2 title 'Rain', \\\n"
                     "     '' using 1:5 with lines lw 2 title 'qWeather.z (transition)', \\\n"
                     "     '' using 1:6 with lines lw 2 title 'qWeather.w (proximity)', \\\n"
                     "     '' using 1:7 with steps lw 2 title 'ExteriorInterior'\n"
                     "unset multiplot\n",
                     stem.c_str(), stem.c_str(), stem.c_str(), stem.c_str(), stem.c_str(), shown.c_str(), stem.c_str(),
                     stem.c_str());
        if (!closeWritten(gp)) return cannotWrite(gpPath);
    }
    return 0;
}
