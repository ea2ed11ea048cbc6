#pragma once
// The probe's command line, the same on every system (arguments and the folder the
// program file is in, in UTF-8; no arguments check the install in that folder). The
// entry point of each system converts its arguments and calls it.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int probeMain(const std::vector<std::string>& arguments, const std::string& ownFolder);

// probeMain with nothing escaping it: an exception is a fault of the probe, said in
// one line with the exit status of an error, never an abort.
inline int runProbe(const std::vector<std::string>& arguments, const std::string& ownFolder) {
    try {
        return probeMain(arguments, ownFolder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumenwick-probe: internal error, please report it: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "lumenwick-probe: internal error, please report it\n");
    }
    return 2;
}
