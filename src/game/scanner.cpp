#include "game/scanner.h"

#include <array>
#include <bit>
#include <cstring>

#include "game/scanner_internal.h"
#include "platform/region_walk.h"

#if defined(__x86_64__) || defined(_M_X64)
#define LUMENWICK_SCANNER_X86 1
#endif

const std::uint8_t* scanRangeReference(ByteRange range, const std::uint8_t* pattern, const char* mask) {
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

namespace {

// How rare each byte value is in x86-64 Windows images (8 * -log2 of its share,
// counted over PE DLLs). Only steers the choice of anchors, never a result.
constexpr std::uint8_t kRarity[256] = {
    11, 36, 44, 46, 48, 45, 51, 64, 55, 59, 64, 63, 67, 66, 62, 61,
    63, 68, 71, 65, 67, 71, 75, 74, 70, 74, 75, 74, 75, 77, 77, 71,
    60, 73, 73, 78, 62, 73, 79, 77, 69, 76, 78, 80, 78, 78, 69, 80,
    64, 70, 74, 69, 74, 79, 78, 79, 72, 75, 76, 76, 75, 78, 79, 77,
    67, 63, 71, 65, 57, 62, 70, 72, 57, 57, 75, 74, 62, 67, 71, 69,
    62, 68, 60, 62, 62, 71, 70, 75, 66, 69, 81, 80, 79, 81, 80, 53,
    74, 56, 69, 62, 61, 50, 65, 68, 69, 57, 83, 77, 61, 65, 57, 58,
    62, 83, 56, 58, 51, 64, 73, 70, 72, 71, 78, 83, 81, 82, 80, 78,
    73, 83, 78, 70, 72, 75, 83, 85, 81, 63, 86, 71, 81, 70, 85, 85,
    66, 72, 83, 81, 81, 86, 85, 87, 82, 85, 87, 87, 81, 86, 82, 66,
    76, 86, 86, 86, 85, 87, 86, 87, 82, 87, 85, 87, 83, 85, 87, 87,
    78, 87, 88, 88, 84, 83, 83, 84, 81, 82, 81, 82, 85, 80, 86, 86,
    70, 81, 82, 75, 78, 82, 82, 80, 80, 81, 85, 84, 84, 85, 83, 84,
    75, 85, 83, 84, 86, 86, 84, 85, 81, 84, 87, 84, 87, 86, 88, 88,
    77, 86, 83, 87, 82, 87, 88, 87, 74, 79, 85, 83, 78, 85, 86, 85,
    76, 84, 82, 70, 85, 85, 80, 85, 82, 85, 83, 83, 84, 85, 81, 58,
};

// The set of match indices possible after the bytes [from, to), given the set
// before them. An index that would complete the match is dropped (see
// scanner_internal.h for why that is safe).
std::uint64_t replayIndices(const CompiledSignature& signature, std::uint64_t indices, const std::uint8_t* from,
                            const std::uint8_t* to) {
    for (const std::uint8_t* p = from; p < to; ++p) {
        const std::uint64_t matching = signature.matches[*p] | signature.wildcards;
        const std::uint64_t failed = (indices & ~matching) != 0 ? 1 : 0;
        indices = (((indices & matching) << 1) & signature.allIndices) | failed;
    }
    return indices;
}

// The exact set of match indices just before s, from a point where it is known.
// Mostly a few bytes before s already pin the index; when they don't (runs of
// pattern bytes, leading wildcards), look further back, up to the known point.
std::uint64_t indicesAt(const CompiledSignature& signature, const ScanReplay& known, const std::uint8_t* base,
                        std::size_t s) {
    for (std::size_t back = 64;; back *= 8) {
        const bool fromKnown = s - known.position <= back;
        const std::uint64_t indices = replayIndices(signature, fromKnown ? known.indices : signature.allIndices,
                                                    base + (fromKnown ? known.position : s - back), base + s);
        if (fromKnown || (indices & (indices - 1)) == 0) return indices;
    }
}

ScanPath pinnedPath = ScanPath::automatic;
ScanPath pathCap = ScanPath::automatic;
Avx2Walk pinnedWalk = Avx2Walk::automatic;

bool underCap(ScanPath path) { return pathCap == ScanPath::automatic || path <= pathCap; }

// What the scanner asks of the CPU, once. GCC's checks include the OS saving the
// vector state (XGETBV), not just CPUID. The AVX-512 filter looks its tables up
// with VBMI's byte permute; CPUs that have it (Ice Lake and Zen 4 on) also run
// 512-bit code without a frequency penalty worth the name.
struct CpuFacts {
    bool ssse3 = false, avx2 = false, avx512 = false, amdFamily19h = false;
};

const CpuFacts& cpu() {
    static const CpuFacts facts = [] {
        CpuFacts f;
#if LUMENWICK_SCANNER_X86
        __builtin_cpu_init();
        f.ssse3 = __builtin_cpu_supports("ssse3") != 0;
        f.avx2 = __builtin_cpu_supports("avx2") != 0;
        f.avx512 = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
                   __builtin_cpu_supports("avx512vbmi") != 0;
        f.amdFamily19h = __builtin_cpu_is("amdfam19h") != 0;
#endif
        return f;
    }();
    return facts;
}

// results[k] must be null for every signature still wanted.
void scanCompiled(ByteRange range, const CompiledGroup& group, const std::uint8_t** results) {
    if (!(range.begin < range.end)) return;
    bool anyFast = false;
    for (std::size_t k = 0; k < group.count; ++k) {
        const CompiledSignature& signature = group.signatures[k];
        if (results[k]) continue;
        if (signature.fast)
            anyFast = true;
        else
            results[k] = scanRangeReference(range, signature.pattern, signature.mask);
    }
#if LUMENWICK_SCANNER_X86
    if (anyFast) {
        const ScanPath path = activeScanPath();
        const FilterLoop loop = path == ScanPath::avx512 ? filterLoopAvx512
                                : path == ScanPath::avx2 ? (activeAvx2Walk() == Avx2Walk::chunkGroups
                                                                ? filterLoopAvx2ChunkGroups
                                                                : filterLoopAvx2)
                                : path == ScanPath::ssse3 ? filterLoopSsse3
                                                          : filterLoopSse2;
        loop(range.begin, static_cast<std::size_t>(range.end - range.begin), group, results);
    }
#else
    for (std::size_t k = 0; anyFast && k < group.count; ++k)
        if (!results[k]) results[k] = scanRangeReference(range, group.signatures[k].pattern, group.signatures[k].mask);
#endif
}

// The pair-key filter takes a second anchor byte but for bits 4 to 6 of its key
// byte: the rarity of the commonest byte among those eight, per sign of the first.
constexpr auto kRarityButKeyBits4To6 = [] {
    std::array<std::array<std::uint8_t, 256>, 2> rarity{};
    for (unsigned negative = 0; negative < 2; ++negative) {
        const std::uint8_t first = negative ? 0x80 : 0x01;
        for (unsigned second = 0; second < 256; ++second) {
            const std::uint8_t key = pairKeyByte(first, static_cast<std::uint8_t>(second));
            std::uint8_t commonest = 0xFF;
            for (unsigned high = 0; high < 8; ++high) {
                // The key byte maps back to its second byte the way it was made.
                const std::uint8_t other = pairKeyByte(first, static_cast<std::uint8_t>(key ^ (high << 4)));
                if (kRarity[other] < commonest) commonest = kRarity[other];
            }
            rarity[negative][second] = commonest;
        }
    }
    return rarity;
}();

// How rare a pair of anchor bytes makes a yes of the filter that serves the form.
int pairRarity(SharedAnchors form, std::uint8_t first, std::uint8_t second) {
    return kRarity[first] +
           (form == SharedAnchors::pairKey ? kRarityButKeyBits4To6[first >> 7][second] : kRarity[second]);
}

// Whether a pair can stand in a group of the form at all, and the key by which
// two of them must differ.
bool pairFits(SharedAnchors form, std::uint8_t first, std::uint8_t second) {
    return form != SharedAnchors::pairKey || (first != 0 && (pairKeyByte(first, second) & 0x80) == 0);
}
unsigned pairKeyOf(SharedAnchors form, std::uint8_t first, std::uint8_t second) {
    return (form == SharedAnchors::pairKey ? pairKeyByte(first, second) : first) & 0x0F;
}

// Re-chooses the anchors of the group's fast signatures in the form given (see
// SharedAnchors). For each distance, each signature in turn takes its rarest
// pair that fits and does not clash with the pairs taken before it; the distance
// whose weakest pair is rarest wins (then the rarest in sum), since the weakest
// pair sets how often the filter says yes. False (anchors untouched) when no
// distance allows it.
bool shareAnchors(CompiledGroup& group, SharedAnchors form) {
    CompiledSignature* fast[kMaxSignatures];
    std::size_t n = 0;
    std::size_t shortest = 64;
    for (std::size_t k = 0; k < group.count; ++k) {
        if (!group.signatures[k].fast) continue;
        fast[n++] = &group.signatures[k];
        if (group.signatures[k].length < shortest) shortest = group.signatures[k].length;
    }
    if (n <= 1) return true;

    ScanAnchor best[kMaxSignatures][2];
    int bestWeakest = -1, bestTotal = -1;
    for (std::size_t d = 1; d < shortest; ++d) {
        ScanAnchor chosen[kMaxSignatures][2];
        int weakest = 1 << 20, total = 0;
        std::size_t i = 0;
        for (; i < n; ++i) {
            const CompiledSignature& signature = *fast[i];
            int score = -1;
            for (std::size_t a = 0; a + d < signature.length; ++a) {
                if (signature.mask[a] == '?' || signature.mask[a + d] == '?') continue;
                const std::uint8_t first = signature.pattern[a], second = signature.pattern[a + d];
                if (!pairFits(form, first, second)) continue;
                const int pair = pairRarity(form, first, second);
                if (pair <= score) continue;
                bool clash = false;
                for (std::size_t j = 0; j < i; ++j)
                    clash |= pairKeyOf(form, chosen[j][0].value, chosen[j][1].value) == pairKeyOf(form, first, second) &&
                             (chosen[j][0].value != first || chosen[j][1].value != second);
                if (clash) continue;
                score = pair;
                chosen[i][0] = ScanAnchor{static_cast<std::uint32_t>(a), first};
                chosen[i][1] = ScanAnchor{static_cast<std::uint32_t>(a + d), second};
            }
            if (score < 0) break;
            if (score < weakest) weakest = score;
            total += score;
        }
        if (i < n) continue;
        if (weakest > bestWeakest || (weakest == bestWeakest && total > bestTotal)) {
            bestWeakest = weakest;
            bestTotal = total;
            for (std::size_t j = 0; j < n; ++j) {
                best[j][0] = chosen[j][0];
                best[j][1] = chosen[j][1];
            }
        }
    }
    if (bestWeakest < 0) return false;
    for (std::size_t j = 0; j < n; ++j) {
        fast[j]->anchors[0] = best[j][0];
        fast[j]->anchors[1] = best[j][1];
        fast[j]->reach = best[j][1].offset + 1;
    }
    return true;
}

}  // namespace

void compileSignature(const Signature& signature, CompiledSignature& compiled) {
    compiled.pattern = signature.pattern;
    compiled.mask = signature.mask;
    compiled.length = std::strlen(signature.mask);
    compiled.fast = false;
    compiled.reach = 0;
    compiled.anchors[0] = compiled.anchors[1] = ScanAnchor{0, 0};
    // Longer masks would need a wider index set; all-wildcard masks have nothing
    // to filter on. The byte loop serves both (no caller has either).
    if (compiled.length == 0 || compiled.length > 64) return;
    compiled.allIndices = compiled.length == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << compiled.length) - 1;

    std::memset(compiled.matches, 0, sizeof compiled.matches);
    compiled.wildcards = 0;
    // The rarest two fixed bytes become the anchors (the earliest pair of them on
    // ties); a lone fixed byte is both.
    int best = -1;
    int rarestBefore = -1;  // the rarest fixed byte before i, and where it is
    ScanAnchor rarest{0, 0};
    for (std::size_t i = 0; i < compiled.length; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (signature.mask[i] == '?') {
            compiled.wildcards |= bit;
            continue;
        }
        const ScanAnchor here{static_cast<std::uint32_t>(i), signature.pattern[i]};
        compiled.matches[here.value] |= bit;
        const int score = kRarity[here.value] + (rarestBefore < 0 ? 0 : rarestBefore);
        if (score > best) {
            best = score;
            compiled.anchors[0] = rarestBefore < 0 ? here : rarest;
            compiled.anchors[1] = here;
        }
        if (kRarity[here.value] > rarestBefore) {
            rarestBefore = kRarity[here.value];
            rarest = here;
        }
    }
    if (best < 0) return;
    compiled.reach = compiled.anchors[1].offset + 1;
    compiled.fast = true;
}

