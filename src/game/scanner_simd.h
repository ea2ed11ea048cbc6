#pragma once
// The anchor filter, written once over a small set of vector operations and
// included by one .cpp per instruction set. Everything here has internal
// linkage on purpose: the AVX2 copy must never stand in for the baseline one.
#include <cstddef>
#include <cstdint>

#include "game/scanner_internal.h"

namespace {

struct PendingScan {
    const CompiledSignature* signature;
    ScanReplay replay;
    const std::uint8_t** result;
};

// 64 starts per step: the hit bits of one step fit one 64-bit word.
constexpr std::size_t kStep = 64;
constexpr std::size_t kPrefetchDistance = 8192;

inline bool anchorsHold(const CompiledSignature& signature, const std::uint8_t* start) {
    return start[signature.anchors[0].offset] == signature.anchors[0].value &&
           start[signature.anchors[1].offset] == signature.anchors[1].value;
}

// Offers the starts in `hits` (bit t: start pos + t) in order; true when the
// signature was found.
inline bool offerHits(PendingScan& scan, const std::uint8_t* base, std::size_t size, std::size_t pos,
                      std::uint64_t hits) {
    const std::size_t length = scan.signature->length;
    while (hits) {
        const std::size_t s = pos + static_cast<std::size_t>(__builtin_ctzll(hits));
        if (s + length > size) return false;  // later bits lie further out
        if (acceptStart(*scan.signature, scan.replay, base, s)) {
            *scan.result = base + s;
            return true;
        }
        hits &= hits - 1;
    }
    return false;
}

template <class Ops>
typename Ops::Vec anchorHits(const CompiledSignature& signature, const std::uint8_t* p) {
    return Ops::andBits(Ops::equal(Ops::load(p + signature.anchors[0].offset), Ops::splat(signature.anchors[0].value)),
                        Ops::equal(Ops::load(p + signature.anchors[1].offset), Ops::splat(signature.anchors[1].value)));
}

// The rare step with anchor hits: which signature, which starts. True when one
// was found.
template <class Ops, std::size_t K>
__attribute__((noinline)) bool sortOutStep(const std::uint8_t* base, std::size_t size, std::size_t pos,
                                           PendingScan* scans) {
    bool found = false;
    for (std::size_t k = 0; k < K; ++k) {
        std::uint64_t hits = 0;
        for (std::size_t u = 0; u < kStep / Ops::width; ++u)
            hits |= static_cast<std::uint64_t>(Ops::bitmask(anchorHits<Ops>(*scans[k].signature, base + pos + u * Ops::width)))
                    << (u * Ops::width);
        if (hits && offerHits(scans[k], base, size, pos, hits)) found = true;
    }
    return found;
}

// Steps over the range until a signature is found or no whole step fits (every
// load stays inside the range). Returns the position of the next step. Kept out
// of line per K so that the hot loop gets the registers to itself.
template <class Ops, std::size_t K>
__attribute__((noinline)) std::size_t runSteps(const std::uint8_t* base, std::size_t size, std::size_t pos,
                                               PendingScan* scans, bool& found) {
    using Vec = typename Ops::Vec;
    constexpr std::size_t lanes = Ops::width;
    constexpr std::size_t unroll = kStep / lanes;

    Vec value0[K], value1[K];
    std::size_t offset0[K], offset1[K];
    std::size_t reach = 0;
    for (std::size_t k = 0; k < K; ++k) {
        const CompiledSignature& signature = *scans[k].signature;
        value0[k] = Ops::splat(signature.anchors[0].value);
        value1[k] = Ops::splat(signature.anchors[1].value);
        offset0[k] = signature.anchors[0].offset;
        offset1[k] = signature.anchors[1].offset;
        if (signature.reach > reach) reach = signature.reach;
    }

    found = false;
    if (size < kStep + reach - 1) return pos;
    const std::size_t last = size - (kStep + reach - 1);  // the last step start whose loads fit
    // Prefetch well ahead of the loads, never past the range: the hardware
    // prefetcher alone leaves a good part of the memory bandwidth unused here.
    const std::size_t prefetchEnd = size > kPrefetchDistance ? size - kPrefetchDistance : 0;
    for (; pos <= last; pos += kStep) {
        const std::uint8_t* p = base + pos;
        __builtin_prefetch(base + (pos < prefetchEnd ? pos + kPrefetchDistance : size - 1));
        Vec any = Ops::zero();
#pragma GCC unroll 4
        for (std::size_t u = 0; u < unroll; ++u) {
#pragma GCC unroll 4
            for (std::size_t k = 0; k < K; ++k) {
                any = Ops::orBits(any, Ops::andBits(Ops::equal(Ops::load(p + u * lanes + offset0[k]), value0[k]),
                                                    Ops::equal(Ops::load(p + u * lanes + offset1[k]), value1[k])));
            }
        }
        if (!Ops::none(any) && sortOutStep<Ops, K>(base, size, pos, scans)) {
            found = true;
            return pos + kStep;
        }
    }
    return pos;
}

template <class Ops>
void filterLoop(const std::uint8_t* base, std::size_t size, const CompiledSignature* signatures,
                const std::uint8_t** results, std::size_t count) {
    PendingScan scans[kMaxSignatures];
    std::size_t pending = 0;
    for (std::size_t k = 0; k < count && k < kMaxSignatures; ++k) {
        if (results[k] || !signatures[k].fast) continue;
        scans[pending++] = PendingScan{&signatures[k], ScanReplay{0, 1}, &results[k]};
    }

    std::size_t pos = 0;
    while (pending > 0) {
        bool found = false;
        switch (pending) {
            case 1: pos = runSteps<Ops, 1>(base, size, pos, scans, found); break;
            case 2: pos = runSteps<Ops, 2>(base, size, pos, scans, found); break;
            default: pos = runSteps<Ops, 3>(base, size, pos, scans, found); break;
        }
        if (!found) break;
        std::size_t kept = 0;
        for (std::size_t k = 0; k < pending; ++k)
            if (!*scans[k].result) scans[kept++] = scans[k];
        pending = kept;
    }

    // The last starts, too close to the end for whole steps, one by one.
    for (std::size_t k = 0; k < pending; ++k) {
        PendingScan& scan = scans[k];
        const CompiledSignature& signature = *scan.signature;
        for (std::size_t s = pos; s + signature.length <= size; ++s) {
            if (anchorsHold(signature, base + s) && acceptStart(signature, scan.replay, base, s)) {
                *scan.result = base + s;
                break;
            }
        }
    }
}

}  // namespace
