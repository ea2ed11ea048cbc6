// End to end, the game changing its memory under the add-on: blocks taken away after
// they were found (no access, guard page, decommitted), pages of the image flipping
// during the search, and the game's own exceptions, which must reach the game's own
// handlers exactly as they were raised, with the add-on loaded and after it is gone.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <vector>

#include "e2e.h"

namespace e2e {
namespace {

using simgame::Block;
using simgame::Hazard;

struct Published {
    Value values[21];
};

Published published(const char* effect) {
    Published p;
    for (int u = 0; u < 21; ++u) p.values[u] = uniform(effect, kUniformNames[u]);
    return p;
}

// Frames that complete and write every uniform exactly once more, each with what it
// held before: the add-on has nothing new to say while a block cannot be read.
void framesHold(int second, int frames, const char* when) {
    const Published held = published("Full.fx");
    for (int f = 1; f <= frames; ++f) {
        CHECK(frameAt(second) == 1, "%s: frame %d did not run the add-on's handler", when, f);
        const Published now = published("Full.fx");
        for (int u = 0; u < 21; ++u) {
            const Value& was = held.values[u];
            const Value& is = now.values[u];
            CHECK(is.writes == was.writes + f, "%s: frame %d: %s written %ld times, expected %ld", when, f,
                  kUniformNames[u], is.writes, was.writes + f);
            CHECK(same(is.v, was.v), "%s: frame %d: %s changed from %s to %s", when, f, kUniformNames[u],
                  text(was.v).c_str(), text(is.v).c_str());
        }
    }
}

const char* hazardName(Hazard h) {
    return h == Hazard::noAccess ? "no access" : h == Hazard::guard ? "guard page" : "decommitted";
}

// Game weather indices and the codes they arrive as.
struct Indices {
    std::int32_t current, next;
    float codes[2];
};
const Indices kIndices[] = {{8, 11, {3, 10}}, {0, 1, {1, 2}}, {14, 2, {15, 4}}, {5, 6, {5, 8}}, {9, 12, {11, 13}}};

// A camera position and the proximity factor it gives.
struct Place {
    float x, y, z, w;
};
const Place kPlaces[] = {{-320, -1195, -4800, 1}, {10000, 0, 0, 0}, {-320, -1195 + 6025, -4800, 0.25f}, {0, 0, 9000, 0}};

void setWeatherTo(bool fallbackSource, const Indices& i) {
    if (fallbackSource)
        simgame::setFallback({i.current, i.next, -100.0f});
    else
        simgame::setWeather({i.current, i.next, 0.5f, 0, 0});
}

void checkWeather(bool fallbackSource, const Indices& i, const Place& p, const char* when) {
    const float weather[4] = {i.codes[0], i.codes[1], fallbackSource ? 0.1f : 0.5f, p.w};
    Value got = uniform("Full.fx", "qWeather");
    CHECK(same(got.v, weather, 1e-5f), "%s: qWeather %s, expected %s", when, text(got.v).c_str(), text(weather).c_str());
}

void checkCamera(const Place& p, float fov, const char* when) {
    const float position[4] = {p.x, p.y, p.z, 1};
    Value got = uniform("Full.fx", "ViewInverse3");
    CHECK(same(got.v, position), "%s: ViewInverse3 %s, expected %s", when, text(got.v).c_str(), text(position).c_str());
    const float fieldOfView[4] = {fov, 0, 0, 0};
    got = uniform("Full.fx", "FieldOfView");
    CHECK(same(got.v, fieldOfView), "%s: FieldOfView %s, expected %s", when, text(got.v).c_str(),
          text(fieldOfView).c_str());
    const float inverse3[4] = {-0.5f, -0.5f, -6, 1};  // of cameraAt's projection
    got = uniform("Full.fx", "WorldInverseVP3");
    CHECK(same(got.v, inverse3), "%s: WorldInverseVP3 %s", when, text(got.v).c_str());
}

simgame::CameraFields cameraAtPlace(const Place& p, float fov) {
    simgame::CameraFields c = cameraAt(p.x, p.y, p.z);
    c.fieldOfView = fov;
    return c;
}

// Each block, found and read, taken away in every way the system allows for its
// memory; the values hold, a guard stays a guard, and once the memory is back with
// new contents the next frame publishes them.
void blocksTakenAway(bool fallbackSource) {
    simdriver::addEffect("Full.fx", nullptr, 0, true);
    const Block weatherBlock = fallbackSource ? Block::fallback : Block::weather;
    simgame::plantCamera();
    simgame::setCamera(cameraAtPlace(kPlaces[0], 60));
    if (fallbackSource)
        simgame::plantFallback();
    else
        simgame::plantWeather();
    setWeatherTo(fallbackSource, kIndices[0]);
    for (int s = 0; s <= 21; ++s) frameAt(s);
    checkWeather(fallbackSource, kIndices[0], kPlaces[0], "first read");
    checkCamera(kPlaces[0], 60, "first read");

    struct Step {
        Block block;
        Hazard hazard;
    };
    const Step steps[] = {{Block::camera, Hazard::noAccess}, {Block::camera, Hazard::guard},
                          {Block::camera, Hazard::decommit}, {weatherBlock, Hazard::noAccess},
                          {weatherBlock, Hazard::guard}};
    int second = 22, indices = 0, place = 0;
    float fov = 60;
    for (const Step& step : steps) {
        const bool camera = step.block == Block::camera;
        char when[96];
        std::snprintf(when, sizeof when, "%s block %s", camera ? "camera" : fallbackSource ? "fallback" : "weather",
                      hazardName(step.hazard));
        CHECK(simgame::takeAway(step.block, step.hazard), "%s: the system refused", when);
        framesHold(second++, 5, when);
        if (step.hazard == Hazard::guard)
            CHECK(simgame::protectionOf(step.block) & PAGE_GUARD, "%s: the guard is gone (protection %#lx)", when,
                  simgame::protectionOf(step.block));
        CHECK(simgame::giveBack(step.block), "%s: cannot give the memory back", when);
        if (camera) {
            place = (place + 1) % 4;
            fov += 5;
            simgame::setCamera(cameraAtPlace(kPlaces[place], fov));
        } else {
            indices = (indices + 1) % 5;
            setWeatherTo(fallbackSource, kIndices[indices]);
        }
        CHECK(frameAt(second++) == 1, "%s: the frame after did not run", when);
        checkWeather(fallbackSource, kIndices[indices], kPlaces[place], when);
        checkCamera(kPlaces[place], fov, when);
    }
    // Image pages cannot be decommitted, only reprotected.
    CHECK(!simgame::takeAway(weatherBlock, Hazard::decommit), "the system decommitted a page of the image");
}

}  // namespace

void takenAway() { blocksTakenAway(false); }
void takenAwayFallback() { blocksTakenAway(true); }

// ---- a game thread reprotecting image pages during the search -------------------

namespace {

volatile LONG contained = 0;  // access violations the add-on met, as the game's first handler saw them

LONG CALLBACK countAccessViolations(EXCEPTION_POINTERS* e) {
    if (e->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION) InterlockedIncrement(&contained);
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

// Three absent blocks, so every frame searches the whole image while another thread
// flips four of its pages between readable and no access.
void flippingPages() {
    simdriver::addEffect("Full.fx", nullptr, 0, true);
    for (int s = 0; s <= 20; ++s) frameAt(s);
    void* counter = AddVectoredExceptionHandler(1, countAccessViolations);
    simgame::startFlipping();
    const Published before = published("Full.fx");
    int frames = 0;
    for (int s = 21; s < 171; ++s) {
        for (int k = 0; k < 10; ++k) {
            ++frames;
            CHECK(frameAt(s) == 1, "search frame %d did not run the add-on's handler", frames);
            for (int u = 0; u < 21; ++u) {
                long writes = uniform("Full.fx", kUniformNames[u]).writes;
                CHECK(writes == before.values[u].writes + frames, "search frame %d: %s written %ld times", frames,
                      kUniformNames[u], writes - before.values[u].writes);
            }
        }
    }
    // The race must have been met, or the test shows nothing: on a machine where it
    // was not, the search goes on a while, well before the deadline.
    for (int k = 0; contained == 0 && k < 40; ++k) frameAt(171 + k / 10);
    const std::uint64_t flips = simgame::stopFlipping();
    RemoveVectoredExceptionHandler(counter);
    CHECK(frames == 1500 && flips > 0, "%d frames, %llu flips", frames, static_cast<unsigned long long>(flips));
    CHECK(contained > 0, "no search pass met a page while it was taken away");
    std::printf("%d search frames, %llu page flips, %ld faults contained\n", frames,
                static_cast<unsigned long long>(flips), static_cast<long>(contained));

    // The search still works: a block placed now is found.
    simgame::plantWeather();
    simgame::setWeather({8, 11, 0.25f, 0, 0});
    frameAt(175);
    frameAt(175);
    const float weather[4] = {3, 10, 0.25f, 0};
    CHECK_ROW("Full.fx", "qWeather", weather, 0);
}

// ---- passes that fault past the deadline -------------------------------------------

namespace {

const std::uint8_t* claimedPage = nullptr;
volatile LONG claimedPageFaults = 0;

LONG CALLBACK countClaimedPageFaults(EXCEPTION_POINTERS* e) {
    const EXCEPTION_RECORD& r = *e->ExceptionRecord;
    if (r.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r.NumberParameters >= 2 &&
        r.ExceptionInformation[1] - reinterpret_cast<ULONG_PTR>(claimedPage) < 4096)
        InterlockedIncrement(&claimedPageFaults);
    return EXCEPTION_CONTINUE_SEARCH;
}

// The weather block's page no-access, and the add-on's region query told it is
// readable: every search pass faults there, after it has passed the camera code and
// the fallback block. Past the deadline such passes give nothing up; once the page
// reads, the next pass finds every block that is there (with fallbackSource the weather
// block is not: the fallback is then what serves), and the search is over.
void faultedPassesPastTheDeadline(bool fallbackSource) {
    simdriver::addEffect("Full.fx", nullptr, 0, true);
    CHECK(simgame::hookRegionQuery(simdriver::addonModule()), "the add-on imports no VirtualQuery");
    simgame::plantCamera();
    simgame::setCamera(cameraAtPlace(kPlaces[1], 70));
    simgame::plantFallback();
    if (!fallbackSource) simgame::plantWeather();
    setWeatherTo(false, kIndices[0]);
    setWeatherTo(true, kIndices[1]);
    claimedPage = reinterpret_cast<const std::uint8_t*>(reinterpret_cast<std::uintptr_t>(simgame::weatherBlock()) &
                                                        ~std::uintptr_t{4095});
    CHECK(simgame::takeAway(Block::weather, Hazard::noAccess), "the system refused");
    simgame::claimReadable(claimedPage);
    void* counter = AddVectoredExceptionHandler(1, countClaimedPageFaults);

    for (int s = 0; s <= 179; ++s) frameAt(s);
    const LONG before = claimedPageFaults;
    CHECK(before > 0, "no search pass met the page");
    for (int s = 180; s <= 185; ++s) frameAt(s);  // counter 181 to 186
    CHECK(claimedPageFaults - before == 6, "%ld faulted passes in 6 frames past the deadline, expected 6",
          static_cast<long>(claimedPageFaults - before));
    checkAllZero("Full.fx", "past the deadline, every pass faulted");

    simgame::claimReadable(nullptr);
    CHECK(simgame::giveBack(Block::weather), "cannot give the page back");
    frameAt(186);  // found
    frameAt(187);  // read
    checkWeather(fallbackSource, kIndices[fallbackSource ? 1 : 0], kPlaces[1], "once the page reads");
    checkCamera(kPlaces[1], 70, "once the page reads");
    const std::uint64_t passes = simgame::regionQueriesAtImageBase();
    frameAt(188);
    frameAt(189);
    CHECK(simgame::regionQueriesAtImageBase() == passes, "still searching once the page reads");
    RemoveVectoredExceptionHandler(counter);
}

}  // namespace

void faultedPasses() { faultedPassesPastTheDeadline(false); }
void faultedPassesFallback() { faultedPassesPastTheDeadline(true); }

// ---- the game's own exceptions ------------------------------------------------------

namespace {

constexpr DWORD kThreadNameException = 0x406D1388;  // how games name their threads for debuggers
constexpr DWORD kGameException = 0xE0474D31;         // any code of the game's own

struct Seen {
    int calls = 0;
    EXCEPTION_RECORD record{};
};
Seen byHandler, byFilter;
std::uint8_t* trapPage = nullptr;  // a page of the game's that it keeps no-access on purpose

// The game's handlers: they record what reached them and carry on. An access
// violation on the trap page is mended by making the page readable; the faulting
// read then runs again and succeeds.
LONG handleForTheGame(EXCEPTION_POINTERS* e, Seen& seen) {
    const EXCEPTION_RECORD& r = *e->ExceptionRecord;
    const bool trap = r.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r.NumberParameters >= 2 &&
                      reinterpret_cast<std::uint8_t*>(r.ExceptionInformation[1]) == trapPage;
    if (!trap && r.ExceptionCode != kThreadNameException && r.ExceptionCode != kGameException)
        return EXCEPTION_CONTINUE_SEARCH;
    ++seen.calls;
    seen.record = r;
    DWORD old;
    if (trap) VirtualProtect(trapPage, 4096, PAGE_READWRITE, &old);
    return EXCEPTION_CONTINUE_EXECUTION;
}
LONG CALLBACK gameHandler(EXCEPTION_POINTERS* e) { return handleForTheGame(e, byHandler); }
LONG WINAPI gameFilter(EXCEPTION_POINTERS* e) { return handleForTheGame(e, byFilter); }

void armTrap() {
    DWORD old;
    VirtualProtect(trapPage, 4096, PAGE_NOACCESS, &old);
}

bool inModule(const void* address, HMODULE module) {
    HMODULE holder = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &holder) &&
           holder == module;
}

// What reached the handler is what was raised: code, flags, parameters, place.
void checkSeen(const Seen& seen, int calls, DWORD code, const ULONG_PTR* params, DWORD count, HMODULE raisedIn,
               const char* when) {
    CHECK(seen.calls == calls, "%s: the game's handler was called %d times, expected %d", when, seen.calls, calls);
    const EXCEPTION_RECORD& r = seen.record;
    CHECK(r.ExceptionCode == code, "%s: code %#lx, raised %#lx", when, r.ExceptionCode, code);
    CHECK(r.NumberParameters == count, "%s: %lu parameters, raised %lu", when, r.NumberParameters, count);
    for (DWORD i = 0; i < count && i < r.NumberParameters; ++i)
        CHECK(r.ExceptionInformation[i] == params[i], "%s: parameter %lu is %#llx, raised %#llx", when, i,
              static_cast<unsigned long long>(r.ExceptionInformation[i]), static_cast<unsigned long long>(params[i]));
    CHECK(inModule(r.ExceptionAddress, raisedIn), "%s: raised at %p, not in the module that raised it", when,
          r.ExceptionAddress);
}

[[gnu::noinline]] void gameReadsItsTrap() {
    armTrap();
    (void)*static_cast<volatile std::uint8_t*>(trapPage);
}

// Each kind of exception the game raises itself, one after another, as seen by seen.
void gameRaises(Seen& seen, const char* when) {
    const HMODULE game = GetModuleHandleW(nullptr);
    const HMODULE kernel = GetModuleHandleW(L"kernelbase.dll") ? GetModuleHandleW(L"kernelbase.dll")
                                                               : GetModuleHandleW(L"kernel32.dll");
    int calls = seen.calls;
    char what[128];

    gameReadsItsTrap();
    const ULONG_PTR av[2] = {0, reinterpret_cast<ULONG_PTR>(trapPage)};
    std::snprintf(what, sizeof what, "%s, the game's own access violation", when);
    checkSeen(seen, ++calls, EXCEPTION_ACCESS_VIOLATION, av, 2, game, what);

    const char* name = "Render";
    const ULONG_PTR naming[4] = {0x1000, reinterpret_cast<ULONG_PTR>(name), static_cast<ULONG_PTR>(-1), 0};
    RaiseException(kThreadNameException, 0, 4, naming);
    std::snprintf(what, sizeof what, "%s, the game naming a thread", when);
    checkSeen(seen, ++calls, kThreadNameException, naming, 4, kernel, what);

    const ULONG_PTR own[3] = {1, 2, 3};
    RaiseException(kGameException, 0, 3, own);
    std::snprintf(what, sizeof what, "%s, an exception of the game's own", when);
    checkSeen(seen, ++calls, kGameException, own, 3, kernel, what);
}

// An access violation in the host's code, raised while the add-on's frames (its frame
// event, its technique callback) are on the stack: it too goes to the game's handler
// unchanged, and the frame completes.
void hostFaultsDuringAFrame(Seen& seen, int second, const char* when) {
    const HMODULE hostModule = GetModuleHandleW(L"testhost_sim.dll");
    const long writes = uniform("Full.fx", "Snow").writes;
    const int calls = seen.calls;
    armTrap();
    host->testhost_sim_touch_in_next_write(trapPage);
    CHECK(frameAt(second) == 1, "%s: the frame did not run", when);
    const ULONG_PTR av[2] = {0, reinterpret_cast<ULONG_PTR>(trapPage)};
    checkSeen(seen, calls + 1, EXCEPTION_ACCESS_VIOLATION, av, 2, hostModule, when);
    CHECK(uniform("Full.fx", "Snow").writes == writes + 1, "%s: the frame did not complete", when);
}

}  // namespace

void gameExceptions() {
    CHECK(simgame::dropRuntimeExceptionHandler(), "the game's runtime had no handler of its own to remove");
    simdriver::addEffect("Full.fx", nullptr, 0, true);
    trapPage = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    CHECK(trapPage != nullptr, "no trap page");
    if (!trapPage) return;
    simgame::plantCamera();
    simgame::plantWeather();
    for (int s = 0; s <= 22; ++s) frameAt(s);

    // Last in the chain: any handler of the add-on's would come first.
    void* handler = AddVectoredExceptionHandler(0, gameHandler);
    gameRaises(byHandler, "add-on loaded, vectored handler");
    hostFaultsDuringAFrame(byHandler, 23, "add-on loaded, the host faults in a frame, vectored handler");
    RemoveVectoredExceptionHandler(handler);

    // Without a vectored handler the exceptions climb the stack, the add-on's frames
    // among them, to the game's top-level filter.
    SetUnhandledExceptionFilter(gameFilter);
    hostFaultsDuringAFrame(byFilter, 24, "add-on loaded, the host faults in a frame, top-level filter");
    gameReadsItsTrap();
    CHECK(byFilter.calls == 2, "add-on loaded: the top-level filter saw %d exceptions, expected 2", byFilter.calls);

    // Unloaded: nothing of it is left in the process's exception path.
    const void* addonBase = simdriver::addonModule();
    CHECK(FreeLibrary(static_cast<HMODULE>(simdriver::addonModule())), "FreeLibrary failed");
    HMODULE still = nullptr;
    CHECK(!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(addonBase), &still),
          "the add-on is still mapped after FreeLibrary");
    CHECK(host->testhost_handler_count(76) == 0 && host->testhost_handler_count(0) == 0,
          "the add-on left handlers registered with the host");
    CHECK(SetUnhandledExceptionFilter(gameFilter) == gameFilter, "the top-level filter was replaced");
    handler = AddVectoredExceptionHandler(0, gameHandler);
    gameRaises(byHandler, "add-on unloaded, vectored handler");
    RemoveVectoredExceptionHandler(handler);
    gameReadsItsTrap();
    CHECK(byFilter.calls == 3, "add-on unloaded: the top-level filter saw %d exceptions, expected 3", byFilter.calls);
    CHECK(frameAt(25) == 0, "a frame after the unload still ran a handler");
}

// ---- a long session with the game taking blocks away on a schedule -------------------

void soak() {
    constexpr int kFrames = 200000;
    constexpr int kPeriod = 1000;   // a hazard begins every period...
    constexpr int kHazardLasts = 97;  // ...and lasts this many frames
    simdriver::addEffect("Full.fx", nullptr, 0, true);
    int indices = 0, place = 0;
    float fov = 60;
    simgame::plantCamera();
    simgame::setCamera(cameraAtPlace(kPlaces[place], fov));
    simgame::plantWeather();
    setWeatherTo(false, kIndices[indices]);
    for (int s = 0; s <= 21; ++s) frameAt(s);  // found, then read once

    // The fallback block never appears: until it is given up (the clock passes 180)
    // every frame searches, with image pages flipping under it.
    simgame::startFlipping();
    bool flipping = true;
    const Block blocks[] = {Block::camera, Block::camera, Block::camera, Block::weather, Block::weather};
    const Hazard hazards[] = {Hazard::noAccess, Hazard::guard, Hazard::decommit, Hazard::noAccess, Hazard::guard};
    Published before = published("Full.fx");
    Published held{};
    int hazard = -1;
    long failedChecks = 0;
    for (int f = 1; f <= kFrames; ++f) {
        const int phase = f % kPeriod;
        if (flipping && f > 2000) {
            std::printf("search frames with flipping pages: %llu flips\n",
                        static_cast<unsigned long long>(simgame::stopFlipping()));
            flipping = false;
        }
        if (phase == 1) {
            hazard = (f / kPeriod) % 5;
            held = published("Full.fx");
            CHECK(simgame::takeAway(blocks[hazard], hazards[hazard]), "frame %d: the system refused a hazard", f);
        } else if (phase == 1 + kHazardLasts) {
            CHECK(simgame::giveBack(blocks[hazard]), "frame %d: cannot give the block back", f);
            if (blocks[hazard] == Block::camera) {
                place = (place + 1) % 4;
                fov = 60 + float(f % 7);
                simgame::setCamera(cameraAtPlace(kPlaces[place], fov));
            } else {
                indices = (indices + 1) % 5;
                setWeatherTo(false, kIndices[indices]);
            }
            hazard = -1;
        } else if (phase == kPeriod / 2) {
            indices = (indices + 1) % 5;
            setWeatherTo(false, kIndices[indices]);
            place = (place + 1) % 4;
            simgame::setCamera(cameraAtPlace(kPlaces[place], fov));
        }
        const int failuresBefore = failures;
        CHECK(frameAt(21 + f / 10) == 1, "frame %d did not run the add-on's handler", f);
        const Published now = published("Full.fx");
        for (int u = 0; u < 21; ++u)
            CHECK(now.values[u].writes == before.values[u].writes + f, "frame %d: %s written %ld times", f,
                  kUniformNames[u], now.values[u].writes - before.values[u].writes);
        if (hazard >= 0) {
            for (int u = 0; u < 21; ++u)
                CHECK(same(now.values[u].v, held.values[u].v), "frame %d (%s): %s changed", f,
                      hazardName(hazards[hazard]), kUniformNames[u]);
        } else if (phase == 3 + kHazardLasts || phase == kPeriod / 2 + 2) {
            checkWeather(false, kIndices[indices], kPlaces[place], "after a change");
            checkCamera(kPlaces[place], fov, "after a change");
        }
        failedChecks += failures - failuresBefore;
        if (failedChecks > 20) break;  // one report is enough
    }
    if (flipping) simgame::stopFlipping();
    frameAt(21 + kFrames / 10);
    checkWeather(false, kIndices[indices], kPlaces[place], "the last frame");
    checkCamera(kPlaces[place], fov, "the last frame");
    std::printf("%d frames, %d hazards\n", kFrames, kFrames / kPeriod);
}

}  // namespace e2e
