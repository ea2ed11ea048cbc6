#pragma once
// The anchor filters, written once over a small set of vector operations and
// included by one .cpp per instruction set. Everything here has internal
// linkage on purpose: the AVX2 or AVX-512 copy must never stand in for the
// baseline one.
//
// An Ops type provides: Vec and Hits (one result per lane: a vector of 0/-1
// bytes, or a mask register), width, load, splat, noHits, equal, both, either,
// none and bits (lane t as bit t). Types with hasTable also provide Table,
// indexMask, table(first, second) and lookup(table, x, y): lane t is a hit when
// the table's first-anchor entry for x[t] is x[t] itself and its second-anchor
// entry is y[t]. tableFrom is the least count of pending signatures for which
// the table filter beats plain comparisons on that instruction set;
// stepsPerBlock, how many steps go by between two looks at the filter's answer.
// Types with hasPairKey also provide PairTable, pairTable(entries) and
// pairLookup(table, x, y): lane t is a hit when bit 7 of k = pairKeyByte(x[t],
// y[t]) is clear and entry k & 0x0F is x[t].
// How each path walks memory, measured per path: prefetchDistance (bytes ahead
// of the loads; 0 for none) and prefetchLocality (__builtin_prefetch's third
// argument: 0 non-temporal, 3 all levels), and streams (up to kMaxStreams:
// ranges long enough are walked as groups of that many chunks, see runSteps).
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "game/scanner_internal.h"

namespace {

constexpr std::size_t kMaxStreams = 8;

// One pending signature. In a group of chunks each later chunk's stream has a
// replay of its own and holds its first match aside (laterFound) until the chunks
// before it have ended without one.
struct PendingScan {
    const CompiledSignature* signature;
    ScanReplay replay;
    const std::uint8_t** result;
    ScanReplay laterReplay[kMaxStreams - 1];
    const std::uint8_t* laterFound[kMaxStreams - 1];
};

// 64 candidates per step: the hit bits of one step fit one 64-bit word.
constexpr std::size_t kStep = 64;
// The chunks of a group, stepped together: several streams of loads in flight
// where one leaves the core waiting on memory. At most kChunk bytes each, fewer
// (in whole pages, at least kMinChunk) where the range is shorter, so that the
// runs of a real image (a few hundred KiB) are walked in groups too.
constexpr std::size_t kChunk = std::size_t{64} << 10;
constexpr std::size_t kMinChunk = std::size_t{16} << 10;

// Where a walk in groups of chunks stands between two calls of runSteps: a
// signature found in the first chunk changes the filter, not the group.
struct ChunkGroup {
    bool active = false;
    std::size_t at = 0;      // the group's first candidate, that of its first chunk
    std::size_t offset = 0;  // the candidates of every chunk below it (from the chunk's start) are visited
    std::size_t from = 0;    // the first chunk's candidates below it were visited before the group
    std::size_t chunk = 0;   // bytes per chunk, a multiple of 4 KiB
};

// Candidate c of a start s: c = s + lead, where the first anchor sits.
inline std::size_t leadOf(const CompiledSignature& signature) { return signature.anchors[0].offset; }
inline std::size_t distanceOf(const CompiledSignature& signature) {
    return signature.anchors[1].offset - signature.anchors[0].offset;
}

inline bool anchorsHold(const CompiledSignature& signature, const std::uint8_t* start) {
    return start[signature.anchors[0].offset] == signature.anchors[0].value &&
           start[signature.anchors[1].offset] == signature.anchors[1].value;
}

// The bits of a step at pos whose candidates are at least from.
inline std::uint64_t candidatesFrom(std::size_t pos, std::size_t from) {
    if (from <= pos) return ~std::uint64_t{0};
    return from - pos >= kStep ? 0 : ~std::uint64_t{0} << (from - pos);
}

// Offers the starts behind the candidates in hits (bit t: candidate pos + t, none
// below the lead) in order; the signature's match when one is accepted.
inline const std::uint8_t* offerHits(const CompiledSignature& signature, ScanReplay& replay, const std::uint8_t* base,
                                     std::size_t size, std::size_t pos, std::uint64_t hits) {
    const std::size_t lead = leadOf(signature);
    while (hits) {
        const std::size_t s = pos + static_cast<std::size_t>(__builtin_ctzll(hits)) - lead;
        if (s + signature.length > size) return nullptr;  // later bits lie further out
        if (acceptStart(signature, replay, base, s)) return base + s;
        hits &= hits - 1;
    }
    return nullptr;
}

// Which of the 64 candidates at p hold this signature's two anchors, exactly.
template <class Ops>
std::uint64_t exactHits(const CompiledSignature& signature, const std::uint8_t* p) {
    const typename Ops::Vec first = Ops::splat(signature.anchors[0].value);
    const typename Ops::Vec second = Ops::splat(signature.anchors[1].value);
    const std::size_t distance = distanceOf(signature);
    std::uint64_t hits = 0;
    for (std::size_t u = 0; u < kStep / Ops::width; ++u) {
        const std::uint8_t* q = p + u * Ops::width;
        hits |= Ops::bits(Ops::both(Ops::equal(Ops::load(q), first), Ops::equal(Ops::load(q + distance), second)))
                << (u * Ops::width);
    }
    return hits;
}

// The rare steps whose filter said yes: `steps` steps from pos, candidates below
// from left out. True when a signature was found. In a later chunk of a group
// (stream > 0), a match goes to laterFound, and a signature that has one is not
// looked for there again.
template <class Ops, std::size_t K, std::size_t stream = 0>
__attribute__((noinline)) bool sortOut(const std::uint8_t* base, std::size_t size, std::size_t pos, std::size_t steps,
                                       std::size_t from, PendingScan* scans) {
    bool found = false;
    for (std::size_t k = 0; k < K; ++k) {
        PendingScan& scan = scans[k];
        const std::uint8_t*& match = stream ? scan.laterFound[stream - 1] : *scan.result;
        ScanReplay& replay = stream ? scan.laterReplay[stream - 1] : scan.replay;
        const std::size_t lead = leadOf(*scan.signature);
        const std::size_t first = from > lead ? from : lead;
        for (std::size_t step = 0; step < steps && !match; ++step) {
            const std::size_t at = pos + step * kStep;
            const std::uint64_t hits = exactHits<Ops>(*scan.signature, base + at) & candidatesFrom(at, first);
            if (hits && (match = offerHits(*scan.signature, replay, base, size, at, hits))) found = true;
        }
    }
    return found;
}

// Plain comparisons: per signature, two compares and an and. Serves any set of
// anchors; the first anchor's load is shared by all signatures.
template <class Ops, std::size_t K>
struct CompareFilter {
    typename Ops::Vec first[K], second[K];
    std::size_t distance[K];
    std::size_t reach = 0;  // how far past a candidate its loads go, at most

