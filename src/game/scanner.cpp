#include "game/scanner.h"

const std::uint8_t* scanRange(ByteRange range, const std::uint8_t* pattern, const char* mask) {
    if (mask[0] == '\0') return nullptr;
    std::size_t i = 0;
    for (const std::uint8_t* p = range.begin; p < range.end; ++p) {
        if (*p == pattern[i] || mask[i] == '?') {
            if (mask[i + 1] == '\0') return p - i;
            ++i;
        } else {
            // The failing byte is not retried as the start of a new match.
            i = 0;
        }
    }
    return nullptr;
}

void scanRangeMany(ByteRange range, const Signature* signatures, const std::uint8_t** results,
                   std::size_t count) {
    for (std::size_t k = 0; k < count; ++k)
        results[k] = scanRange(range, signatures[k].pattern, signatures[k].mask);
}

namespace {

struct ImageScan {
    const Signature* signatures;
    const std::uint8_t** results;
    std::size_t count;
};

bool scanRun(ByteRange run, void* context) {
    auto& scan = *static_cast<ImageScan*>(context);
    Signature pending[kMaxSignatures] = {};
    std::size_t slot[kMaxSignatures] = {};
    std::size_t n = 0;
    for (std::size_t k = 0; k < scan.count; ++k) {
        if (scan.results[k]) continue;
        pending[n] = scan.signatures[k];
        slot[n++] = k;
    }
    const std::uint8_t* found[kMaxSignatures] = {};
    scanRangeMany(run, pending, found, n);
    bool anyLeft = false;
    for (std::size_t j = 0; j < n; ++j) {
        scan.results[slot[j]] = found[j];
        anyLeft |= found[j] == nullptr;
    }
    return anyLeft;
}

}  // namespace

void findSignatures(const Signature* signatures, const std::uint8_t** results, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) results[k] = nullptr;
    const ByteRange image = mainImageRange();
    for (std::size_t first = 0; first < count; first += kMaxSignatures) {
        const std::size_t n = count - first < kMaxSignatures ? count - first : kMaxSignatures;
        ImageScan scan{signatures + first, results + first, n};
        forEachReadableRegion(image, scanRun, &scan);
    }
}

const std::uint8_t* findSignature(const std::uint8_t* pattern, const char* mask) {
    const Signature signature{pattern, mask};
    const std::uint8_t* result = nullptr;
    findSignatures(&signature, &result, 1);
    return result;
}
