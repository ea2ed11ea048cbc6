#include "fx_support.h"

#include <sys/wait.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fx {

const fs::path kShaders = LUMENWICK_SHADERS_DIR;
const fs::path kSources = LUMENWICK_FX_TEST_DIR;
const fs::path kOut = LUMENWICK_FX_OUT_DIR;

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

float parseLiteral(const std::string& s) {
    if (s == "(0.0 / 0.0)") return kNaN;
    if (s == "(1.0 / 0.0)") return std::numeric_limits<float>::infinity();
    if (s == "(-1.0 / 0.0)") return -std::numeric_limits<float>::infinity();
    char* end = nullptr;
    float v = std::strtof(s.c_str(), &end);
    if (s.empty() || *end != 0) ADD_FAILURE() << "not a literal: " << s;
    return v;
}

std::string literal(float v) {
    if (std::isnan(v)) return "(0.0 / 0.0)";
    if (std::isinf(v)) return v > 0 ? "(1.0 / 0.0)" : "(-1.0 / 0.0)";
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

Uniforms readMoment(const std::string& name) {
    Uniforms u{};
    bool seen[21] = {};
    std::istringstream in(readText(kSources / "moments" / name));
    const std::string prefix = "#define LUMENWICK_INIT_";
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::size_t space = line.find(" float4(", prefix.size()), close = line.rfind(')');
        if (space == std::string::npos || close == std::string::npos) continue;
        std::string uniform = line.substr(prefix.size(), space - prefix.size());
        std::string list = line.substr(space + 8, close - space - 8) + ", ";
        for (int i = 0; i < 21; ++i) {
            if (uniform != kUniformNames[i]) continue;
            for (int c = 0; c < 4; ++c) {
                std::size_t comma = list.find(", ");
                u[i][c] = parseLiteral(list.substr(0, comma));
                list.erase(0, comma + 2);
            }
            seen[i] = true;
        }
    }
    for (int i = 0; i < 21; ++i) EXPECT_TRUE(seen[i]) << name << " has no value for " << kUniformNames[i];
    return u;
}

std::string definesOf(const Uniforms& u) {
    std::string text;
    for (int i = 0; i < 21; ++i)
        text += std::string("#define LUMENWICK_INIT_") + kUniformNames[i] + " float4(" + literal(u[i][0]) + ", " +
                literal(u[i][1]) + ", " + literal(u[i][2]) + ", " + literal(u[i][3]) + ")\n";
    return text;
}

std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

Image readPpm(const fs::path& p) {
    std::string data = readText(p);
    Image image;
    std::size_t pos = 0;
    auto token = [&]() {
        for (;;) {
            while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
            if (pos < data.size() && data[pos] == '#')
                while (pos < data.size() && data[pos] != '\n') ++pos;
            else
                break;
        }
        std::size_t start = pos;
        while (pos < data.size() && !std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
        return data.substr(start, pos - start);
    };
    if (token() != "P6") return image;
    int w = std::stoi(token()), h = std::stoi(token()), max = std::stoi(token());
    ++pos;
    if (max != 255 || data.size() - pos < std::size_t(w) * h * 3) return image;
    image.width = w;
    image.height = h;
    image.bytes.assign(data.begin() + pos, data.begin() + pos + std::size_t(w) * h * 3);
    return image;
}

Rendered render(const std::string& suite, const std::vector<Scratch>& effects, const std::vector<std::string>& options) {
    fs::path dir = kOut / suite;
    fs::remove_all(dir);
    std::string command = "sh '" + (kSources / "render.sh").string() + "' --include '" + kShaders.string() + "'";
    for (const std::string& option : options) command += " '" + option + "'";
    command += " '" + (dir / "frames").string() + "'";
    for (const Scratch& e : effects) {
        writeText(dir / "scratch" / e.path, e.text);
        if (e.isEffect) command += " '" + (dir / "scratch" / e.path).string() + "'";
    }
    fs::create_directories(dir);
    command += " >'" + (dir / "render.txt").string() + "' 2>&1";
    Rendered r;
    int status = std::system(command.c_str());
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.messages = readText(dir / "render.txt");
    r.frames = dir / "frames";
    return r;
}

std::string passThrough(const std::string& before, const std::string& body) {
    return before + R"(
texture2D ScratchBackBufferTex : COLOR;
sampler2D ScratchBackBuffer { Texture = ScratchBackBufferTex; MinFilter = POINT; MagFilter = POINT; };
void ScratchVS(in uint id : SV_VertexID, out float4 position : SV_Position, out float2 texcoord : TEXCOORD)
{
    texcoord.x = (id == 2) ? 2.0 : 0.0;
    texcoord.y = (id == 1) ? 2.0 : 0.0;
    position = float4(texcoord * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
}
float4 ScratchPS(float4 position : SV_Position, float2 texcoord : TEXCOORD) : SV_Target
{
    float4 color = tex2D(ScratchBackBuffer, texcoord);
)" + body + R"(
    return color;
}
technique Scratch { pass { VertexShader = ScratchVS; PixelShader = ScratchPS; } }
)";
}

std::string include(const fs::path& p) { return "#include \"" + p.string() + "\"\n"; }

}  // namespace fx