bool acceptStart(const CompiledSignature& signature, ScanReplay& replay, const std::uint8_t* base,
                 std::size_t s) {
    for (std::size_t i = 0; i < signature.length; ++i)
        if (signature.mask[i] != '?' && base[s + i] != signature.pattern[i]) return false;

    replay = ScanReplay{s, indicesAt(signature, replay, base, s)};
    return replay.indices == 1;
}

void compileGroup(const Signature* signatures, std::size_t count, CompiledGroup& group) {
    group.count = count < kMaxSignatures ? count : kMaxSignatures;
    for (std::size_t k = 0; k < group.count; ++k) compileSignature(signatures[k], group.signatures[k]);
    // SSE2 has no table filter: there each signature keeps its own rarest pair.
    // AVX-512's table has no index mask to pay for; the pair key (AVX2, SSSE3)
    // saves it and one lookup.
    const ScanPath path = activeScanPath();
    group.sharing = SharedAnchors::none;
    if ((path == ScanPath::avx2 || path == ScanPath::ssse3) && shareAnchors(group, SharedAnchors::pairKey))
        group.sharing = SharedAnchors::pairKey;
    else if (path != ScanPath::sse2 && shareAnchors(group, SharedAnchors::table))
        group.sharing = SharedAnchors::table;
}

