// The test host: the five host exports, recording every call, and the two events
// it raises with a RecordingRuntime. One source, several DLLs: each variant leaves
// out exports by define, so a missing export is really missing for GetProcAddress.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/host_events.h"
#include "recording_runtime.h"
#include "testhost_control.h"

#ifndef TESTHOST_ID
// A build can define its own number, which testhost_id returns, so a caller can tell which of the
// DLL variants it has loaded.
#define TESTHOST_ID 1
#endif

namespace {
struct Registration {
    std::uint32_t event;
    void* handler;
};

// Guards the log, the handler list and firstThread. Handlers run with it released.
SRWLOCK lock = SRWLOCK_INIT;
TesthostConfig config;
std::vector<TesthostCall> log;
std::vector<Registration> handlers;
RecordingRuntime runtime;
// Thread of the first record in the log. renderLog marks records from other threads against it.
DWORD firstThread = 0;

// Holds the lock for one scope. SRW locks are not recursive, so code under a Guard must not call
// record, handlersFor or raise: the thread would wait for itself.
struct Guard {
    Guard() { AcquireSRWLockExclusive(&lock); }
    ~Guard() { ReleaseSRWLockExclusive(&lock); }
};

// Cuts the text to 63 characters plus the terminator; a null pointer gives an empty string.
void copyText(char (&out)[64], const char* text) {
    std::snprintf(out, sizeof out, "%s", text ? text : "");
}

void moduleFileName(HMODULE module, char (&out)[64]) {
    wchar_t path[MAX_PATH];
    DWORD length = module ? GetModuleFileNameW(module, path, MAX_PATH) : 0;
    // Zero means failure or a null module, and a length of MAX_PATH means the path was cut. Both
    // give "?", since a cut path could yield a wrong file name.
    if (length == 0 || length >= MAX_PATH) {
        copyText(out, "?");
        return;
    }
    const wchar_t* base = path;
    // Leaves base just after the last separator: C:\rig\a.dll gives a.dll. A path without
    // separators is kept whole.
    for (const wchar_t* p = path; *p; ++p)
        if (*p == L'\\' || *p == L'/') base = p + 1;
    // The -1 converts the terminator too. A name needing more than 64 bytes in UTF-8 makes the
    // call return 0, and "?" replaces whatever was written.
    if (WideCharToMultiByte(CP_UTF8, 0, base, -1, out, sizeof out, nullptr, nullptr) == 0) copyText(out, "?");
}

// Resolved while the call is made: the add-on may be gone by the time the log is read.
TesthostCall makeCall(int kind, std::uint32_t value) {
    // Zeroes the whole record first, so fields a kind does not use read as 0. The meaning of value
    // depends on the kind: an API or table version, or an event number.
    TesthostCall call{};
    call.kind = kind;
    call.value = value;
    call.thread = GetCurrentThreadId();
    copyText(call.moduleName, "");
    return call;
}

// The attribute keeps variants that leave out the calling exports free of unused-function
// warnings.
[[maybe_unused]] void describeModule(TesthostCall& call, HMODULE module) {
    call.module = module;
    moduleFileName(module, call.moduleName);
}

[[maybe_unused]] void describeHandler(TesthostCall& call, void* handler) {
    call.handler = handler;
    HMODULE owner = nullptr;
    // Finds the module whose address range contains the handler. Leaving the reference count
    // unchanged matters: an extra reference would keep the add-on loaded after the game frees it.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(handler), &owner)) {
        // An offset from the module base stays the same wherever the DLL is loaded: base
        // 0x180000000 and handler 0x180001a20 give 0x1a20.
        call.handlerOffset = reinterpret_cast<std::uintptr_t>(handler) - reinterpret_cast<std::uintptr_t>(owner);
        moduleFileName(owner, call.moduleName);
    } else {
        copyText(call.moduleName, "?");
    }
}

[[maybe_unused]] void readExportedText(HMODULE module, const char* exportName, int& found, char (&out)[64]) {
    // For exported data, GetProcAddress returns the address of the variable, here itself a pointer
    // to text, hence the second dereference. A missing export and a null pointer both count as not
    // found.
    auto cell = reinterpret_cast<const char* const*>(reinterpret_cast<void*>(GetProcAddress(module, exportName)));
    found = cell != nullptr && *cell != nullptr;
    copyText(out, found ? *cell : "");
}

