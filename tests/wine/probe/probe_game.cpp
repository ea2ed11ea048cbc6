// The simulated game as a process of its own, for the probe to look at from outside:
// the test host and the real add-on in it, the blocks placed, frames played until the
// add-on reads them. Then it prints what a test compares the probe with and goes on
// running frames with the same memory until its standard input closes (or a line
// arrives), or for --hold seconds.
//
//   lumenwick_probe_game [--no-weather] [--rain AMOUNT] [--hold SECONDS] [--exit-code N] [--flip]
//                        [--take camera|weather|fallback noaccess|guard|decommit] [--overstate]
//                        [--understate header|both] [--no-addon] [--camera shifted|not-inverse|nan|zero]
//                        [--wipe-path] [--no-host]
//   lumenwick_probe_large_game ... [--flip-seam]
//
// It runs from a folder of its own, set up as a player's game folder for the install
// check: the test host stands in for ReShade, beside the executable with the effects;
// the add-on is loaded from the build (--no-addon: not at all; its uniforms then stay
// zero; --no-host: no test host either, as a game started past ReShade). --wipe-path: the loader's record of its executable's path points nowhere
// while it runs, so that no other process can read that path.
//
// The large game (built from this file with PROBE_GAME_BSS_MIB) has a .bss of that
// many MiB, so that the probe asks for its regions in slices. --flip-seam: the weather
// block in that .bss instead, 16 pages after a page just past the first slice's end,
// which flips between read-write and read-only (readable either way) all the while.
//
// Its first line: "ready PID BASE CODE POINTER_VARIABLE CAMERA_BLOCK WEATHER FALLBACK"
// (hexadecimal addresses; WEATHER 0 with --no-weather), its second: "uniforms" and the
// 84 floats the add-on last wrote into the effect Probe.fx (%.9g). Exit 1 when the
// game cannot be set up or the add-on did not find what was placed.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "real_view.h"
#include "sim_driver.h"
#include "sim_game.h"

#ifdef PROBE_GAME_BSS_MIB
alignas(4096) std::uint8_t largeBss[std::size_t{PROBE_GAME_BSS_MIB} << 20];
#endif

namespace {

constexpr std::size_t kPage = 4096;

// The probe asks for the regions of [base, base + reach) in kSlices slices at once,
// reach being the largest size the image states (its sizes are intact here).
constexpr std::size_t kSlices = 4;

#ifdef PROBE_GAME_BSS_MIB
volatile LONG seamFlipping = 0;

DWORD WINAPI flipSeamPage(void* page) {
    DWORD old;
    while (seamFlipping) {
        VirtualProtect(page, kPage, PAGE_READONLY, &old);
        VirtualProtect(page, kPage, PAGE_READWRITE, &old);
    }
    return 0;
}

// The page just past the end of the probe's first slice, in the large .bss; null when
// the .bss does not hold it and the block after it.
std::uint8_t* seamPage() {
    auto* base = reinterpret_cast<std::uint8_t*>(GetModuleHandleA(nullptr));
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const std::uintptr_t seam = reinterpret_cast<std::uintptr_t>(base) + nt->OptionalHeader.SizeOfImage / kSlices;
    auto* page = reinterpret_cast<std::uint8_t*>((seam & ~std::uintptr_t{kPage - 1}) + kPage);
    if (page < largeBss || page + 18 * kPage > largeBss + sizeof largeBss) return nullptr;
    return page;
}
#endif

// The view the game holds: heading 30 degrees, level.
simgame::CameraFields camera() {
    const double position[3] = {-300.0, 2885.0, 12.5};
    const ViewMatrices view = realView(30, 0, position);
    simgame::CameraFields f;
    for (int i = 0; i < 16; ++i) {
        f.worldView[i] = view.worldView[i];
        f.worldViewProj[i] = view.worldViewProj[i];
        f.viewInverse[i] = view.viewInverse[i];
    }
    f.fieldOfView = 65.0f;
    return f;
}

// What a game build whose camera object changed, or a game still in its menus, leaves
// in the block: the matrices 16 bytes further on, a ViewInverse of another view, NaNs,
// zeros.
enum class CameraState { real, shifted, notInverse, nan, zero };

bool cameraStateNamed(const char* name, CameraState& state) {
    if (!std::strcmp(name, "shifted")) state = CameraState::shifted;
    else if (!std::strcmp(name, "not-inverse")) state = CameraState::notInverse;
    else if (!std::strcmp(name, "nan")) state = CameraState::nan;
    else if (!std::strcmp(name, "zero")) state = CameraState::zero;
    else return false;
    return true;
}

void setCamera(CameraState state) {
    simgame::CameraFields f = state == CameraState::zero ? simgame::CameraFields{} : camera();
    if (state == CameraState::notInverse) f.viewInverse[0] = 0.17f;
    if (state == CameraState::nan) f.worldView[5] = NAN;
    simgame::setCamera(f);
    if (state == CameraState::shifted) {
        auto* block = const_cast<std::uint8_t*>(simgame::cameraBlock());
        std::memmove(block + 16, block, 0xC0);
        std::memset(block, 0, 16);
    }
}

bool blockNamed(const char* name, simgame::Block& block) {
    if (!std::strcmp(name, "camera")) block = simgame::Block::camera;
    else if (!std::strcmp(name, "weather")) block = simgame::Block::weather;
    else if (!std::strcmp(name, "fallback")) block = simgame::Block::fallback;
    else return false;
    return true;
}

bool hazardNamed(const char* name, simgame::Hazard& hazard) {
    if (!std::strcmp(name, "noaccess")) hazard = simgame::Hazard::noAccess;
    else if (!std::strcmp(name, "guard")) hazard = simgame::Hazard::guard;
    else if (!std::strcmp(name, "decommit")) hazard = simgame::Hazard::decommit;
    else return false;
    return true;
}

unsigned long long address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// The loader's entry of the executable (the first in memory order), whose path a
// reader from outside asks for.
UNICODE_STRING& executablePath() {
    const PEB* peb = NtCurrentTeb()->ProcessEnvironmentBlock;
    LIST_ENTRY* first = peb->Ldr->InMemoryOrderModuleList.Flink;
    return CONTAINING_RECORD(first, LDR_DATA_TABLE_ENTRY, InMemoryOrderLinks)->FullDllName;
}

}  // namespace

