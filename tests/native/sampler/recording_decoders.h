#pragma once
// Stand-ins for the weather and camera steps: each call is recorded, nothing is read.
#include <cstdint>
#include <ostream>
#include <vector>

enum class Step { weather, fallback, camera };

struct StepCall {
    Step step;
    const std::uint8_t* block;
    bool operator==(const StepCall&) const = default;
};

extern std::vector<StepCall> stepCalls;

inline std::ostream& operator<<(std::ostream& out, const StepCall& call) {
    const char* names[] = {"weather", "fallback", "camera"};
    return out << names[static_cast<int>(call.step)] << '@' << static_cast<const void*>(call.block);
}
