// Relocation on real code: every site of the corpus (relocation_corpus.h) relocated
// from OLD to NEW, the proposal checked against NEW's symbols. Per pair: right (the
// same global at the same offset), wrong (a confident proposal that reaches anything
// else) and without an answer, with the reasons; then the thresholds. Sites whose
// pointer variable is read-only stay out of the score: each must be refused.
//
//   relocation_corpus_test CORPUS_FOLDER
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "relocate/relocation_steps.h"
#include "relocation_corpus.h"
#include "text/formatted.h"

namespace {

std::string corpusFolder;

struct Pair {
    const char* what;
    const char* oldBuild;
    const char* newBuild;
    double leastRight;       // of the scored sites
    std::size_t mostWrong;   // confident proposals that reach another global or field
};
// The update's target, nine in ten; across compilers the target, seven in ten, is
// passed: the floor is today's figure, a little below it.
constexpr Pair kPairs[] = {
    {"an update, same compiler", "sqlite-3.40.0-gcc", "sqlite-3.48.0-gcc", 0.90, 0},
    {"a compiler change", "sqlite-3.48.0-gcc", "sqlite-3.48.0-clang", 0.78, 0},
};

const relocation_corpus::Build& build(const std::string& name) {
    static std::map<std::string, relocation_corpus::Build> builds;
    auto found = builds.find(name);
    if (found == builds.end()) found = builds.emplace(name, relocation_corpus::loadBuild(corpusFolder, name)).first;
    return found->second;
}

// A reason without what varies between sites (numbers, addresses, file names), so
// that alike ones count together.
std::string kindOf(const std::string& reason) {
    std::string kind;
    std::size_t at = 0;
    while (at < reason.size()) {
        std::size_t word = reason.find(' ', at);
        if (word == std::string::npos) word = reason.size();
        const std::string w = reason.substr(at, word - at);
        const bool varies = w.find_first_of("0123456789") != std::string::npos || w.find(".exe") != std::string::npos;
        kind += varies ? std::string("#") + (w.back() == ',' || w.back() == ':' ? w.substr(w.size() - 1) : "") : w;
        if (word < reason.size()) kind += ' ';
        at = word + 1;
    }
    return kind;
}

// With LUMENWICK_CORPUS_FIXTURES=DIR, the sites a relocation once answered wrongly
// (OLD's match in the compiler change) are written there as small fixtures for
// relocation_fixtures_test: both functions, the read-only bytes they reference, the
// section tables, the signature and the answer.
constexpr std::uint32_t kOnceWrong[] = {0x3400,  0xedf4,  0xf3b0,  0xf3f8,  0x1587d, 0x4f927, 0x706c0, 0x8aa21, 0x6b1a3,
                                         0x6b1e6, 0x6b1ff, 0x6b216, 0x6b180, 0x8bfcb, 0x5be2f, 0x58ebc, 0x19e00};

void writeFixture(const std::string& folder, const relocation_corpus::Build& old, const relocation_corpus::Build& neu,
                  const relocation_corpus::Site& site, const Relocation& r) {
    std::string out = "# " + cameraSignatureText(site.signature) + " at +" + formatted("0x%x", site.oldMatch) + ": " + site.global +
                      formatted("+%u", site.offset) + " in " + old.image.name + ", relocated to " + neu.image.name + "\n";
    out += "signature " + cameraSignatureText(site.signature) + formatted("\nanswer %x\n", site.answer);
    auto image = [&](const char* which, const LoadedImage& image, const FunctionRange& f) {
        out += formatted("%s image %x %llx\n", which, static_cast<unsigned>(image.image.size),
                         static_cast<unsigned long long>(image.headers.imageBase));
        for (const PeSection& s : image.headers.sections)
            out += formatted("%s section %s %x %x %x\n", which, s.name.c_str(), s.virtualAddress, std::max(s.virtualSize, s.rawSize),
                             s.characteristics);
        auto bytes = [&](std::uint32_t at, std::uint32_t n, const char* what) {
            out += formatted("%s %s %x ", which, what, at);
            for (std::uint32_t i = 0; i < n; ++i) out += formatted("%02x", image.image.bytes.get()[at + i]);
            out += "\n";
        };
        bytes(f.begin, f.end - f.begin, "function");
        for (const RelocInstruction& in : decodeRange(image, f.begin, f.end)) {
            const PeSection* s = in.target ? sectionContaining(image.headers, in.target) : nullptr;
            if (s && !(s->characteristics & 0xA0000000u) && in.target + 16 <= image.image.size) bytes(in.target, 16, "data");
        }
    };
    image("old", old.image, r.oldFunction);
    image("new", neu.image, r.newFunction);
    std::FILE* file = std::fopen(formatted("%s/corpus-%x.txt", folder.c_str(), site.oldMatch).c_str(), "wb");
    if (file) {
        std::fwrite(out.data(), 1, out.size(), file);
        std::fclose(file);
    }
}

class RelocationCorpus : public testing::TestWithParam<Pair> {};

TEST_P(RelocationCorpus, RightWrongWithoutAnAnswer) {
    const Pair& pair = GetParam();
    const relocation_corpus::Build& old = build(pair.oldBuild);
    const relocation_corpus::Build& neu = build(pair.newBuild);
    ASSERT_EQ(old.error, "");
    ASSERT_EQ(neu.error, "");
    const std::vector<relocation_corpus::Site> sites = relocation_corpus::sitesOf(old, neu);
    std::size_t right = 0, wrong = 0, unanswered = 0, noTruth = 0, readOnly = 0, readOnlyRefused = 0;
    std::map<std::string, std::size_t> reasons;
    std::string wrongOnes;
    for (const relocation_corpus::Site& site : sites) {
        const Relocation r = relocate(old.image, neu.image, site.signature);
        if (const char* fixtures = std::getenv("LUMENWICK_CORPUS_FIXTURES");
            fixtures && std::string(pair.newBuild).find("clang") != std::string::npos &&
            std::find(std::begin(kOnceWrong), std::end(kOnceWrong), site.oldMatch) != std::end(kOnceWrong))
            writeFixture(fixtures, old, neu, site, r);
        if (site.readOnly) {
            ++readOnly;
            if (!r.found) ++readOnlyRefused;
            else wrongOnes += "  read-only pointer variable proposed: " + cameraSignatureText(site.signature) + "\n";
            continue;
        }
        if (!site.answer) {
            ++noTruth;
            continue;
        }
        if (!r.found) {
            ++unanswered;
            // A proposal its own check refused: would it have been right?
            const bool checked = r.reason.rfind("the proposal fails its check", 0) == 0;
            ++reasons[kindOf(r.reason) + (checked ? r.pointerVariable == site.answer ? " (it was right)" : " (it was wrong)" : "")];
        } else if (r.pointerVariable == site.answer) {
            ++right;
        } else {
            ++wrong;
            char line[512];
            std::snprintf(line, sizeof line, "  wrong: %s at +0x%x (%s+%u): proposed +0x%x, the answer +0x%x; score %.3f, runner-up %.3f (%s)\n",
                          cameraSignatureText(site.signature).c_str(), site.oldMatch, site.global.c_str(), site.offset, r.pointerVariable,
                          site.answer, r.score, r.runnerUp, kRelocationLookNames[static_cast<std::size_t>(r.look)]);
            wrongOnes += line;
        }
    }
    const std::size_t scored = right + wrong + unanswered;
    std::printf("%s (%s -> %s): %zu sites scored: %zu right (%.0f%%), %zu wrong, %zu without an answer\n", pair.what, pair.oldBuild,
                pair.newBuild, scored, right, scored ? 100.0 * static_cast<double>(right) / static_cast<double>(scored) : 0.0, wrong,
                unanswered);
    std::printf("  left out: %zu whose global NEW's symbols do not name; %zu with a read-only pointer variable (%zu refused)\n", noTruth,
                readOnly, readOnlyRefused);
    for (const auto& [reason, count] : reasons) std::printf("  %3zu %s\n", count, reason.c_str());
    std::printf("%s", wrongOnes.c_str());
    ASSERT_GT(scored, 20u) << "too few sites to judge by";
    EXPECT_LE(wrong, pair.mostWrong) << "confident wrong answers";
    EXPECT_EQ(readOnlyRefused, readOnly) << "read-only pointer variables proposed";
    EXPECT_GE(static_cast<double>(right), pair.leastRight * static_cast<double>(scored));
}

INSTANTIATE_TEST_SUITE_P(Pairs, RelocationCorpus, testing::ValuesIn(kPairs), [](const testing::TestParamInfo<Pair>& info) {
    return info.index == 0 ? std::string("Update") : std::string("CompilerChange");
});

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: relocation_corpus_test CORPUS_FOLDER\n");
        return 2;
    }
    corpusFolder = argv[1];
    return RUN_ALL_TESTS();
}
