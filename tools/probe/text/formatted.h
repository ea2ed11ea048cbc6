#pragma once
// printf into a std::string: the probe's one-line messages and report lines (at most
// 511 bytes each; longer ones are cut).
#include <cstdarg>
#include <cstdio>
#include <string>

inline std::string formatted(const char* text, ...) {
    char line[512];
    va_list args;
    va_start(args, text);
    std::vsnprintf(line, sizeof line, text, args);
    va_end(args);
    return line;
}
