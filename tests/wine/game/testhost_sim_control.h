/* What the simulated game needs of the test host beyond its own control surface
 * (testhost_control.h): effects with several techniques, techniques switched on
 * and off between frames, and the effect_runtime calls of a frame, in order.
 * Exported by testhost_sim.dll, which is the rig's host with these added. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "testhost_control.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Mirrors HostCall::Kind of the RecordingRuntime. */
enum TesthostSimCallKind {
    TESTHOST_SIM_ENUMERATE = 0,
    TESTHOST_SIM_STATE = 1,
    TESTHOST_SIM_EFFECT_NAME = 2,
    TESTHOST_SIM_FIND = 3,
    TESTHOST_SIM_SET = 4
};

struct TesthostSimCall {
    int kind;
    uint64_t handle;    /* technique or uniform handle passed */
    char effect[64];    /* enumerate (empty for null), find */
    char uniform[32];   /* find */
    float values[4];    /* set */
    size_t count;       /* set; effect name: the size passed in */
    size_t arrayIndex;  /* set */
    int effectNull;     /* enumerate: the effect name pointer was null */
};

/* An effect with these uniforms and no technique; returns its index. */
TESTHOST_API size_t testhost_sim_add_effect(const char* effect, const char* const* uniforms, size_t uniformCount);
/* A technique of that effect, enumerated after all earlier ones; returns its index. */
TESTHOST_API size_t testhost_sim_add_technique(size_t effect, int enabled);
TESTHOST_API void testhost_sim_set_technique(size_t technique, int enabled);
/* Recording of effect_runtime calls: on clears what was kept. */
TESTHOST_API void testhost_sim_record_calls(int on);
TESTHOST_API size_t testhost_sim_calls(struct TesthostSimCall* out, size_t capacity);
/* Handle that find_uniform_variable answers for (effect, uniform), 0 if none. */
TESTHOST_API uint64_t testhost_sim_uniform_handle(size_t effect, const char* uniform);

/* The host's next uniform write reads the byte at address first (e.g. a no-access
 * page): an exception raised by the host while the add-on's frame is on the stack. */
TESTHOST_API void testhost_sim_touch_in_next_write(const void* address);

#define TESTHOST_SIM_FUNCTIONS(X)                                                                  \
    X(testhost_sim_add_effect) X(testhost_sim_add_technique) X(testhost_sim_set_technique)        \
    X(testhost_sim_record_calls) X(testhost_sim_calls) X(testhost_sim_uniform_handle)             \
    X(testhost_sim_touch_in_next_write)

#ifdef __cplusplus
}
#endif
