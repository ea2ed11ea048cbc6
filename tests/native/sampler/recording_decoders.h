#pragma once
// Stand-ins for the weather and camera steps: each call is recorded with the bytes
// it was given (the sampler hands them a copy of the block, not the block).
#include <cstdint>
#include <ostream>
#include <vector>

enum class Step { weather, fallback, camera };

struct StepCall {
    Step step;
    std::vector<std::uint8_t> bytes;  // the block's span, as the step received it
    bool operator==(const StepCall&) const = default;
};

extern std::vector<StepCall> stepCalls;

inline std::ostream& operator<<(std::ostream& out, const StepCall& call) {
    const char* names[] = {"weather", "fallback", "camera"};
    out << names[static_cast<int>(call.step)] << '[';
    for (std::size_t i = 0; i < call.bytes.size() && i < 8; ++i) out << (i ? " " : "") << int(call.bytes[i]);
    return out << (call.bytes.size() > 8 ? " ...]" : "]");
}
