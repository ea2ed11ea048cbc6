// The effect files under a real FX compiler: vkBasalt's, which runs the effects on Mesa's
// software Vulkan driver in vkcube under Xvfb (render.sh). Each suite writes its scratch
// effects, renders them in one render.sh run and reads back the pixels they drew. The
// layer has no add-on interface, so every state comes in as the header's LUMENWICK_INIT_*
// defines; the moment files under moments/ are the session simulator's --defines output
// for the default session (fx.moments, in the Windows build, keeps them so).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "fx_support.h"
#include "game/camera.h"
#include "game/snapshot.h"

namespace {

using namespace fx;

// ---- the compiler reports everything ---------------------------------------------

// The example on the effect authors' page: its first hlsl block.
std::string authorsExample() {
    std::string page = readText(kShaders.parent_path() / "docs" / "effect-authors.md");
    std::size_t start = page.find("```hlsl\n");
    if (start == std::string::npos) return "";
    start += 8;
    return page.substr(start, page.find("```", start) - start);
}

class FxCompile : public RenderedOnce<testing::Test> {
protected:
    static void SetUpTestSuite() {
        std::string example = authorsExample();
        rendered = new Rendered(render("compile", {{"HeaderOnly.fx", passThrough(include("Lumenwick.fxh"))},
                                                   {"MonitorOnly.fx", include("LumenwickMonitor.fx")},
                                                   {"AuthorsExample.fx", example},
                                                   {"AuthorsExampleInTheRain.fx",
                                                    include(kSources / "moments" / "default-045.fxh") + example}}));
    }
};

TEST_F(FxCompile, HeaderMonitorAndAuthorsExampleCompileWithoutErrorOrWarning) {
    EXPECT_EQ(rendered->exitCode, 0) << rendered->messages;
    for (const char* name : {"HeaderOnly", "MonitorOnly", "AuthorsExample", "AuthorsExampleInTheRain"}) {
        std::string log = rendered->log(name);
        EXPECT_NE(log.find("effects = " + std::string(name)), std::string::npos) << log;
        EXPECT_EQ(log.find("vkBasalt err"), std::string::npos) << log;
        EXPECT_GT(rendered->frame(name).width, 0) << name << " drew no frame";
    }
}

// It darkens vkcube's grey background (51) by 0.3 times the rain outdoors, 0.7987 at second
// 45 of the default session, and leaves it alone without the add-on.
TEST_F(FxCompile, AuthorsExampleDarkensTheFrameInTheRain) {
    ASSERT_FALSE(authorsExample().empty()) << "docs/effect-authors.md has no hlsl block";
    Image dry = rendered->frame("AuthorsExample"), rain = rendered->frame("AuthorsExampleInTheRain");
    ASSERT_GT(dry.width, 0) << rendered->messages;
    ASSERT_GT(rain.width, 0) << rendered->messages;
    EXPECT_EQ(dry.at(5, dry.height - 10), kCubeBackground);
    EXPECT_EQ(rain.at(5, rain.height - 10), (Rgb{39, 39, 39}));  // 0.2 * (1 - 0.3 * 0.7987) of 255
}

// The line of the compiler's "vkBasalt err: FILE(LINE, COLUMN): WHAT" for a file whose
// path ends so, or -1.
int reportedLine(const std::string& messages, const std::string& file, const std::string& what) {
    std::istringstream in(messages);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t at = line.find(file + "(");
        if (line.rfind("vkBasalt err:", 0) != 0 || at == std::string::npos) continue;
        std::size_t close = line.find("): ", at);
        if (close != std::string::npos && line.compare(close + 3, what.size(), what) == 0)
            return std::atoi(line.c_str() + at + file.size() + 1);
    }
    return -1;
}

