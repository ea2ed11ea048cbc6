#pragma once
// Shared between scanner.cpp and the per-instruction-set filter loops. Nothing
// here is inline with external linkage: the AVX2 and AVX-512 files are compiled
// for those instruction sets, and an inline function emitted there could be the
// copy the linker keeps for the baseline callers (pairKeyByte, in an unnamed
// namespace, is each file's own).
#include <cstddef>
#include <cstdint>

#include "game/scanner.h"

// A signature prepared for the fast core.
//
// Why the fast core returns what the byte loop returns: the loop returns s (the
// start of its first completed match) exactly when (a) the pattern occurs at s
// under the mask and (b) the loop's match index is 0 just before byte s, and no
// smaller s qualifies. The filter loops visit every start s in address order
// whose two anchor bytes (fixed bytes of the pattern) are in place, which
// includes every occurrence; each is checked in full (a), then (b) is decided by
// replaying the loop over the preceding bytes as a set of possible match indices
// (bit i set: index i possible). Replay starts either at a point where the index
// is known exactly, or a little further back with every index possible; the true
// index is always in the set, so once the set is a single index that index is
// the loop's. If it stays ambiguous, replay goes further back, at the latest to
// the start of the range, where the index is 0. Transitions that would complete
// a match before s are dropped from the set: the loop cannot have completed one
// there, since that occurrence was visited earlier and rejected.
//
// How every such start is visited: a start s is looked at through its candidate
// c = s + anchors[0].offset, where the first anchor byte sits; the second sits
// at c + distance. The loops walk the candidates of the range in order, 64 at a
// time (a step), and for each step first ask a cheap question of all pending
// signatures at once: might any candidate of the step hold any signature's two
// anchors? That question never answers no when one does (the table filter's
// answer is exact for each byte it looks up; the compare filter's is the plain
// comparison; the pair-key filter's yes also takes in a few other byte pairs, never
// leaves out one of the anchor pairs). Only a yes makes the step's candidates be
// worked out exactly, per signature, with plain comparisons, and those are offered
// in increasing order. A path may walk a long range as groups of chunks stepped
// together (more loads in flight): then each chunk is its own stream, offered in
// increasing order to a replay of its own that starts from the first chunk's,
// exact at the group's start; a match in the first chunk stands at once, one in
// a later chunk only once every chunk before it has ended without one, so the
// result is the first match still. (A later chunk's replay may look back into
// the chunks before it and drop transitions there as the rule above says; that
// holds exactly when none of them has a match, the only case its answer counts.)
// Every load stays inside the range: a step is taken only when all of its loads
// fit, the last step is moved back to end exactly at the range's end, and
// candidates closer to the end than that are checked one by one. When the range
// is not 64-byte aligned, the steps after the first start inside it, at aligned
// addresses. Where two steps overlap, the candidates the earlier one visited are
// masked off in the later one, so none is offered twice or out of order.
// Candidates below anchors[0].offset have no start in the range and are masked off.
struct ScanAnchor {
    std::uint32_t offset;
    std::uint8_t value;
};

struct CompiledSignature {
    const std::uint8_t* pattern;
    const char* mask;
    std::size_t length;             // characters in the mask
    bool fast;                      // false: the byte loop serves this one
    ScanAnchor anchors[2];          // two fixed positions, anchors[1] not before anchors[0]
    std::uint32_t reach;            // 1 + anchors[1].offset
    std::uint64_t allIndices;       // bits 0 .. length-1
    std::uint64_t wildcards;        // bit i: mask position i is '?'
    std::uint64_t matches[256];     // bit i: the byte is the fixed pattern byte i
};

// How the anchors of a group's fast signatures were chosen, and so which filter
// can look for several of them at once. In both shared forms the second anchor
// of each lies the same distance (at least 1) after its first, and no two have
// the same key below unless their anchor pairs are the same.
enum class SharedAnchors : std::uint8_t {
    none,   // each signature its own rarest pair: plain comparisons only
    // Key: the first anchor's low four bits. One 16-entry table indexed by the low
    // bits of a byte tells which signature's first anchor the byte could be and
    // what second anchor must follow.
    table,
    // Key: the low four bits of pairKeyByte(first, second), whose bit 7 is clear;
    // no first anchor is 0. A 16-entry table indexed by that byte gives the first
    // anchor to expect, so one sign, one lookup and one comparison per byte serve
    // every signature: a yes also takes in the pairs whose key bytes differ from
    // an anchor pair's only in bits 4 to 6.
    pairKey,
};

namespace {
// The second byte, negated (mod 256) when the first has bit 7 set, 0 when the
// first is 0: what AVX2's byte sign instruction makes of them.
constexpr std::uint8_t pairKeyByte(std::uint8_t first, std::uint8_t second) {
    return first == 0 ? 0 : first & 0x80 ? static_cast<std::uint8_t>(-second) : second;
}
}  // namespace

// The signatures of one pass.
struct CompiledGroup {
    CompiledSignature signatures[kMaxSignatures];
    std::size_t count;
    SharedAnchors sharing;
};

// Where the replay of one signature stands: the exact set (one bit) of match
// indices just before byte `position` of the range.
struct ScanReplay {
    std::size_t position;
    std::uint64_t indices;
};

void compileSignature(const Signature& signature, CompiledSignature& compiled);
// Compiles count (at most kMaxSignatures) signatures and chooses their anchors:
// shared ones of the form the active path filters best when sharing is possible
// (AVX2 and SSSE3: pair key, else table; AVX-512: table; SSE2: none), else each
// signature's own rarest pair.
void compileGroup(const Signature* signatures, std::size_t count, CompiledGroup& group);

// For a start s that passed the anchors: true when the loop's result is s.
// Starts must be offered in increasing order per replay; s + length <= size.
bool acceptStart(const CompiledSignature& signature, ScanReplay& replay, const std::uint8_t* base,
                 std::size_t s);

// Runs the filter over [base, base + size) for every fast signature of the group
// whose result is null (results[k] is set when found).
using FilterLoop = void (*)(const std::uint8_t* base, std::size_t size, const CompiledGroup& group,
                            const std::uint8_t** results);
void filterLoopSse2(const std::uint8_t* base, std::size_t size, const CompiledGroup& group,
                    const std::uint8_t** results);
void filterLoopSsse3(const std::uint8_t* base, std::size_t size, const CompiledGroup& group,
                     const std::uint8_t** results);
void filterLoopAvx2(const std::uint8_t* base, std::size_t size, const CompiledGroup& group,
                    const std::uint8_t** results);
void filterLoopAvx2ChunkGroups(const std::uint8_t* base, std::size_t size, const CompiledGroup& group,
                               const std::uint8_t** results);
void filterLoopAvx512(const std::uint8_t* base, std::size_t size, const CompiledGroup& group,
                      const std::uint8_t** results);
