// Relocation between builds of a test game that differ as rebuilds do (made by this
// build: see CMakeLists.txt), checked against each build's linker map: the proposal
// matches exactly once in the new build and reaches its pointer variable. And each
// way there is no confident answer, with its reason.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <cstring>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "camera_games.h"
#include "relocate/relocation_json.h"
#include "relocate/relocation_steps.h"
#include "text/formatted.h"
#include "program_run.h"

#ifndef CAMERA_GAMES
#error "CAMERA_GAMES: where the build put the test games"
#endif

namespace {

using camera_games::Game;
using camera_games::matchesOf;

const Game& game(const std::string& name) {
    static std::map<std::string, Game> games;
    auto found = games.find(name);
    if (found == games.end()) {
        found = games.emplace(name, camera_games::load(CAMERA_GAMES, name)).first;
        EXPECT_EQ(found->second.error, "");
        EXPECT_NE(found->second.pointerVariable, 0u) << "no gCameraPointer in the map of " << name;
    }
    return found->second;
}

std::uint32_t reached(const LoadedImage& image, std::uint32_t match, const CameraSignature& s) {
    std::int32_t displacement;
    std::memcpy(&displacement, image.image.bytes.get() + match + s.displacementAt, 4);
    return static_cast<std::uint32_t>(match + s.instructionEnd + displacement);
}

TEST(Relocation, PairsOfBuilds) {
    const Game& old = game("old");
    for (const camera_games::Pair& pair : camera_games::kPairs) {
        SCOPED_TRACE(pair.build);
        const Game& build = game(pair.build);
        CameraSignature signature = camera_games::oldCameraSignature();
        if (pair.fixedBytes) {
            ASSERT_TRUE(camera_games::fixedBytesOf(old.image, signature));
        }
        ASSERT_TRUE(matchesOf(build.image, signature).empty()) << "the old signature still matches";
        const Relocation r = relocate(old.image, build.image, signature);
        std::printf("%-13s best %.3f runner-up %.3f (%s): %s\n", pair.build, r.score, r.runnerUp,
                    kRelocationLookNames[static_cast<std::size_t>(r.look)], cameraSignatureText(r.proposal).c_str());
        ASSERT_TRUE(r.found) << r.reason;
        EXPECT_EQ(exitStatusOf(r), 0);
        EXPECT_EQ(r.oldPointerVariable, old.pointerVariable);
        EXPECT_TRUE(r.oldFunctionListed);
        const std::vector<std::uint32_t> at = matchesOf(build.image, r.proposal);
        ASSERT_EQ(at.size(), 1u);
        EXPECT_EQ(at[0], r.match);
        EXPECT_TRUE(r.match >= r.newFunction.begin && r.match < r.newFunction.end);
        EXPECT_EQ(reached(build.image, r.match, r.proposal), build.pointerVariable);
        EXPECT_EQ(r.pointerVariable, build.pointerVariable);
        EXPECT_GE(r.score - r.runnerUp, kLeastLead);
        // What the add-on can take: a fixed, non-zero byte at each end.
        const std::size_t n = r.proposal.size();
        EXPECT_TRUE(r.proposal.mask[0] == 'x' && r.proposal.pattern[0] && r.proposal.mask[n - 1] == 'x' && r.proposal.pattern[n - 1])
            << cameraSignatureText(r.proposal);
        // The add-on's own scanner, quirks and all, finds it there first.
        const Signature s = r.proposal.signature();
        EXPECT_EQ(scanRange(ByteRange{build.image.image.bytes.get(), build.image.image.bytes.get() + build.image.image.size},
                            s.pattern, s.mask),
                  build.image.image.bytes.get() + r.match);
    }
}

TEST(Relocation, NothingToRelocateWhileTheSignatureMatches) {
    const Relocation r = relocate(game("old").image, game("inserted").image, camera_games::oldCameraSignature());
    EXPECT_TRUE(r.stillMatches);
    EXPECT_FALSE(r.found);
    EXPECT_EQ(exitStatusOf(r), 0);
    EXPECT_EQ(reached(game("inserted").image, r.newMatchOfOld, camera_games::oldCameraSignature()), game("inserted").pointerVariable);
    // OLD's function is still named, in the JSON as in the text.
    EXPECT_TRUE(r.oldFunctionListed);
    EXPECT_TRUE(r.oldFunction.begin <= r.oldMatch && r.oldMatch < r.oldFunction.end);
    const auto json = relocationJson(game("old").image, game("inserted").image, r).at("relocation").at("old");
    EXPECT_EQ(json.at("start").get<std::string>(), formatted("0x%llx", static_cast<unsigned long long>(
                                                                           game("old").image.headers.imageBase + r.oldFunction.begin)));
}

TEST(Relocation, NoConfidentAnswer) {
    const LoadedImage& old = game("old").image;
    const CameraSignature camera = camera_games::oldCameraSignature();
    auto copyOf = [](const LoadedImage& image) {
        LoadedImage copy;
        copy.name = image.name;
        copy.headers = image.headers;
        copy.image.bytes.reset(static_cast<std::uint8_t*>(std::malloc(image.image.size)));
        copy.image.size = image.image.size;
        std::memcpy(copy.image.bytes.get(), image.image.bytes.get(), image.image.size);
        copy.functions = image.functions;
        return copy;
    };
    const Relocation good = relocate(old, game("between").image, camera);
    ASSERT_TRUE(good.found) << good.reason;

    // The camera's function gone from the new build.
    const Relocation gone = relocate(old, game("gone").image, camera);
    EXPECT_FALSE(gone.found);
    EXPECT_EQ(exitStatusOf(gone), 1);
    EXPECT_TRUE(gone.reason.find("a near tie") == 0 || gone.reason.find("no function of gone.exe is like the old one") == 0)
        << gone.reason;
    std::printf("gone          best %.3f runner-up %.3f: %s\n", gone.score, gone.runnerUp, gone.reason.c_str());

    // Two functions alike: the best one listed twice.
    LoadedImage twice = copyOf(game("between").image);
    twice.functions.push_back(good.newFunction);
    const Relocation tie = relocate(old, twice, camera);
    EXPECT_FALSE(tie.found);
    EXPECT_EQ(tie.reason.rfind("a near tie: the best function scores ", 0), 0u) << tie.reason;

    // Its code twice in the image: no signature within 64 bytes matches once.
    LoadedImage copied = copyOf(game("between").image);
    const PeSection& bss = [&]() -> const PeSection& {
        for (const PeSection& s : copied.headers.sections)
            if (s.name == ".bss") return s;
        return copied.headers.sections.back();
    }();
    ASSERT_GE(bss.virtualSize, good.newFunction.end - good.newFunction.begin);
    std::memcpy(copied.image.bytes.get() + bss.virtualAddress, copied.image.bytes.get() + good.newFunction.begin,
                good.newFunction.end - good.newFunction.begin);
    const Relocation twiceInImage = relocate(old, copied, camera);
    EXPECT_FALSE(twiceInImage.found);
    EXPECT_EQ(twiceInImage.reason, "no signature of at most 64 bytes around the counterparts matches only once in between.exe");

    // The pointer variable in a section that is not writable.
    LoadedImage readOnly = copyOf(game("between").image);
    for (PeSection& s : readOnly.headers.sections) s.characteristics &= ~0x80000000u;
    const Relocation notWritable = relocate(old, readOnly, camera);
    EXPECT_FALSE(notWritable.found);
    EXPECT_NE(notWritable.reason.find(" lies outside a writable section of between.exe"), std::string::npos) << notWritable.reason;

    // No exception directory in the new build; none in the old one is no hindrance.
    LoadedImage unlisted = copyOf(game("between").image);
    unlisted.functions.clear();
    EXPECT_EQ(relocate(old, unlisted, camera).reason, "between.exe has no exception directory (.pdata): its functions are not known");
    LoadedImage oldUnlisted = copyOf(old);
    oldUnlisted.functions.clear();
    const Relocation window = relocate(oldUnlisted, game("between").image, camera);
    EXPECT_FALSE(window.oldFunctionListed);
    EXPECT_TRUE(window.found) << window.reason;

    // A signature that does not match in the old build.
    CameraSignature elsewhere = camera;
    elsewhere.pattern[0] = 0x4C;
    const Relocation unmatched = relocate(old, game("between").image, elsewhere);
    EXPECT_FALSE(unmatched.oldMatched);
    EXPECT_EQ(unmatched.reason, "the signature matches nowhere in old.exe: give --previous a build in which it matches");
}

// An exception directory whose entries claim more than their section holds (an image
// of 4 GiB claimed, its code one page): each such entry skipped and counted, never
// decoded or aligned.
TEST(Relocation, StretchedExceptionEntriesSkipped) {
    PeHeaders headers;
    headers.sizeOfHeaders = 0x400;
    headers.sizeOfImage = 0xFFFFF000u;
    headers.sections = {{".text", 0x1000, 0x1000, 0x400, 0x1000, 0x60000020u}, {".pdata", 0x2000, 0x100, 0x1400, 0x200, 0x40000040u}};
    headers.exceptionRva = 0x2000;
    FlatImage image;
    image.bytes.reset(static_cast<std::uint8_t*>(std::calloc(0x3000, 1)));
    image.size = 0xFFFFF000u;  // what the header claims; only the exception directory is read
    const std::uint32_t entries[][3] = {
        {0x1000, 0x1080, 0},         // sound
        {0x1100, 0xF0000000u, 0},    // its end far past its section
        {0x1200, 0x2010, 0},         // its end in the next section
        {0x2000, 0x2010, 0},         // in a section without code
        {0x1300, 0x1300, 0},         // empty
        {0x1400, 0x1480, 0},         // sound
    };
    std::memcpy(image.bytes.get() + 0x2000, entries, sizeof entries);
    headers.exceptionSize = sizeof entries;
    const FunctionTable table = functionTable(headers, image);
    ASSERT_EQ(table.functions.size(), 2u);
    EXPECT_EQ(table.functions[0].begin, 0x1000u);
    EXPECT_EQ(table.functions[1].end, 0x1480u);
    EXPECT_EQ(table.skipped, 4u);
}

// A fixture of the corpus (fixtures/corpus-*.txt, written by relocation.corpus): OLD's
// function and NEW's, the read-only bytes they reference, at their addresses in images
// of the builds' section tables; nothing else of either build.
struct Fixture {
    LoadedImage old, neu;
    CameraSignature signature;
    std::uint32_t answer = 0;
};

Fixture loadFixture(const std::string& path) {
    Fixture f;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string which, what;
        words >> which;
        if (which == "signature") {
            std::string text, error;
            words >> text;
            EXPECT_TRUE(parseCameraSignature(text, f.signature, error)) << error;
            continue;
        }
        if (which == "answer") {
            words >> std::hex >> f.answer;
            continue;
        }
        if (which != "old" && which != "new") continue;
        LoadedImage& image = which == "old" ? f.old : f.neu;
        words >> what;
        if (what == "image") {
            std::size_t size;
            words >> std::hex >> size >> image.headers.imageBase;
            image.name = which + ".exe";
            image.image.bytes.reset(static_cast<std::uint8_t*>(std::calloc(size, 1)));
            image.image.size = size;
            image.headers.sizeOfHeaders = 0x400;
        } else if (what == "section") {
            PeSection s{};
            words >> s.name >> std::hex >> s.virtualAddress >> s.virtualSize >> s.characteristics;
            s.rawSize = s.virtualSize;
            image.headers.sections.push_back(s);
        } else if (what == "function" || what == "data") {
            std::uint32_t at;
            std::string hex;
            words >> std::hex >> at >> hex;
            for (std::size_t i = 0; i + 1 < hex.size() && at + i / 2 < image.image.size; i += 2)
                image.image.bytes.get()[at + i / 2] = static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
            if (what == "function") image.functions.push_back({at, static_cast<std::uint32_t>(at + hex.size() / 2)});
        }
    }
    return f;
}

