/*
 * Brings up a simulated game session inside the test process and drives it frame by frame. start
 * lays out the game's memory, loads the host DLL and binds its exports into one shared table, then
 * loads the add-on and redirects its clock. The other functions call through that table, so start
 * must have succeeded before frame or addEffect is used.
 */
#include "sim_driver.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "sim_game.h"

#ifndef SIM_HOST_PATH
#error "SIM_HOST_PATH: where the build put testhost_sim.dll"
#endif
#ifndef SIM_ADDON_PATH
#error "SIM_ADDON_PATH: where the build put Lumenwick.addon"
#endif

namespace simdriver {

const char* const kUniformNames[21] = {
    "WorldView0",      "WorldView1",      "WorldView2",      "WorldView3",      "WorldViewProj0", "WorldViewProj1",
    "WorldViewProj2",  "WorldViewProj3",  "ViewInverse0",    "ViewInverse1",    "ViewInverse2",   "ViewInverse3",
    "WorldInverseVP0", "WorldInverseVP1", "WorldInverseVP2", "WorldInverseVP3", "qWeather",       "ExteriorInterior",
    "FieldOfView",     "Rain",            "Snow"};

namespace {
HostApi api;
HMODULE addon = nullptr;

std::wstring windowsPath(const std::string& path) {
    std::string p = path;
    // "/tmp/a.dll" becomes "Z:\tmp\a.dll"; a path without a leading slash only has its slashes
    // turned.
    if (!p.empty() && p[0] == '/') p = "Z:" + p;
    for (char& c : p)
        if (c == '/') c = '\\';
    // With length -1 the count n includes the terminating null, so the string is sized n - 1 and
    // the second call writes that null over the string's own terminator. A failed conversion gives
    // 0 and an empty path.
    int n = MultiByteToWideChar(CP_UTF8, 0, p.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, p.c_str(), -1, w.data(), n);
    return w;
}
}  // namespace

std::string defaultHostPath() { return SIM_HOST_PATH; }
std::string defaultAddonPath() { return SIM_ADDON_PATH; }

bool start(const std::string& hostPath, const std::string& addonPath, std::string& error) {
    if (!simgame::init()) {
        error = "the simulated game could not lay out its memory";
        return false;
    }
    HMODULE hostModule = LoadLibraryW(windowsPath(hostPath).c_str());
    if (!hostModule) {
        error = "cannot load the test host " + hostPath;
        return false;
    }
// Binds one export by its own name and leaves start at the first one that is absent, so after
// success no pointer in the table is null.
#define SIMDRIVER_BIND(name)                                                                   \
    api.name = reinterpret_cast<decltype(api.name)>(reinterpret_cast<void*>(GetProcAddress(hostModule, #name))); \
    if (!api.name) {                                                                           \
        error = "the test host lacks " #name;                                                  \
        return false;                                                                          \
    }
    TESTHOST_FUNCTIONS(SIMDRIVER_BIND)
    TESTHOST_SIM_FUNCTIONS(SIMDRIVER_BIND)
#undef SIMDRIVER_BIND
    api.testhost_clear_effects();
    if (addonPath.empty()) return true;  // a game with the host alone
    addon = LoadLibraryW(windowsPath(addonPath).c_str());
    if (!addon) {
        error = "cannot load the add-on " + addonPath + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    if (!simgame::hookClock(addon)) {
        error = "the add-on imports no GetLocalTime from KERNEL32.dll";
        return false;
    }
    // The handler has to be registered by the time LoadLibraryW returns. The test is for exactly
    // one: none or a second registration both fail.
    if (api.testhost_handler_count(76) != 1) {
        error = "the add-on did not register its frame handler with the host";
        return false;
    }
    return true;
}

const HostApi& host() { return api; }
void* addonModule() { return addon; }

int frame(std::uint16_t second) {
    simgame::setClockSecond(second);
    return api.testhost_raise_frame();
}

std::size_t addEffect(const char* name, const char* const* uniforms, std::size_t count, bool enabled) {
    // A null list also overrides whatever count the caller passed.
    if (!uniforms) {
        uniforms = kUniformNames;
        count = 21;
    }
    std::size_t effect = api.testhost_sim_add_effect(name, uniforms, count);
    api.testhost_sim_add_technique(effect, enabled);
    return effect;
}

}  // namespace simdriver
