#pragma once
// A field at a byte offset, in the machine's order (little-endian on x86-64, as PE
// files are), at any alignment: file bytes and copies of memory have none to offer.
#include <cstddef>
#include <cstdint>
#include <cstring>

template <typename T>
T loadUnaligned(const std::uint8_t* bytes, std::size_t at) {
    T value;
    std::memcpy(&value, bytes + at, sizeof value);
    return value;
}