// Every site of the corpus a relocation once answered wrongly: right now, or no answer.
TEST(Relocation, OnceWrongCorpusSites) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(RELOCATION_FIXTURES)) {
        if (entry.path().extension() != ".txt") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++count;
        const Fixture f = loadFixture(entry.path().string());
        ASSERT_NE(f.answer, 0u);
        ASSERT_EQ(f.neu.functions.size(), 1u);
        const Relocation r = relocate(f.old, f.neu, f.signature);
        std::printf("%-20s %s\n", entry.path().filename().string().c_str(),
                    r.found ? (r.pointerVariable == f.answer ? "right" : "WRONG") : ("no answer: " + r.reason).c_str());
        if (r.found) EXPECT_EQ(r.pointerVariable, f.answer) << cameraSignatureText(r.proposal) << ", " << r.compared;
    }
    EXPECT_GE(count, 6u);
}

// A build made by hand for the search by what references the pointer variable: a
// few functions, each reading a string of its own (which pairs it with its
// counterpart) and a variable; the pointer variable read by one function without a
// string, so that only its neighbour (read by the paired ones) can place it.
struct HandBuild {
    LoadedImage image;
    std::uint32_t neighbour = 0, pointer = 0;
};
constexpr std::uint32_t kHandText = 0x1000, kHandRdata = 0x2000, kHandData = 0x3000;

