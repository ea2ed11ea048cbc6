// Writes the C source of a test game for relocation: the camera's code and pointer
// variable inside a body of varied real code (filler functions of loops, switches,
// calls, float and string work, drawn from a fixed seed), in one of the versions a
// rebuild of a game makes:
//
//   camera_program VERSION > game.c
//
//   old        the camera code as the add-on's signature wants it
//   inserted   code before the camera's function and data before its pointer variable
//   registers  the compiler's own registers for the three instructions (built by
//              another compiler or at another optimisation level)
//   between    an instruction between the first two of the three
//   reordered  the first two of the three swapped
//   last       the pointer load last of the three (a signature of them would end in
//              its displacement)
//   gone       no camera function
//
// The program sets its pointer variable to a camera object holding a real view at
// +80, prints "ready PID", and runs until its standard input gives a line or ends.
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

struct Random {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33);
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }
};

constexpr int kFillers = 160;

// One statement over acc (unsigned), fl (float), buf (int[32]) of function `self`.
std::string statement(Random& r, int self, int depth) {
    const unsigned k = r.below(29) + 3;
    switch (r.below(depth > 1 ? 8 : 10)) {
    case 0: return "    acc = acc * " + std::to_string(2 * k + 1) + "u + gTable[(acc + " + std::to_string(k) + "u) & 63];\n";
    case 1:
        if (self == 0) return "    acc ^= acc >> " + std::to_string(k % 31 + 1) + ";\n";
        return "    if (acc & " + std::to_string(1u << (k % 16)) + "u) acc ^= filler" + std::to_string(r.below(self)) + "(acc + " +
               std::to_string(k) + "u);\n";
    case 2:
        return "    for (int i = 0; i < " + std::to_string(k) + "; ++i) buf[i & 31] += (int)(acc >> (i & 7)) - " + std::to_string(k) +
               ";\n";
    case 3: return "    fl = fl * " + std::to_string(k) + ".25f + (float)(acc & 1023) / " + std::to_string(k + 1) + ".0f;\n";
    case 4: return "    acc = (acc << " + std::to_string(k % 31 + 1) + ") | (acc >> " + std::to_string(32 - (k % 31 + 1)) + ");\n";
    case 5: return "    acc += (unsigned)strlen(kNames[acc % 8]) * " + std::to_string(k) + "u;\n";
    case 6: return "    gCounters[" + std::to_string(k % 16) + "] += acc;\n    acc -= gCounters[" + std::to_string((k * 7) % 16) + "];\n";
    case 7: return "    buf[" + std::to_string(k % 32) + "] = (int)fl + buf[" + std::to_string((k * 3) % 32) + "] * " + std::to_string(k) + ";\n";
    case 8: {
        std::string s = "    switch (acc % 5) {\n";
        for (int c = 0; c < 4; ++c) s += "    case " + std::to_string(c) + ":\n" + statement(r, self, depth + 1) + "        break;\n";
        return s + "    default:\n        acc += " + std::to_string(k) + "u;\n    }\n";
    }
    default: {
        std::string s = "    for (int round = 0; round < " + std::to_string(k % 7 + 2) + " && acc % " + std::to_string(k) + "u != 0; ++round) {\n";
        s += statement(r, self, depth + 1) + statement(r, self, depth + 1);
        return s + "        acc = acc / 2u + 1u;\n    }\n";
    }
    }
}

std::string filler(Random& r, int n) {
    std::string s = "__attribute__((noinline)) unsigned filler" + std::to_string(n) + "(unsigned x) {\n";
    s += "    unsigned acc = x ^ " + std::to_string(r.next()) + "u;\n    float fl = (float)(x & 255);\n    int buf[32] = {0};\n";
    const unsigned count = 4 + r.below(18);
    for (unsigned i = 0; i < count; ++i) s += statement(r, n, 0);
    return s + "    return acc + (unsigned)fl + (unsigned)buf[acc & 31];\n}\n\n";
}

