// The binary layer reaches the right slots with the Microsoft x64 rules, and the
// snapshot starts as zeros.
#include <gtest/gtest.h>

#include <cstring>

#include "game/snapshot.h"
#include "host/effect_runtime.h"
#include "recording_runtime.h"

// Calls the host functions against a RecordingRuntime and checks what arrived there: handles,
// values, counts and callback arguments. The two techniques get handles 1 and 2 in the order they
// are added, the first enabled and the second not.
TEST(HostInterface, CallsReachTheirSlotsWithTheirArguments) {
    RecordingRuntime rt;
    std::size_t fx = rt.addEffect("Fx.fx", {"Rain", "qWeather"});
    rt.addTechnique(fx, true);
    rt.addTechnique(fx, false);

    effect_uniform_variable rain = find_uniform_variable(rt.runtime(), "Fx.fx", "Rain");
    EXPECT_EQ(rain.handle, RecordingRuntime::uniformHandle(0, 0));
    // A miss gives handle 0, whether the variable or the effect is unknown.
    EXPECT_EQ(find_uniform_variable(rt.runtime(), "Fx.fx", "Snow").handle, 0u);
    EXPECT_EQ(find_uniform_variable(rt.runtime(), "Other.fx", "Rain").handle, 0u);

    const float v[4] = {1.5f, 2, 3, 4};
    set_uniform_value_float(rt.runtime(), rain, v, 4, 0);
    FakeUniform* u = rt.uniform("Fx.fx", "Rain");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->value[0], 1.5f);
    EXPECT_EQ(u->value[3], 4.0f);
    EXPECT_EQ(rt.calls.back().count, 4u);
    EXPECT_EQ(rt.calls.back().arrayIndex, 0u);

    EXPECT_TRUE(get_technique_state(rt.runtime(), effect_technique{1}));
    EXPECT_FALSE(get_technique_state(rt.runtime(), effect_technique{2}));

    char name[64] = "";
    // The size goes in by pointer and starts as the buffer's capacity.
    std::size_t size = sizeof name;
    get_technique_effect_name(rt.runtime(), effect_technique{2}, name, &size);
    EXPECT_STREQ(name, "Fx.fx");

    // Static, so the lambda can name it without a capture; a capturing lambda would not convert to
    // a function pointer. The reset below keeps repeated runs from adding up.
    static int visited;
    visited = 0;
    enumerate_techniques(
        rt.runtime(), nullptr,
        [](effect_runtime*, effect_technique t, void* user) LW_HOST_CALL {
            EXPECT_EQ(user, &visited);
            visited += static_cast<int>(t.handle);
        },
        &visited);
    // A skipped technique would leave 1 or 2 instead of 3.
    EXPECT_EQ(visited, 1 + 2);
}

TEST(GameSnapshot, StartsAsZeros) {
    // Static storage: every byte zero before any code runs, padding included.
    static const GameSnapshot fresh{};
    static const unsigned char zero[sizeof(GameSnapshot)] = {};
    EXPECT_EQ(std::memcmp(&fresh, zero, sizeof zero), 0);
    EXPECT_FALSE(fresh.snowFlag);
}