HandBuild handBuild(std::uint32_t dataShift, const std::vector<std::uint8_t>& between, bool pointerPaired) {
    HandBuild b;
    b.image.name = "hand.exe";
    b.image.headers.imageBase = 0x140000000ull;
    b.image.headers.sizeOfHeaders = 0x400;
    b.image.headers.sections = {{".text", kHandText, 0x1000, 0, 0x1000, 0x60000020u},
                                {".rdata", kHandRdata, 0x1000, 0, 0x1000, 0x40000040u},
                                {".data", kHandData, 0x1000, 0, 0x1000, 0xC0000040u}};
    b.image.image.size = 0x4000;
    b.image.image.bytes.reset(static_cast<std::uint8_t*>(std::calloc(b.image.image.size, 1)));
    std::uint8_t* bytes = b.image.image.bytes.get();
    b.neighbour = kHandData + 0x100 + dataShift;
    b.pointer = b.neighbour + 8 + static_cast<std::uint32_t>(between.size());
    std::memcpy(bytes + b.neighbour + 8, between.data(), between.size());
    auto ripRelative = [&](std::uint32_t at, std::initializer_list<std::uint8_t> opcode, std::uint32_t target) {
        std::memcpy(bytes + at, std::data(opcode), opcode.size());
        const std::int32_t d = static_cast<std::int32_t>(target - (at + static_cast<std::uint32_t>(opcode.size()) + 4));
        std::memcpy(bytes + at + opcode.size(), &d, 4);
        return at + static_cast<std::uint32_t>(opcode.size()) + 4;
    };
    // Four functions with strings of their own (lea rcx, [string]; mov eax, [variable]; ret),
    // then one without (mov rax, [pointer]; mov rcx, [rax]; ret).
    std::uint32_t at = kHandText;
    for (int k = 0; k < 5; ++k) {
        const std::uint32_t begin = at;
        if (k < 4) {
            std::snprintf(reinterpret_cast<char*>(bytes + kHandRdata + 0x20 * k), 0x20, "%d, a string of its own", k);
            at = ripRelative(at, {0x48, 0x8D, 0x0D}, kHandRdata + 0x20 * k);
            at = ripRelative(at, {0x8B, 0x05}, k < 3 ? b.neighbour : pointerPaired ? b.pointer : kHandData + 0x800);
        } else {
            at = ripRelative(at, {0x48, 0x8B, 0x05}, b.pointer);
            for (std::uint8_t op : {0x48, 0x8B, 0x08}) bytes[at++] = op;
        }
        bytes[at++] = 0xC3;
        b.image.functions.push_back({begin, at});
        at = (at + 15) & ~15u;
    }
    return b;
}

