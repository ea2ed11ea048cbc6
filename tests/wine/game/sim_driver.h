#pragma once
// Puts the pieces of the simulated session together in this process: the game's
// memory (sim_game.h), the test host DLL, and the real add-on loaded after it,
// with the add-on's clock taken over. One frame is one event 76 raised by the host
// after the clock's second has been set.
#include <cstdint>
#include <string>

#include "testhost_control.h"
#include "testhost_sim_control.h"

namespace simdriver {

struct HostApi {
#define SIMDRIVER_FIELD(name) decltype(&::name) name = nullptr;
    TESTHOST_FUNCTIONS(SIMDRIVER_FIELD)
    TESTHOST_SIM_FUNCTIONS(SIMDRIVER_FIELD)
#undef SIMDRIVER_FIELD
};

// The paths this build put its pieces at (Unix paths are taken as Wine's Z: drive).
std::string defaultHostPath();
std::string defaultAddonPath();

// Lays out the game, loads the host and then the add-on, takes over the add-on's
// GetLocalTime (an empty addonPath: the host alone). The host starts with no effect.
// On failure returns false with the reason in error.
bool start(const std::string& hostPath, const std::string& addonPath, std::string& error);

const HostApi& host();
void* addonModule();

// One frame with the clock's seconds field at second: returns the handlers run.
int frame(std::uint16_t second);

// Uniform names in the order the add-on writes them.
extern const char* const kUniformNames[21];

// An effect with one technique; uniforms null means all 21. Returns the effect index.
std::size_t addEffect(const char* name, const char* const* uniforms, std::size_t count, bool enabled);

}  // namespace simdriver
