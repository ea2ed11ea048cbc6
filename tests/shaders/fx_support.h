// What the effect checks share: the uniform table and its literals, the moment files,
// rendering scratch effects through render.sh and reading back the frames they drew.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace fx {

namespace fs = std::filesystem;

extern const fs::path kShaders;  // shaders/ of the source tree
extern const fs::path kSources;  // tests/shaders/
extern const fs::path kOut;      // the checks' build folder

constexpr const char* kUniformNames[21] = {
    "WorldView0",      "WorldView1",      "WorldView2",      "WorldView3",      "WorldViewProj0",   "WorldViewProj1",
    "WorldViewProj2",  "WorldViewProj3",  "ViewInverse0",    "ViewInverse1",    "ViewInverse2",     "ViewInverse3",
    "WorldInverseVP0", "WorldInverseVP1", "WorldInverseVP2", "WorldInverseVP3", "qWeather",         "ExteriorInterior",
    "FieldOfView",     "Rain",            "Snow"};
enum : int { kWorldView = 0, kWorldViewProj = 4, kViewInverse = 8, kWorldInverseVP = 12, kQWeather = 16, kExteriorInterior,
             kFieldOfView, kRain, kSnow };

using Uniforms = std::array<std::array<float, 4>, 21>;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::string readText(const fs::path& p);
void writeText(const fs::path& p, const std::string& text);

// The literals the simulator writes: the effect compilers have no NaN or infinity.
float parseLiteral(const std::string& s);
std::string literal(float v);

// A moment file under moments/, and the defines that give an effect those values.
Uniforms readMoment(const std::string& name);
std::string definesOf(const Uniforms& u);

// ---- rendering ----------------------------------------------------------------

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c);

constexpr Rgb kCubeBackground{51, 51, 51};  // vkcube's clear colour, where its cube is not

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;
    Rgb at(int x, int y) const {
        const std::uint8_t* p = &bytes[3 * (std::size_t(y) * width + x)];
        return {p[0], p[1], p[2]};
    }
};

// Binary PPM as ImageMagick writes it (a comment line may follow the magic).
Image readPpm(const fs::path& p);

struct Scratch {
    std::string path;  // under the suite's scratch folder; the stem names the frame
    std::string text;
    bool isEffect = true;  // false: a file the effects include, written but not rendered
};

struct Rendered {
    int exitCode = -1;
    std::string messages;  // render.sh's stdout and stderr
    fs::path frames;
    Image frame(const std::string& name) const { return readPpm(frames / (name + ".ppm")); }
    std::string log(const std::string& name) const { return readText(frames / (name + ".log")); }
};

// One render.sh run over the suite's scratch effects, with shaders/ on the include path;
// options go to render.sh before the rest (a later --include replaces that one).
Rendered render(const std::string& suite, const std::vector<Scratch>& effects,
                const std::vector<std::string>& options = {});

// A pass-through effect of our own around what is being compiled.
std::string passThrough(const std::string& before, const std::string& body = "");

std::string include(const fs::path& p);

// A suite whose effects are rendered once, in its SetUpTestSuite, for all its tests.
template <class Suite>
class RenderedOnce : public Suite {
protected:
    static void TearDownTestSuite() {
        delete rendered;
        rendered = nullptr;
    }
    static inline Rendered* rendered = nullptr;
};

}  // namespace fx