// A deliberate syntax error in a copy of the monitor, and a warning alone, both fail the
// run with the compiler's own message: the check above can fail.
TEST_F(FxCompile, ErrorsAndWarningsFailTheRunWithTheCompilersMessage) {
    std::string monitor = readText(kShaders / "LumenwickMonitor.fx");
    const std::string statement = "            return color;\n";
    std::size_t at = monitor.find(statement);
    ASSERT_NE(at, std::string::npos);
    int line = 1 + int(std::count(monitor.begin(), monitor.begin() + at, '\n'));
    monitor.replace(at, statement.size(), "            return color\n");
    // The compiler stops at the next token: the first line after the edit that is not blank.
    int next = line + 1;
    for (std::size_t p = monitor.find('\n', at) + 1; p < monitor.size() && monitor[p] == '\n'; ++p) ++next;

    Rendered r = render("compile-faults",
                        {{"broken/LumenwickMonitor.fx", monitor},
                         {"Truncating.fx", passThrough(include("Lumenwick.fxh"), "    float3 rgb = qWeather;\n")}});
    EXPECT_EQ(r.exitCode, 1) << r.messages;

    int reported = reportedLine(r.messages, "broken/LumenwickMonitor.fx", "error X3000: syntax error");
    EXPECT_EQ(reported, next) << "edited line " << line << "\n" << r.messages;
    EXPECT_NE(r.messages.find("LumenwickMonitor: the effect compiler reported:"), std::string::npos) << r.messages;

    EXPECT_GT(reportedLine(r.messages, "/Truncating.fx", "warning X3206: implicit truncation"), 0) << r.messages;
    EXPECT_NE(r.messages.find("Truncating: the effect compiler reported:"), std::string::npos) << r.messages;
}

// ---- the monitor ------------------------------------------------------------------

// Its layout, in font dots of 2 pixels from the panel corner at (8, 8): LumenwickMonitor.fx.
constexpr int kCorner = 8, kScale = 2, kPanelWidth = 70;
constexpr Rgb kPanel{24, 24, 24}, kText{240, 240, 240}, kWaiting{255, 176, 0}, kGood{0, 208, 96}, kBad{224, 48, 48},
    kOff{64, 64, 64}, kInside{96, 160, 255}, kRainFill{96, 160, 255}, kProximityFill{255, 128, 208};

Rgb dot(const Image& image, int x, int y) { return image.at(kCorner + x * kScale + 1, kCorner + y * kScale + 1); }

// A 3 by 5 glyph read back from the dots drawn in the text colour, top row in the highest bits.
int glyphMask(const Image& image, int x, int y) {
    int mask = 0;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c) mask = mask << 1 | (dot(image, x + c, y + r) == kText);
    return mask;
}

std::string readNumber(const Image& image, int x, int y, int places) {
    static const std::pair<int, char> glyphs[] = {{31599, '0'}, {11415, '1'}, {29671, '2'}, {29647, '3'}, {23497, '4'},
                                                  {31183, '5'}, {31215, '6'}, {29257, '7'}, {31727, '8'}, {31695, '9'},
                                                  {448, '-'}};
    std::string text;
    for (int place = 0; place < places; ++place) {
        int mask = glyphMask(image, x + 4 * place, y);
        char shown = '?';
        for (auto [bits, ch] : glyphs)
            if (bits == mask) shown = ch;
        text += shown;
    }
    return text;
}

// Pixels of the bar's middle row in the fill colour, counted from the left; the rest must
// be the empty colour.
int barPixels(const Image& image, int y, Rgb fill) {
    int py = kCorner + (y + 2) * kScale, filled = 0;
    for (int px = kCorner + 8 * kScale; px < kCorner + 68 * kScale; ++px) {
        Rgb c = image.at(px, py);
        if (c == fill && filled == px - kCorner - 8 * kScale)
            ++filled;
        else
            EXPECT_EQ(c, kOff) << "bar at dot row " << y << ", pixel " << px;
    }
    return filled;
}

struct MonitorState {
    const char* name;
    std::string defines;  // the uniforms' values and, where it is given, the time since the start
    Rgb weatherLight, cameraLight;
    const char *current, *next;
    Rgb interior;
    const char* fov;
    Rgb inverse;
    int transition, rain, proximity;  // filled pixels of 120
};

