#pragma once
// The test games of the relocation tests as the build made them (games/NAME.exe and
// its linker map games/NAME.map), and the pairs they form.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "relocate/relocation.h"

namespace camera_games {

struct Game {
    LoadedImage image;
    std::uint32_t pointerVariable = 0;  // RVA, from the linker's map; 0 when it has none
    std::string error;                  // why the game could not be loaded
};

// The symbol's address in a map of GNU ld (absolute) or of lld (an RVA).
inline std::uint32_t symbolInMap(const std::string& path, const std::string& symbol, std::uint64_t imageBase) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first, word, last;
        words >> first;
        while (words >> word) last = word;
        if (last != symbol) continue;
        const std::uint64_t value = std::strtoull(first.c_str(), nullptr, 16);
        return static_cast<std::uint32_t>(value >= imageBase ? value - imageBase : value);
    }
    return 0;
}

inline Game load(const std::string& games, const std::string& name) {
    Game game;
    const std::string path = games + "/" + name;
    if (!loadImage(path + ".exe", game.image, game.error)) return game;
    game.pointerVariable = symbolInMap(path + ".map", "gCameraPointer", game.image.headers.imageBase);
    return game;
}

// Every offset where the signature matches, by the plain definition.
inline std::vector<std::uint32_t> matchesOf(const LoadedImage& image, const CameraSignature& s) {
    std::vector<std::uint32_t> at;
    const std::size_t n = s.size();
    for (std::size_t i = 0; i + n <= image.image.size; ++i)
        if (signatureMatchesAt(s, image.image.bytes.get() + i, n)) at.push_back(static_cast<std::uint32_t>(i));
    return at;
}

// The camera code the test games' old build holds (the add-on's signature when they
// were made), apart from what the add-on's signature is now: a relocated signature
// pasted into game/signatures.h changes nothing here.
inline constexpr const char* kOldCameraSignatureText = "488B1500000000488D2D00000000488BCD/xxx????xxx????xxx@3,7";
inline CameraSignature oldCameraSignature() {
    CameraSignature s;
    std::string error;
    parseCameraSignature(kOldCameraSignatureText, s, error);
    return s;
}

// OLD's camera code with every byte fixed: a signature that no longer matches once
// the displacements change. False when OLD does not hold the code exactly once.
inline bool fixedBytesOf(const LoadedImage& old, CameraSignature& s) {
    s = oldCameraSignature();
    const std::vector<std::uint32_t> at = matchesOf(old, s);
    if (at.size() != 1) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        s.pattern[i] = old.image.bytes.get()[at[0] + i];
        s.mask[i] = 'x';
    }
    return true;
}

// The pairs (each with old): the new build, and whether it relocates OLD's code with
// every byte fixed rather than the add-on's signature (which, displacements
// wildcarded, still matches there).
struct Pair {
    const char* build;
    bool fixedBytes;
};
inline constexpr Pair kPairs[] = {
    {"inserted", true},       // code before the function, data before the pointer variable
    {"compiler", false},      // clang -O1 against gcc -O2, the compiler's own registers
    {"optimisation", false},  // gcc -O1 against -O2, the compiler's own registers
    {"between", false},       // an instruction between the first two
    {"reordered", false},     // the first two swapped
    {"last", false},          // the pointer load last: the proposal must not end in its displacement
};

}  // namespace camera_games
