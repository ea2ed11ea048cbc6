/* Control surface of the test host DLL (testhost*.dll). Plain C, so that any test
 * program can drive the host: the game side loads the host with LoadLibrary and
 * binds these exports by name (game_support.h does it for C++ callers).
 *
 * The host records every call the add-on makes to its five exports, in order,
 * and, as markers, every event it raises. Records are fixed-size structs with the
 * texts resolved at call time, so they stay readable after the add-on is gone. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef TESTHOST_BUILDING
#define TESTHOST_API __declspec(dllexport)
#else
#define TESTHOST_API
#endif

enum TesthostCallKind {
    TESTHOST_NONE = 0,
    TESTHOST_REGISTER_ADDON = 1,   /* "ReShadeRegisterAddon" */
    TESTHOST_UNREGISTER_ADDON = 2, /* "ReShadeUnregisterAddon" */
    TESTHOST_GET_IMGUI_TABLE = 3,  /* "ReShadeGetImGuiFunctionTable" */
    TESTHOST_REGISTER_EVENT = 4,   /* "ReShadeRegisterEvent" */
    TESTHOST_UNREGISTER_EVENT = 5, /* "ReShadeUnregisterEvent" */
    TESTHOST_RAISE_EVENT = 6,      /* not a call: the host raised an event (marks the moment) */
    TESTHOST_NOTE = 7              /* not a call: a caller's note (text in `name`), see testhost_note */
};

struct TesthostCall {
    int kind;               /* TesthostCallKind */
    uint32_t value;         /* API version, overlay version, or event id */
    void* module;           /* add-on calls: the module handle passed */
    void* handler;          /* event calls: the handler address passed */
    uintptr_t handlerOffset;/* handler - base of the module holding it */
    int result;             /* register add-on: the answer; overlay table: 1 given, 0 null;
                               raise: handlers invoked */
    uint32_t thread;        /* id of the calling thread */
    size_t runtimeCalls;    /* raise of event 76: effect_runtime calls made by the handlers */
    char moduleName[64];    /* file name of `module`, or of the module holding `handler` ("?" if none) */
    int nameFound;          /* register add-on: the module exports NAME ... */
    int descriptionFound;   /* ... and DESCRIPTION, read at that moment */
    char name[64];
    char description[64];
};

struct TesthostConfig {
    int registerAddonAnswer; /* what "ReShadeRegisterAddon" answers (default 1) */
    int nullOverlayTable;    /* "ReShadeGetImGuiFunctionTable" returns null (default 0) */
    /* Raise event 0 right after recording a call of this kind (and, for event calls,
     * this event id), from inside that call; TESTHOST_NONE (default) never. Raising it
     * inside "ReShadeRegisterEvent" for event 0 reaches the handler being registered. */
    int raiseInitDeviceDuring;
    uint32_t raiseInitDeviceDuringEvent;
};

/* Host identity: 1 for testhost.dll, 2 for the second host, ... */
TESTHOST_API int testhost_id(void);
/* Bitmask of the five host exports this build has: bit (kind - 1) for kinds 1 to 5. */
TESTHOST_API unsigned testhost_exports(void);

TESTHOST_API void testhost_default_config(struct TesthostConfig* config);
TESTHOST_API void testhost_configure(const struct TesthostConfig* config);
/* Clears the log and the registered handlers, restores the default config and the
 * runtime's default effect. */
TESTHOST_API void testhost_reset(void);

/* Raise event 0 / event 76 to the handlers registered now. Return how many ran. */
TESTHOST_API int testhost_raise_init_device(void);
TESTHOST_API int testhost_raise_frame(void);
/* Adds a note to the log (e.g. what the game does next), so that the add-on's calls
 * can be read against the game's steps. */
TESTHOST_API void testhost_note(const char* text);
/* Handlers currently registered for an event. */
TESTHOST_API int testhost_handler_count(uint32_t event);

/* The call log. testhost_calls copies up to capacity records and returns the total. */
TESTHOST_API size_t testhost_call_count(void);
TESTHOST_API size_t testhost_calls(struct TesthostCall* out, size_t capacity);
/* The log as text, one line per record. Writes at most size bytes (null-terminated
 * when size > 0) and returns the length the whole text needs, like snprintf. */
TESTHOST_API size_t testhost_log_text(char* buffer, size_t size);

/* The runtime handed to event 76: a RecordingRuntime (tests/support). It starts
 * with one effect, "Rig.fx", holding a few uniforms and one enabled technique.
 * testhost_add_effect adds an effect with the given uniforms and one technique. */
TESTHOST_API void testhost_clear_effects(void);
TESTHOST_API void testhost_add_effect(const char* effect, const char* const* uniforms, size_t uniformCount,
                                      int techniqueEnabled);
/* Copies a uniform's four floats; returns its write count, or -1 if there is no such uniform. */
TESTHOST_API long testhost_uniform(const char* effect, const char* uniform, float out[4]);
/* effect_runtime calls made so far (all frames). */
TESTHOST_API size_t testhost_runtime_call_count(void);

/* Names for GetProcAddress, so callers need no string of their own. */
#define TESTHOST_FUNCTIONS(X)                                                                     \
    X(testhost_id) X(testhost_exports) X(testhost_default_config) X(testhost_configure)           \
    X(testhost_reset) X(testhost_raise_init_device) X(testhost_raise_frame)                       \
    X(testhost_note) X(testhost_handler_count) X(testhost_call_count) X(testhost_calls) X(testhost_log_text)       \
    X(testhost_clear_effects) X(testhost_add_effect) X(testhost_uniform)                          \
    X(testhost_runtime_call_count)

#ifdef __cplusplus
}
#endif