void PrintTo(const MonitorState& s, std::ostream* out) { *out << s.name; }

// The moment, as a render outside the host gives it (the host's own is its "timer").
std::string sinceStart(int milliseconds) { return "#define LUMENWICK_TIMER_MS " + std::to_string(milliseconds) + "\n"; }

// A camera far from the world's origin, as a game's open world has it: its matrices,
// and the inverse the add-on computes for them (its own code, in single precision).
Uniforms farFromTheOrigin() {
    const float x = 60000, y = 500, z = 60000, yaw = 0.7f, pitch = 0.1f;
    const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    const float axes[3][3] = {{cy, 0, -sy}, {sy * sp, cp, cy * sp}, {sy * cp, -sp, cy * cp}};  // right, up, forward
    float view[4][4] = {}, projection[4][4] = {}, wvp[4][4] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) view[i][j] = axes[j][i];
    for (int j = 0; j < 3; ++j) view[3][j] = -(x * axes[j][0] + y * axes[j][1] + z * axes[j][2]);
    view[3][3] = 1;
    const float zNear = 1, zFar = 10000, ys = 1 / std::tan(0.57f), xs = ys / (16.0f / 9.0f);
    projection[0][0] = xs;
    projection[1][1] = ys;
    projection[2][2] = zFar / (zFar - zNear);
    projection[2][3] = 1;
    projection[3][2] = -zNear * zFar / (zFar - zNear);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) wvp[i][j] += view[i][k] * projection[k][j];
    std::uint8_t block[kCameraBlockSpan] = {};
    std::memcpy(block + 0x00, view, sizeof view);
    std::memcpy(block + 0x40, wvp, sizeof wvp);
    const float cameraRows[16] = {axes[0][0], axes[0][1], axes[0][2], 0, axes[1][0], axes[1][1], axes[1][2], 0,
                                  axes[2][0], axes[2][1], axes[2][2], 0, x,          y,          z,          1};
    std::memcpy(block + 0x80, cameraRows, sizeof cameraRows);
    const float fov = 65;
    std::memcpy(block + 0x420, &fov, sizeof fov);
    updateCamera(block);
    Uniforms u{};
    for (int r = 0; r < 4; ++r) {
        const Row* rows[4] = {&gameSnapshot.worldView.rows[r], &gameSnapshot.worldViewProj.rows[r],
                              &gameSnapshot.viewInverse.rows[r], &gameSnapshot.worldInverseVP.rows[r]};
        for (int m = 0; m < 4; ++m) u[4 * m + r] = {rows[m]->x, rows[m]->y, rows[m]->z, rows[m]->w};
    }
    u[kQWeather] = {1, 1, 0, gameSnapshot.weather.w};
    u[kFieldOfView] = {fov, 0, 0, 0};
    gameSnapshot = GameSnapshot{};
    return u;
}

