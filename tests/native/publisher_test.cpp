// onFrame / onTechnique against the recording runtime. The fake clock stays at 0,
// so the real sampler stays in its warm-up and leaves the snapshot alone.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "game/sampler.h"
#include "game/snapshot.h"
#include "host/stand_down.h"
#include "publish/publisher.h"
#include "recording_runtime.h"

namespace {

// These tests set gameSnapshot, call onFrame on a recording runtime and then check the logged host
// calls, the values held by the fake uniforms and the snapshot itself. The snapshot is both input
// and output, because a visit to an enabled technique moves rainLevel one step before Rain is
// written. This list serves as the uniforms of a complete effect and as the order in which lookups
// are expected, so reordering it changes what several tests demand.
const std::vector<std::string> kUniformOrder = {
    "WorldView0",      "WorldView1",      "WorldView2",      "WorldView3",       "WorldViewProj0", "WorldViewProj1",
    "WorldViewProj2",  "WorldViewProj3",  "ViewInverse0",    "ViewInverse1",     "ViewInverse2",   "ViewInverse3",
    "WorldInverseVP0", "WorldInverseVP1", "WorldInverseVP2", "WorldInverseVP3",  "qWeather",       "ExteriorInterior",
    "FieldOfView",     "Rain",            "Snow"};

// Given as bits because the exact float matters: this is one unit in the last place below the
// float nearest to 4/3, so writing 4.0f / 3.0f would give a different value.
const float kGain = std::bit_cast<float>(std::uint32_t{0x3FAAAAAA});

class Publisher : public ::testing::Test {
protected:
    // The table-driven tests also call this by hand between cases, so it has to restore every
    // global they touch however often it runs.
    void SetUp() override {
        gameSnapshot = GameSnapshot{};
        samplerState = SamplerState{};
        standDown = false;
        resetFakePlatform();
    }
    // The globals outlive the fixture; a standDown left true would make onFrame return without a
    // host call in whatever test ran next.
    void TearDown() override {
        standDown = false;
        gameSnapshot = GameSnapshot{};
    }

    // The "Rain" values written, in call order.
    static std::vector<float> rainWrites(const RecordingRuntime& rt) {
        std::vector<float> out;
        // Relies on the write directly following its lookup, so the value sits in call i + 1. The
        // bound i + 1 < size keeps a lookup at the very end of the log from reading past it.
        for (std::size_t i = 0; i + 1 < rt.calls.size(); ++i)
            if (rt.calls[i].kind == HostCall::Find && rt.calls[i].uniform == "Rain") out.push_back(rt.calls[i + 1].values[0]);
        return out;
    }