int main(int argc, char** argv) {
    bool weatherPlanted = true, flip = false, take = false, overstate = false, withAddon = true, wipePath = false, withHost = true;
    [[maybe_unused]] bool flipSeam = false;
    const char* understate = nullptr;
    unsigned exitCode = 0;
    float rain = 0.0f;
    double hold = 0;
    simgame::Block taken = simgame::Block::camera;
    simgame::Hazard hazard = simgame::Hazard::noAccess;
    CameraState cameraState = CameraState::real;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-weather") weatherPlanted = false;
        else if (a == "--rain" && i + 1 < argc) rain = static_cast<float>(std::atof(argv[++i]));
        else if (a == "--hold" && i + 1 < argc) hold = std::atof(argv[++i]);
        else if (a == "--flip") flip = true;
        else if (a == "--overstate") overstate = true;
        else if (a == "--camera" && i + 1 < argc && cameraStateNamed(argv[i + 1], cameraState)) ++i;
        else if (a == "--no-addon") withAddon = false;
        else if (a == "--wipe-path") wipePath = true;
        else if (a == "--no-host") withHost = false;
        else if (a == "--understate" && i + 1 < argc && (!std::strcmp(argv[i + 1], "header") || !std::strcmp(argv[i + 1], "both")))
            understate = argv[++i];
        else if (a == "--exit-code" && i + 1 < argc) exitCode = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
#ifdef PROBE_GAME_BSS_MIB
        else if (a == "--flip-seam") flipSeam = true;
#endif
        else if (a == "--take" && i + 2 < argc && blockNamed(argv[i + 1], taken) && hazardNamed(argv[i + 2], hazard)) {
            take = true;
            i += 2;
        } else {
            std::fprintf(stderr, "usage: lumenwick_probe_game [--no-weather] [--rain AMOUNT] [--hold SECONDS] [--flip] "
                                 "[--take BLOCK HAZARD] [--overstate] [--understate header|both] [--exit-code N] "
                                 "[--no-addon]\n"
                                 "       [--camera shifted|not-inverse|nan|zero]\n");
            return 2;
        }
    }
    std::string error;
    char own[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, own, MAX_PATH);
    std::string host(own, length);
    host = host.substr(0, host.find_last_of("\\/") + 1) + "testhost_sim.dll";
    if (!withHost && !simgame::init()) {
        std::fprintf(stderr, "the simulated game could not lay out its memory\n");
        return 1;
    }
    if (withHost && !simdriver::start(host, withAddon ? simdriver::defaultAddonPath() : "", error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (withHost) simdriver::addEffect("Probe.fx", nullptr, 0, true);
    const simgame::WeatherFields weather{8, 11, 0.25f, rain, 20.0f};
    const simgame::FallbackFields fallback{3, 5, -50.0f};
    simgame::plantCamera();
    simgame::plantFallback();
    std::uint8_t* weatherBlock = weatherPlanted ? const_cast<std::uint8_t*>(simgame::weatherBlock()) : nullptr;
#ifdef PROBE_GAME_BSS_MIB
    std::uint8_t* seam = flipSeam ? seamPage() : nullptr;
    if (flipSeam && !seam) {
        std::fprintf(stderr, "the large .bss does not hold the page past the first slice\n");
        return 1;
    }
    if (seam) weatherBlock = seam + 16 * kPage + 0x123;
#endif
    if (weatherBlock == simgame::weatherBlock()) simgame::plantWeather();
    if (understate && !simgame::understateImage(!std::strcmp(understate, "both"))) return 1;
    if (overstate) {
        // A weather block past the image's own allocation: neither the add-on nor the probe may take it.
        std::uint8_t* beyond = simgame::overstateImage();
        if (!beyond) return 1;
        simgame::plantWeatherAt(beyond + 0x1000 + 77, simgame::WeatherFields{9, 9, 0.5f, 0.0f, 0.0f});
    }
    auto frame = [&](int second) {
        setCamera(cameraState);
        if (weatherBlock == simgame::weatherBlock()) simgame::setWeather(weather);
        else if (weatherBlock) simgame::plantWeatherAt(weatherBlock, weather);
        simgame::setFallback(fallback);
        if (withHost) simdriver::frame(static_cast<std::uint16_t>((30 + second) % 60));
    };
    // The clock starts at second 30: lookups run from simulated second 20, the blocks
    // are read from the next frame on.
    for (int second = 0; second <= 22; ++second)
        for (int k = 0; k < 4; ++k) frame(second);

    const simgame::FirstMatches first = simgame::scanOwnImage();
    const std::uint8_t* pointerVariable = simgame::codePointerVariable();
    if (first.camera != simgame::codeArea() || first.fallback != simgame::fallbackBlock() ||
        (weatherPlanted && first.weather != weatherBlock)) {
        std::fprintf(stderr, "the first matches in the image are not the blocks placed\n");
        return 1;
    }
    // Wiped before the first line goes out, put back before the game ends.
    UNICODE_STRING path{};
    if (wipePath) {
        path = executablePath();
        executablePath().Buffer = reinterpret_cast<PWSTR>(std::uintptr_t{0x10});
    }
    std::printf("ready %lu %llx %llx %llx %llx %llx %llx\n", GetCurrentProcessId(), address(GetModuleHandleA(nullptr)),
                address(simgame::codeArea()), address(pointerVariable), address(simgame::cameraBlock()),
                address(weatherBlock), address(simgame::fallbackBlock()));
    std::printf("uniforms");
    for (const char* name : simdriver::kUniformNames) {
        float v[4] = {};
        if (withHost) simdriver::host().testhost_uniform("Probe.fx", name, v);
        std::printf(" %.9g %.9g %.9g %.9g", v[0], v[1], v[2], v[3]);
    }
    std::printf("\n");
    std::fflush(stdout);

    if (take && !simgame::takeAway(taken, hazard)) {
        std::fprintf(stderr, "the system refused to take the block away\n");
        return 1;
    }
    if (flip) simgame::startFlipping();
#ifdef PROBE_GAME_BSS_MIB
    HANDLE seamFlipper = nullptr;
    if (seam) {
        seamFlipping = 1;
        seamFlipper = CreateThread(nullptr, 0, flipSeamPage, seam, 0, nullptr);
    }
#endif
    // The game goes on with the same memory (it writes nothing, so a taken block stays
    // as it was taken); the add-on keeps reading it.
    volatile bool ended = false;
    std::thread input([&] {
        char line[64];
        std::fgets(line, sizeof line, stdin);  // a line or the end of the input
        ended = true;
    });
    input.detach();
    const ULONGLONG start = GetTickCount64();
    for (int second = 23; !ended && (hold == 0 || GetTickCount64() - start < static_cast<ULONGLONG>(hold * 1000)); ++second) {
        if (withHost) simdriver::frame(static_cast<std::uint16_t>((30 + second) % 60));
        Sleep(100);
    }
    if (flip) simgame::stopFlipping();
#ifdef PROBE_GAME_BSS_MIB
    if (seamFlipper) {
        seamFlipping = 0;
        WaitForSingleObject(seamFlipper, INFINITE);
    }
#endif
    if (wipePath) executablePath() = path;
    std::fflush(stdout);
    // The reading thread may still wait on the input: leave without waiting for it.
    ExitProcess(exitCode);
}
