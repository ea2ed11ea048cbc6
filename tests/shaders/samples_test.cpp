// The sample effects under shaders/Samples, as an author copies them out of the repository
// and as the release archive lays them out: each compiles cleanly, is off by default, and
// its pixels change where its data does. The pixels looked at are the background vkcube
// clears to, (51, 51, 51) near the corners; its cube in the middle turns from frame to frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fx_support.h"

namespace {

using namespace fx;

// A function: kShaders belongs to another file's static initialisation.
fs::path samplesDir() { return kShaders / "Samples"; }
// Where the release archive puts the header and the samples (cmake/package.cmake).
const std::string kArchiveShaders = "reshade-shaders/Shaders";
const std::string kArchiveFolder = kArchiveShaders + "/LumenwickSamples";

std::vector<std::string> sampleNames() {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(samplesDir()))
        if (e.path().extension() == ".fx") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The default session's seconds, and states it never has.
struct State {
    const char* name;
    const char* moment;
    void (*change)(Uniforms&);
};
const State kStates[] = {
    {"019", "default-019.fxh", nullptr},  // the warm-up: everything 0
    {"045", "default-045.fxh", nullptr},  // rain 0.80 outdoors, weather 3 holding
    {"075", "default-075.fxh", nullptr},  // weather 3 to 10 halfway, rain 0.37 falling
    {"100", "default-100.fxh", nullptr},  // indoors, clear weather (1)
    {"125", "default-125.fxh", nullptr},  // proximity 0.75, walking toward the reference point
    {"149", "default-149.fxh", nullptr},  // proximity 1
    {"rain-indoors", "default-045.fxh", [](Uniforms& u) { u[kExteriorInterior] = {1, 0, 0, 0}; }},
    // the transition of second 75 at its two ends, and the weather after it
    {"transition-start", "default-075.fxh", [](Uniforms& u) { u[kQWeather][2] = 0; }},
    {"transition-end", "default-075.fxh", [](Uniforms& u) { u[kQWeather][2] = 1; }},
    {"after-transition", "default-075.fxh", [](Uniforms& u) { u[kQWeather] = {10, 10, 0, 0}; }},
};

std::string definesAt(const std::string& state) {
    for (const State& s : kStates)
        if (state == s.name) {
            Uniforms u = readMoment(s.moment);
            if (s.change) s.change(u);
            return definesOf(u);
        }
    ADD_FAILURE() << "no state " << state;
    return "";
}

// A sample given a state: the state's defines, then the sample itself from the repository.
Scratch sampleAt(const std::string& sample, const std::string& state) {
    return {sample + "-" + state + ".fx", definesAt(state) + include(samplesDir() / (sample + ".fx"))};
}

const std::pair<const char*, std::vector<const char*>> kPixelChecks[] = {
    {"LumenwickRainDarkens", {"019", "045", "075", "100", "rain-indoors"}},
    {"LumenwickWeatherTint", {"019", "045", "075", "100", "transition-start", "transition-end", "after-transition"}},
    {"LumenwickProximity", {"019", "100", "125", "149"}},
};

Rgb nearCorner(const Image& image) { return image.at(5, image.height - 10); }
Rgb topMiddle(const Image& image) { return image.at(image.width / 2, 5); }

class FxSamples : public RenderedOnce<testing::Test> {
protected:
    static void SetUpTestSuite() {
        std::vector<Scratch> effects;
        // As in the archive: the files as they are, the header one folder up, and nothing on
        // the include path that holds it.
        effects.push_back({kArchiveShaders + "/Lumenwick.fxh", readText(kShaders / "Lumenwick.fxh"), false});
        effects.push_back({"empty/.keep", "", false});
        for (const std::string& name : sampleNames()) {
            effects.push_back({"repository-" + name + ".fx", include(samplesDir() / (name + ".fx"))});
            effects.push_back({kArchiveFolder + "/" + name + ".fx", readText(samplesDir() / (name + ".fx"))});
        }
        for (const auto& [sample, states] : kPixelChecks)
            for (const char* state : states) effects.push_back(sampleAt(sample, state));
        rendered = new Rendered(render("samples", effects, {"--include", (kOut / "samples" / "scratch" / "empty").string()}));
    }