    static std::size_t countKind(const RecordingRuntime& rt, HostCall::Kind kind) {
        std::size_t n = 0;
        for (const HostCall& c : rt.calls) n += c.kind == kind;
        return n;
    }
};

TEST_F(Publisher, StoodDownMakesNoHostCallAndLeavesRainAlone) {
    RecordingRuntime rt;
    rt.addTechnique(rt.addEffect("Fx.fx", kUniformOrder));
    gameSnapshot.rainLevel = 0.5f;
    standDown = true;

    onFrame(rt.runtime(), nullptr, nullptr, nullptr);

    EXPECT_EQ(rt.callCount, 0u);
    EXPECT_EQ(fakePlatform.clockReads, 0u);  // the sampler did not run either
    EXPECT_EQ(gameSnapshot.rainLevel, 0.5f);
}

TEST_F(Publisher, NothingIsWrittenWithoutAnEnabledTechnique) {
    struct Case {
        const char* what;
        std::vector<bool> techniques;
    };
    for (const Case& c : {Case{"no effect", {}}, Case{"all disabled", {false, false}}}) {
        SCOPED_TRACE(c.what);
        // gtest runs SetUp once per TEST_F, not per table row, so the clock count and the level
        // must be reset here.
        SetUp();
        RecordingRuntime rt;
        std::size_t fx = rt.addEffect("Fx.fx", kUniformOrder);
        for (bool enabled : c.techniques) rt.addTechnique(fx, enabled);
        gameSnapshot.rainLevel = 0.5f;

        onFrame(rt.runtime(), nullptr, nullptr, nullptr);

        EXPECT_GE(fakePlatform.clockReads, 1u);  // the sampler ran
        // One enumeration plus one state query per technique, so 1 call for the first case and 3
        // for the second. It is an ASSERT because the lines below index into the log.
        ASSERT_EQ(rt.calls.size(), 1 + c.techniques.size());
        EXPECT_EQ(rt.calls[0].kind, HostCall::Enumerate);
        EXPECT_TRUE(rt.calls[0].effectNull);
        for (std::size_t i = 1; i < rt.calls.size(); ++i) EXPECT_EQ(rt.calls[i].kind, HostCall::State);
        EXPECT_EQ(gameSnapshot.rainLevel, 0.5f);
    }
}

TEST_F(Publisher, RainStepAndShaping) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float level;
        float levelAfter;  // exactly, in single precision
        float rain;        // the documented value, to 1e-6
    };
    // The level moves 0.001 towards zero, then is multiplied by the gain and clamped to 0..1: 0.75
    // becomes 0.749 and gives 0.9986667, while 1.999 would give about 2.67 and is cut to 1. Levels
    // very near zero land on zero instead of stepping across it, as 0.0001 would otherwise become
    // -0.0009. A NaN stays in the snapshot but is sent as 0.
    const Case cases[] = {
        {0.75f, 0.75f - 0.001f, 0.9986667f},
        {2.0f, 2.0f - 0.001f, 1.0f},
        {-0.5f, -0.5f + 0.001f, 0.0f},
        {0.0001f, 0.0f, 0.0f},
        {-0.00005f, 0.0f, 0.0f},
        {-0.0001f, 0.0f, 0.0f},
        {0.0f, 0.0f, 0.0f},
        {0.5f, 0.5f - 0.001f, 0.6653333f},
        {nan, nan, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        SetUp();
        RecordingRuntime rt;
        rt.addTechnique(rt.addEffect("Fx.fx", kUniformOrder));
        gameSnapshot.rainLevel = c.level;

        onFrame(rt.runtime(), nullptr, nullptr, nullptr);

        // NaN never equals itself, so the exact comparison below cannot be used for that row.
        if (std::isnan(c.levelAfter)) {
            EXPECT_TRUE(std::isnan(gameSnapshot.rainLevel));
        } else {
            EXPECT_EQ(gameSnapshot.rainLevel, c.levelAfter);
            // -0.0f == 0.0f holds, so the equality above would accept a negative zero; the sign
            // bit is what tells them apart.
            EXPECT_FALSE(std::signbit(gameSnapshot.rainLevel) && gameSnapshot.rainLevel == 0.0f);
        }
        FakeUniform* rain = rt.uniform("Fx.fx", "Rain");
        EXPECT_NEAR(rain->value[0], c.rain, 1e-6f);
        // Clamped results no longer show the gain. For the others the match is exact, because a
        // gain off by one last bit shifts the result by only about 1e-7 and would pass the 1e-6
        // tolerance above.
        if (c.rain > 0.0f && c.rain < 1.0f) {
            EXPECT_EQ(rain->value[0], c.levelAfter * kGain);  // the gain 0x3FAAAAAA itself
        }
        EXPECT_EQ(rain->value[1], 0.0f);
        EXPECT_EQ(rain->value[2], 0.0f);
        EXPECT_EQ(rain->value[3], 0.0f);
    }
}

TEST_F(Publisher, SmallLevelAlternatesAcrossTheSnapBand) {
    RecordingRuntime rt;
    rt.addTechnique(rt.addEffect("Fx.fx", kUniformOrder));
    gameSnapshot.rainLevel = 0.0005f;
    // The level carries over from frame to frame, with no reset in between. 0.0005 is outside the
    // band that snaps to zero, so it steps to -0.0005, then back to 0.0005, and so on; Rain is 0
    // on the negative visits and 0.0005 * 4/3 on the others.
    for (int visit = 0; visit < 6; ++visit) {
        SCOPED_TRACE(visit);
        onFrame(rt.runtime(), nullptr, nullptr, nullptr);
        const float rain = rt.uniform("Fx.fx", "Rain")->value[0];
        if (visit % 2 == 0) {
            EXPECT_NEAR(gameSnapshot.rainLevel, -0.0005f, 1e-9f);
            EXPECT_EQ(rain, 0.0f);
        } else {
            EXPECT_NEAR(gameSnapshot.rainLevel, 0.0005f, 1e-9f);
            EXPECT_NEAR(rain, 0.00066667f, 1e-8f);
        }
    }
}

