#include "game/scanner.h"

const std::uint8_t* scanRange(ByteRange, const std::uint8_t*, const char*) { return nullptr; }
void scanRangeMany(ByteRange, const Signature*, const std::uint8_t** results, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) results[k] = nullptr;
}
const std::uint8_t* findSignature(const std::uint8_t*, const char*) { return nullptr; }
void findSignatures(const Signature*, const std::uint8_t** results, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) results[k] = nullptr;
}