const std::uint8_t* scanRange(ByteRange range, const std::uint8_t* pattern, const char* mask) {
    const Signature signature{pattern, mask};
    CompiledGroup group;
    compileGroup(&signature, 1, group);
    const std::uint8_t* result = nullptr;
    scanCompiled(range, group, &result);
    return result;
}

namespace {

// Runs scan(group, results) over groups of at most kMaxSignatures, each group
// compiled once and its results cleared first.
template <typename Scan>
void inGroups(const Signature* signatures, const std::uint8_t** results, std::size_t count, Scan scan) {
    CompiledGroup group;
    for (std::size_t first = 0; first < count; first += kMaxSignatures) {
        const std::size_t n = count - first < kMaxSignatures ? count - first : kMaxSignatures;
        compileGroup(signatures + first, n, group);
        for (std::size_t k = 0; k < n; ++k) results[first + k] = nullptr;
        scan(group, results + first);
    }
}

}  // namespace

void scanRangeMany(ByteRange range, const Signature* signatures, const std::uint8_t** results,
                   std::size_t count) {
    inGroups(signatures, results, count,
             [&](const CompiledGroup& group, const std::uint8_t** found) { scanCompiled(range, group, found); });
}

namespace {

struct ImageScan {
    const CompiledGroup* group;
    const std::uint8_t** results;
    ByteRange run;
    bool faulted;
};

void scanGuarded(void* context) {
    auto& scan = *static_cast<ImageScan*>(context);
    scanCompiled(scan.run, *scan.group, scan.results);
}

// The game may take a page away between the region walk and the scan: a faulted
// run ends the whole pass, and nothing it found so far counts.
bool scanRun(ByteRange run, void* context) {
    auto& scan = *static_cast<ImageScan*>(context);
    scan.run = run;
    if (!guardedRead(run, scanGuarded, &scan)) {
        scan.faulted = true;
        return false;
    }
    for (std::size_t k = 0; k < scan.group->count; ++k)
        if (!scan.results[k]) return true;
    return false;
}

}  // namespace

