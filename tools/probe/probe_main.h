#pragma once
// The probe's command line, the same on every system (arguments in UTF-8). The
// entry point of each system converts its arguments and calls it.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int probeMain(const std::vector<std::string>& arguments);

// probeMain with nothing escaping it: an exception is a fault of the probe, said in
// one line with the exit status of an error, never an abort.
inline int runProbe(const std::vector<std::string>& arguments) {
    try {
        return probeMain(arguments);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumenwick-probe: internal error, please report it: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "lumenwick-probe: internal error, please report it\n");
    }
    return 2;
}
