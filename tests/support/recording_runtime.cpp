/*
 * Hands the add-on a fake effect runtime whose function table holds five working entries and
 * aborts on any other slot. A test fills effects and techniques first, then passes runtime() on;
 * each working entry gets back to the owning object through from(), counts the call, logs it when
 * recordCalls is on, and answers from those vectors. Handles are indices plus one, so what a
 * lookup or an enumeration gives out is decoded by the later calls, and entries must keep their
 * positions while handles are in use.
 */
#include "recording_runtime.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

int lastTrappedSlot = -1;

namespace {
constexpr std::size_t kSlots = 96;
// Keeps the table longer than the interface's slot count, so a call through any slot below that
// count lands on an entry of the table.
static_assert(kSlots > runtime_slot::count);
// Written out here rather than trusted from the add-on's own header: these are the
// real host's slots, and a wrong one there must not be mirrored by the test double.
static_assert(runtime_slot::find_uniform_variable == 20 && runtime_slot::set_uniform_value_float == 33 &&
              runtime_slot::enumerate_techniques == 47 && runtime_slot::get_technique_state == 55 &&
              runtime_slot::get_technique_effect_name == 70);

// One instantiation per slot: the entry takes no argument saying which slot was called, so the
// number has to be part of the function itself.
template <std::size_t Slot>
void LW_HOST_CALL trap() {
    lastTrappedSlot = static_cast<int>(Slot);
    std::fprintf(stderr, "effect_runtime slot %zu called: not part of the interface the add-on may use\n", Slot);
    std::abort();
}

template <std::size_t... Slots>
constexpr auto makeTraps(std::index_sequence<Slots...>) {
    return std::array<void*, sizeof...(Slots)>{reinterpret_cast<void*>(&trap<Slots>)...};
}

// The result pointer follows self and is also returned, as the Microsoft x64 convention passes a
// struct returned from a member function.
effect_uniform_variable* LW_HOST_CALL findUniform(effect_runtime* self, effect_uniform_variable* result,
                                                  const char* effectName, const char* uniformName) {
    RecordingRuntime& rt = RecordingRuntime::from(self);
    ++rt.callCount;
    if (rt.recordCalls) {
        HostCall c{HostCall::Find};
        c.effect = effectName ? effectName : "";
        c.uniform = uniformName ? uniformName : "";
        rt.calls.push_back(std::move(c));
    }
    // Zero is the not-found answer; a real handle cannot be zero because both halves are at least
    // 1.
    result->handle = 0;
    for (std::size_t e = 0; e < rt.effects.size(); ++e) {
        if (!effectName || rt.effects[e].name != effectName) continue;
        for (std::size_t u = 0; u < rt.effects[e].uniforms.size(); ++u)
            if (uniformName && rt.effects[e].uniforms[u].name == uniformName)
                result->handle = RecordingRuntime::uniformHandle(e, u);
    }
    return result;
}

void LW_HOST_CALL setUniformFloat(effect_runtime* self, effect_uniform_variable variable, const float* values,
                                  std::size_t count, std::size_t arrayIndex) {
    RecordingRuntime& rt = RecordingRuntime::from(self);
    ++rt.callCount;
    // Cleared before the read, so a fault there cannot strike again in a later write. The call is
    // already counted by then, but neither logged nor stored.
    if (const volatile std::uint8_t* touch = rt.touchInNextWrite) {
        rt.touchInNextWrite = nullptr;
        (void)*touch;
    }
    if (rt.recordCalls) {
        HostCall c{HostCall::Set};
        c.handle = variable.handle;
        for (std::size_t i = 0; i < 4 && i < count; ++i) c.values[i] = values[i];
        c.count = count;
        c.arrayIndex = arrayIndex;
        rt.calls.push_back(std::move(c));
    }
    if (variable.handle == 0) return;
    // Undoes uniformHandle: 0x100000003 gives effect 0, uniform 2. A half that is zero wraps to a
    // huge index and fails the range check below.
    std::size_t e = (variable.handle >> 32) - 1, u = (variable.handle & 0xffffffffu) - 1;
    if (e >= rt.effects.size() || u >= rt.effects[e].uniforms.size()) return;
    FakeUniform& target = rt.effects[e].uniforms[u];
    // Keeps the smaller of what was passed and what the uniform holds: four floats sent to a
    // uniform with components 1 change only value[0], while the log above still has all four.
    for (std::size_t i = 0; i < target.components && i < count; ++i) target.value[i] = values[i];
    ++target.writes;
}

void LW_HOST_CALL enumerateTechniques(effect_runtime* self, const char* effectName,
                                      EnumerateTechniquesCallback callback, void* userData) {
    RecordingRuntime& rt = RecordingRuntime::from(self);
    ++rt.callCount;
    if (rt.recordCalls) {
        HostCall c{HostCall::Enumerate};
        c.effectNull = effectName == nullptr;
        c.effect = effectName ? effectName : "";
        rt.calls.push_back(std::move(c));
    }
    // The call is logged before this loop, so calls the callback makes come after it in the log. A
    // null name visits every technique.
    for (std::size_t t = 0; t < rt.techniques.size(); ++t) {
        if (effectName && rt.effects[rt.techniques[t].effect].name != effectName) continue;
        callback(self, effect_technique{t + 1}, userData);
    }
}

bool LW_HOST_CALL techniqueState(effect_runtime* self, effect_technique technique) {
    RecordingRuntime& rt = RecordingRuntime::from(self);
    ++rt.callCount;
    if (rt.recordCalls) {
        HostCall c{HostCall::State};
        c.handle = technique.handle;
        rt.calls.push_back(std::move(c));
    }
    // An unknown handle, zero included, reads as disabled.
    return technique.handle >= 1 && technique.handle <= rt.techniques.size() &&
           rt.techniques[technique.handle - 1].enabled;
}

void LW_HOST_CALL techniqueEffectName(effect_runtime* self, effect_technique technique, char* buffer,
                                      std::size_t* size) {
    RecordingRuntime& rt = RecordingRuntime::from(self);
    ++rt.callCount;
    if (rt.recordCalls) {
        HostCall c{HostCall::EffectName};
        c.handle = technique.handle;
        c.count = size ? *size : 0;
        rt.calls.push_back(std::move(c));
    }
    if (!size || technique.handle < 1 || technique.handle > rt.techniques.size()) return;
    const std::string& name = rt.effects[rt.techniques[technique.handle - 1].effect].name;
    // The size counts the terminator. For "Full.fx" it is 8: a buffer of 4 receives "Ful" and a
    // terminator, or "Full" with none when terminateNames is off, and *size becomes 8 either way.
    // A null buffer only gets the size.
    std::size_t n = name.size() + 1;
    if (buffer && *size > 0) {
        std::size_t copy = n <= *size ? n : *size;
        std::memcpy(buffer, name.c_str(), copy);
        if (rt.terminateNames || n <= *size) buffer[copy - 1] = '\0';
    }
    *size = n;
}

// Built once on first use and shared by all runtimes; being static, it outlives the pointer each
// constructor takes from it. Traps fill every slot first, then the five working entries replace
// theirs.
const std::array<void*, kSlots>& table() {
    static const std::array<void*, kSlots> slots = [] {
        auto t = makeTraps(std::make_index_sequence<kSlots>{});
        t[runtime_slot::find_uniform_variable] = reinterpret_cast<void*>(&findUniform);
        t[runtime_slot::set_uniform_value_float] = reinterpret_cast<void*>(&setUniformFloat);
        t[runtime_slot::enumerate_techniques] = reinterpret_cast<void*>(&enumerateTechniques);
        t[runtime_slot::get_technique_state] = reinterpret_cast<void*>(&techniqueState);
        t[runtime_slot::get_technique_effect_name] = reinterpret_cast<void*>(&techniqueEffectName);
        return t;
    }();
    return slots;
}
}  // namespace