TEST_F(Publisher, EachEnabledTechniqueStepsRainOnceInEnumerationOrder) {
    RecordingRuntime rt;
    rt.addTechnique(rt.addEffect("A.fx", kUniformOrder));
    rt.addTechnique(rt.addEffect("Off.fx", kUniformOrder), false);
    rt.addTechnique(rt.addEffect("B.fx", kUniformOrder));
    rt.addTechnique(rt.addEffect("C.fx", kUniformOrder));
    gameSnapshot.rainLevel = 0.5f;

    onFrame(rt.runtime(), nullptr, nullptr, nullptr);

    // A, B and C see the levels 0.499, 0.498 and 0.497, each times the gain. Off.fx sits between A
    // and B, so a step taken for a disabled technique would show up in B's value.
    EXPECT_NEAR(rt.uniform("A.fx", "Rain")->value[0], 0.6653333f, 1e-6f);
    EXPECT_NEAR(rt.uniform("B.fx", "Rain")->value[0], 0.6640000f, 1e-6f);
    EXPECT_NEAR(rt.uniform("C.fx", "Rain")->value[0], 0.6626667f, 1e-6f);
    EXPECT_EQ(rt.uniform("Off.fx", "Rain")->writes, 0u);
    EXPECT_NEAR(gameSnapshot.rainLevel, 0.497f, 1e-6f);
    // Subtracted one step at a time, since each subtraction rounds to float and 0.5f - 0.003f need
    // not give the same bits.
    EXPECT_EQ(gameSnapshot.rainLevel, 0.5f - 0.001f - 0.001f - 0.001f);
}

TEST_F(Publisher, OneFrameCallsTheHostInTableOrder) {
    RecordingRuntime rt;
    std::size_t fx = rt.addEffect("Bloom.fx", kUniformOrder);
    rt.addTechnique(fx, false);
    rt.addTechnique(fx, true);

    onFrame(rt.runtime(), nullptr, nullptr, nullptr);

    // enumerate, state (disabled), state, name, 21 x (find, set)
    ASSERT_EQ(rt.calls.size(), 4 + 2 * kUniformOrder.size());
    EXPECT_EQ(rt.calls[0].kind, HostCall::Enumerate);
    EXPECT_TRUE(rt.calls[0].effectNull);
    EXPECT_EQ(rt.calls[1].kind, HostCall::State);
    EXPECT_EQ(rt.calls[1].handle, 1u);
    EXPECT_EQ(rt.calls[2].kind, HostCall::State);
    EXPECT_EQ(rt.calls[2].handle, 2u);
    EXPECT_EQ(rt.calls[3].kind, HostCall::EffectName);
    EXPECT_EQ(rt.calls[3].handle, 2u);
    EXPECT_EQ(rt.calls[3].count, 64u);
    for (std::size_t row = 0; row < kUniformOrder.size(); ++row) {
        SCOPED_TRACE(kUniformOrder[row]);
        // Calls 0 to 3 come before the uniforms, so row 0 uses calls 4 and 5 and row 20 uses calls
        // 44 and 45.
        const HostCall& find = rt.calls[4 + 2 * row];
        const HostCall& set = rt.calls[5 + 2 * row];
        EXPECT_EQ(find.kind, HostCall::Find);
        EXPECT_EQ(find.effect, "Bloom.fx");
        EXPECT_EQ(find.uniform, kUniformOrder[row]);
        EXPECT_EQ(set.kind, HostCall::Set);
        EXPECT_EQ(set.handle, RecordingRuntime::uniformHandle(0, row));
        EXPECT_EQ(set.count, 4u);
        EXPECT_EQ(set.arrayIndex, 0u);
    }
}