// The three instructions: the pointer variable loaded, the table's address taken,
// that address passed on.
std::string cameraCode(const std::string& version) {
    const char* load = "movq gCameraPointer(%%rip), %0\\n\\t";
    const char* table = "leaq gCameraTable(%%rip), %1\\n\\t";
    const char* pass = ".byte 0x48, 0x8b, 0xcd\\n\\t";  // mov rcx, rbp in the form the signature has (8B /r)
    std::string text;
    if (version == "reordered") text = std::string(table) + load + pass;
    else if (version == "last") text = std::string(table) + pass + load;
    else if (version == "between") text = std::string(load) + "addl $1, gFrameCount(%%rip)\\n\\t" + table + pass;
    else if (version == "registers") text = std::string(load) + table + "movq %1, %2\\n\\t";
    else text = std::string(load) + table + pass;
    std::string s;
    if (version == "registers") {
        s += "    void *p, *t, *c;\n";
    } else {
        s += "    register void* p __asm__(\"rdx\");\n    register void* t __asm__(\"rbp\");\n    register void* c __asm__(\"rcx\");\n";
    }
    s += "    __asm__ volatile(\"" + text + "\" : \"=r\"(p), \"=r\"(t), \"=r\"(c));\n";
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string version = argc > 1 ? argv[1] : "";
    if (version != "old" && version != "inserted" && version != "registers" && version != "between" && version != "reordered" &&
        version != "last" && version != "gone") {
        std::fprintf(stderr, "usage: camera_program old|inserted|registers|between|reordered|last|gone\n");
        return 2;
    }
    std::string out =
        "// Generated by camera_program " + version + ": a test game for relocation.\n"
        "#include <math.h>\n#include <stdio.h>\n#include <string.h>\n#include <windows.h>\n\n"
        "unsigned gTable[64] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89};\nunsigned gCounters[16];\nunsigned gFrameCount;\n"
        "static const char* const kNames[8] = {\"sun\", \"rain\", \"fog\", \"snow\", \"storm\", \"dusk\", \"dawn\", \"night\"};\n";
    if (version == "inserted") out += "char gSettings[4096] = {1};  // data before the pointer variable\n";
    out += "void* volatile gCameraPointer;  // the pointer variable\nchar gCameraTable[256];\n\n";
    Random r{0x5eed1234abcdull};
    for (int n = 0; n < kFillers; ++n) out += "unsigned filler" + std::to_string(n) + "(unsigned x);\n";
    out += "\n";
    std::string fillers[kFillers];
    for (int n = 0; n < kFillers; ++n) fillers[n] = filler(r, n);
    for (int n = 0; n < kFillers / 2; ++n) out += fillers[n];  // the camera's function in the middle of the code
    if (version == "inserted") {
        Random more{0x77aa55ull};
        for (int n = 0; n < 12; ++n) {
            std::string f = filler(more, n);
            f.replace(f.find("filler"), 6, "inserted");
            out += f;
        }
    }
    if (version != "gone") {
        out += "__attribute__((noinline)) void useCamera(void* table, void* camera) {\n"
               "    ((char*)table)[gFrameCount & 255] += camera != 0;\n}\n\n";
        out += "__attribute__((noinline)) unsigned renderCamera(unsigned frame) {\n"
               "    unsigned acc = frame * 2654435761u;\n    float m[16];\n"
               "    for (int i = 0; i < 16; ++i) m[i] = (float)(acc >> (i & 15)) * 0.5f;\n"
               "    acc += filler7(acc) + filler21(acc ^ 5u);\n";
        out += cameraCode(version);
        out += "    useCamera(c, p);\n    (void)t;\n"
               "    for (int i = 0; i < 64; ++i) acc ^= gTable[i] * (unsigned)m[i & 15];\n"
               "    if (acc & 1u) acc += filler40(acc);\n    gFrameCount += 1;\n"
               "    return acc + (unsigned)m[5];\n}\n\n";
    }
    for (int n = kFillers / 2; n < kFillers; ++n) out += fillers[n];
    out += "// A real view (row vectors): ViewInverse the camera's axes and its position,\n"
           "// WorldView its inverse, WorldViewProj that times a perspective projection.\n"
           "static void realView(float* block) {\n"
           "    const double h = 0.7, position[3] = {-300.0, 2885.0, 12.5};\n"
           "    const double axes[3][3] = {{sin(h), -cos(h), 0}, {0, 0, 1}, {cos(h), sin(h), 0}};\n"
           "    double wv[16] = {0}, vi[16] = {0}, proj[16] = {0}, wvp[16] = {0};\n"
           "    for (int r = 0; r < 3; ++r)\n        for (int k = 0; k < 3; ++k) {\n"
           "            vi[4 * r + k] = axes[r][k];\n            wv[4 * r + k] = axes[k][r];\n        }\n"
           "    for (int k = 0; k < 3; ++k) {\n        vi[12 + k] = position[k];\n"
           "        wv[12 + k] = -(position[0] * axes[k][0] + position[1] * axes[k][1] + position[2] * axes[k][2]);\n    }\n"
           "    vi[15] = wv[15] = 1;\n    proj[0] = 1.2;\n    proj[5] = 1.6;\n    proj[10] = 1.0001;\n    proj[11] = 1;\n"
           "    proj[14] = -1.0001;\n"
           "    for (int r = 0; r < 4; ++r)\n        for (int k = 0; k < 4; ++k)\n"
           "            for (int m = 0; m < 4; ++m) wvp[4 * r + k] += wv[4 * r + m] * proj[4 * m + k];\n"
           "    for (int i = 0; i < 16; ++i) {\n        block[i] = (float)wv[i];\n        block[16 + i] = (float)wvp[i];\n"
           "        block[32 + i] = (float)vi[i];\n    }\n    block[0x420 / 4] = 65.0f;\n}\n\n"
           "static float gCameraObject[0x500];\n\n"
           "int main(void) {\n"
           "    realView(gCameraObject + 80 / 4);\n    gCameraPointer = gCameraObject;\n    unsigned acc = 0;\n"
           "    for (int n = 0; n < 4; ++n) acc += filler" + std::to_string(kFillers - 1) + "(acc + (unsigned)n);\n";
    if (version != "gone") out += "    acc += renderCamera(acc);\n";
    out += "    printf(\"ready %lu %u\\n\", (unsigned long)GetCurrentProcessId(), acc & 1u);\n    fflush(stdout);\n"
           "    char line[16];\n    fgets(line, sizeof line, stdin);\n    return 0;\n}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