RecordingRuntime::RecordingRuntime() : base{table().data()} {}

RecordingRuntime& RecordingRuntime::from(effect_runtime* runtime) {
    // Valid only for a pointer to the base of a RecordingRuntime, which shares its address as the
    // first member.
    return *reinterpret_cast<RecordingRuntime*>(runtime);
}

std::size_t RecordingRuntime::addEffect(const std::string& name, const std::vector<std::string>& uniforms) {
    FakeEffect e{name, {}};
    for (const std::string& u : uniforms) e.uniforms.push_back(FakeUniform{u});
    effects.push_back(std::move(e));
    return effects.size() - 1;
}

// The effect must be an index addEffect returned: it is not checked here, and the enumeration and
// name calls index effects with it.
std::size_t RecordingRuntime::addTechnique(std::size_t effect, bool enabled) {
    techniques.push_back(FakeTechnique{effect, enabled});
    return techniques.size() - 1;
}

// Gives the first match, or null; the pointer goes stale if that effect's uniforms vector
// reallocates.
FakeUniform* RecordingRuntime::uniform(const std::string& effect, const std::string& name) {
    for (FakeEffect& e : effects)
        if (e.name == effect)
            for (FakeUniform& u : e.uniforms)
                if (u.name == name) return &u;
    return nullptr;
}