    explicit CompareFilter(const PendingScan* scans) {
        for (std::size_t k = 0; k < K; ++k) {
            const CompiledSignature& signature = *scans[k].signature;
            first[k] = Ops::splat(signature.anchors[0].value);
            second[k] = Ops::splat(signature.anchors[1].value);
            distance[k] = distanceOf(signature);
            if (distance[k] > reach) reach = distance[k];
        }
    }

    typename Ops::Hits operator()(const std::uint8_t* p) const {
        const typename Ops::Vec x = Ops::load(p);
        typename Ops::Hits any = Ops::both(Ops::equal(x, first[0]), Ops::equal(Ops::load(p + distance[0]), second[0]));
#pragma GCC unroll 4
        for (std::size_t k = 1; k < K; ++k)
            any = Ops::either(any, Ops::both(Ops::equal(x, first[k]), Ops::equal(Ops::load(p + distance[k]), second[k])));
        return any;
    }
};

// One table lookup per anchor for all signatures at once (anchors shared in the
// table form): the work per byte does not grow with the number of signatures.
template <class Ops>
struct TableFilter {
    typename Ops::Table table;
    std::size_t reach;

    TableFilter(const PendingScan* scans, std::size_t count) : reach(distanceOf(*scans[0].signature)) {
        // An entry no signature claims holds a byte whose index bits differ from the
        // entry's own, so that no byte can ever equal it.
        std::uint8_t first[64], second[64];
        for (std::size_t n = 0; n < 64; ++n) {
            first[n] = static_cast<std::uint8_t>(n ^ 1);
            second[n] = 0;
        }
        for (std::size_t k = 0; k < count; ++k) {
            const CompiledSignature& signature = *scans[k].signature;
            const std::size_t n = signature.anchors[0].value & Ops::indexMask;
            first[n] = signature.anchors[0].value;
            second[n] = signature.anchors[1].value;
        }
        table = Ops::table(first, second);
    }