// The pointer variable placed by its neighbour where the initialised bytes between
// them lie alike in both builds; zero-filled or differing bytes place nothing.
TEST(Relocation, PointerVariableByItsNeighbours) {
    const std::vector<std::uint8_t> initialised = {1, 0, 0, 0, 0xFF, 0xFF, 0, 0}, zeros(8, 0), other = {2, 0, 0, 0, 0xFF, 0xFF, 0, 0};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> oldBetween, newBetween;
        bool placed;
    };
    for (const Case& c : {Case{"initialised alike", initialised, initialised, true}, Case{"zero-filled", zeros, zeros, false},
                          Case{"initialised otherwise", initialised, other, false}}) {
        SCOPED_TRACE(c.what);
        const HandBuild old = handBuild(0, c.oldBetween, false), neu = handBuild(0x240, c.newBetween, false);
        const DataMatch m = matchPointerVariable(old.image, neu.image, old.pointer);
        EXPECT_EQ(m.matched, c.placed) << m.reason;
        if (c.placed) {
            EXPECT_EQ(m.variable, neu.pointer);
            EXPECT_EQ(m.neighbours, 1u);
        }
    }
    // Read by enough paired functions, its readers place it whatever lies beside it.
    const HandBuild old = handBuild(0, zeros, true), neu = handBuild(0x240, zeros, true);
    const DataMatch byReaders = matchPointerVariable(old.image, neu.image, old.neighbour);
    EXPECT_TRUE(byReaders.matched) << byReaders.reason;
    EXPECT_EQ(byReaders.variable, neu.neighbour);
    EXPECT_EQ(byReaders.neighbours, 0u);
}