std::vector<MonitorState> monitorStates() {
    Uniforms rainy = readMoment("default-075.fxh");
    Uniforms interior = readMoment("default-125.fxh");
    interior[kExteriorInterior] = {1, 0, 0, 0};
    // Live, with values the monitor must not show as codes or fill past the bars, and an
    // inverse left over from another moment.
    Uniforms faults = readMoment("default-149.fxh");
    for (int r = 0; r < 4; ++r) faults[kWorldInverseVP + r] = rainy[kWorldInverseVP + r];
    faults[kQWeather] = {kNaN, 123, 1.5f, kNaN};
    faults[kFieldOfView] = {1000, 0, 0, 0};
    faults[kRain] = {-1, 0, 0, 0};
    faults[kExteriorInterior] = {kNaN, 0, 0, 0};
    // One part found and the other not: the camera at second 149 (proximity 1) without
    // weather codes, and the rain of second 75 without a camera.
    Uniforms cameraOnly = readMoment("default-149.fxh");
    cameraOnly[kQWeather] = {0, 0, 0, cameraOnly[kQWeather][3]};
    Uniforms weatherOnly = rainy;
    for (int r = 0; r < 16; ++r) weatherOnly[r] = {0, 0, 0, 0};
    weatherOnly[kFieldOfView] = {0, 0, 0, 0};
    weatherOnly[kQWeather][3] = 0;
    return {
        // nothing defined: the header's zeros and the host's timer, a few seconds into vkcube; no
        // red anywhere until a part is given up (the inverse mark grey without a camera)
        {"warm-up", "", kWaiting, kWaiting, "00", "00", kOff, "000", kOff, 0, 0, 0},
        {"waiting-at-5s", sinceStart(5000), kWaiting, kWaiting, "00", "00", kOff, "000", kOff, 0, 0, 0},
        {"searching-at-100s", sinceStart(100000), kWaiting, kWaiting, "00", "00", kOff, "000", kOff, 0, 0, 0},
        {"camera-only-at-209s", sinceStart(209500) + definesOf(cameraOnly), kWaiting, kGood, "00", "00", kOff, "065", kGood,
         0, 0, 120},
        // second 75 of the default session: codes 3 and 10 halfway, rain 0.372 falling
        {"rainy-exterior", sinceStart(75000) + definesOf(rainy), kGood, kGood, "03", "10", kOff, "065", kGood, 60, 45, 0},
        {"weather-given-up", sinceStart(211000) + definesOf(cameraOnly), kBad, kGood, "00", "00", kOff, "065", kGood, 0, 0,
         120},
        {"camera-given-up", sinceStart(240000) + definesOf(weatherOnly), kGood, kBad, "03", "10", kOff, "000", kOff, 60, 45,
         0},
        {"both-given-up-at-210s", sinceStart(210000), kBad, kBad, "00", "00", kOff, "000", kOff, 0, 0, 0},
        // second 125, proximity 0.752, indoors
        {"interior-near-reference", sinceStart(125000) + definesOf(interior), kGood, kGood, "01", "01", kInside, "065", kGood,
         0, 0, 90},
        {"faulty-values", sinceStart(149000) + definesOf(faults), kGood, kGood, "--", "--", kOff, "---", kBad, 120, 0, 0},
        // 85,000 units out: the inverse is as good as single precision gets there (the host's timer)
        {"far-from-origin", definesOf(farFromTheOrigin()), kGood, kGood, "01", "01", kOff, "065", kGood, 0, 0, 0},
    };
}

class FxMonitor : public RenderedOnce<testing::TestWithParam<MonitorState>> {
protected:
    static void SetUpTestSuite() {
        std::vector<Scratch> effects;
        for (const MonitorState& s : monitorStates())
            effects.push_back({std::string("monitor-") + s.name + ".fx", s.defines + include("LumenwickMonitor.fx")});
        rendered = new Rendered(render("monitor", effects));
    }
};