void record(const TesthostCall& call) {
    Guard guard;
    // An empty log means the first call since loading or since a reset, so the reference thread is
    // chosen anew each time.
    if (log.empty()) firstThread = call.thread;
    log.push_back(call);
}

void resetRuntime() {
    runtime.effects.clear();
    runtime.techniques.clear();
    runtime.calls.clear();
    runtime.callCount = 0;
    runtime.recordCalls = false;  // frames may run for minutes: keep only the counter
    std::size_t fx = runtime.addEffect("Rig.fx", {"WorldView0", "qWeather", "Rain"});
    runtime.addTechnique(fx, true);
}

// Returns a copy in registration order, so raise can walk it unlocked while handlers change the
// list. A handler registered twice for the event appears twice.
std::vector<void*> handlersFor(std::uint32_t event) {
    Guard guard;
    std::vector<void*> out;
    for (const Registration& r : handlers)
        if (r.event == event) out.push_back(r.handler);
    return out;
}

// Raised without holding the lock: the handlers may call back into the host.
int raise(std::uint32_t event) {
    std::vector<void*> targets = handlersFor(event);
    // Taken before the handlers run so that only their calls are counted: 40 before and 52 after
    // gives 12.
    std::size_t before = runtime.callCount;
    for (void* h : targets) {
        if (event == kEventFrame)
            reinterpret_cast<FrameHandler>(h)(runtime.runtime(), nullptr, nullptr, nullptr);
        else
            reinterpret_cast<DeviceInitHandler>(h)(nullptr);
    }
    // Recorded after the handlers return, so host calls they make stand before this line in the
    // log.
    TesthostCall call = makeCall(TESTHOST_RAISE_EVENT, event);
    call.result = static_cast<int>(targets.size());
    call.runtimeCalls = runtime.callCount - before;
    record(call);
    return call.result;
}

// Lets a test deliver device initialisation from inside a chosen host export, before it returns to
// the add-on. The event number is compared only for registering and unregistering events; for
// other kinds the kind alone decides.
[[maybe_unused]] void raiseInitDeviceIfDue(int kind, std::uint32_t event) {
    bool eventCall = kind == TESTHOST_REGISTER_EVENT || kind == TESTHOST_UNREGISTER_EVENT;
    if (config.raiseInitDeviceDuring == kind && (!eventCall || config.raiseInitDeviceDuringEvent == event))
        raise(kEventInitDevice);
}

// Its constructor sets the defaults while the DLL loads. It must stay below config and runtime,
// because globals in one source file are constructed in order of definition.
struct Startup {
    Startup() {
        testhost_default_config(&config);
        resetRuntime();
    }
} startup;

// Formats into a fixed buffer, so one call adds at most 511 characters.
void appendf(std::string& out, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

std::string renderLog() {
    std::vector<TesthostCall> calls;
    DWORD mainThread;
    {
        // The copy keeps the lock short: formatting works on a snapshot, and other threads can go
        // on recording.
        Guard guard;
        calls = log;
        mainThread = firstThread;
    }
    std::string out;
    for (const TesthostCall& c : calls) {
        switch (c.kind) {
        case TESTHOST_REGISTER_ADDON:
            appendf(out, "ReShadeRegisterAddon(%s, %u) -> %s; NAME %s%s%s, DESCRIPTION %s%s%s", c.moduleName, c.value,
                    c.result ? "true" : "false", c.nameFound ? "\"" : "", c.nameFound ? c.name : "missing",
                    c.nameFound ? "\"" : "", c.descriptionFound ? "\"" : "",
                    c.descriptionFound ? c.description : "missing", c.descriptionFound ? "\"" : "");
            break;
        case TESTHOST_GET_IMGUI_TABLE:
            appendf(out, "ReShadeGetImGuiFunctionTable(%u) -> %s", c.value, c.result ? "table" : "null");
            break;
        case TESTHOST_REGISTER_EVENT:
        case TESTHOST_UNREGISTER_EVENT:
            appendf(out, "%s(%u, %s+0x%llx)",
                    c.kind == TESTHOST_REGISTER_EVENT ? "ReShadeRegisterEvent" : "ReShadeUnregisterEvent", c.value,
                    c.moduleName, static_cast<unsigned long long>(c.handlerOffset));
            break;
        case TESTHOST_UNREGISTER_ADDON:
            appendf(out, "ReShadeUnregisterAddon(%s)", c.moduleName);
            break;
        case TESTHOST_RAISE_EVENT:
            appendf(out, "  (host raises event %u: %d handler%s", c.value, c.result, c.result == 1 ? "" : "s");
            // The count is shown for frames only, as the device handlers are given a null pointer
            // instead of the runtime.
            if (c.value == kEventFrame) appendf(out, ", %zu effect_runtime calls", c.runtimeCalls);
            out += ")";
            break;
        case TESTHOST_NOTE:
            appendf(out, "-- %s", c.name);
            break;
        default:
            appendf(out, "record of kind %d", c.kind);
        }
        if (c.thread != mainThread) appendf(out, "  [thread %lu]", static_cast<unsigned long>(c.thread));
        out += '\n';
    }
    return out;
}
}  // namespace

