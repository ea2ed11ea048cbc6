// The probe's entry point on systems other than Windows, where only --file works,
// and the answers the core's platform layer gives there: the probe is no game, and
// the core never asks it about a process of its own.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "probe_main.h"
#include "process/probe_process.h"

int probeRunningGame(const ProcessOptions&) {
    std::fprintf(stderr, "lumenwick-probe: reading a running game needs Windows; this build reads game files (--file)\n");
    return 2;
}

std::uint16_t localClockSecond() { return 0; }
const std::uint8_t* mainImageBase() { return nullptr; }
ByteRange mainImageRange() { return {}; }
bool queryOwnRegion(std::uintptr_t, MemoryRegion&, void*) { return false; }
bool guardedRead(ByteRange, GuardedRead, void*) { return false; }

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return runProbe(arguments);
}
