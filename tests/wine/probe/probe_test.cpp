// lumenwick-probe.exe against the simulated game running as a process of its own
// (lumenwick_probe_game.exe, with the real add-on in it): the probe, started as a
// separate process by id and by name, reports the blocks the add-on found there and
// the values the add-on publishes, and survives the game taking memory away or
// exiting under it.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "camera/camera_signature.h"
#include "child_process.h"
#include "publish/uniforms.h"
#include "session_table.h"

#ifndef PROBE_PROGRAM
#error "PROBE_PROGRAM, PROBE_GAME_PROGRAM, PROBE_OUT_DIR: where the build put them"
#endif

namespace {

using Json = nlohmann::ordered_json;

// The simulated game, running until stop().
struct Game : child::Serving {
    DWORD pid = 0;
    unsigned long long base = 0, code = 0, pointerVariable = 0, camera = 0, weather = 0, fallback = 0;
    float uniforms[kUniformCount][4] = {};

    explicit Game(const std::string& arguments, const char* program = PROBE_GAME_PROGRAM)
        : child::Serving(program, arguments, 2) {
        std::istringstream text(lines);
        std::string word;
        unsigned long id = 0;
        text >> word >> id >> std::hex >> base >> code >> pointerVariable >> camera >> weather >> fallback >> std::dec >> word;
        pid = id;
        // strtof: a stream reads no "nan".
        for (auto& uniform : uniforms)
            for (float& v : uniform) {
                std::string number;
                text >> number;
                v = std::strtof(number.c_str(), nullptr);
            }
        EXPECT_TRUE(text && word == "uniforms") << "the game did not start: " << lines;
    }
};

child::Finished probe(const std::string& arguments, HANDLE stdoutTo = nullptr) {
    child::Finished run = child::run(PROBE_PROGRAM, arguments, stdoutTo);
    EXPECT_TRUE(run.started) << "cannot start " << PROBE_PROGRAM;
    return run;
}

unsigned long long addressOf(const Json& v) { return std::strtoull(v.get<std::string>().c_str(), nullptr, 16); }

Json probeJson(const std::string& target, DWORD expectedStatus) {
    const child::Finished run = probe(target + " --json");
    EXPECT_EQ(run.status, expectedStatus) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    try {
        return Json::parse(run.out);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what() << ":\n" << run.out;
        return {};
    }
}

std::string pidOf(const Game& game) { return "--pid " + std::to_string(game.pid); }

// Each uniform the probe reports against what the add-on wrote, but "Rain" (the probe
// shows it without the add-on's per-technique fall).
void expectSameUniforms(const Json& report, const Game& game) {
    for (std::size_t u = 0; u < kUniformCount; ++u) {
        if (std::string(kUniformNames[u]) == "Rain") continue;
        const Json& four = report.at("uniforms").at(kUniformNames[u]);
        for (std::size_t c = 0; c < 4; ++c)
            EXPECT_EQ(static_cast<float>(four.at(c).get<double>()), game.uniforms[u][c]) << kUniformNames[u] << "[" << c << "]";
    }
}

void expectBlocksOf(const Json& report, const Game& game) {
    const Json& camera = report.at("camera");
    EXPECT_TRUE(camera.at("found").get<bool>());
    EXPECT_EQ(addressOf(camera.at("match")), game.code);
    EXPECT_EQ(addressOf(camera.at("offset")), game.code - game.base);
    EXPECT_EQ(addressOf(camera.at("pointer_variable")), game.pointerVariable);
    EXPECT_EQ(addressOf(camera.at("pointer")) + 80, game.camera);
    EXPECT_EQ(addressOf(camera.at("block")), game.camera);
    EXPECT_TRUE(camera.at("readable").get<bool>());
    EXPECT_EQ(addressOf(report.at("fallback").at("block")), game.fallback);
    EXPECT_EQ(addressOf(report.at("image").at("base")), game.base);
    EXPECT_EQ(report.at("image").at("name"), "lumenwick_probe_game.exe");
}

TEST(Probe, ByIdAndByNameTheAddOnsBlocksAndValues) {
    Game game("");
    for (const std::string& target : {pidOf(game), std::string("lumenwick_probe_game.exe"), std::string("LUMENWICK_PROBE_GAME")}) {
        SCOPED_TRACE(target);
        const Json report = probeJson(target, 0);
        if (!report.contains("camera")) continue;
        expectBlocksOf(report, game);
        EXPECT_TRUE(report.at("weather").at("found").get<bool>());
        EXPECT_EQ(addressOf(report.at("weather").at("match")), game.weather);
        EXPECT_EQ(addressOf(report.at("weather").at("block")), game.weather);
        expectSameUniforms(report, game);
        EXPECT_EQ(report.at("uniforms").at("Rain").at(0).get<double>(), 0.0);
        EXPECT_GT(report.at("image").at("regions").get<double>(), 0);
        EXPECT_GT(report.at("image").at("bytes_searched").get<double>(), 0);
        EXPECT_EQ(report.at("image").at("passes").get<double>(), 1);
        EXPECT_EQ(report.at("image").at("faulted_passes").get<double>(), 0);
        EXPECT_EQ(report.at("image").at("seams_asked_again").get<double>(), 0);
    }
    // The text report: the session table's columns and a row of the same values.
    const child::Finished text = probe(pidOf(game));
    EXPECT_EQ(text.status, 0u) << text.err;
    EXPECT_NE(text.out.find("all three blocks found"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("   t  warm-up  blocks  qWeather x"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(sessionTableRow(0, "settled", "CWF", game.uniforms)), std::string::npos) << text.out;
}

TEST(Probe, RainAsTheAddOnShapesIt) {
    Game game("--rain 0.6");
    const Json report = probeJson(pidOf(game), 0);
    if (!report.contains("uniforms")) return;
    expectSameUniforms(report, game);
    // The add-on wrote the level after one technique's step of 0.001.
    EXPECT_NEAR(report.at("uniforms").at("Rain").at(0).get<double>(), shapeRain(0.6f), 1e-7);
    EXPECT_NEAR(report.at("uniforms").at("Rain").at(0).get<double>() - game.uniforms[19][0], 0.001 * 4 / 3, 1e-6);
}

TEST(Probe, WeatherBlockAbsentTheFallbackServes) {
    Game game("--no-weather");
    const Json report = probeJson(pidOf(game), 1);
    if (!report.contains("uniforms")) return;
    expectBlocksOf(report, game);
    EXPECT_FALSE(report.at("weather").at("found").get<bool>());
    EXPECT_FALSE(report.at("weather").contains("match"));
    expectSameUniforms(report, game);
    EXPECT_EQ(static_cast<float>(report.at("uniforms").at("qWeather").at(2).get<double>()), 0.1f) << "the fallback's transition";
    const child::Finished text = probe(pidOf(game));
    EXPECT_EQ(text.status, 1u);
    EXPECT_NE(text.out.find("\nweather   not found: no match in "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("(weather from the fallback block;"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\nnot found: weather\n"), std::string::npos) << text.out;
}

// The image's header and the loader's record say the image reaches into an allocation
// after it that holds a weather block: the probe, like the add-on, stops at the image.
TEST(Probe, NothingPastTheImagesOwnAllocation) {
    Game game("--no-weather --overstate");
    const Json report = probeJson(pidOf(game), 1);
    if (!report.contains("weather")) return;
    EXPECT_FALSE(report.at("weather").at("found").get<bool>());
    expectSameUniforms(report, game);
}

// Anti-dump code sets the header's SizeOfImage to one page, and perhaps the loader's
// record too: the probe, like the add-on, walks the image's whole allocation, finds
// all three blocks and says what the sizes claimed.
TEST(Probe, UnderstatedImageSearchedWhole) {
    for (const bool loaderToo : {false, true}) {
        SCOPED_TRACE(loaderToo ? "header and loader's record" : "header");
        Game game(loaderToo ? "--understate both" : "--understate header");
        const Json report = probeJson(pidOf(game), 0);
        if (!report.contains("weather")) continue;
        expectBlocksOf(report, game);
        EXPECT_EQ(addressOf(report.at("weather").at("block")), game.weather);
        expectSameUniforms(report, game);
        const Json& image = report.at("image");
        EXPECT_EQ(image.at("header_size").get<double>(), 0x1000);
        EXPECT_GT(image.at("size").get<double>(), static_cast<double>(game.weather - game.base));
        EXPECT_EQ(image.at("loader_size").get<double>(), loaderToo ? 0x1000 : image.at("size").get<double>());
        const child::Finished text = probe(pidOf(game));
        EXPECT_EQ(text.status, 0u) << text.err;
        char size[32];
        std::snprintf(size, sizeof size, "0x%llx", static_cast<unsigned long long>(image.at("size").get<double>()));
        const std::string stated = loaderToo ? "header says 0x1000, the loader's record 0x1000" : "header says 0x1000";
        EXPECT_NE(text.out.find(std::string(", ") + size + " bytes ("), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("), the image's allocation (" + stated + "); "), std::string::npos) << text.out;
    }
}

// A game large enough that the probe asks for its regions in slices, one page just
// past the first slice's end flipping between read-write and read-only (readable
// either way) and the weather block 16 pages further: found in every run.
TEST(Probe, SlicedRegionMapHasNoHoles) {
    Game game("--flip-seam", PROBE_LARGE_GAME_PROGRAM);
    int found = 0, runs = 0, askedAgain = 0;
    for (; runs < 20; ++runs) {
        const Json report = probeJson(pidOf(game), 0);
        if (!report.contains("weather")) break;
        EXPECT_GT(report.at("image").at("size").get<double>(), 40 << 20);
        if (report.at("weather").at("found").get<bool>() && addressOf(report.at("weather").at("block")) == game.weather) ++found;
        askedAgain += static_cast<int>(report.at("image").at("seams_asked_again").get<double>());
    }
    EXPECT_EQ(found, 20) << "of " << runs << " runs";
    std::printf("the weather block past the flipping seam found in %d of %d runs; seams asked again: %d\n", found, runs,
                askedAgain);
}

// The game takes memory away while the probe reads, or has it away: no crash, a
// report, and a block the game holds unreadable is not taken.
TEST(Probe, MemoryTakenAway) {
    {
        Game game("--take camera decommit");
        const Json report = probeJson(pidOf(game), 1);
        if (report.contains("camera")) {
            EXPECT_FALSE(report.at("camera").at("found").get<bool>());
            EXPECT_EQ(addressOf(report.at("camera").at("block")), game.camera);
            EXPECT_FALSE(report.at("camera").at("readable").get<bool>());
            EXPECT_TRUE(report.at("weather").at("found").get<bool>());
        }
    }
    for (const char* hazard : {"noaccess", "guard"}) {
        Game game(std::string("--take weather ") + hazard);
        const Json report = probeJson(pidOf(game), 1);
        if (report.contains("weather")) {
            EXPECT_FALSE(report.at("weather").at("found").get<bool>()) << hazard;
            EXPECT_TRUE(report.at("camera").at("found").get<bool>()) << hazard;
        }
    }
    // Pages of the image flipping between readable and not all through the probe's reads.
    Game game("--flip");
    for (int round = 0; round < 4; ++round) {
        const child::Finished run = probe(pidOf(game) + (round % 2 ? " --json" : ""));
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << run.out << run.err;
        if (round % 2) {
            try {
                // Up to three passes; when all of them faulted, no block counts as found.
                const Json report = Json::parse(run.out);
                const double passes = report.at("image").at("passes").get<double>(), faulted = report.at("image").at("faulted_passes").get<double>();
                EXPECT_TRUE(passes >= 1 && passes <= 3 && faulted <= passes) << run.out;
                if (faulted == passes) {
                    EXPECT_FALSE(report.at("camera").at("found").get<bool>()) << run.out;
                }
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what() << ":\n" << run.out;
            }
        }
    }
}

// One row a second until the game exits: then one line, exit 2, and the rows so far
// in the session CSV.
TEST(Probe, WatchUntilTheGameExits) {
    Game game("--hold 3");
    const std::string csv = std::string(PROBE_OUT_DIR) + "/watch.csv";
    std::remove(csv.c_str());
    const child::Finished run = probe(pidOf(game) + " --watch --csv " + csv);
    EXPECT_EQ(run.status, 2u) << run.out << run.err;
    EXPECT_EQ(run.err, "lumenwick-probe: the game has exited (process " + std::to_string(game.pid) + ")\n");
    EXPECT_NE(run.out.find("   0  settled  CWF"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n   1  settled  CWF"), std::string::npos) << run.out;

    std::ifstream in(csv, std::ios::binary);
    std::string header, row;
    std::getline(in, header);
    EXPECT_EQ(header.rfind("frame,time,clock_second,effect,WorldView0.x,WorldView0.y", 0), 0u) << header;
    int rows = 0;
    while (std::getline(in, row)) {
        ++rows;
        std::vector<std::string> cells;
        std::stringstream cellText(row);
        for (std::string cell; std::getline(cellText, cell, ',');) cells.push_back(cell);
        ASSERT_EQ(cells.size(), 4 + 4 * kUniformCount) << row;
        EXPECT_EQ(cells[0], std::to_string(rows - 1));
        EXPECT_EQ(cells[3], "lumenwick-probe");
        EXPECT_EQ(std::stof(cells[4 + 4 * 16]), game.uniforms[16][0]) << "qWeather.x";
        EXPECT_EQ(std::stof(cells[4 + 4 * 11 + 1]), game.uniforms[11][1]) << "ViewInverse3.y";
    }
    EXPECT_GE(rows, 2);
}

// A game that exits with code 259, STILL_ACTIVE's value, is seen to have exited: during
// --watch (one line, exit 2, soon after), and before the probe starts.
TEST(Probe, ExitWithTheCodeOfStillActive) {
    {
        Game game("--hold 2 --exit-code 259");
        LONGLONG exitedAt = 0;
        std::thread waiter([&] {
            WaitForSingleObject(game.info.hProcess, INFINITE);
            exitedAt = static_cast<LONGLONG>(GetTickCount64());
        });
        const child::Finished run = probe(pidOf(game) + " --watch 10");
        const auto endedAt = static_cast<LONGLONG>(GetTickCount64());
        waiter.join();
        DWORD code = 0;
        GetExitCodeProcess(game.info.hProcess, &code);
        EXPECT_EQ(code, 259u);
        EXPECT_EQ(run.status, 2u) << run.out << run.err;
        EXPECT_EQ(run.err, "lumenwick-probe: the game has exited (process " + std::to_string(game.pid) + ")\n");
        EXPECT_LT(endedAt - exitedAt, 2000) << "ms from the game's exit to the probe's";
        std::printf("the probe's --watch ended %lld ms after the game exited with 259\n", endedAt - exitedAt);
    }
    Game game("--hold 0.2 --exit-code 259");
    WaitForSingleObject(game.info.hProcess, INFINITE);
    const child::Finished run = probe(pidOf(game));
    EXPECT_EQ(run.status, 2u) << run.out << run.err;
    EXPECT_EQ(run.err, "lumenwick-probe: the game has exited (process " + std::to_string(game.pid) + ")\n");
}

// A report nobody gets is an error: standard output or the CSV on a full device.
TEST(Probe, WriteErrors) {
    Game game("");
    const std::string full = "Z:/dev/full";
    struct Case {
        const char* arguments;
        bool stdoutFull;
        std::string line;
    };
    const std::string noSpace = ": No space left on device\n";
    const Case cases[] = {
        {" --json", true, "standard output" + noSpace},
        {"", true, "standard output" + noSpace},
        {" --watch 2", true, "standard output" + noSpace},
        {" --watch 2 --csv Z:/dev/full", false, full + noSpace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        HANDLE device = CreateFileW(L"Z:\\dev\\full", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
        ASSERT_NE(device, INVALID_HANDLE_VALUE);
        SetHandleInformation(device, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        const child::Finished run = probe(pidOf(game) + c.arguments, c.stdoutFull ? device : nullptr);
        CloseHandle(device);
        EXPECT_EQ(run.status, 2u) << run.out << run.err;
        EXPECT_EQ(run.err, "lumenwick-probe: cannot write " + c.line);
    }
}

TEST(Probe, WatchForSeconds) {
    Game game("");
    const child::Finished run = probe(pidOf(game) + " --watch 2");
    EXPECT_EQ(run.status, 0u) << run.out << run.err;
    EXPECT_NE(run.out.find("\n   1  settled  CWF"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\n   2  "), std::string::npos) << run.out;
}

// Whether the block is a camera: the simulated game's real view, and what a changed
// layout, a broken inverse, NaNs or a game still in its menus leave there.
TEST(Probe, CameraPlausibility) {
    {
        Game game("");
        const child::Finished text = probe(pidOf(game));
        EXPECT_EQ(text.status, 0u) << text.out << text.err;
        EXPECT_NE(text.out.find("readable\n          looks like a camera (largest error "), std::string::npos) << text.out;
        const child::Finished watch = probe(pidOf(game) + " --watch 2");
        EXPECT_EQ(watch.status, 0u) << watch.out << watch.err;
        EXPECT_NE(watch.out.find("looks like a camera"), std::string::npos) << watch.out;
        EXPECT_EQ(watch.out.find("not a camera"), std::string::npos) << watch.out;
        const Json report = probeJson(pidOf(game), 0);
        if (report.contains("camera")) {
            EXPECT_TRUE(report["camera"]["plausible"].get<bool>());
            ASSERT_EQ(report["camera"]["checks"].size(), 4u);
            for (const Json& check : report["camera"]["checks"]) EXPECT_EQ(check["verdict"], "passed") << check.dump();
            EXPECT_EQ(report["camera"]["checks"][1]["name"], "inverse");
            EXPECT_LT(report["camera"]["checks"][1]["error"].get<double>(), 1e-5);
        }
    }
    const struct {
        const char* state;
        const char* line;
        const char* mark;
        std::size_t failing;  // the first check that fails
    } implausible[] = {
        {"shifted", "does not look like a camera: the upper 3x3 of WorldView is not a rotation (error 1)",
         "  not a camera: the upper 3x3 of WorldView is not a rotation\n", 0},
        {"not-inverse", "does not look like a camera: ViewInverse is not the inverse of WorldView (error 0.",
         "  not a camera: ViewInverse is not the inverse of WorldView\n", 1},
        {"nan", "does not look like a camera: the upper 3x3 of WorldView is not a rotation (error not finite)",
         "  not a camera: the upper 3x3 of WorldView is not a rotation\n", 0},
    };
    for (const auto& c : implausible) {
        SCOPED_TRACE(c.state);
        Game game(std::string("--camera ") + c.state);
        const child::Finished text = probe(pidOf(game));
        EXPECT_EQ(text.status, 1u) << text.out << text.err;
        EXPECT_NE(text.out.find(std::string("readable\n          ") + c.line), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("\nnot found: camera\n"), std::string::npos) << text.out;
        const child::Finished watch = probe(pidOf(game) + " --watch 1");
        EXPECT_EQ(watch.status, 1u) << watch.out << watch.err;
        EXPECT_NE(watch.out.find(std::string("   0  search   CWF") ), std::string::npos) << watch.out;
        EXPECT_NE(watch.out.find(c.mark), std::string::npos) << watch.out;
        const Json report = probeJson(pidOf(game), 1);
        if (report.contains("camera")) {
            EXPECT_TRUE(report["camera"]["found"].get<bool>()) << "found as the add-on has it, judged not a camera";
            EXPECT_FALSE(report["camera"]["plausible"].get<bool>());
            EXPECT_EQ(report["camera"]["checks"][c.failing]["verdict"], "failed");
        }
    }
    Game menus("--camera zero");
    const child::Finished text = probe(pidOf(menus));
    EXPECT_EQ(text.status, 0u) << text.out << text.err;
    EXPECT_NE(text.out.find("readable\n          not yet set: the camera holds zeros or the identity (a game still in its menus)\n"),
              std::string::npos)
        << text.out;
    const Json report = probeJson(pidOf(menus), 0);
    if (report.contains("camera")) {
        EXPECT_FALSE(report["camera"].contains("plausible"));
        EXPECT_TRUE(report["camera"]["not_yet_set"].get<bool>());
    }
}

// --signature in process mode: the add-on's own signature given as text finds the same
// code; one that matches nowhere finds no camera.
TEST(Probe, GivenSignature) {
    Game game("");
    const std::string builtIn = cameraSignatureText(builtInCameraSignature());
    const Json report = probeJson(pidOf(game) + " --signature " + builtIn, 0);
    if (report.contains("camera")) {
        expectBlocksOf(report, game);
        EXPECT_EQ(report["camera"]["signature"], builtIn);
        EXPECT_TRUE(report["camera"]["plausible"].get<bool>());
    }
    const child::Finished other = probe(pidOf(game) + " --signature 4C8B0500000000488D2D/xxx????xxx@3,7");
    EXPECT_EQ(other.status, 1u) << other.out << other.err;
    EXPECT_NE(other.out.find("signature 4C8B0500000000488D2D/xxx????xxx@3,7 for the camera (--signature)\ncamera    not found: no match"),
              std::string::npos)
        << other.out;
    const child::Finished bad = probe(pidOf(game) + " --signature 4C8B05/xx@0,4");
    EXPECT_EQ(bad.status, 2u);
    EXPECT_EQ(bad.err, "lumenwick-probe: --signature 4C8B05/xx@0,4: the mask has 2 characters for 3 pattern bytes\n");
}

TEST(Probe, WhichProcess) {
    {
        Game first(""), second("");
        const child::Finished run = probe("lumenwick_probe_game.exe");
        EXPECT_EQ(run.status, 2u);
        EXPECT_NE(run.err.find("2 processes are named lumenwick_probe_game.exe; choose one with --pid:"), std::string::npos)
            << run.err;
        for (const Game* game : {&first, &second})
            EXPECT_NE(run.err.find(std::to_string(game->pid) + "  "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("lumenwick_probe_game.exe\n"), std::string::npos) << "the path" << run.err;
    }
    const child::Finished none = probe("no_such_game.exe");
    EXPECT_EQ(none.status, 2u);
    EXPECT_EQ(none.err, "lumenwick-probe: no process named no_such_game.exe is running\n");
    const child::Finished gone = probe("--pid 4000000000");
    EXPECT_EQ(gone.status, 2u);
    EXPECT_EQ(gone.err, "lumenwick-probe: no process with id 4000000000\n");
}

// A Windows path as the loader gives it, to compare with one the build gave.
std::string samePath(std::string path) {
    for (char& c : path) c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return path;
}

std::vector<std::string> problemCodes(const Json& report) {
    std::vector<std::string> codes;
    for (const Json& problem : report.at("install").at("problems")) codes.push_back(problem.at("code").get<std::string>());
    return codes;
}

// The install first: the test host found as ReShade by its exports and version
// resource, the add-on loaded from the build, the effects beside the game.
TEST(Probe, TheRunningGamesInstall) {
    Game game("");
    const Json report = probeJson(pidOf(game), 0);
    if (!report.contains("install")) return;
    const Json& install = report.at("install");
    const Json& reshade = install.at("reshade");
    EXPECT_TRUE(reshade.at("found").get<bool>());
    EXPECT_EQ(samePath(reshade.at("file").get<std::string>()), samePath(PROBE_HOST_FILE));
    EXPECT_EQ(reshade.at("version"), "6.5.0.2000");
    EXPECT_EQ(reshade.at("bits"), 64);
    EXPECT_EQ(reshade.at("full_addon_support"), true) << "it loaded the add-on";
    const Json& addon = install.at("addon");
    EXPECT_TRUE(addon.at("found").get<bool>());
    EXPECT_TRUE(addon.at("loaded").get<bool>());
    EXPECT_EQ(samePath(addon.at("file").get<std::string>()), samePath(PROBE_ADDON_FILE));
    EXPECT_EQ(addon.at("version"), "0.0.0.1");
    EXPECT_TRUE(install.at("effects").contains("header"));
    EXPECT_TRUE(install.at("effects").contains("monitor"));
    EXPECT_EQ(problemCodes(report), std::vector<std::string>{});

    const child::Finished text = probe(pidOf(game));
    EXPECT_EQ(text.status, 0u) << text.out << text.err;
    EXPECT_NE(text.out.find("\nreshade   testhost_sim.dll: ReShade 6.5.0.2000, 64-bit, loaded in the game\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\nadd-on    Lumenwick.addon 0.0.0.1 loaded in the game from "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\ninstall   no problem found\nimage     "), std::string::npos) << text.out;
}

// Without the add-on the blocks are found all the same (the probe reads the memory
// itself), and the exit status says the install is not right.
TEST(Probe, TheRunningGameWithoutTheAddOn) {
    const std::string folder = std::string(PROBE_GAME_PROGRAM).substr(0, std::string(PROBE_GAME_PROGRAM).find_last_of("/\\"));
    const std::string copy = folder + "/Lumenwick.addon";
    DeleteFileA(copy.c_str());
    {
        Game game("--no-addon");
        const Json report = probeJson(pidOf(game), 1);
        if (!report.contains("install")) return;
        EXPECT_TRUE(report.at("camera").at("found").get<bool>());
        EXPECT_TRUE(report.at("weather").at("found").get<bool>());
        EXPECT_FALSE(report.at("install").at("addon").at("found").get<bool>());
        EXPECT_FALSE(report.at("install").at("addon").at("loaded").get<bool>());
        EXPECT_EQ(problemCodes(report), (std::vector<std::string>{"addon_missing", "no_log"}));
        const child::Finished text = probe(pidOf(game));
        EXPECT_EQ(text.status, 1u);
        EXPECT_NE(text.out.find("problem   addon_missing: no Lumenwick.addon in the game's folder"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("\nall three blocks found\n"), std::string::npos) << text.out;
    }
    ASSERT_TRUE(CopyFileA(std::string(PROBE_ADDON_FILE).c_str(), copy.c_str(), FALSE));
    {
        Game game("--no-addon");
        const Json report = probeJson(pidOf(game), 1);
        if (report.contains("install")) {
            EXPECT_TRUE(report.at("install").at("addon").at("found").get<bool>());
            EXPECT_FALSE(report.at("install").at("addon").at("loaded").get<bool>());
            EXPECT_EQ(problemCodes(report), (std::vector<std::string>{"addon_not_registered", "no_log"}));
        }
    }
    DeleteFileA(copy.c_str());
}

// ReShade takes RESHADE_BASE_PATH_OVERRIDE from the game's environment: the probe reads
// the game's (its PEB's block), not its own, and says so.
TEST(Probe, TheGamesEnvironmentPlacesTheBasePath) {
    const std::string base = std::string(PROBE_OUT_DIR) + "\\override-base";
    CreateDirectoryA(base.c_str(), nullptr);
    SetEnvironmentVariableA("RESHADE_BASE_PATH_OVERRIDE", base.c_str());
    Game game("");
    SetEnvironmentVariableA("RESHADE_BASE_PATH_OVERRIDE", nullptr);
    const child::Finished run = probe(pidOf(game) + " --json");
    Json report;
    try {
        report = Json::parse(run.out);
    } catch (const std::exception& e) {
        FAIL() << e.what() << ":\n" << run.out << run.err;
    }
    EXPECT_EQ(samePath(report.at("install").at("reshade").at("base_path").get<std::string>()), samePath(base));
    const child::Finished text = probe(pidOf(game));
    EXPECT_NE(text.out.find("(RESHADE_BASE_PATH_OVERRIDE of the game's environment)\n"), std::string::npos) << text.out;
}

// A game whose executable path cannot be read (its loader entry wiped): the install
// is not checked, the report says so, and the exit status claims no success for it.
TEST(Probe, TheInstallNotChecked) {
    Game game("--wipe-path");
    const child::Finished run = probe(pidOf(game) + " --json");
    EXPECT_EQ(run.status, 1u) << run.out << run.err;
    Json report;
    try {
        report = Json::parse(run.out);
    } catch (const std::exception& e) {
        FAIL() << e.what() << ":\n" << run.out << run.err;
    }
    EXPECT_TRUE(report.at("camera").at("found").get<bool>()) << "the blocks are found all the same";
    const Json& install = report.at("install");
    EXPECT_EQ(install.at("checked"), false);
    EXPECT_EQ(install.at("reason").get<std::string>().rfind("cannot read the game's executable path (error ", 0), 0u) << install;
    EXPECT_FALSE(install.contains("problems"));
    const child::Finished text = probe(pidOf(game));
    EXPECT_EQ(text.status, 1u);
    EXPECT_NE(text.out.find("\ninstall   not checked: cannot read the game's executable path (error "), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("no problem found"), std::string::npos) << text.out;
}

// A game started past ReShade (a launcher that bypasses it), ReShade's DLL in its
// folder: the DLL is found there, and not loaded.
TEST(Probe, TheRunningGameWithoutReShade) {
    const std::string folder = std::string(PROBE_GAME_PROGRAM).substr(0, std::string(PROBE_GAME_PROGRAM).find_last_of("/\\"));
    const std::string dxgi = folder + "/dxgi.dll";
    ASSERT_TRUE(CopyFileA(std::string(PROBE_HOST_FILE).c_str(), dxgi.c_str(), FALSE));
    {
        Game game("--no-host");
        const Json report = probeJson(pidOf(game), 1);
        if (report.contains("install")) {
            const Json& reshade = report.at("install").at("reshade");
            EXPECT_TRUE(reshade.at("found").get<bool>());
            EXPECT_FALSE(reshade.at("loaded").get<bool>());
            EXPECT_EQ(samePath(reshade.at("file").get<std::string>()), samePath(dxgi));
            EXPECT_EQ(problemCodes(report), (std::vector<std::string>{"reshade_not_loaded", "addon_missing"}));
        }
        const child::Finished text = probe(pidOf(game));
        EXPECT_NE(text.out.find("\nreshade   dxgi.dll: ReShade 6.5.0.2000, 64-bit, not loaded in the game\n"), std::string::npos)
            << text.out;
    }
    DeleteFileA(dxgi.c_str());
}

// The same program reads files: Wine's own ntdll.dll holds no camera code.
TEST(Probe, FileMode) {
    const child::Finished run = probe(std::string("--file ") + PROBE_WINE_NTDLL);
    EXPECT_EQ(run.status, 1u) << run.err;
    EXPECT_NE(run.out.find(", product \"Wine\""), std::string::npos) << run.out;
    const child::Finished bad = probe(std::string("--file ") + PROBE_GAME_PROGRAM + ".missing");
    EXPECT_EQ(bad.status, 2u);
    EXPECT_EQ(bad.err.rfind("lumenwick-probe: no such file: ", 0), 0u) << bad.err;
}

}  // namespace