TEST_P(FxMonitor, ShowsTheStateAtItsPixels) {
    const MonitorState& s = GetParam();
    ASSERT_EQ(rendered->exitCode, 0) << rendered->messages;
    Image image = rendered->frame(std::string("monitor-") + s.name);
    ASSERT_GE(image.width, 200) << rendered->messages;
    EXPECT_EQ(dot(image, 4, 4), s.weatherLight) << "weather light";
    EXPECT_EQ(readNumber(image, 10, 2, 2), s.current) << "current weather code";
    EXPECT_EQ(readNumber(image, 20, 2, 2), s.next) << "next weather code";
    EXPECT_EQ(dot(image, 32, 4), s.interior) << "interior flag";
    EXPECT_EQ(dot(image, 42, 4), s.cameraLight) << "camera light";
    EXPECT_EQ(readNumber(image, 48, 2, 3), s.fov) << "field of view";
    EXPECT_EQ(dot(image, 64, 4), s.inverse) << "inverse mark";
    EXPECT_EQ(barPixels(image, 10, kText), s.transition) << "transition bar";
    EXPECT_EQ(barPixels(image, 16, kRainFill), s.rain) << "rain bar";
    EXPECT_EQ(barPixels(image, 22, kProximityFill), s.proximity) << "proximity bar";
    EXPECT_EQ(glyphMask(image, 2, 10), 29842) << "label T";
    EXPECT_EQ(glyphMask(image, 2, 16), 27565) << "label R";
    EXPECT_EQ(glyphMask(image, 2, 22), 27556) << "label P";
    // The failure light's red nowhere else: while nothing has failed, no pixel of the panel has it.
    if (s.weatherLight != kBad && s.cameraLight != kBad && s.inverse != kBad) {
        int red = 0;
        for (int y = kCorner; y < kCorner + 29 * kScale; ++y)
            for (int x = kCorner; x < kCorner + kPanelWidth * kScale; ++x) red += image.at(x, y) == kBad;
        EXPECT_EQ(red, 0) << "pixels in the failure light's red";
    }
    // the panel between its elements, and the frame just past it, unchanged
    EXPECT_EQ(dot(image, 0, 0), kPanel);
    EXPECT_EQ(dot(image, 37, 4), kPanel) << "between the weather's values and the camera's";
    EXPECT_EQ(dot(image, 2, 2), kPanel) << "the weather light is round";
    EXPECT_EQ(dot(image, 45, 7), kPanel) << "the camera light is round";
    EXPECT_EQ(dot(image, kPanelWidth - 1, 28), kPanel);
    EXPECT_EQ(image.at(kCorner + kPanelWidth * kScale, kCorner + 10), kCubeBackground);
    EXPECT_EQ(image.at(kCorner + 10, kCorner + 29 * kScale), kCubeBackground);
    EXPECT_EQ(image.at(kCorner - 1, kCorner - 1), kCubeBackground);
}