TEST_F(Publisher, RowsAreSentAsStoredAndScalarsPadded) {
    // Matrices and weather numbered 1, 2, 3, ... in uniform order.
    Row* rows[] = {gameSnapshot.worldView.rows,     gameSnapshot.worldViewProj.rows,
                   gameSnapshot.viewInverse.rows,   gameSnapshot.worldInverseVP.rows,
                   &gameSnapshot.weather};
    // Every component gets its own number, so a transposed matrix, swapped rows or two exchanged
    // matrices all change an expected value.
    float next = 1.0f;
    for (int m = 0; m < 5; ++m)
        for (int r = 0; r < (m < 4 ? 4 : 1); ++r) {
            // A reference into gameSnapshot, so the assignment below fills the snapshot itself and
            // not a copy.
            Row& row = rows[m][r];
            row = Row{next, next + 1, next + 2, next + 3};
            next += 4;
        }
    gameSnapshot.exteriorInterior = 1.0f;
    gameSnapshot.fieldOfView = 0.85f;
    RecordingRuntime rt;
    rt.addTechnique(rt.addEffect("Fx.fx", kUniformOrder));

    onFrame(rt.runtime(), nullptr, nullptr, nullptr);

    // The first 17 names are the sixteen matrix rows and qWeather, in the order they were
    // numbered. Row 0 expects 1 to 4 and row 16 expects 65 to 68; integers this small are exact in
    // a float.
    for (std::size_t row = 0; row < 17; ++row) {
        SCOPED_TRACE(kUniformOrder[row]);
        const FakeUniform* u = rt.uniform("Fx.fx", kUniformOrder[row]);
        for (int j = 0; j < 4; ++j) EXPECT_EQ(u->value[j], static_cast<float>(4 * row + j + 1));
    }
    // Rain is left out because its value is stepped and scaled rather than sent as stored.
    const struct {
        const char* name;
        float x;
    } scalars[] = {{"ExteriorInterior", 1.0f}, {"FieldOfView", 0.85f}, {"Snow", 0.0f}};
    for (const auto& s : scalars) {
        SCOPED_TRACE(s.name);
        const FakeUniform* u = rt.uniform("Fx.fx", s.name);
        EXPECT_EQ(u->writes, 1u);
        EXPECT_EQ(u->value[0], s.x);
        EXPECT_EQ(u->value[1], 0.0f);
        EXPECT_EQ(u->value[2], 0.0f);
        EXPECT_EQ(u->value[3], 0.0f);
    }
}

TEST_F(Publisher, SnowCarriesTheFlag) {
    RecordingRuntime rt;
    rt.addTechnique(rt.addEffect("Fx.fx", kUniformOrder));
    gameSnapshot.snowFlag = true;
    onFrame(rt.runtime(), nullptr, nullptr, nullptr);
    EXPECT_EQ(rt.uniform("Fx.fx", "Snow")->value[0], 1.0f);
}

TEST_F(Publisher, AnEffectWithOnlyRainStillSeesEveryLookup) {
    RecordingRuntime rt;
    rt.addTechnique(rt.addEffect("RainOnly.fx", {"Rain"}));
    gameSnapshot.rainLevel = 0.75f;
    // A nonzero value for a uniform the effect lacks: if it were written to Rain's handle, the
    // checks on Rain below would catch it.
    gameSnapshot.worldView.rows[0].x = 3.0f;

    onFrame(rt.runtime(), nullptr, nullptr, nullptr);

    EXPECT_EQ(countKind(rt, HostCall::Find), 21u);
    ASSERT_EQ(countKind(rt, HostCall::Set), 21u);
    for (const HostCall& c : rt.calls)
        if (c.kind == HostCall::Set && c.handle != 0) {
            EXPECT_EQ(c.handle, RecordingRuntime::uniformHandle(0, 0));
        }
    const FakeUniform* rain = rt.uniform("RainOnly.fx", "Rain");
    EXPECT_EQ(rain->writes, 1u);
    EXPECT_NEAR(rain->value[0], 0.9986667f, 1e-6f);
}

TEST_F(Publisher, TwoEnabledTechniquesOfOneEffectWriteItTwice) {
    RecordingRuntime rt;
    std::size_t fx = rt.addEffect("Fx.fx", kUniformOrder);
    rt.addTechnique(fx);
    rt.addTechnique(fx);
    gameSnapshot.rainLevel = 0.75f;

    onFrame(rt.runtime(), nullptr, nullptr, nullptr);

    for (const std::string& name : kUniformOrder) EXPECT_EQ(rt.uniform("Fx.fx", name)->writes, 2u) << name;
    const std::vector<float> rain = rainWrites(rt);
    ASSERT_EQ(rain.size(), 2u);
    EXPECT_EQ(rain[0], (0.75f - 0.001f) * kGain);
    EXPECT_EQ(rain[1], (0.75f - 0.001f - 0.001f) * kGain);
}

}  // namespace

TEST_F(Publisher, AnUnterminatedEffectNameIsCutInsideTheBuffer) {
    // The host fills all 64 bytes and writes no terminator: the lookups must still
    // get a string that ends inside the buffer (ASan reports a read past it).
    const std::string longName(80, 'e');
    RecordingRuntime rt;
    rt.terminateNames = false;
    rt.addTechnique(rt.addEffect(longName, {"Rain"}));
    onFrame(rt.runtime(), nullptr, nullptr, nullptr);
    std::size_t finds = 0;
    for (const HostCall& c : rt.calls)
        if (c.kind == HostCall::Find) {
            EXPECT_EQ(c.effect, longName.substr(0, 63));
            ++finds;
        }
    EXPECT_EQ(finds, kUniformOrder.size());
}
