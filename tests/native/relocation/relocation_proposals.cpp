// Writes each pair's proposal for the Wine test that tries it in the running game:
//
//   relocation_proposals GAMES_DIR
//
// GAMES_DIR/proposals.txt, one line per pair: "BUILD SIGNATURE POINTER_VARIABLE" (the
// pointer variable's address from the build's linker map, hexadecimal), or
// "BUILD none REASON...". Exit 1 when a game cannot be read.
#include <cstdio>

#include "camera_games.h"
#include "text/formatted.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: relocation_proposals GAMES_DIR\n");
        return 2;
    }
    const std::string games = argv[1];
    const camera_games::Game old = camera_games::load(games, "old");
    if (!old.error.empty()) {
        std::fprintf(stderr, "%s\n", old.error.c_str());
        return 1;
    }
    std::string out;
    for (const camera_games::Pair& pair : camera_games::kPairs) {
        const camera_games::Game build = camera_games::load(games, pair.build);
        if (!build.error.empty()) {
            std::fprintf(stderr, "%s\n", build.error.c_str());
            return 1;
        }
        CameraSignature signature = camera_games::oldCameraSignature();
        if (pair.fixedBytes && !camera_games::fixedBytesOf(old.image, signature)) return 1;
        const Relocation r = relocate(old.image, build.image, signature);
        out += std::string(pair.build) + " " +
               (r.found ? cameraSignatureText(r.proposal) +
                              formatted(" 0x%llx", static_cast<unsigned long long>(build.image.headers.imageBase + build.pointerVariable))
                        : "none " + r.reason) +
               "\n";
    }
    std::FILE* file = std::fopen((games + "/proposals.txt").c_str(), "wb");
    if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "cannot write %s/proposals.txt\n", games.c_str());
        return 1;
    }
    return 0;
}