extern "C" {

// The five host exports.

#ifndef TESTHOST_WITHOUT_REGISTER_ADDON
__declspec(dllexport) bool ReShadeRegisterAddon(HMODULE module, std::uint32_t apiVersion) {
    TesthostCall call = makeCall(TESTHOST_REGISTER_ADDON, apiVersion);
    describeModule(call, module);
    readExportedText(module, "NAME", call.nameFound, call.name);
    readExportedText(module, "DESCRIPTION", call.descriptionFound, call.description);
    // The answer is stored before the event may be raised, so the logged result and the returned
    // one agree even if a handler changes the configuration.
    call.result = config.registerAddonAnswer != 0;
    record(call);
    raiseInitDeviceIfDue(TESTHOST_REGISTER_ADDON, 0);
    return call.result != 0;
}
#endif

#ifndef TESTHOST_WITHOUT_UNREGISTER_ADDON
__declspec(dllexport) void ReShadeUnregisterAddon(HMODULE module) {
    TesthostCall call = makeCall(TESTHOST_UNREGISTER_ADDON, 0);
    describeModule(call, module);
    record(call);
    raiseInitDeviceIfDue(TESTHOST_UNREGISTER_ADDON, 0);
}
#endif

#ifndef TESTHOST_WITHOUT_IMGUI_TABLE
__declspec(dllexport) const void* ReShadeGetImGuiFunctionTable(std::uint32_t version) {
    static void* const overlayTable[8] = {};  // never called through: the add-on only checks it is there
    TesthostCall call = makeCall(TESTHOST_GET_IMGUI_TABLE, version);
    call.result = config.nullOverlayTable ? 0 : 1;
    record(call);
    raiseInitDeviceIfDue(TESTHOST_GET_IMGUI_TABLE, 0);
    return call.result ? overlayTable : nullptr;
}
#endif

#ifndef TESTHOST_WITHOUT_REGISTER_EVENT
__declspec(dllexport) void ReShadeRegisterEvent(std::uint32_t event, void* handler) {
    TesthostCall call = makeCall(TESTHOST_REGISTER_EVENT, event);
    describeHandler(call, handler);
    record(call);
    {
        // The inner scope releases the lock before the event may be raised, since raise takes it
        // again. The new handler is already listed by then and is called too.
        Guard guard;
        handlers.push_back(Registration{event, handler});
    }
    raiseInitDeviceIfDue(TESTHOST_REGISTER_EVENT, event);
}
#endif

#ifndef TESTHOST_WITHOUT_UNREGISTER_EVENT
__declspec(dllexport) void ReShadeUnregisterEvent(std::uint32_t event, void* handler) {
    TesthostCall call = makeCall(TESTHOST_UNREGISTER_EVENT, event);
    describeHandler(call, handler);
    record(call);
    {
        Guard guard;
        // Removes one entry matching both event and handler, so a pair registered twice needs two
        // calls. An unknown pair changes nothing but is still logged.
        auto it = std::find_if(handlers.begin(), handlers.end(),
                               [&](const Registration& r) { return r.event == event && r.handler == handler; });
        if (it != handlers.end()) handlers.erase(it);
    }
    raiseInitDeviceIfDue(TESTHOST_UNREGISTER_EVENT, event);
}
#endif

// Control surface.

TESTHOST_API int testhost_id(void) { return TESTHOST_ID; }

// Reports which exports this variant was built with. The kind's number minus one is its bit, so
// kind 3 sets 1 << 2, which is 4.
TESTHOST_API unsigned testhost_exports(void) {
    unsigned bits = 0;
#ifndef TESTHOST_WITHOUT_REGISTER_ADDON
    bits |= 1u << (TESTHOST_REGISTER_ADDON - 1);
#endif
#ifndef TESTHOST_WITHOUT_UNREGISTER_ADDON
    bits |= 1u << (TESTHOST_UNREGISTER_ADDON - 1);
#endif
#ifndef TESTHOST_WITHOUT_IMGUI_TABLE
    bits |= 1u << (TESTHOST_GET_IMGUI_TABLE - 1);
#endif
#ifndef TESTHOST_WITHOUT_REGISTER_EVENT
    bits |= 1u << (TESTHOST_REGISTER_EVENT - 1);
#endif
#ifndef TESTHOST_WITHOUT_UNREGISTER_EVENT
    bits |= 1u << (TESTHOST_UNREGISTER_EVENT - 1);
#endif
    return bits;
}

// Takes no lock, because testhost_reset calls it while holding one. The only default set apart
// from the plain initial values is that registration succeeds.
TESTHOST_API void testhost_default_config(TesthostConfig* out) {
    *out = TesthostConfig{};
    out->registerAddonAnswer = 1;
}

// Replaces the whole configuration, so a caller changing one field should start from
// testhost_default_config.
TESTHOST_API void testhost_configure(const TesthostConfig* in) {
    Guard guard;
    config = *in;
}

// Also forgets registered handlers, so an add-on still loaded gets no events until it registers
// again.
TESTHOST_API void testhost_reset(void) {
    Guard guard;
    log.clear();
    handlers.clear();
    testhost_default_config(&config);
    resetRuntime();
}

TESTHOST_API int testhost_raise_init_device(void) { return raise(kEventInitDevice); }
TESTHOST_API int testhost_raise_frame(void) { return raise(kEventFrame); }

TESTHOST_API void testhost_note(const char* text) {
    TesthostCall call = makeCall(TESTHOST_NOTE, 0);
    copyText(call.name, text);
    record(call);
}

TESTHOST_API int testhost_handler_count(std::uint32_t event) { return static_cast<int>(handlersFor(event).size()); }

TESTHOST_API size_t testhost_call_count(void) {
    Guard guard;
    return log.size();
}

// Copies the oldest records up to capacity but returns the full number: with 5 records and room
// for 2, it copies 2 and returns 5.
TESTHOST_API size_t testhost_calls(TesthostCall* out, size_t capacity) {
    Guard guard;
    std::copy_n(log.begin(), std::min(capacity, log.size()), out);
    return log.size();
}

TESTHOST_API size_t testhost_log_text(char* buffer, size_t size) {
    std::string text = renderLog();
    // The text is cut to leave room for the terminator: size 10 and 25 characters copy 9. The
    // return value is the full length without terminator, so a call with size 0 tells how much to
    // allocate.
    if (size > 0) {
        std::size_t n = std::min(size - 1, text.size());
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return text.size();
}

// Leaves the call counter alone, so a test can swap effects and keep counting.
TESTHOST_API void testhost_clear_effects(void) {
    runtime.effects.clear();
    runtime.techniques.clear();
}

TESTHOST_API void testhost_add_effect(const char* effect, const char* const* uniforms, size_t uniformCount,
                                      int techniqueEnabled) {
    std::vector<std::string> names(uniforms, uniforms + uniformCount);
    runtime.addTechnique(runtime.addEffect(effect, names), techniqueEnabled != 0);
}

TESTHOST_API long testhost_uniform(const char* effect, const char* uniform, float out[4]) {
    FakeUniform* u = runtime.uniform(effect, uniform);
    // An unknown uniform gives -1 and leaves out untouched, which differs from 0, a known uniform
    // not yet written.
    if (!u) return -1;
    std::memcpy(out, u->value, sizeof u->value);
    return static_cast<long>(u->writes);
}

TESTHOST_API size_t testhost_runtime_call_count(void) { return runtime.callCount; }

}  // extern "C"