bool findSignatures(const Signature* signatures, const std::uint8_t** results, std::size_t count) {
    const std::uint8_t* const image = mainImageBase();
    bool faulted = false;
    inGroups(signatures, results, count, [&](const CompiledGroup& group, const std::uint8_t** found) {
        ImageScan scan{&group, found, {}, false};
        forEachReadableImageRun(image, queryOwnRegion, nullptr, scanRun, &scan);
        if (!scan.faulted) return;
        faulted = true;
        for (std::size_t k = 0; k < group.count; ++k) found[k] = nullptr;
    });
    return !faulted;
}

const std::uint8_t* findSignature(const std::uint8_t* pattern, const char* mask) {
    const Signature signature{pattern, mask};
    const std::uint8_t* result = nullptr;
    findSignatures(&signature, &result, 1);
    return result;
}

bool scanPathAvailable(ScanPath path) {
#if LUMENWICK_SCANNER_X86
    switch (path) {
        case ScanPath::ssse3: return cpu().ssse3 && underCap(path);
        case ScanPath::avx2: return cpu().avx2 && underCap(path);
        case ScanPath::avx512: return cpu().avx512 && underCap(path);
        default: return true;
    }
#else
    return path == ScanPath::automatic;
#endif
}

bool setScanPath(ScanPath path) {
    if (!scanPathAvailable(path)) return false;
    pinnedPath = path;
    return true;
}

