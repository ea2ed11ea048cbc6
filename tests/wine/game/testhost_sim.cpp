// The rig's test host, built once more with the extra control functions that the
// simulated game needs. Included whole so that these functions reach the host's
// own runtime; the rig's source stays as it is.
#include "testhost.cpp"

#include "testhost_sim_control.h"

extern "C" {

// The host's data export naming its version, as the install check finds the host.
__declspec(dllexport) extern const char ReShadeVersion[] = "6.5.0";

TESTHOST_API size_t testhost_sim_add_effect(const char* effect, const char* const* uniforms, size_t uniformCount) {
    std::vector<std::string> names(uniforms, uniforms + uniformCount);
    return runtime.addEffect(effect, names);
}

TESTHOST_API size_t testhost_sim_add_technique(size_t effect, int enabled) {
    return runtime.addTechnique(effect, enabled != 0);
}

TESTHOST_API void testhost_sim_set_technique(size_t technique, int enabled) {
    if (technique < runtime.techniques.size()) runtime.techniques[technique].enabled = enabled != 0;
}

TESTHOST_API void testhost_sim_record_calls(int on) {
    runtime.calls.clear();
    runtime.recordCalls = on != 0;
}

TESTHOST_API size_t testhost_sim_calls(TesthostSimCall* out, size_t capacity) {
    for (std::size_t i = 0; i < runtime.calls.size() && i < capacity; ++i) {
        const HostCall& c = runtime.calls[i];
        TesthostSimCall r{};
        r.kind = static_cast<int>(c.kind);
        r.handle = c.handle;
        std::snprintf(r.effect, sizeof r.effect, "%s", c.effect.c_str());
        std::snprintf(r.uniform, sizeof r.uniform, "%s", c.uniform.c_str());
        std::memcpy(r.values, c.values, sizeof r.values);
        r.count = c.count;
        r.arrayIndex = c.arrayIndex;
        r.effectNull = c.effectNull;
        out[i] = r;
    }
    return runtime.calls.size();
}

TESTHOST_API uint64_t testhost_sim_uniform_handle(size_t effect, const char* uniform) {
    if (effect >= runtime.effects.size() || !uniform) return 0;
    const std::vector<FakeUniform>& u = runtime.effects[effect].uniforms;
    for (std::size_t i = 0; i < u.size(); ++i)
        if (u[i].name == uniform) return RecordingRuntime::uniformHandle(effect, i);
    return 0;
}

TESTHOST_API void testhost_sim_touch_in_next_write(const void* address) {
    runtime.touchInNextWrite = static_cast<const volatile std::uint8_t*>(address);
}

}  // extern "C"

// Built with the add-on's runtime, this host would get winpthreads' start-up vectored
// handler, which swallows thread-naming exceptions; the real host, built otherwise,
// has none. Its import is answered with "not added", as in the add-on.
namespace {
PVOID WINAPI addNoVectoredHandler(ULONG, PVECTORED_EXCEPTION_HANDLER) { return nullptr; }
}  // namespace
extern "C" {
PVOID(WINAPI* __imp_AddVectoredExceptionHandler)(ULONG, PVECTORED_EXCEPTION_HANDLER) = addNoVectoredHandler;
}
