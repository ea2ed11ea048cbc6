#pragma once
// A stand-in for the host's effect runtime with the real function-table layout:
// the five methods the add-on uses sit at their slots, every other slot traps.
// Records every call in order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/effect_runtime.h"

struct FakeUniform {
    std::string name;
    std::size_t components = 4;  // how many of the four floats it keeps (a scalar keeps 1)
    float value[4] = {0, 0, 0, 0};
    std::size_t writes = 0;
};

struct FakeEffect {
    std::string name;
    std::vector<FakeUniform> uniforms;
};

struct FakeTechnique {
    std::size_t effect;  // index into effects
    bool enabled = true;
};

struct HostCall {
    enum Kind { Enumerate, State, EffectName, Find, Set } kind;
    std::uint64_t handle = 0;       // technique or uniform handle passed
    std::string effect;             // Enumerate (empty for null), Find
    std::string uniform;            // Find
    float values[4] = {0, 0, 0, 0}; // Set
    std::size_t count = 0;          // Set; EffectName: the size passed in
    std::size_t arrayIndex = 0;     // Set
    bool effectNull = false;        // Enumerate: effect name pointer was null
};

struct RecordingRuntime {
    effect_runtime base;  // first: the add-on sees &base as the runtime
    std::vector<FakeEffect> effects;
    std::vector<FakeTechnique> techniques;
    std::vector<HostCall> calls;
    bool recordCalls = true;  // off for allocation counting: only counters move
    bool terminateNames = true;  // off: an effect name that does not fit fills the buffer unterminated
    std::size_t callCount = 0;
    // The host's own code reads this byte in its next uniform write, then forgets it:
    // an exception of the host's raised while the add-on's frame is on the stack.
    const volatile std::uint8_t* touchInNextWrite = nullptr;

    RecordingRuntime();
    RecordingRuntime(const RecordingRuntime&) = delete;
    RecordingRuntime& operator=(const RecordingRuntime&) = delete;

    effect_runtime* runtime() { return &base; }
    static RecordingRuntime& from(effect_runtime* runtime);

    std::size_t addEffect(const std::string& name, const std::vector<std::string>& uniforms);
    std::size_t addTechnique(std::size_t effect, bool enabled = true);
    FakeUniform* uniform(const std::string& effect, const std::string& name);

    // Uniform handles encode (effect + 1) << 32 | (uniform + 1); technique handles are index + 1.
    static std::uint64_t uniformHandle(std::size_t effect, std::size_t uniform) {
        return (std::uint64_t(effect + 1) << 32) | std::uint64_t(uniform + 1);
    }
};

// Slot that the last trap fired on, or -1. A trap also aborts the process.
extern int lastTrappedSlot;