    typename Ops::Hits operator()(const std::uint8_t* p) const {
        return Ops::lookup(table, Ops::load(p), Ops::load(p + reach));
    }
};

// One lookup and one comparison per byte for all signatures at once (anchors
// shared in the pair-key form). A yes may come from a pair that is no signature's
// anchor pair (see SharedAnchors); the exact comparisons after it sort those out.
template <class Ops>
struct PairKeyFilter {
    typename Ops::PairTable table;
    std::size_t reach;

    PairKeyFilter(const PendingScan* scans, std::size_t count) : reach(distanceOf(*scans[0].signature)) {
        // A byte 0 always looks up entry 0 (its key byte is 0); any other byte may
        // look up any entry but is never 0. So an entry no signature claims holds
        // 0, but entry 0 a byte that x86-64 code seldom has before one of the bytes
        // that key it (0x00, 0x90, ..., 0xF0 after a byte with bit 7 set): every
        // such pair is a yes to sort out. 0xFB before those is rarer in PE DLLs
        // than any other byte before its own (0xB2, mov dl, imm8, is often before
        // 0x00: nearly twice as many yeses).
        std::uint8_t entries[16] = {0xFB};
        for (std::size_t k = 0; k < count; ++k) {
            const CompiledSignature& signature = *scans[k].signature;
            entries[pairKeyByte(signature.anchors[0].value, signature.anchors[1].value) & 0x0F] =
                signature.anchors[0].value;
        }
        table = Ops::pairTable(entries);
    }