ScanPath activeScanPath() {
    if (pinnedPath != ScanPath::automatic) return pinnedPath;
    if (scanPathAvailable(ScanPath::avx512)) return ScanPath::avx512;
    if (scanPathAvailable(ScanPath::avx2)) return ScanPath::avx2;
    return scanPathAvailable(ScanPath::ssse3) ? ScanPath::ssse3 : ScanPath::sse2;
}

ScanPath pinnedScanPath() { return pinnedPath; }

void setAvx2Walk(Avx2Walk walk) { pinnedWalk = walk; }

Avx2Walk pinnedAvx2Walk() { return pinnedWalk; }

Avx2Walk activeAvx2Walk() {
    if (pinnedWalk != Avx2Walk::automatic) return pinnedWalk;
    return cpu().amdFamily19h ? Avx2Walk::chunkGroups : Avx2Walk::oneStream;
}

ScanPath capScanPath(ScanPath highest) {
    const ScanPath before = pathCap;
    pathCap = highest;
    if (!scanPathAvailable(pinnedPath)) pinnedPath = ScanPath::automatic;
    return before;
}

std::size_t matchIndexAt(ByteRange range, const std::uint8_t* pattern, const char* mask,
                         const std::uint8_t* position) {
    CompiledSignature signature;
    compileSignature(Signature{pattern, mask}, signature);
    if (signature.length == 0) return 0;
    if (signature.length > 64) {  // beyond the index set's width: the loop itself
        std::size_t i = 0;
        for (const std::uint8_t* p = range.begin; p < position; ++p)
            i = (*p == pattern[i] || mask[i] == '?') && i + 1 < signature.length ? i + 1 : 0;
        return i;
    }
    // As acceptStart replays, from the scan's start, where the index is 0.
    const std::uint64_t indices = indicesAt(signature, ScanReplay{0, 1}, range.begin,
                                            static_cast<std::size_t>(position - range.begin));
    return indices ? std::countr_zero(indices) : 0;
}