ProgramRun probe(const std::string& arguments) {
    return runProgram(std::string(LUMENWICK_PROBE_PROGRAM) + " " + arguments + " 2>&1");
}

TEST(Relocation, Program) {
    const std::string games = CAMERA_GAMES;
    const std::string old = " --previous " + games + "/old.exe --signature " + camera_games::kOldCameraSignatureText;
    const ProgramRun json = probe("--file " + games + "/reordered.exe" + old + " --json");
    ASSERT_EQ(json.status, 0) << json.out;
    const auto report = nlohmann::json::parse(json.out);
    const auto& r = report.at("relocation");
    const std::uint64_t base = game("reordered").image.headers.imageBase;
    auto address = [](const nlohmann::json& v) { return std::strtoull(v.get<std::string>().c_str(), nullptr, 16); };
    EXPECT_TRUE(r.at("found").get<bool>());
    EXPECT_EQ(address(r.at("pointer_variable")), base + game("reordered").pointerVariable);
    CameraSignature proposal;
    std::string error;
    ASSERT_TRUE(parseCameraSignature(r.at("signature").get<std::string>(), proposal, error)) << error;
    EXPECT_EQ(address(r.at("match")), base + matchesOf(game("reordered").image, proposal).at(0));
    for (const char* function : {"old", "new"}) EXPECT_LT(address(r.at(function).at("start")), address(r.at(function).at("end")));
    EXPECT_GT(r.at("score").get<double>(), r.at("runner_up").get<double>());
    EXPECT_FALSE(r.contains("reason"));

    // The text, with the lines to paste, and the proposal tried on the file.
    const ProgramRun text = probe("--file " + games + "/reordered.exe" + old);
    EXPECT_EQ(text.status, 0) << text.out;
    EXPECT_NE(text.out.find("\nThen in src/game/signatures.h:\ninline constexpr std::uint8_t kCameraPattern[] = {0x48, 0x8D, 0x2D,"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("inline constexpr std::size_t kCameraDisplacementAt = 10;\n"), std::string::npos) << text.out;
    const ProgramRun tried = probe("--file " + games + "/reordered.exe --signature " + r.at("signature").get<std::string>());
    EXPECT_EQ(tried.status, 0) << tried.out;

    const ProgramRun gone = probe("--file " + games + "/gone.exe" + old + " --json");
    EXPECT_EQ(gone.status, 1) << gone.out;
    const auto none = nlohmann::json::parse(gone.out).at("relocation");
    EXPECT_FALSE(none.at("found").get<bool>());
    EXPECT_FALSE(none.contains("signature"));
    EXPECT_FALSE(none.at("reason").get<std::string>().empty());

    // A name that is not UTF-8 (Latin-1 here) is written as U+FFFD, as --file writes it:
    // an OLD without the camera code is named in the reason.
    const std::string latin1 = games + "/Sky\xe9.exe";
    std::filesystem::copy_file(games + "/gone.exe", latin1, std::filesystem::copy_options::overwrite_existing);
    const ProgramRun named = probe("--file " + games + "/reordered.exe --previous '" + latin1 + "' --signature " +
                                   camera_games::kOldCameraSignatureText + " --json");
    EXPECT_EQ(named.status, 1) << named.out;
    const auto reason = nlohmann::json::parse(named.out).at("relocation").at("reason").get<std::string>();
    EXPECT_NE(reason.find("Sky\xef\xbf\xbd.exe"), std::string::npos) << reason;

    const ProgramRun alone = probe("--previous " + games + "/old.exe");
    EXPECT_EQ(alone.status, 2);
    EXPECT_EQ(alone.out.rfind("lumenwick-probe: --previous OLD.exe goes with --file NEW.exe\n", 0), 0u) << alone.out;
}

}  // namespace