    typename Ops::Hits operator()(const std::uint8_t* p) const {
        return Ops::pairLookup(table, Ops::load(p), Ops::load(p + reach));
    }
};

// One step of candidates at `at`, those below `from` already visited. True when a
// signature was found.
template <class Ops, class Filter, std::size_t K>
inline bool oneStep(const std::uint8_t* base, std::size_t size, std::size_t at, std::size_t from, PendingScan* scans,
                    const Filter& filter) {
    typename Ops::Hits any = Ops::noHits();
    for (std::size_t u = 0; u < kStep / Ops::width; ++u) any = Ops::either(any, filter(base + at + u * Ops::width));
    return !Ops::none(any) && sortOut<Ops, K>(base, size, at, 1, from, scans);
}

// Steps over the candidates from pos until a signature is found or none is left
// whose loads fit the range. Returns the first candidate not yet visited (while a
// group of chunks is under way, the group says where the walk stands). Kept out of line per
// filter and count so that the hot loop gets the registers to itself.
template <class Ops, class Filter, std::size_t K>
__attribute__((noinline)) std::size_t runSteps(const std::uint8_t* base, std::size_t size, std::size_t pos,
                                               PendingScan* scans, const Filter& filterIn, ChunkGroup& chunks, bool& found) {
    // A local copy, whose address never escapes, stays in registers across the calls below.
    const Filter filter = filterIn;
    constexpr std::size_t lanes = Ops::width;
    constexpr std::size_t block = Ops::stepsPerBlock * kStep;
    constexpr std::size_t ahead = Ops::prefetchDistance;
    const std::size_t reach = filter.reach;
    found = false;
    if (size < kStep + reach) return pos;
    const std::size_t last = size - reach - kStep;  // the last step whose loads fit

    // Steps whose first loads are 64-byte aligned split no cache line there, which
    // counts even from memory: one unaligned step, then the aligned ones go on from
    // inside it, its candidates masked off.
    std::size_t visited = pos;
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(base + pos) & 63;
    if (!chunks.active && misalignment && pos <= last) {
        visited = pos + kStep;
        if (oneStep<Ops, Filter, K>(base, size, pos, pos, scans, filter)) {
            found = true;
            return visited;
        }
        pos += kStep - misalignment;
    }

    // Groups of chunks, stepped together, while a whole group's loads and
    // prefetches fit the range (reach is below a step). The first chunk's match
    // stands at once; a later chunk's, only once the chunks before it have ended
    // without one, so the first match is the one loop's. A later stream's replay
    // starts from the first's, exact where the group begins: when it has to look
    // back into earlier chunks it assumes no match there, which is so whenever its
    // match counts.
    if constexpr (Ops::streams > 1) {
        constexpr std::size_t streams = Ops::streams;
        static_assert(streams <= kMaxStreams);
        constexpr std::size_t margin = ahead > kStep ? ahead : kStep;
        for (;;) {
            if (!chunks.active) {
                if (size < margin || pos > size - margin) break;
                const std::size_t chunk = (size - margin - pos) / streams & ~std::size_t{4095};
                if (chunk < kMinChunk) break;
                chunks = ChunkGroup{true, pos, 0, visited, chunk < kChunk ? chunk : kChunk};
                for (std::size_t k = 0; k < K; ++k) {
                    for (std::size_t j = 0; j + 1 < streams; ++j) {
                        scans[k].laterReplay[j] = scans[k].replay;
                        scans[k].laterFound[j] = nullptr;
                    }
                }
            }
            const std::size_t at = chunks.at, chunk = chunks.chunk;
            // The offset in a local, the streams one after another within a block:
            // GCC otherwise interleaves all of them and spills to the stack.
            std::size_t offset = chunks.offset;
            while (offset < chunk) {
                const std::uint8_t* p = base + at + offset;
                typename Ops::Hits hits[streams];
#pragma GCC unroll 8
                for (std::size_t j = 0; j < streams; ++j) {
                    const std::uint8_t* q = p + j * chunk;
                    typename Ops::Hits any = Ops::noHits();
#pragma GCC unroll 4
                    for (std::size_t step = 0; step < Ops::stepsPerBlock; ++step) {
                        if constexpr (ahead > 0) __builtin_prefetch(q + step * kStep + ahead, 0, Ops::prefetchLocality);
#pragma GCC unroll 4
                        for (std::size_t u = 0; u < kStep / lanes; ++u)
                            any = Ops::either(any, filter(q + step * kStep + u * lanes));
                    }
                    hits[j] = any;
                }
                const std::size_t blockAt = offset;
                offset += block;
                typename Ops::Hits any = hits[0];
                for (std::size_t j = 1; j < streams; ++j) any = Ops::either(any, hits[j]);
                if (Ops::none(any)) continue;
                const bool foundFirst = !Ops::none(hits[0]) &&
                                        sortOut<Ops, K>(base, size, at + blockAt, Ops::stepsPerBlock, chunks.from, scans);
                [&]<std::size_t... j>(std::index_sequence<j...>) {
                    ((Ops::none(hits[j + 1]) ||
                      (sortOut<Ops, K, j + 1>(base, size, at + (j + 1) * chunk + blockAt, Ops::stepsPerBlock,
                                              at + (j + 1) * chunk, scans),
                       true)),
                     ...);
                }(std::make_index_sequence<streams - 1>{});
                if (foundFirst) {
                    chunks.offset = offset;
                    found = true;
                    return at + offset;
                }
            }
            chunks.active = false;
            pos = visited = at + streams * chunk;
            for (std::size_t k = 0; k < K; ++k) {
                PendingScan& scan = scans[k];
                for (std::size_t j = 0; j + 1 < streams && !*scan.result; ++j) {
                    if (!scan.laterFound[j]) continue;
                    *scan.result = scan.laterFound[j];
                    found = true;
                }
                if (*scan.result) continue;
                // No match in any of the chunks: every stream's replay is exact; the latest goes on.
                for (std::size_t j = 0; j + 1 < streams; ++j)
                    if (scan.laterReplay[j].position > scan.replay.position) scan.replay = scan.laterReplay[j];
            }
            if (found) return visited;
        }
    }

    // Blocks of steps, prefetching as the path does best, never past the range.
    // The blocks whose prefetches would pass the range's end go without (the ones
    // before have fetched their bytes), so that the hot loop tests nothing.
    auto blocks = [&](std::size_t end, auto prefetch) {
        for (; pos + block <= end; pos += block) {
            const std::uint8_t* p = base + pos;
            typename Ops::Hits any = Ops::noHits();
#pragma GCC unroll 4
            for (std::size_t step = 0; step < Ops::stepsPerBlock; ++step) {
                if constexpr (decltype(prefetch)::value)
                    __builtin_prefetch(p + step * kStep + ahead, 0, Ops::prefetchLocality);
#pragma GCC unroll 4
                for (std::size_t u = 0; u < kStep / lanes; ++u)
                    any = Ops::either(any, filter(p + step * kStep + u * lanes));
            }
            const std::size_t from = visited;
            visited = pos + block;
            if (!Ops::none(any) && sortOut<Ops, K>(base, size, pos, Ops::stepsPerBlock, from, scans)) return true;
        }
        return false;
    };
    const std::size_t loadsEnd = size - reach;  // blocks end at or before it
    const std::size_t prefetchesEnd = ahead > 0 && size > ahead ? size - ahead : 0;
    if (blocks(loadsEnd < prefetchesEnd ? loadsEnd : prefetchesEnd, std::bool_constant<(ahead > 0)>{}) ||
        blocks(loadsEnd, std::false_type{})) {
        found = true;
        return visited;
    }
    // Single steps, then one last step that ends where the last loads fit.
    while (visited < last + kStep) {
        const std::size_t at = pos <= last ? pos : last;
        const std::size_t from = visited;
        pos = visited = at + kStep;
        if (oneStep<Ops, Filter, K>(base, size, at, from, scans, filter)) {
            found = true;
            break;
        }
    }
    return visited;
}

template <class Ops, std::size_t K>
std::size_t runFiltered(const std::uint8_t* base, std::size_t size, std::size_t pos, PendingScan* scans,
                        SharedAnchors sharing, ChunkGroup& chunks, bool& found) {
    // Below tableFrom the sharing is always none (filterLoop): no table code for those counts.
    if constexpr (Ops::hasPairKey && K >= Ops::tableFrom) {
        if (sharing == SharedAnchors::pairKey)
            return runSteps<Ops, PairKeyFilter<Ops>, K>(base, size, pos, scans, PairKeyFilter<Ops>(scans, K), chunks,
                                                        found);
    }
    if constexpr (Ops::hasTable && K >= Ops::tableFrom) {
        if (sharing == SharedAnchors::table)
            return runSteps<Ops, TableFilter<Ops>, K>(base, size, pos, scans, TableFilter<Ops>(scans, K), chunks, found);
    }
    return runSteps<Ops, CompareFilter<Ops, K>, K>(base, size, pos, scans, CompareFilter<Ops, K>(scans), chunks, found);
}

template <class Ops>
void filterLoop(const std::uint8_t* base, std::size_t size, const CompiledGroup& group, const std::uint8_t** results) {
    PendingScan scans[kMaxSignatures];
    std::size_t pending = 0;
    for (std::size_t k = 0; k < group.count && k < kMaxSignatures; ++k) {
        if (results[k] || !group.signatures[k].fast) continue;
        scans[pending++] = PendingScan{&group.signatures[k], ScanReplay{0, 1}, &results[k], {}, {}};
    }

    std::size_t pos = 0;  // the first candidate not yet visited
    ChunkGroup chunks;
    while (pending > 0) {
        bool found = false;
        // A table can always tell one signature's anchors apart; plain comparisons
        // beat any table below tableFrom.
        SharedAnchors sharing = pending == 1 ? SharedAnchors::table : group.sharing;
        if (pending < Ops::tableFrom) sharing = SharedAnchors::none;
        switch (pending) {
            case 1: pos = runFiltered<Ops, 1>(base, size, pos, scans, sharing, chunks, found); break;
            case 2: pos = runFiltered<Ops, 2>(base, size, pos, scans, sharing, chunks, found); break;
            default: pos = runFiltered<Ops, 3>(base, size, pos, scans, sharing, chunks, found); break;
        }
        if (!found) break;
        std::size_t kept = 0;
        for (std::size_t k = 0; k < pending; ++k)
            if (!*scans[k].result) scans[kept++] = scans[k];
        pending = kept;
    }

    // The candidates too close to the end for a step's loads, one by one.
    for (std::size_t k = 0; k < pending; ++k) {
        PendingScan& scan = scans[k];
        const CompiledSignature& signature = *scan.signature;
        const std::size_t lead = leadOf(signature);
        for (std::size_t s = pos > lead ? pos - lead : 0; s + signature.length <= size; ++s) {
            if (anchorsHold(signature, base + s) && acceptStart(signature, scan.replay, base, s)) {
                *scan.result = base + s;
                break;
            }
        }
    }
}

}  // namespace