INSTANTIATE_TEST_SUITE_P(States, FxMonitor, testing::ValuesIn(monitorStates()),
                         [](const testing::TestParamInfo<MonitorState>& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// ---- the helpers against the same computation in C++ ----------------------------

constexpr int kProbeUniforms = 0, kProbeThroughMatrices = 84, kProbeCamera = 100, kProbeWorld = 103, kProbeBack = 115,
              kProbeReference = 131, kProbeWeather = 135, kProbeValues = 145;
constexpr double kSamples[4][3] = {{0.5, 0.5, 0.5}, {0.25, 0.75, 0.875}, {0.875, 0.125, 0.9990234375}, {0.125, 0.375, 0.0078125}};
// Six seconds of the default session, and two states it never has: an environment
// value between outdoors and indoors, and a camera without weather yet.
struct Moment {
    const char* name;
    const char* file;
    void (*change)(Uniforms&);
};
const Moment kMoments[] = {
    {"default-019", "default-019.fxh", nullptr},
    {"default-045", "default-045.fxh", nullptr},
    {"default-075", "default-075.fxh", nullptr},
    {"default-100", "default-100.fxh", nullptr},
    {"default-125", "default-125.fxh", nullptr},
    {"default-149", "default-149.fxh", nullptr},
    {"half-interior", "default-100.fxh", [](Uniforms& u) { u[kExteriorInterior] = {0.3f, 0, 0, 0}; }},
    {"camera-only", "default-149.fxh", [](Uniforms& u) { u[kQWeather] = {0, 0, 0, u[kQWeather][3]}; }},
};

void PrintTo(const Moment& m, std::ostream* out) { *out << m.name; }

Uniforms momentValues(const Moment& m) {
    Uniforms u = readMoment(m.file);
    if (m.change) m.change(u);
    return u;
}

class FxHelpers : public RenderedOnce<testing::TestWithParam<Moment>> {
protected:
    static void SetUpTestSuite() {
        std::vector<Scratch> effects;
        for (const Moment& m : kMoments)
            effects.push_back({std::string("probe-") + m.name + ".fx",
                               definesOf(momentValues(m)) + include(kSources / "probe.fx")});
        rendered = new Rendered(render("helpers", effects));
    }
};

// A value computed in double together with a bound on the rounding error that single
// precision adds on the way there (running error analysis: each operation adds half a
// unit in the last place of its result, u = 2^-24, to what it propagates from its operands;
// a division 3 units, for the 2.5 that Vulkan allows). The effect's result must lie within
// twice the bound: a different order of the same operations, or fused multiply-adds,
// stays well inside that, a wrong row or convention lands far outside.
struct Bounded {
    double v = 0, e = 0;
    Bounded() = default;
    Bounded(double value, double error = 0) : v(value), e(error) {}
};
constexpr double kU = 0x1p-24;
Bounded operator+(Bounded a, Bounded b) { return {a.v + b.v, a.e + b.e + kU * std::fabs(a.v + b.v)}; }
Bounded operator-(Bounded a, Bounded b) { return {a.v - b.v, a.e + b.e + kU * std::fabs(a.v - b.v)}; }
Bounded operator*(Bounded a, Bounded b) {
    double v = a.v * b.v;
    return {v, std::fabs(a.v) * b.e + std::fabs(b.v) * a.e + a.e * b.e + kU * std::fabs(v)};
}
Bounded operator/(Bounded a, Bounded b) {
    double v = a.v / b.v, room = std::fabs(b.v) - b.e;
    if (room <= 0) return {v, std::numeric_limits<double>::infinity()};
    return {v, (a.e + std::fabs(v) * b.e) / room + 3 * kU * std::fabs(v)};
}

using Vec4 = std::array<Bounded, 4>;

// Row vector times the matrix whose rows are four consecutive uniforms, summed in row order.
Vec4 mulRow(const Vec4& v, const Uniforms& u, int first) {
    Vec4 r;
    for (int j = 0; j < 4; ++j) {
        r[j] = v[0] * u[first][j];
        for (int i = 1; i < 4; ++i) r[j] = r[j] + v[i] * u[first + i][j];
    }
    return r;
}

Vec4 worldPosition(const Uniforms& u, double x, double y, double depth) {
    Vec4 w = mulRow({x * 2 - 1, 1 - y * 2, depth, 1}, u, kWorldInverseVP);
    if (w[3].v == 0) return {0, 0, 0, 0};
    return {w[0] / w[3], w[1] / w[3], w[2] / w[3], 0};
}

Vec4 worldToScreen(const Uniforms& u, const Vec4& p) {
    Vec4 c = mulRow({p[0], p[1], p[2], 1}, u, kWorldViewProj);
    if (c[3].v == 0) return {0, 0, 0, 0};
    return {c[0] / c[3] * 0.5 + 0.5, Bounded(0.5) - c[1] / c[3] * 0.5, c[2] / c[3], c[3]};
}

void expectNear(float gpu, const Bounded& cpu, const std::string& what) {

    EXPECT_TRUE(std::fabs(gpu - cpu.v) <= 2 * cpu.e) << what << ": effect " << gpu << ", C++ " << cpu.v << " within "
                                                      << 2 * cpu.e;
}

TEST_P(FxHelpers, MatchTheComputationInCpp) {
    ASSERT_EQ(rendered->exitCode, 0) << rendered->messages;
    Image image = rendered->frame(std::string("probe-") + GetParam().name);
    ASSERT_GE(image.width, 2 * kProbeValues) << rendered->messages;
    float v[kProbeValues];
    for (int i = 0; i < kProbeValues; ++i) {
        Rgb low = image.at(2 * i, 0), high = image.at(2 * i + 1, 0);
        ASSERT_EQ(high.g, 165) << "value " << i;
        ASSERT_EQ(high.b, i & 255) << "value " << i;
        v[i] = std::bit_cast<float>(std::uint32_t(low.r | low.g << 8 | low.b << 16 | high.r << 24));
    }

    // The effect received the moment's values. This compiler's literal reading is not
    // always correctly rounded: one unit in the last place either way is its own.
    Uniforms defined = momentValues(GetParam()), u{};
    for (int i = 0; i < 21; ++i)
        for (int c = 0; c < 4; ++c) {
            float got = v[kProbeUniforms + 4 * i + c], want = defined[i][c];
            u[i][c] = got;
            auto ulps = std::abs(std::int64_t(std::bit_cast<std::int32_t>(got)) - std::bit_cast<std::int32_t>(want));
            EXPECT_TRUE(got == want || ulps <= 1) << kUniformNames[i] << "[" << c << "]: " << got << " for " << want;
        }

    const char* matrices[4] = {"WorldView", "WorldViewProj", "ViewInverse", "WorldInverseVP"};
    for (int m = 0; m < 4; ++m) {
        Vec4 r = mulRow({1, 2, 3, 1}, u, 4 * m);
        for (int c = 0; c < 4; ++c)
            expectNear(v[kProbeThroughMatrices + 4 * m + c], r[c], std::string("(1, 2, 3, 1) through ") + matrices[m]);
    }
    for (int c = 0; c < 3; ++c) expectNear(v[kProbeCamera + c], u[kViewInverse + 3][c], "camera position");
    bool camera = u[kViewInverse + 3][3] != 0;
    for (int s = 0; s < 4; ++s) {
        Vec4 p = worldPosition(u, kSamples[s][0], kSamples[s][1], kSamples[s][2]);
        for (int c = 0; c < 3; ++c) expectNear(v[kProbeWorld + 3 * s + c], p[c], "world position of sample " + std::to_string(s));
        Vec4 back = worldToScreen(u, p);
        for (int c = 0; c < 4; ++c) expectNear(v[kProbeBack + 4 * s + c], back[c], "sample " + std::to_string(s) + " back on the screen");
        // With a camera, the round trip gives the sample back (the matrices are single
        // precision, the inverse too: within 1e-3).
        if (camera) {
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c].v, kSamples[s][c], 1e-3) << "sample " << s;
        }
    }
    // The convention the header documents, on the game's matrices: row vectors, the camera
    // position the origin of view space, a point ahead of it (ViewInverse row 2) in the
    // middle of the screen and in front.
    if (camera) {
        const Vec4 eye{u[kViewInverse + 3][0], u[kViewInverse + 3][1], u[kViewInverse + 3][2], 1};
        const Vec4 inView = mulRow(eye, u, kWorldView);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(inView[c].v, 0, 0.05) << "the camera in view space, " << c;
        Vec4 ahead;
        for (int c = 0; c < 3; ++c) ahead[c] = eye[c].v + 100 * u[kViewInverse + 2][c];
        const Vec4 seen = worldToScreen(u, ahead);
        EXPECT_NEAR(seen[0].v, 0.5, 1e-3) << "a point ahead of the camera, x on the screen";
        EXPECT_NEAR(seen[1].v, 0.5, 1e-3) << "a point ahead of the camera, y on the screen";
        EXPECT_GT(seen[3].v, 0) << "a point ahead of the camera is in front of it";
    }
    Vec4 reference = worldToScreen(u, {-320, -1195, -4800, 1});
    for (int c = 0; c < 4; ++c) expectNear(v[kProbeReference + c], reference[c], "the reference point on the screen");

    const float* q = u[kQWeather].data();
    const double weather[10] = {std::floor(q[0] + 0.5), std::floor(q[1] + 0.5), q[2], u[kRain][0], q[3],
                                u[kRain][0] > 0 ? 1.0 : 0.0, u[kExteriorInterior][0] > 0.5f ? 1.0 : 0.0,
                                camera || q[0] != 0 ? 1.0 : 0.0, camera ? 1.0 : 0.0, q[0] != 0 ? 1.0 : 0.0};
    const char* names[10] = {"CurrentWeather", "NextWeather", "WeatherTransition", "RainAmount", "Proximity",
                             "IsRaining", "IsInterior", "IsLive", "IsCameraLive", "IsWeatherLive"};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(v[kProbeWeather + i], weather[i]) << names[i];
}

INSTANTIATE_TEST_SUITE_P(Moments, FxHelpers, testing::ValuesIn(kMoments),
                         [](const testing::TestParamInfo<Moment>& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

}  // namespace
