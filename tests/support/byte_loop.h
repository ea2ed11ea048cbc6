#pragma once
// The scanner's defining byte loop, written out apart from the library so that
// tests and fuzz targets do not trust the library's own copy: one forward pass,
// one match index, no backtracking, the failing byte never retried.
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

inline const std::uint8_t* byteLoopScan(ByteRange range, const std::uint8_t* pattern, const char* mask) {
    if (!*mask) return nullptr;
    std::size_t i = 0;
    for (const std::uint8_t* p = range.begin; p < range.end; ++p) {
        if (*p == pattern[i] || mask[i] == '?') {
            if (!mask[i + 1]) return p - i;
            ++i;
        } else {
            i = 0;
        }
    }
    return nullptr;
}