    static Rgb pixel(const std::string& sample, const std::string& state, Rgb (*where)(const Image&) = nearCorner) {
        Image image = rendered->frame(sample + "-" + state);
        EXPECT_GT(image.width, 0) << sample << " at " << state << " drew no frame\n" << rendered->messages;
        return image.width > 0 ? where(image) : Rgb{-1, -1, -1};
    }
};

TEST_F(FxSamples, CompileWithoutErrorOrWarningInTheRepositoryAndInTheArchive) {
    EXPECT_EQ(rendered->exitCode, 0) << rendered->messages;
    std::vector<std::string> names = sampleNames();
    ASSERT_GE(names.size(), 4u);
    for (const std::string& name : names)
        for (const std::string& frame : {"repository-" + name, name}) {
            std::string log = rendered->log(frame);
            EXPECT_NE(log.find("effects = " + frame), std::string::npos) << log;
            EXPECT_EQ(log.find("vkBasalt err"), std::string::npos) << log;
            Image image = rendered->frame(frame);
            EXPECT_GT(image.width, 0) << frame << " drew no frame";
            // Without the add-on every value is 0: no sample changes the frame then.
            if (image.width > 0) {
                EXPECT_EQ(nearCorner(image), kCubeBackground) << frame;
            }
        }
}

// The host runs a technique from the start only when its annotation says so; the samples
// say the opposite, for the reader too.
TEST_F(FxSamples, EveryTechniqueIsOffByDefault) {
    for (const std::string& name : sampleNames()) {
        std::istringstream text(readText(samplesDir() / (name + ".fx")));
        int techniques = 0;
        for (std::string line; std::getline(text, line);) {
            if (line.rfind("technique ", 0) != 0) continue;
            ++techniques;
            std::size_t open = line.find('<'), close = line.find('>');
            std::string annotations = open < close && close != std::string::npos ? line.substr(open, close - open) : "";
            EXPECT_NE(annotations.find("enabled = false;"), std::string::npos) << name << ": " << line;
        }
        EXPECT_GT(techniques, 0) << name;
    }
}

// 0.3 times the rain outdoors, as the example on the effect authors' page: 0.80 at second 45, 0.37 at 75.
TEST_F(FxSamples, RainDarkensTheFrameOutdoorsOnly) {
    const std::string rain = "LumenwickRainDarkens";
    EXPECT_EQ(pixel(rain, "045"), (Rgb{39, 39, 39}));  // 0.2 * (1 - 0.3 * 0.7987) of 255
    Rgb falling = pixel(rain, "075");
    EXPECT_TRUE(falling.r > 39 && falling.r < 51) << falling;
    for (const char* dry : {"019", "100", "rain-indoors"}) EXPECT_EQ(pixel(rain, dry), kCubeBackground) << dry;
}

// Halfway from weather 3 to 10 the tint is halfway between the two, whose ends meet the
// weather before and after the transition: no jump when the game moves the codes on.
TEST_F(FxSamples, WeatherTintFollowsTheTransition) {
    const std::string tint = "LumenwickWeatherTint";
    Rgb before = pixel(tint, "045"), start = pixel(tint, "transition-start"), halfway = pixel(tint, "075"),
        end = pixel(tint, "transition-end"), after = pixel(tint, "after-transition");
    EXPECT_EQ(start, before);
    EXPECT_EQ(end, after);
    EXPECT_GE(std::abs(end.r - start.r), 8) << start << " " << end;
    EXPECT_LE(std::abs(2 * halfway.r - start.r - end.r), 2) << start << " " << halfway << " " << end;
    EXPECT_LE(std::abs(2 * halfway.g - start.g - end.g), 2) << start << " " << halfway << " " << end;
    EXPECT_LE(std::abs(2 * halfway.b - start.b - end.b), 2) << start << " " << halfway << " " << end;
    EXPECT_LT(before.r, before.b) << "rain is cold: " << before;
    Rgb clear = pixel(tint, "100");
    EXPECT_TRUE(clear.r > clear.g && clear.g > clear.b) << "clear weather is warm: " << clear;
    EXPECT_EQ(pixel(tint, "019"), kCubeBackground) << "no weather code yet";
}

// Far from the reference point no haze; at proximity 0.75 some; at 1 half of the haze
// colour (0.8, 0.3, 1.0) in the corners, less toward the middle.
TEST_F(FxSamples, ProximityHazeGathersNearTheReferencePoint) {
    const std::string haze = "LumenwickProximity";
    EXPECT_EQ(pixel(haze, "019"), kCubeBackground);
    EXPECT_EQ(pixel(haze, "100"), kCubeBackground) << "6300 units away";
    Rgb near = pixel(haze, "125"), at = pixel(haze, "149");
    EXPECT_EQ(at, (Rgb{128, 64, 153}));
    EXPECT_TRUE(near.r > 51 && near.r < at.r && near.b > 51 && near.b < at.b) << near;
    Rgb edge = pixel(haze, "149", topMiddle);
    EXPECT_TRUE(edge.r > 51 && edge.r < at.r) << edge;
    EXPECT_EQ(pixel(haze, "100", topMiddle), kCubeBackground);
}

// The indoor grade keeps its state in a render target from frame to frame: the window read
// back every quarter of a second after the first frame, for 3 seconds.
class FxSampleEasing : public RenderedOnce<testing::Test> {
protected:
    static constexpr int kSeries = 12;
    static void SetUpTestSuite() {
        rendered = new Rendered(render("sample-easing", {sampleAt("LumenwickIndoorGrade", "100"), sampleAt("LumenwickIndoorGrade", "075")},
                                       {"--series", std::to_string(kSeries), "0.25"}));
    }
    static std::vector<Rgb> series(const std::string& state) {
        std::vector<Rgb> pixels;
        for (int i = 0; i <= kSeries; ++i) {
            std::string name = "LumenwickIndoorGrade-" + state + (i ? "-" + std::to_string(i) : "");
            Image image = rendered->frame(name);
            EXPECT_GT(image.width, 0) << name << " was not read back\n" << rendered->messages;
            pixels.push_back(image.width > 0 ? nearCorner(image) : Rgb{-1, -1, -1});
        }
        return pixels;
    }
};

// Indoors from the first frame, as when the player has just walked in: the grade starts
// from the outdoor look, passes through frames between the two, and settles on the indoor
// grade, 0.8 of the colour, warmer: grey 0.2 becomes (0.22, 0.2, 0.17) of 255.
TEST_F(FxSampleEasing, IndoorGradeEasesInAndSettles) {
    ASSERT_EQ(rendered->exitCode, 0) << rendered->messages;
    const Rgb indoor{56, 51, 43};
    std::vector<Rgb> frames = series("100");
    EXPECT_NE(frames.front(), indoor) << "the first frame indoors already has the full grade";
    bool between = false;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Rgb& c = frames[i];
        EXPECT_TRUE(c.r >= 51 && c.r <= 56 && c.g == 51 && c.b >= 43 && c.b <= 51) << "frame " << i << ": " << c;
        if (i > 0) {
            EXPECT_TRUE(c.r >= frames[i - 1].r && c.b <= frames[i - 1].b) << "frame " << i << " turned back";
        }
        between = between || (c.b > 43 && c.b < 51);
    }
    EXPECT_TRUE(between) << "no frame between the outdoor and the indoor grade";
    EXPECT_EQ(frames.back(), indoor);
}

TEST_F(FxSampleEasing, OutdoorsTheFrameStaysAsItIs) {
    for (const Rgb& c : series("075")) EXPECT_EQ(c, kCubeBackground);
}

}  // namespace
