/*
 * Finds where a piece of code went between two builds of a program, and writes a byte signature
 * that hits it in the newer one. Both images are laid out flat by RVA and their instructions
 * reduced to hashed tokens, so that functions can be compared by common subsequence. relocate
 * drives the steps in order: the old match, the most similar function, the matching load in it, a
 * signature grown around that load, then a check. If that fails, it looks for the variable by the
 * functions that reference it. Each step reads the loaded images unchanged and hands its result
 * struct to the next.
 */
#include "relocate/relocation.h"

#include <Zydis/Zydis.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>

#include "file/probe_file.h"
#include "platform/unaligned_load.h"
#include "relocate/relocation_steps.h"
#include "text/formatted.h"

namespace {

constexpr std::uint32_t kWritable = 0x80000000u;  // IMAGE_SCN_MEM_WRITE
constexpr std::uint32_t kExecutable = 0x20000000u;  // IMAGE_SCN_MEM_EXECUTE
constexpr std::uint32_t kAccess = 0xE0000000u;  // execute, read, write
constexpr std::size_t kWindowBytes = 384;  // around a match no .pdata entry holds
// The alignment's table takes 4 bytes per pair of instructions, so two slices of 8192 need 8193 *
// 8193 * 4 bytes, about 256 MiB. Doubling this limit would make that four times as large.
constexpr std::size_t kLongestAligned = 8192;  // instructions of either function the alignment takes
constexpr std::size_t kScoringThreads = 8;
constexpr std::int64_t kNeighbourhood = 512;  // bytes around a pointer variable whose references show its layout
// A near tie is broken by the functions' details only when the best of them is this
// alike and leads the others by this much.
constexpr double kLeastDetail = 0.4, kLeastDetailLead = 0.1;
// Where neither decides, every look's best weighed by their loose instructions, their
// calls and data accesses and their details together: the best at least this, and
// this far ahead.
constexpr double kLeastWeight = 0.5, kLeastWeightLead = 0.03;
// A proposal's function must be at least this alike in its instructions without
// register numbers (another look may have chosen it), and in its details.
constexpr double kLeastCheckedShape = 0.3;
constexpr double kLeastCheckedDetail = 0.35;
// Readers of a pointer variable found by what references it in which a signature is
// tried.
constexpr std::size_t kMostReadersTried = 16;

// Takes the larger of the two sizes, since the data a file stores for a section, rounded up to the
// file alignment, can be longer than its virtual size, and the reverse holds for zero-filled
// sections.
std::uint32_t sectionEnd(const PeSection& s) { return s.virtualAddress + std::max(s.virtualSize, s.rawSize); }

}  // namespace

// ---- the exception directory ---------------------------------------------------------

bool loadImage(const std::string& path, LoadedImage& loaded, std::string& error) {
    // Holds the file's pieces apart, each with the RVA it belongs at; they are needed only until
    // they are copied into the flat buffer below.
    MappedImage mapped;
    if (!loadPeFile(path, loaded.name, loaded.headers, mapped, error)) return false;
    // Zeroed memory, so the gaps between the spans read as zero bytes. An empty image still asks
    // for one byte, because calloc may answer null for a size of zero, which would look like a
    // failed allocation.
    loaded.image.bytes.reset(static_cast<std::uint8_t*>(std::calloc(mapped.size ? mapped.size : 1, 1)));
    if (!loaded.image.bytes) {
        error = path + formatted(": not enough memory to map the image (%zu MiB)", mapped.size >> 20);
        return false;
    }
    loaded.image.size = mapped.size;
    // After this copy an offset into the buffer is an RVA, which the decoding and searching below
    // rely on.
    for (const MappedImage::Span& span : mapped.spans) std::memcpy(loaded.image.bytes.get() + span.rva, span.bytes.get(), span.size);
    // Comes after the copy because the function table is read out of the flat image, not out of
    // the file.
    FunctionTable table = functionTable(loaded.headers, loaded.image);
    loaded.functions = std::move(table.functions);
    loaded.skippedFunctions = table.skipped;
    return true;
}

// Reads the x64 exception directory: 12-byte entries of begin, end and unwind RVA, of which only
// the first two are used. An entry that makes no sense is counted as skipped and does not fail the
// load.
FunctionTable functionTable(const PeHeaders& headers, const FlatImage& image) {
    FunctionTable table;
    const std::uint8_t* bytes = image.bytes.get();
    const std::uint32_t rva = headers.exceptionRva;
    std::uint32_t size = headers.exceptionSize;
    // An empty table is a valid answer; relocate reports it for the new build, and functionAround
    // falls back to decoding around the address.
    if (rva == 0 || rva >= image.size) return table;
    // A directory that claims to run past the image is cut to what the image holds. The
    // subtraction cannot wrap, since rva is below the size by now.
    if (size > image.size - rva) size = static_cast<std::uint32_t>(image.size - rva);
    for (std::uint32_t at = rva; at + 12 <= rva + size; at += 12) {
        const FunctionRange f{loadUnaligned<std::uint32_t>(bytes, at), loadUnaligned<std::uint32_t>(bytes, at + 4)};
        if (f.begin == 0 && f.end == 0) continue;  // the table's zero padding
        const PeSection* s = sectionContaining(headers, f.begin);
        // begin < end is tested first, so that the length computed next cannot wrap around. The
        // function must lie behind the headers and wholly inside one executable section.
        if (f.begin < f.end && f.end - f.begin <= kLongestFunction && f.end <= image.size && f.begin >= headers.sizeOfHeaders && s &&
            (s->characteristics & kExecutable) && f.end <= sectionEnd(*s))
            table.functions.push_back(f);
        else
            ++table.skipped;
    }
    // functionAround searches this table by bisection, so it must be ordered by start. Entries
    // with the same start are kept, and weighTogether counts them.
    std::sort(table.functions.begin(), table.functions.end(),
              [](const FunctionRange& a, const FunctionRange& b) { return a.begin < b.begin; });
    return table;
}

namespace {

// ---- instructions --------------------------------------------------------------------

std::uint32_t mix(std::uint32_t h, std::uint32_t v) {
    // The shifted copies of h make the result depend on the order of the values, so fields must be
    // mixed in the same order wherever tokens are to be compared. Two different instructions can
    // still share a 32-bit token.
    h ^= v + 0x9E3779B9u + (h << 6) + (h >> 2);
    return h;
}

// The decoder fills raw.modrm only for instructions that have the byte, so this is asked before
// its fields are used.
bool hasModrm(const ZydisDecodedInstruction& in) { return (in.attributes & ZYDIS_ATTRIB_HAS_MODRM) != 0; }
// In 64-bit code mod 0 with rm 5 means a 32-bit displacement from the next instruction. With an
// address-size prefix the same bits address through EIP, which the address width test leaves out.
bool ripRelative(const ZydisDecodedInstruction& in) {
    return hasModrm(in) && in.raw.modrm.mod == 0 && in.raw.modrm.rm == 5 && in.address_width == 64;
}
// The displacement counts from the end of the instruction: at 0x1000, with length 7 and
// displacement 0x2FF9, the target is 0x1000 + 7 + 0x2FF9 = 0x4000. Zero stands for no reference,
// and later steps test for it.
std::uint32_t targetOf(std::uint32_t rva, const ZydisDecodedInstruction& in) {
    return ripRelative(in) ? static_cast<std::uint32_t>(std::int64_t{rva} + in.length + in.raw.disp.value) : 0;
}

// Built once on first use. Initialisation of a local static is thread-safe, which matters because
// the scoring threads may arrive here together; afterwards it is only read.
const ZydisDecoder& decoder() {
    static const ZydisDecoder zydis = [] {
        ZydisDecoder d;
        ZydisDecoderInit(&d, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
        return d;
    }();
    return zydis;
}

// Decodes without operands (the null context), which is enough for tokens and cheaper than the
// full decoding in detailsOf. An instruction that would run over end fails, so a sweep cannot step
// past its range.
bool decode(const LoadedImage& image, std::uint32_t rva, std::uint32_t end, ZydisDecodedInstruction& out) {
    if (rva >= end || end > image.image.size) return false;
    return ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder(), nullptr, image.image.bytes.get() + rva, end - rva, &out));
}

// A call, or an access of the image's data by a RIP-relative operand: the kind of
// operation, its width and what kind of section it reaches.
std::uint32_t outlineToken(const LoadedImage& image, std::uint32_t rva, const ZydisDecodedInstruction& in) {
    if (in.meta.category == ZYDIS_CATEGORY_CALL) return mix(1, ripRelative(in) ? 1 : 0);  // direct, or through the imports
    // Zero marks an instruction that has no place in the outline; outlineOf drops those.
    if (!ripRelative(in)) return 0;
    const PeSection* s = sectionContaining(image.headers, targetOf(rva, in));
    // The top three bits of the characteristics are write, read and execute: 0xC0000040 (writable
    // data) gives 6, 0x40000040 (read-only data) gives 2 and 0x60000020 (code) gives 3. Section
    // names and addresses, which may change between builds, stay out.
    const std::uint32_t kind = s ? s->characteristics >> 29 : 0;
    return mix(mix(2, in.mnemonic), mix(in.operand_width, kind));
}

// Leaves out register numbers, displacements and immediate values, so mov rax, [rip+a] and mov
// rcx, [rip+b] get the same token. A new build that only allocates registers differently or moves
// its data thus still compares as equal.
std::uint32_t looseToken(const ZydisDecodedInstruction& in) {
    std::uint32_t h = mix(in.mnemonic, in.operand_width);
    // The operand form is 0 without ModRM, 1 for a register, 2 for RIP-relative memory and 3 for
    // other memory. Bits 4 and 8 then tell whether there are immediates, so cmp [rbx+8], 5 gets 3
    // | 4 = 7.
    const std::uint32_t form = !hasModrm(in) ? 0 : in.raw.modrm.mod == 3 ? 1 : ripRelative(in) ? 2 : 3;
    h = mix(h, form | (in.raw.imm[0].size ? 4u : 0u) | (in.raw.imm[1].size ? 8u : 0u));
    return h;
}

// The loose token with the registers added. Displacement and immediate values are still left out,
// as they change when code or data moves.
std::uint32_t exactToken(const ZydisDecodedInstruction& in) {
    std::uint32_t h = looseToken(in);
    // R, X and B extend the register numbers to r8 to r15; without them rax and r8 would count as
    // the same register.
    if (in.attributes & ZYDIS_ATTRIB_HAS_REX) h = mix(h, in.raw.rex.W | in.raw.rex.R << 1 | in.raw.rex.X << 2 | in.raw.rex.B << 3);
    if (hasModrm(in)) h = mix(h, in.raw.modrm.reg | in.raw.modrm.rm << 3);
    else h = mix(h, in.opcode & 7);  // a register in the opcode (push, pop, mov r, imm)
    if (in.attributes & ZYDIS_ATTRIB_HAS_SIB) h = mix(h, in.raw.sib.base | in.raw.sib.index << 3 | in.raw.sib.scale << 6);
    return h;
}

// Decodes straight on from begin, without following jumps, so begin must be the start of an
// instruction. The output is cleared first, which lets callers reuse one buffer over many
// functions.
void sweep(const LoadedImage& image, std::uint32_t begin, std::uint32_t end, std::vector<RelocInstruction>& out) {
    out.clear();
    ZydisDecodedInstruction in;
    for (std::uint32_t at = begin; at < end;) {
        if (!decode(image, at, end, in)) {
            // A byte that does not decode becomes an entry of its own, one byte long, with no
            // outline and no target. The sweep so moves on and may fall back into step with the
            // code after embedded data.
            out.push_back({at, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0});
            ++at;
            continue;
        }
        out.push_back({at, in.length, looseToken(in), exactToken(in), outlineToken(image, at, in), targetOf(at, in)});
        at += in.length;
    }
}

// ---- similarity ----------------------------------------------------------------------

// The longest common subsequence of a fixed stream and others, bit-parallel
// (Allison and Dix): one word operation per 64 instructions of the fixed stream.
class CommonSubsequence {
public:
    // Builds a bit mask for each token, with bit i set where instruction i of the stream carries
    // it: the stream A B A gives A the mask 101 and B the mask 010. It must run before length or
    // score.
    void fix(const std::vector<RelocInstruction>& stream, bool exact) {
        n = stream.size();
        // Rounded up to whole words: 70 instructions need (70 + 63) / 64 = 2.
        words = (n + 63) / 64;
        masks.clear();
        for (std::size_t i = 0; i < n; ++i) {
            auto& mask = masks[exact ? stream[i].exact : stream[i].loose];
            if (mask.empty()) mask.assign(words, 0);
            mask[i / 64] |= std::uint64_t{1} << (i % 64);
        }
        this->exact = exact;
    }
    // Each position of the fixed stream that ends up as a zero bit in v adds one to the length.
    // With A B A fixed and B A as the other, the low bits go from 111 to 101 after B and to 010
    // after A: two zeros, and the common subsequence B A is 2 long.
    std::size_t length(const std::vector<RelocInstruction>& other) {
        v.assign(words, ~std::uint64_t{0});
        for (const RelocInstruction& in : other) {
            const auto found = masks.find(exact ? in.exact : in.loose);
            // A token the fixed stream does not have cannot lengthen the subsequence, so the row
            // stays as it is.
            if (found == masks.end()) continue;
            const std::uint64_t* m = found->second.data();
            std::uint64_t carry = 0;
            for (std::size_t w = 0; w < words; ++w) {
                const std::uint64_t u = v[w] & m[w];
                // The row is one long number spread over words, so the addition has to carry from
                // each word into the next.
                const std::uint64_t partial = v[w] + u, sum = partial + carry;
                // An unsigned sum smaller than one of its addends has overflowed; the two tests
                // cover adding u and adding the carry that came in.
                carry = (partial < u || sum < partial) ? 1 : 0;
                v[w] = sum | (v[w] & ~m[w]);
            }
        }
        std::size_t zeros = 0;
        for (std::size_t w = 0; w < words; ++w) {
            std::uint64_t word = v[w];
            // Only the first n bits stand for instructions. With n = 70 the last word has 6 real
            // bits, and the other 58 are set to one so that they cannot count.
            if (w + 1 == words && n % 64) word |= ~std::uint64_t{0} << (n % 64);
            zeros += static_cast<std::size_t>(64 - __builtin_popcountll(word));
        }
        return zeros;
    }
    // Twice the common length over the sum of both lengths: 100 and 120 instructions with 88 in
    // common score 176 / 220 = 0.8. A large function that merely contains the small one is held
    // down by its own length. Two empty streams score 0.
    double score(const std::vector<RelocInstruction>& other) {
        return n + other.size() ? 2.0 * static_cast<double>(length(other)) / static_cast<double>(n + other.size()) : 0;
    }

private:
    std::size_t n = 0, words = 0;
    bool exact = true;
    // Token to mask, each of the same number of words; filled by fix and only read by length.
    std::unordered_map<std::uint32_t, std::vector<std::uint64_t>> masks;
    // The working row, kept as a member to save an allocation per function. Because length
    // overwrites it, one object must not be used by two threads at once.
    std::vector<std::uint64_t> v;
};

// Puts the outline token into both token fields, so the same CommonSubsequence works on outlines
// whether it is asked for exact or loose tokens.
void outlineOf(const std::vector<RelocInstruction>& stream, std::vector<RelocInstruction>& out) {
    out.clear();
    for (const RelocInstruction& in : stream)
        if (in.outline) out.push_back({in.rva, in.length, in.outline, in.outline, in.outline, in.target});
}

// NEW's instruction for each of OLD's (SIZE_MAX: none), by an alignment that counts a
// loose match 1 and an exact one 2.
std::vector<std::size_t> align(const std::vector<RelocInstruction>& a, const std::vector<RelocInstruction>& b) {
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::uint32_t> table((n + 1) * (m + 1), 0);
    // Cell (i, j) holds the best value for the first i instructions of a and the first j of b, so
    // row 0 and column 0 stay zero. gain, in contrast, takes plain indices, hence the i - 1 and j
    // - 1 at its calls.
    auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * (m + 1) + j]; };
    auto gain = [&](std::size_t i, std::size_t j) { return a[i].exact == b[j].exact ? 2u : 1u; };
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j) {
            std::uint32_t best = std::max(at(i - 1, j), at(i, j - 1));
            // Only instructions of equal loose form can pair. The extra point for an exact match
            // settles which of several alike is meant: against two such candidates, the one with
            // the same registers gives 2 where the other gives 1.
            if (a[i - 1].loose == b[j - 1].loose) best = std::max(best, at(i - 1, j - 1) + gain(i - 1, j - 1));
            at(i, j) = best;
        }
    // Walks back from the full table to recover the pairs. A step goes diagonally only where
    // pairing explains the cell's value, so the pairs rise in both streams and no instruction is
    // used twice.
    std::vector<std::size_t> pairs(n, SIZE_MAX);
    for (std::size_t i = n, j = m; i && j;) {
        if (a[i - 1].loose == b[j - 1].loose && at(i, j) == at(i - 1, j - 1) + gain(i - 1, j - 1)) {
            pairs[i - 1] = j - 1;
            --i;
            --j;
        } else if (at(i, j) == at(i - 1, j)) {
            --i;
        } else {
            --j;
        }
    }
    return pairs;
}

// OLD's and NEW's streams, each cut to what the alignment takes around the site, and
// NEW's instruction for each of OLD's whole stream (SIZE_MAX: none).
std::vector<std::size_t> alignAround(const std::vector<RelocInstruction>& oldStream, std::size_t at,
                                     const std::vector<RelocInstruction>& newStream) {
    // The slice starts half the limit before the site, or at the function's start when the site is
    // nearer: at = 10000 gives 10000 - 4096 = 5904.
    const std::size_t aFrom = at > kLongestAligned / 2 ? at - kLongestAligned / 2 : 0;
    const std::vector<RelocInstruction> a(oldStream.begin() + static_cast<std::ptrdiff_t>(aFrom),
                                          oldStream.begin() + static_cast<std::ptrdiff_t>(std::min(oldStream.size(), aFrom + kLongestAligned)));
    // NEW's slice as far into its function as OLD's: in a function longer than the
    // alignment takes, the counterpart sits about as far in.
    const std::size_t bLength = std::min(newStream.size(), kLongestAligned);
    // Scales the position by the lengths of the two functions: instruction 10000 of 20000 becomes
    // 11000 of 22000. The max keeps an empty old stream from dividing by zero.
    const std::size_t bCentre = at * newStream.size() / std::max<std::size_t>(oldStream.size(), 1);
    // Bounded so that the slice keeps its full length near the function's end. In the example it
    // starts at min(11000 - 4096, 22000 - 8192) = 6904; a function within the limit is taken
    // whole, from 0.
    const std::size_t bFrom = std::min(bCentre > kLongestAligned / 2 ? bCentre - kLongestAligned / 2 : 0, newStream.size() - bLength);
    const std::vector<RelocInstruction> b(newStream.begin() + static_cast<std::ptrdiff_t>(bFrom),
                                          newStream.begin() + static_cast<std::ptrdiff_t>(bFrom + bLength));
    std::vector<std::size_t> pairs(oldStream.size(), SIZE_MAX);
    const std::vector<std::size_t> cut = align(a, b);
    // The alignment's indices count from the slices' starts, so both offsets are added back to get
    // positions in the whole functions.
    for (std::size_t i = 0; i < cut.size(); ++i)
        if (cut[i] != SIZE_MAX) pairs[aFrom + i] = bFrom + cut[i];
    return pairs;
}

// ---- signatures in an image ----------------------------------------------------------

// Every place the signature matches, up to two (a proposal must match once).
std::size_t countMatches(const LoadedImage& image, const CameraSignature& s, std::uint32_t& first) {
    const std::uint8_t* bytes = image.image.bytes.get();
    const std::size_t size = image.image.size, n = s.size();
    // The search jumps between occurrences of the first fixed byte, so the signature must have
    // one. growSignature makes sure of it by asking addOnTakes first.
    std::size_t anchor = 0;
    while (s.mask[anchor] == '?') ++anchor;
    std::size_t count = 0;
    for (const std::uint8_t* p = bytes + anchor; p < bytes + size;) {
        p = static_cast<const std::uint8_t*>(std::memchr(p, s.pattern[anchor], static_cast<std::size_t>(bytes + size - p)));
        if (!p) break;
        const std::size_t at = static_cast<std::size_t>(p - bytes) - anchor;
        // The length is tested first, so that a hit of the anchor byte near the end of the image
        // is not compared beyond it.
        if (at + n <= size && signatureMatchesAt(s, bytes + at, n)) {
            // Only the first match is handed back, and `first` is left alone when there is none.
            if (count++ == 0) first = static_cast<std::uint32_t>(at);
            if (count == 2) break;
        }
        // Goes on one byte further, not past the whole match, so overlapping matches count as two.
        ++p;
    }
    return count;
}

// The add-on's own search (its scanner, quirks and all) over the whole image.
bool addOnFinds(const LoadedImage& image, const CameraSignature& s, std::uint32_t& match) {
    // `match` is written only on a hit; findOldSite depends on that to keep the place it already
    // has.
    const std::uint8_t* bytes = image.image.bytes.get();
    const Signature signature = s.signature();
    const std::uint8_t* hit = scanRange(ByteRange{bytes, bytes + image.image.size}, signature.pattern, signature.mask);
    if (!hit) return false;
    match = static_cast<std::uint32_t>(hit - bytes);
    return true;
}

// An address outside the sections has no access bits, so it fails the writable tests in relocate
// and relocateByFunction.
std::uint32_t accessOf(const LoadedImage& image, std::uint64_t rva) {
    const PeSection* s = sectionContaining(image.headers, rva);
    return s ? s->characteristics & kAccess : 0;
}

// Reads the signature's displacement at a match and counts it from instructionEnd: a match at
// 0x2000 with instructionEnd 7 and displacement 0x5000 gives 0x7007. Answers 0 when the four bytes
// would lie outside the image.
std::uint32_t pointerVariableOf(const LoadedImage& image, std::uint32_t match, const CameraSignature& s) {
    if (match + s.displacementAt + 4 > image.image.size) return 0;
    const auto displacement = loadUnaligned<std::int32_t>(image.image.bytes.get(), match + s.displacementAt);
    return static_cast<std::uint32_t>(std::int64_t{match} + static_cast<std::int64_t>(s.instructionEnd) + displacement);
}

// The start of the instructions around rva with no .pdata entry: the farthest start
// within a window whose sweep lands on rva.
std::uint32_t sweepStartBefore(const LoadedImage& image, std::uint32_t rva, std::uint32_t end) {
    // x86 instructions cannot be decoded backwards, so each start is tried in turn, the farthest
    // first: for 0x1000 that is 0x1000 - 384 = 0xE80. A start whose instructions step over rva is
    // rejected; if none fits, rva itself is the start.
    ZydisDecodedInstruction in;
    for (std::uint32_t back = static_cast<std::uint32_t>(std::min<std::uint64_t>(rva, kWindowBytes)); back > 0; --back) {
        std::uint32_t at = rva - back;
        while (at < rva && decode(image, at, end, in)) at += in.length;
        if (at == rva) return rva - back;
    }
    return rva;
}

// The function holding rva: its .pdata entry, else the instructions around it, cut
// where a return or jump is followed by padding (the ends of the functions beside it).
FunctionRange functionAround(const LoadedImage& image, std::uint32_t rva, bool& listed) {
    // The only listed function that can hold rva is the last one starting at or before it. With
    // functions 0x1000-0x1100 and 0x1200-0x1300, 0x1150 finds the first, which ends too early, so
    // the address counts as unlisted.
    const auto& table = image.functions;
    auto after = std::upper_bound(table.begin(), table.end(), rva, [](std::uint32_t r, const FunctionRange& f) { return r < f.begin; });
    if (after != table.begin() && rva < (after - 1)->end) {
        listed = true;
        return *(after - 1);
    }
    listed = false;
    const std::uint32_t end = static_cast<std::uint32_t>(std::min<std::uint64_t>(image.image.size, std::uint64_t{rva} + kWindowBytes));
    const std::uint32_t begin = sweepStartBefore(image, rva, end);
    struct Step {
        std::uint32_t rva, next;
        bool leaves, padding;
    };
    // The instructions from begin to the end of the window, or to the first that does not decode;
    // the boundaries are looked for in this list.
    std::vector<Step> steps;
    ZydisDecodedInstruction in;
    for (std::uint32_t at = begin; at < end && decode(image, at, end, in); at += in.length)
        steps.push_back({at, at + in.length, in.mnemonic == ZYDIS_MNEMONIC_RET || in.mnemonic == ZYDIS_MNEMONIC_JMP,
                         in.mnemonic == ZYDIS_MNEMONIC_INT3 || in.mnemonic == ZYDIS_MNEMONIC_NOP});
    FunctionRange f{begin, steps.empty() ? end : steps.back().next};
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        if (!steps[i].leaves || !steps[i + 1].padding) continue;
        // A boundary before rva: the function starts at the first instruction after the padding.
        // The loop goes on, so a later boundary still before rva replaces this one and the nearest
        // wins.
        if (steps[i].next <= rva) {
            std::size_t j = i + 1;
            while (j < steps.size() && steps[j].padding) ++j;
            if (j < steps.size() && steps[j].rva <= rva) f.begin = steps[j].rva;
        } else if (steps[i].rva > rva) {
            // The first boundary behind rva ends the function, including its return or jump but
            // not the padding.
            f.end = steps[i].next;
            break;
        }
    }
    return f;
}

// NEW's instructions [first, last] as a signature: every displacement, relative
// target and immediate wildcarded; the displacement of the RIP-relative operand of
// instruction `pointer` is the one the camera decoder reads.
enum class Proposed { ok, tooLong, notRipRelative };
// Copies the bytes as fixed ones first and then blanks the parts that a rebuild changes. `pointer`
// is an index into the stream, like first and last, and must lie between them for the result to be
// ok.
Proposed signatureOf(const LoadedImage& image, const std::vector<RelocInstruction>& stream, std::size_t first, std::size_t last,
                     std::size_t pointer, CameraSignature& s) {
    s = CameraSignature{};
    const std::uint32_t begin = stream[first].rva, end = stream[last].rva + stream[last].length;
    // Tested before the pattern and the mask are written, so that nothing longer than the limit is
    // stored.
    if (end - begin > kLongestProbeSignature) return Proposed::tooLong;
    const std::uint8_t* bytes = image.image.bytes.get();
    for (std::uint32_t k = 0; k < end - begin; ++k) {
        s.pattern[k] = bytes[begin + k];
        s.mask[k] = 'x';
    }
    bool rip = false;
    // Decodes again because the stream keeps tokens only, not where the displacement and
    // immediates sit inside an instruction. Bytes that do not decode stay fixed.
    for (std::size_t i = first; i <= last; ++i) {
        ZydisDecodedInstruction in;
        if (!decode(image, stream[i].rva, end, in)) continue;
        const std::uint32_t offset = stream[i].rva - begin;
        auto wildcard = [&](std::uint32_t at, std::uint32_t bits) {
            // The decoder gives field sizes in bits, so a 32-bit displacement blanks 4 bytes.
            for (std::uint32_t k = 0; k < bits / 8; ++k) {
                s.mask[offset + at + k] = '?';
                s.pattern[offset + at + k] = 0;
            }
        };
        if (in.raw.disp.size) wildcard(in.raw.disp.offset, in.raw.disp.size);
        for (const auto& imm : in.raw.imm)
            if (imm.size) wildcard(imm.offset, imm.size);
        // Offsets are kept from the signature's start: a 7-byte load at offset 5 with its
        // displacement at byte 3 gives displacementAt 8 and instructionEnd 12, which
        // pointerVariableOf later adds to the match.
        if (i == pointer && ripRelative(in) && in.raw.disp.size == 32) {
            rip = true;
            s.displacementAt = offset + in.raw.disp.offset;
            s.instructionEnd = offset + in.length;
        }
    }
    return rip ? Proposed::ok : Proposed::notRipRelative;
}

// The add-on's search needs a fixed, non-zero byte at each end of a signature (the
// zeros a file leaves unfilled then never match it).
bool addOnTakes(const CameraSignature& s) {
    // The length is tested first, as n - 1 would wrap for an empty signature.
    const std::size_t n = s.size();
    return n && s.mask[0] == 'x' && s.pattern[0] && s.mask[n - 1] == 'x' && s.pattern[n - 1];
}

// The references of a stream to data around `centre` (within kNeighbourhood, in its
// section), as offsets from it.
std::multiset<std::int64_t> layoutAround(const LoadedImage& image, const std::vector<RelocInstruction>& stream, std::uint32_t centre) {
    // Offsets rather than addresses, so two builds compare equal when the variables moved as a
    // block: with the centre at 0x5000, references to 0x4FF0 and 0x5008 give -16 and 8. A variable
    // referenced twice counts twice.
    std::multiset<std::int64_t> offsets;
    const PeSection* section = sectionContaining(image.headers, centre);
    for (const RelocInstruction& in : stream) {
        const std::int64_t d = std::int64_t{in.target} - centre;
        if (in.target && d > -kNeighbourhood && d < kNeighbourhood && sectionContaining(image.headers, in.target) == section)
            offsets.insert(d);
    }
    return offsets;
}

// Repeated values count as often as both sides have them: {0, 0, 8} and {0, 8, 8} share 2. The
// intersection needs sorted input, which multisets give.
std::size_t commonCount(const std::multiset<std::int64_t>& a, const std::multiset<std::int64_t>& b) {
    std::vector<std::int64_t> both;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
    return both.size();
}

// The roles of the references to `target`: each referencing instruction's loose form.
std::multiset<std::uint32_t> rolesOf(const std::vector<RelocInstruction>& stream, std::uint32_t target) {
    // The size is the number of references and the distinct values are the kinds of instruction;
    // checkProposal uses both.
    std::multiset<std::uint32_t> roles;
    for (const RelocInstruction& in : stream)
        if (in.target == target) roles.insert(in.loose);
    return roles;
}

}  // namespace

// For use outside the scoring, with a new vector per call. A range reaching past the image yields
// only one-byte undecoded entries.
std::vector<RelocInstruction> decodeRange(const LoadedImage& image, std::uint32_t begin, std::uint32_t end) {
    std::vector<RelocInstruction> out;
    sweep(image, begin, end, out);
    return out;
}

// ---- the steps -----------------------------------------------------------------------

OldSite findOldSite(const LoadedImage& old, const CameraSignature& signature) {
    OldSite site;
    // Two matches are accepted here, unlike for a proposal; only none at all is a failure.
    if (!countMatches(old, signature, site.match)) {
        site.reason = "the signature matches nowhere in " + old.name + ": give --previous a build in which it matches";
        return site;
    }
    // With more than one match, the place the add-on's search arrives at is the one that counts.
    // When that search finds nothing, the place from countMatches stays.
    addOnFinds(old, signature, site.match);
    // From here on a non-empty reason means the site was matched but not decoded, so relocate
    // tests the two separately.
    site.matched = true;
    site.pointerVariable = pointerVariableOf(old, site.match, signature);
    site.function = functionAround(old, site.match, site.listed);
    sweep(old, site.function.begin, site.function.end, site.stream);
    site.first = SIZE_MAX;
    for (std::size_t i = 0; i < site.stream.size(); ++i) {
        const RelocInstruction& in = site.stream[i];
        // Keeps the instructions that overlap the signature's bytes, including those that are only
        // partly covered at either edge.
        if (in.rva >= site.match + signature.size() || in.rva + in.length <= site.match) continue;
        if (site.first == SIZE_MAX) site.first = site.pointer = i;
        site.last = i;
        const std::uint32_t displacement = site.match + static_cast<std::uint32_t>(signature.displacementAt);
        // The instruction holding the first displacement byte is the pointer load: with the match
        // at 0x1000 and displacementAt 8, the one covering 0x1005 to 0x100C. Until it turns up,
        // the first overlapping instruction stands in.
        if (in.rva <= displacement && displacement < in.rva + in.length) site.pointer = i;
    }
    if (site.first == SIZE_MAX) site.reason = "the instructions at the match in " + old.name + " cannot be decoded";
    return site;
}

std::vector<FunctionRange> candidateFunctions(const LoadedImage& image, const FunctionRange& old) {
    const std::uint32_t oldBytes = old.end - old.begin;
    std::vector<FunctionRange> sized;
    for (const FunctionRange& f : image.functions) {
        const std::uint32_t bytes = f.end - f.begin;
        // Sizes from a third to three times the old one pass, so 300 bytes admit 100 to 900. The
        // products are made in 64 bits so that a large size cannot wrap.
        if (std::uint64_t{bytes} * 3 >= oldBytes && bytes <= std::uint64_t{oldBytes} * 3) sized.push_back(f);
    }
    return sized;
}

namespace {

// Keeps a short list, the best score first. Of equal scores the earlier one stays ahead, and when
// the list is full a newcomer must beat the last entry, so the order of arrival settles ties.
void keep(std::vector<ScoredFunction>& best, const ScoredFunction& s) {
    if (best.size() == kKeptPerLook && s.score <= best.back().score) return;
    auto at = std::upper_bound(best.begin(), best.end(), s, [](const ScoredFunction& a, const ScoredFunction& b) { return a.score > b.score; });
    best.insert(at, s);
    if (best.size() > kKeptPerLook) best.pop_back();
}

}  // namespace

LookScores scoreFunctions(const LoadedImage& image, const std::vector<RelocInstruction>& oldStream,
                          const std::vector<FunctionRange>& candidates) {
    // The three looks, in the order that best[0], best[1] and best[2] use throughout: instructions
    // with registers, without registers, and the outline of calls and data accesses.
    CommonSubsequence exact, loose, outline;
    exact.fix(oldStream, true);
    loose.fix(oldStream, false);
    std::vector<RelocInstruction> oldOutline;
    outlineOf(oldStream, oldOutline);
    outline.fix(oldOutline, true);
    // A few threads, each a slice of the candidates in order, then the slices' best in order.
    const std::size_t threads = std::min<std::size_t>(
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kScoringThreads), candidates.size() / 256 + 1);
    // Each thread writes to its own slot only, so no lock is needed. A list of fewer than 256
    // candidates gets one slot and runs on the calling thread, which keeps the single-function
    // calls from weighTogether and checkProposal cheap.
    std::vector<LookScores> slices(threads);
    auto scoreSlice = [&](std::size_t k) {
        // Copies, since scoring overwrites the working row; the masks are copied ready-made and
        // not built again.
        CommonSubsequence e = exact, l = loose, o = outline;
        std::vector<RelocInstruction> stream, streamOutline;
        LookScores& slice = slices[k];
        // Neighbouring slices share their bound, so no candidate is lost or scored twice: 1000
        // candidates over 3 threads split at 333 and 666.
        for (std::size_t i = candidates.size() * k / threads; i < candidates.size() * (k + 1) / threads; ++i) {
            const FunctionRange& f = candidates[i];
            sweep(image, f.begin, f.end, stream);
            keep(slice.best[0], {f, e.score(stream)});
            keep(slice.best[1], {f, l.score(stream)});
            outlineOf(stream, streamOutline);
            keep(slice.best[2], {f, o.score(streamOutline)});
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t k = 1; k < threads; ++k) workers.emplace_back(scoreSlice, k);
    scoreSlice(0);
    for (std::thread& t : workers) t.join();
    LookScores all;
    // Merged in slice order, which is the candidates' order, so ties fall as they would with a
    // single thread and the result does not depend on the machine's core count.
    for (const LookScores& slice : slices)
        for (std::size_t look = 0; look < 3; ++look)
            for (const ScoredFunction& s : slice.best[look]) keep(all.best[look], s);
    return all;
}

// Collects what the tokens leave out: immediates, displacements from registers and read-only data.
// The numbers 1, 2 and 3 shifted into the top bits keep the kinds apart, so an immediate 8 does
// not equal a displacement 8.
std::vector<std::uint64_t> detailsOf(const LoadedImage& image, const FunctionRange& function) {
    std::vector<std::uint64_t> details;
    ZydisDecodedInstruction in;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    const std::uint8_t* bytes = image.image.bytes.get();
    for (std::uint32_t at = function.begin; at < function.end; at += in.length) {
        if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder(), bytes + at, function.end - at, &in, operands))) {
            // The loop's own step adds in.length, so it has to be set here for the sweep to move
            // on by one byte after a failure.
            in.length = 1;
            continue;
        }
        for (std::uint8_t k = 0; k < in.operand_count_visible; ++k) {
            const ZydisDecodedOperand& op = operands[k];
            if (op.type == ZYDIS_OPERAND_TYPE_IMMEDIATE && !op.imm.is_relative) {
                // Relative immediates, the targets of jumps and calls, are excluded because they
                // change whenever code moves.
                details.push_back(std::uint64_t{1} << 60 ^ static_cast<std::uint64_t>(op.imm.value.u));
            } else if (op.type == ZYDIS_OPERAND_TYPE_MEMORY && op.mem.base != ZYDIS_REGISTER_RIP && op.mem.disp.has_displacement) {
                details.push_back(std::uint64_t{2} << 60 ^ static_cast<std::uint64_t>(op.mem.disp.value));
            } else if (op.type == ZYDIS_OPERAND_TYPE_MEMORY && op.mem.base == ZYDIS_REGISTER_RIP) {
                // Read-only data by what it holds: the same string or table in any build.
                const std::uint32_t target = targetOf(at, in);
                const PeSection* s = sectionContaining(image.headers, target);
                // Only data that can be neither written nor executed counts, and its 16 bytes must
                // lie within the image.
                if (!s || (s->characteristics & (kWritable | kExecutable)) || target + 16 > image.image.size) continue;
                std::uint64_t h = 3;
                for (std::uint32_t b = 0; b < 16; ++b) h = h * 1099511628211ull ^ bytes[target + b];
                // The shift frees the top four bits of the hash for the tag.
                details.push_back(std::uint64_t{3} << 60 ^ (h >> 4));
            }
        }
    }
    // detailSimilarity walks two lists side by side and needs them sorted.
    std::sort(details.begin(), details.end());
    return details;
}

// The same measure as the score, over sorted lists with repeats: {5, 5, 9} and {5, 9, 12} share 2,
// so 4 / 6 = 0.67.
double detailSimilarity(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
    // Two functions without details say nothing about each other, so this is no likeness, and it
    // also avoids dividing zero by zero.
    if (a.empty() && b.empty()) return 0;
    std::size_t common = 0;
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i] == b[j]) {
            ++common;
            ++i;
            ++j;
        } else if (a[i] < b[j]) {
            ++i;
        } else {
            ++j;
        }
    }
    return 2.0 * static_cast<double>(common) / static_cast<double>(a.size() + b.size());
}

namespace {

// Asks for a high score and a clear lead. A lone candidate has a runner-up of 0, so its own score
// is its lead.
bool confident(const std::vector<ScoredFunction>& best) {
    const double runnerUp = best.size() > 1 ? best[1].score : 0;
    return !best.empty() && best[0].score >= kLeastScore && best[0].score - runnerUp >= kLeastLead;
}

// Among a look's near tie (the best and those within kLeastLead of it), the one whose
// details are most like OLD's function's, when it leads the others clearly; -1 none.
int breakTie(const LoadedImage& old, const LoadedImage& image, const OldSite& site, const std::vector<ScoredFunction>& best,
             double& detail) {
    const std::vector<std::uint64_t> oldDetails = detailsOf(old, site.function);
    double first = -1, second = -1;
    int chosen = -1;
    // The list is sorted by score, so the loop can stop at the first entry outside the tie.
    for (std::size_t i = 0; i < best.size() && best[i].score > best[0].score - kLeastLead; ++i) {
        const double d = detailSimilarity(oldDetails, detailsOf(image, best[i].function));
        if (d > first) {
            second = first;
            first = d;
            chosen = static_cast<int>(i);
        } else if (d > second) {
            second = d;
        }
    }
    // Written even when no one is chosen; chooseFunction uses it only after a broken tie.
    detail = first;
    // The max keeps the -1 of a missing second from adding to the lead. Likenesses of 0.62 and
    // 0.50 decide, as 0.12 reaches kLeastDetailLead; 0.55 and 0.48 do not.
    return first >= kLeastDetail && first - std::max(second, 0.0) >= kLeastDetailLead ? chosen : -1;
}

}  // namespace

WeighedFunctions weighTogether(const LoadedImage& old, const LoadedImage& image, const OldSite& site, const LookScores& scores) {
    WeighedFunctions w;
    // The kept functions of the three looks, each once by its start, since one function often
    // appears in several lists.
    std::vector<FunctionRange> pool;
    for (const auto& best : scores.best)
        for (const ScoredFunction& f : best)
            if (std::none_of(pool.begin(), pool.end(), [&](const FunctionRange& p) { return p.begin == f.function.begin; }))
                pool.push_back(f.function);
    const std::vector<std::uint64_t> oldDetails = detailsOf(old, site.function);
    for (const FunctionRange& f : pool) {
        // Scored afresh, because a function kept by one look may have dropped out of the lists of
        // the others. With a single candidate each look's first entry is its score.
        const LookScores one = scoreFunctions(image, site.stream, {f});
        // The plain mean of loose score, outline score and detail likeness: 0.6, 0.5 and 0.46 give
        // 0.52, just over kLeastWeight.
        const double weight = (one.best[1][0].score + one.best[2][0].score + detailSimilarity(oldDetails, detailsOf(image, f))) / 3;
        // A function the exception directory lists twice is its own runner-up.
        const auto listed = std::count_if(image.functions.begin(), image.functions.end(), [&](const FunctionRange& g) { return g.begin == f.begin; });
        if (weight > w.weight) {
            // The former best becomes the runner-up. For a function listed twice the lead is zero
            // instead, so it cannot be decided on.
            w.runnerUp = listed > 1 ? weight : std::max(w.weight, 0.0);
            w.weight = weight;
            w.function = f;
        } else if (weight > w.runnerUp) {
            w.runnerUp = weight;
        }
    }
    w.decided = w.weight >= kLeastWeight && w.weight - w.runnerUp >= kLeastWeightLead;
    return w;
}

FunctionChoice chooseFunction(const LoadedImage& old, const LoadedImage& image, const OldSite& site, const LookScores& scores) {
    FunctionChoice c;
    // The first look that is confident decides; else the first near tie its details
    // break; with neither, the look that scored best says why there is no answer.
    std::size_t look = 3;
    // An index into the chosen look's list, not a function; -1 means the details were not needed
    // or did not decide.
    int tieBroken = -1;
    double detail = 0;
    // The looks are tried from strictest to loosest, so a confident match with registers comes
    // before the others. A look of 3 means still undecided.
    for (std::size_t k = 0; k < 3 && look == 3; ++k)
        if (confident(scores.best[k])) look = k;
    for (std::size_t k = 0; k < 3 && look == 3; ++k)
        if (!scores.best[k].empty() && scores.best[k][0].score >= kLeastScore &&
            (tieBroken = breakTie(old, image, site, scores.best[k], detail)) >= 0)
            look = k;
    if (look == 3) {
        look = 0;
        for (std::size_t k = 1; k < 3; ++k)
            if (!scores.best[k].empty() && (scores.best[look].empty() || scores.best[k][0].score > scores.best[look][0].score)) look = k;
        // Tried last because it scores and decodes each kept function again. When it does not
        // decide either, the look picked just above supplies the scores for the reason.
        if (const WeighedFunctions w = weighTogether(old, image, site, scores); w.decided) {
            c.chosen = true;
            c.function = w.function;
            c.score = w.weight;
            c.runnerUp = w.runnerUp;
            c.look = RelocationLook::outline;
            c.compared = "instructions without register numbers, calls and data accesses, constants and read-only data, together";
            return c;
        }
    }
    const std::vector<ScoredFunction>& best = scores.best[look];
    c.look = static_cast<RelocationLook>(look);
    c.compared = kRelocationLookNames[look];
    if (best.empty()) return c;
    // After a broken tie the pick need not be the first entry.
    const std::size_t pick = tieBroken >= 0 ? static_cast<std::size_t>(tieBroken) : 0;
    c.function = best[pick].function;
    c.score = best[pick].score;
    // The runner-up is the best entry besides the pick. When details chose the second entry this
    // is the first one, so the runner-up may score higher than the choice.
    for (std::size_t i = 0; i < best.size(); ++i)
        if (i != pick) {
            c.runnerUp = best[i].score;
            break;
        }
    // A broken tie passes without the lead test below, which it would fail by definition.
    if (tieBroken >= 0) {
        c.compared += formatted(", a near tie broken by the constants and read-only data it references (%.2f alike)", detail);
    } else if (c.score < kLeastScore) {
        c.reason = formatted("no function of %s is like the old one: the best scores %.2f, below %.2f", image.name.c_str(), c.score,
                             kLeastScore);
        return c;
    } else if (c.score - c.runnerUp < kLeastLead) {
        c.reason = formatted("a near tie: the best function scores %.2f, the runner-up %.2f", c.score, c.runnerUp);
        return c;
    }
    c.chosen = true;
    return c;
}

namespace {

// How well NEW's load `candidate` stands for OLD's pointer load: what it reads among
// the function's references, its role and its place among its global's loads.
double loadEvidence(const LoadedImage& old, const LoadedImage& image, const OldSite& site, const std::vector<RelocInstruction>& stream,
                    std::size_t candidate, const std::vector<std::size_t>& pairs) {
    const RelocInstruction& was = site.stream[site.pointer];
    const RelocInstruction& is = stream[candidate];
    // The relative layout: the references around each pointer variable, as offsets.
    const std::multiset<std::int64_t> oldLayout = layoutAround(old, site.stream, was.target);
    const std::multiset<std::int64_t> newLayout = layoutAround(image, stream, is.target);
    // Worth up to 4, the largest share of a possible 9.5. The candidate itself is a reference at
    // offset 0, so the divisor is at least 1.
    double evidence = 4.0 * static_cast<double>(commonCount(oldLayout, newLayout)) /
                      static_cast<double>(std::max(oldLayout.size(), newLayout.size()));
    // One shift for the section: the other aligned references moved as this one would.
    std::size_t shifted = 0, compared = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i == site.pointer || pairs[i] == SIZE_MAX || !site.stream[i].target || !stream[pairs[i]].target) continue;
        // Sections move independently of each other, so only references into the pointer
        // variable's own section can witness its shift.
        if (sectionContaining(old.headers, site.stream[i].target) != sectionContaining(old.headers, was.target)) continue;
        ++compared;
        // If a paired reference went from 0x5010 to 0x5050, it moved by 0x40 and supports a
        // candidate whose target also lies 0x40 above the old one.
        if (std::int64_t{stream[pairs[i]].target} - site.stream[i].target == std::int64_t{is.target} - was.target) ++shifted;
    }
    // Without references to compare, nothing is added, so their absence lowers each candidate
    // equally.
    if (compared) evidence += 2.0 * static_cast<double>(shifted) / static_cast<double>(compared);
    if (pairs[site.pointer] == candidate) evidence += 1.5;
    // Its role: what its result feeds.
    for (std::size_t k = 1; k <= 2; ++k)
        if (site.pointer + k < site.stream.size() && candidate + k < stream.size() &&
            site.stream[site.pointer + k].loose == stream[candidate + k].loose)
            evidence += 0.5;
    // Its place among the loads of its global, and how often the global is read.
    auto placeOf = [](const std::vector<RelocInstruction>& s, std::size_t at) {
        // Counts the earlier loads of the same variable and kind, so the third load in the old
        // function fits the third in the new one.
        std::size_t place = 0;
        for (std::size_t i = 0; i < at; ++i) place += s[i].target == s[at].target && s[i].loose == s[at].loose;
        return place;
    };
    if (placeOf(site.stream, site.pointer) == placeOf(stream, candidate)) evidence += 0.5;
    if (rolesOf(site.stream, was.target) == rolesOf(stream, is.target)) evidence += 0.5;
    return evidence;
}

}  // namespace

LoadChoice chooseLoad(const LoadedImage& old, const LoadedImage& image, const OldSite& site, const FunctionRange& function) {
    LoadChoice c;
    c.function = function;
    sweep(image, function.begin, function.end, c.stream);
    const RelocInstruction& was = site.stream[site.pointer];
    // Aligned once for the whole function; the pairs stay in the result for growSignature and
    // checkProposal.
    c.pairs = alignAround(site.stream, site.first, c.stream);
    const std::vector<std::size_t>& pairs = c.pairs;
    double best = -1, second = -1;
    std::uint32_t bestTarget = 0;
    for (std::size_t j = 0; j < c.stream.size(); ++j) {
        const RelocInstruction& in = c.stream[j];
        // Only instructions of the old load's mnemonic, width and form that reach data are
        // weighed, so loadEvidence can count on a target.
        if (in.loose != was.loose || !in.target) continue;
        const double evidence = loadEvidence(old, image, site, c.stream, j, pairs);
        if (evidence > best) {
            // Rivals are other variables, not other loads. Two loads of one variable lead to the
            // same answer, so the second best is raised only by a different target.
            if (in.target != bestTarget) second = best;
            best = evidence;
            bestTarget = in.target;
            c.load = j;
        } else if (evidence > second && in.target != bestTarget) {
            second = evidence;
        }
    }
    if (best < 0) {
        c.reason = "the instruction that reaches the pointer variable has no counterpart in the best function of " + image.name;
        return c;
    }
    // Evidence of 7.5 against 7.2 is refused. A single variable passes, because the second stays
    // at -1 and evidence is not negative.
    if (best - second < 0.5) {
        c.reason = formatted("two loads of the best function of %s read alike (evidence %.1f against %.1f)", image.name.c_str(), best,
                             second);
        return c;
    }
    c.chosen = true;
    return c;
}

GrownSignature growSignature(const LoadedImage& image, const OldSite& site, const LoadChoice& choice) {
    GrownSignature g;
    const std::vector<RelocInstruction>& stream = choice.stream;
    const std::size_t load = choice.load;
    // From the counterparts of the old signature's instructions where they lie about
    // the load, else from the load alone.
    std::size_t lo = load, hi = load;
    // Marks the new instructions the alignment has used, so the search below does not give one of
    // them to a second old instruction.
    std::vector<bool> taken(stream.size(), false);
    for (std::size_t j : choice.pairs)
        if (j != SIZE_MAX) taken[j] = true;
    for (std::size_t i = site.first; i <= site.last; ++i) {
        // When load - d wraps below zero it becomes a huge index, which the test against the
        // stream's size rejects.
        std::size_t j = choice.pairs[i];
        // One the alignment left out (the order changed): an untaken one of its kind
        // near the load, the same with its registers first.
        for (int pass = 0; pass < 2 && j == SIZE_MAX; ++pass)
            for (std::size_t d = 0; d <= 8 && j == SIZE_MAX; ++d)
                for (std::size_t k : {load + d, load - d})
                    if (k < stream.size() && !taken[k] &&
                        (pass ? stream[k].loose == site.stream[i].loose : stream[k].exact == site.stream[i].exact)) {
                        j = k;
                        taken[k] = true;
                        break;
                    }
        // A counterpart more than 8 instructions from the load is left out, since the range must
        // cover everything between: with the load at 40, only 32 to 48 widen it.
        if (j == SIZE_MAX || j + 8 < load || j > load + 8) continue;
        lo = std::min(lo, j);
        hi = std::max(hi, j);
    }
    // Grown an instruction at a time, after and then before, until it matches once,
    // the add-on's own search finds it there, and the add-on can take it.
    for (bool after = true;; after = !after) {
        CameraSignature s;
        const Proposed proposed = signatureOf(image, stream, lo, hi, load, s);
        // This also ends the loop: each round adds an instruction or returns, so the length limit
        // or the function's ends are reached.
        if (proposed == Proposed::tooLong) {
            g.reason = "no signature of at most 64 bytes around the counterparts matches only once in " + image.name;
            return g;
        }
        if (proposed == Proposed::notRipRelative) {
            g.reason = "the counterpart of the instruction that reaches the pointer variable has no RIP-relative operand";
            return g;
        }
        std::uint32_t first = 0, found = 0;
        // The order of the tests matters: addOnTakes guarantees the fixed byte countMatches needs
        // and is by far the cheapest. The last one makes sure the add-on's scanner stops at the
        // intended place.
        if (addOnTakes(s) && countMatches(image, s, first) == 1 && addOnFinds(image, s, found) && found == stream[lo].rva) {
            g.signature = s;
            g.match = found;
            g.grown = true;
            return g;
        }
        // A signature ending in a wildcard takes the instruction after it first.
        const bool openEnd = s.mask[s.size() - 1] == '?' || s.pattern[s.size() - 1] == 0;
        // The sides take turns, except that an open end is closed first; when one side has no
        // instructions left, the other goes on alone.
        if ((after || openEnd) && hi + 1 < stream.size()) ++hi;
        else if (lo > 0) --lo;
        else if (hi + 1 < stream.size()) ++hi;
        else {
            g.reason = openEnd ? "the signature would end in a wildcard, and no instruction follows it in the function of " + image.name
                               : "no signature within the function matches only once in " + image.name;
            return g;
        }
    }
}

// Answers an empty string when the proposal holds, else the first objection. It looks at the
// variable first and at the function as a whole last.
std::string checkProposal(const LoadedImage& old, const LoadedImage& image, const OldSite& site, const LoadChoice& load,
                          std::uint32_t pointerVariable) {
    const std::uint32_t was = site.pointerVariable;
    const std::multiset<std::uint32_t> oldRoles = rolesOf(site.stream, was), newRoles = rolesOf(load.stream, pointerVariable);
    // As often (a rebuild may merge or split a few loads: within half and twice), and
    // in the same roles (most of the kinds of instruction that reference it).
    if (newRoles.size() * 2 < oldRoles.size() || newRoles.size() > oldRoles.size() * 2)
        return formatted("the proposed pointer variable is referenced %zu times in the new function, the old one %zu times in the old",
                         newRoles.size(), oldRoles.size());
    // Sets drop the repeats, so this compares which kinds of instruction occur, not how often. At
    // least half of the larger set must be shared.
    const std::set<std::uint32_t> oldKinds(oldRoles.begin(), oldRoles.end()), newKinds(newRoles.begin(), newRoles.end());
    std::vector<std::uint32_t> sharedKinds;
    std::set_intersection(oldKinds.begin(), oldKinds.end(), newKinds.begin(), newKinds.end(), std::back_inserter(sharedKinds));
    if (sharedKinds.size() * 2 < std::max(oldKinds.size(), newKinds.size()))
        return "the proposed pointer variable is referenced in other roles than the old one";
    if (accessOf(old, was) != accessOf(image, pointerVariable))
        return "the proposed pointer variable lies in a section of another kind than the old one";
    // Its neighbours, where the layout kept them: when the function's other references
    // beside the old pointer variable all moved by one shift, it moved by that shift too.
    std::map<std::int64_t, std::size_t> shifts;
    for (std::size_t i = 0; i < load.pairs.size(); ++i) {
        const std::size_t j = load.pairs[i];
        if (j == SIZE_MAX || i == site.pointer || !site.stream[i].target || !load.stream[j].target) continue;
        // References to the variable itself (d = 0) are left out, because they would vote for the
        // very shift under test.
        const std::int64_t d = std::int64_t{site.stream[i].target} - was;
        if (d > -kNeighbourhood && d < kNeighbourhood && d != 0 && sectionContaining(old.headers, site.stream[i].target) == sectionContaining(old.headers, was))
            ++shifts[std::int64_t{load.stream[j].target} - site.stream[i].target];
    }
    // Needs at least two neighbours that agree and none that differ. With mixed shifts the layout
    // was not kept, and no conclusion is drawn.
    if (shifts.size() == 1 && shifts.begin()->second >= 2 && shifts.begin()->first != std::int64_t{pointerVariable} - was)
        return "the data the function references beside the old pointer variable moved by one shift, the proposed one by another";
    // The function itself: its instructions, whichever look chose it, and what the
    // scores leave out, its constants and read-only data.
    const double shape = scoreFunctions(image, site.stream, {load.function}).best[1][0].score;
    if (shape < kLeastCheckedShape)
        return formatted("the new function's instructions are unlike the old one's (%.2f alike without register numbers, below %.2f)",
                         shape, kLeastCheckedShape);
    const double alike = detailSimilarity(detailsOf(old, site.function), detailsOf(image, load.function));
    if (alike < kLeastCheckedDetail)
        return formatted("the new function's constants and read-only data are unlike the old one's (%.2f alike, below %.2f)", alike,
                         kLeastCheckedDetail);
    return "";
}

// ---- the whole -----------------------------------------------------------------------

namespace {

// The function's way: NEW's function most like OLD's, the load in it, the signature
// grown and checked. `site` is OLD's; r says what was found, or why not.
bool relocateByFunction(const LoadedImage& oldImage, const LoadedImage& newImage, const OldSite& site, Relocation& r) {
    // r is filled in step by step, so that after a failure the report can still name the function
    // that came closest.
    const std::vector<FunctionRange> candidates = candidateFunctions(newImage, site.function);
    r.candidates = candidates.size();
    r.scored = !candidates.empty();
    if (!r.scored) {
        r.reason = "no function of " + newImage.name + " is of about the size of the old one";
        return false;
    }
    const FunctionChoice choice = chooseFunction(oldImage, newImage, site, scoreFunctions(newImage, site.stream, candidates));
    r.newFunction = choice.function;
    r.score = choice.score;
    r.runnerUp = choice.runnerUp;
    r.look = choice.look;
    r.compared = choice.compared;
    if (!choice.chosen) {
        r.reason = choice.reason;
        return false;
    }
    const LoadChoice load = chooseLoad(oldImage, newImage, site, choice.function);
    // Growing needs a load to start from, so it is skipped when none was chosen.
    const GrownSignature grown = load.chosen ? growSignature(newImage, site, load) : GrownSignature{};
    if (!load.chosen || !grown.grown) {
        r.reason = load.chosen ? grown.reason : load.reason;
        return false;
    }
    r.proposal = grown.signature;
    r.match = grown.match;
    // Computed from the image's bytes through the finished signature, the way the signature will
    // be used, and not copied from the chosen load.
    r.pointerVariable = pointerVariableOf(newImage, r.match, r.proposal);
    if (!(accessOf(newImage, r.pointerVariable) & kWritable)) {
        r.reason = "the proposed signature's pointer variable " + formatted("+0x%x", r.pointerVariable) +
                   " lies outside a writable section of " + newImage.name;
        return false;
    }
    const std::string failed = checkProposal(oldImage, newImage, site, load, r.pointerVariable);
    if (!failed.empty()) {
        r.reason = "the proposal fails its check: " + failed;
        return false;
    }
    return true;
}

// The data's way, where the function's found nothing: NEW's pointer variable matched by
// the functions that reference it, and a load of it of the old one's kind, in the
// function chosen above where it reads it, else in the first of its readers whose
// signature grows to match once.
bool relocateByData(const LoadedImage& oldImage, const LoadedImage& newImage, const OldSite& site, Relocation& r) {
    // Starts from the variable and not from the function, so it can succeed where the old function
    // was rewritten or no longer stands out.
    const DataMatch m = matchPointerVariable(oldImage, newImage, site.pointerVariable);
    if (!m.matched) return false;
    if (accessOf(oldImage, site.pointerVariable) != accessOf(newImage, m.variable)) return false;
    std::vector<FunctionRange> readers = m.readers;
    if (r.scored) {
        auto chosen = std::find_if(readers.begin(), readers.end(), [&](const FunctionRange& f) { return f.begin == r.newFunction.begin; });
        // Moves the function chosen above to the front and keeps the order of the rest. This comes
        // before the list is shortened, so that function is not cut off.
        if (chosen != readers.end()) std::rotate(readers.begin(), chosen, chosen + 1);
    }
    const RelocInstruction& was = site.stream[site.pointer];
    // A load of the old one's kind first; else any instruction that reaches it (the
    // add-on reads only the displacement, and where the instruction ends). Each try
    // searches the whole image: a few readers are enough.
    if (readers.size() > kMostReadersTried) readers.resize(kMostReadersTried);
    GrownSignature grown;
    LoadChoice load;
    // The first round takes only loads like the old one, the second only the other kinds, so an
    // instruction is not tried twice.
    for (const bool sameKind : {true, false}) {
        for (const FunctionRange& f : readers) {
            load = LoadChoice{};
            load.function = f;
            load.stream = decodeRange(newImage, f.begin, f.end);
            // No alignment here: with each pair empty, growSignature looks for the old signature's
            // instructions near the load by their tokens alone.
            load.pairs.assign(site.stream.size(), SIZE_MAX);
            for (std::size_t j = 0; j < load.stream.size() && !load.chosen; ++j)
                if (load.stream[j].target == m.variable && (load.stream[j].loose == was.loose) == sameKind) {
                    load.load = j;
                    load.chosen = true;
                }
            if (!load.chosen) continue;
            grown = growSignature(newImage, site, load);
            // The grown signature must lead back to the matched variable.
            if (grown.grown && pointerVariableOf(newImage, grown.match, grown.signature) == m.variable) break;
            // Withdraws a signature that leads elsewhere, so that the tests after the loops do not
            // take it as a success.
            grown.grown = false;
        }
        if (grown.grown) break;
    }
    // r has not been changed up to here.
    if (!grown.grown) return false;
    r.proposal = grown.signature;
    r.match = grown.match;
    r.pointerVariable = m.variable;
    r.newFunction = load.function;
    // Tells relocationText to describe the neighbours or readers instead of a best function; score
    // and runnerUp now hold likenesses of variables.
    r.byReferences = true;
    r.score = m.likeness;
    r.runnerUp = m.runnerUp;
    r.compared = m.neighbours
                     ? formatted("the pointer variable's neighbours: %zu variables beside the old one, each matched by the functions "
                                 "that reference it (the first %.2f alike, the runner-up %.2f), moved by one shift, with the "
                                 "initialised data between them alike",
                                 m.neighbours, m.likeness, m.runnerUp)
                     : formatted("the functions that reference the pointer variable: %zu of the %zu that reference the old one, paired by "
                                 "unique strings, tables and imports and along their calls, reference it (%.2f alike, the runner-up %.2f)",
                                 m.shared, m.pairs, m.likeness, m.runnerUp);
    return true;
}

}  // namespace

Relocation relocate(const LoadedImage& oldImage, const LoadedImage& newImage, const CameraSignature& signature) {
    Relocation r;
    // The old build comes first: the other steps compare against this site, and without a match
    // there is nothing to follow.
    const OldSite site = findOldSite(oldImage, signature);
    r.oldMatched = site.matched;
    r.oldMatch = site.match;
    r.oldPointerVariable = site.pointerVariable;
    r.oldFunction = site.function;
    r.oldFunctionListed = site.listed;
    if (!site.matched) {
        r.reason = site.reason;
        return r;
    }
    // Asked before the site's own problems, since a signature that still works needs no decoded
    // instructions.
    if (addOnFinds(newImage, signature, r.newMatchOfOld)) {
        r.stillMatches = true;
        r.reason = "the signature still matches in " + newImage.name + ": nothing to relocate";
        return r;
    }
    if (!site.reason.empty()) {
        r.reason = site.reason;
        return r;
    }
    // Both ways end in a writable variable of the same access, so an old one that cannot be
    // written could not be matched; stopping here gives a clearer reason.
    if (!(accessOf(oldImage, site.pointerVariable) & kWritable)) {
        r.reason = "the old pointer variable " + formatted("+0x%x", site.pointerVariable) + " lies in a read-only section of " +
                   oldImage.name + ": it is no pointer the game writes while it runs, as the camera's is";
        return r;
    }
    if (newImage.functions.empty()) {
        r.reason = newImage.name + " has no exception directory (.pdata): its functions are not known";
        return r;
    }
    if (relocateByFunction(oldImage, newImage, site, r)) {
        r.found = true;
        return r;
    }
    // A copy, so that a failed second attempt leaves the first one's reason and scores for the
    // report.
    Relocation byData = r;
    if (relocateByData(oldImage, newImage, site, byData)) {
        byData.found = true;
        // The copy carries the reason why the function's way failed, which no longer applies.
        byData.reason.clear();
        return byData;
    }
    return r;
}

// Still matching counts as success, because the old signature can stay in use.
int exitStatusOf(const Relocation& relocation) { return relocation.found || relocation.stillMatches ? 0 : 1; }

// Prints constants ready to paste, nine bytes to a line. Wildcards print as 0x00 in the pattern;
// the mask text alone tells them from real bytes.
std::string signatureSourceLines(const CameraSignature& proposal) {
    std::string pattern;
    for (std::size_t i = 0; i < proposal.size(); ++i)
        pattern += formatted("%s0x%02X", i == 0 ? "" : i % 9 == 0 ? ",\n                                                  " : ", ",
                             proposal.mask[i] == '?' ? 0 : proposal.pattern[i]);
    // Letters for the fixed bytes: any but '?', and varied, as the scrambled text wants.
    static const char kLetters[] = "Wq~Jx|Vz^KpRbNmHYwQ";
    std::string mask;
    // The modulus leaves out the terminating zero of the text, so index 19 takes the first letter
    // again.
    for (std::size_t i = 0; i < proposal.size(); ++i) mask += proposal.mask[i] == '?' ? '?' : kLetters[i % (sizeof kLetters - 1)];
    return "inline constexpr std::uint8_t kCameraPattern[] = {" + pattern + "};\n" +
           formatted("inline constexpr std::size_t kCameraDisplacementAt = %zu;\n", proposal.displacementAt) +
           formatted("inline constexpr std::size_t kCameraInstructionEnd = %zu;  // the displacement counts from here\n",
                     proposal.instructionEnd) +
           "inline constexpr char kCameraMaskText[] = \"" + mask + "\";  // the displacements and immediates are wildcards\n";
}

namespace {

// Gives the address at the preferred base and the RVA: base 0x140000000 with rva 0x1234 prints
// 0x140001234 (+0x1234 in .text). The section part is dropped when there is none.
std::string where(const LoadedImage& image, std::uint64_t rva) {
    const std::string section = sectionAt(image.headers, rva);
    return formatted("0x%llx (+0x%llx%s%s)", static_cast<unsigned long long>(image.headers.imageBase + rva),
                     static_cast<unsigned long long>(rva), section.empty() ? "" : " in ", section.c_str());
}

// The second address is the first byte after the function.
std::string range(const LoadedImage& image, const FunctionRange& f) {
    return formatted("0x%llx-0x%llx", static_cast<unsigned long long>(image.headers.imageBase + f.begin),
                     static_cast<unsigned long long>(image.headers.imageBase + f.end));
}

}  // namespace

std::string relocationText(const LoadedImage& oldImage, const LoadedImage& newImage, const CameraSignature& signature,
                           const Relocation& r) {
    // The report grows in the order the steps ran and stops at the point where they did, so a
    // failure still shows what had been found before it.
    std::string out = "Lumenwick probe: where the camera code of " + oldImage.name + " went in " + newImage.name + "\n";
    out += "signature " + cameraSignatureText(signature) + "\n";
    if (!r.oldMatched) return out + "\nno proposal: " + r.reason + "\n";
    out += "old       match at " + where(oldImage, r.oldMatch) + ", pointer variable " + where(oldImage, r.oldPointerVariable) + "\n";
    // Returns before the function lines, because relocate stopped before it looked at any function
    // of the new build.
    if (r.stillMatches)
        return out + "new       the signature still matches, at " + where(newImage, r.newMatchOfOld) +
               ": nothing to relocate, no proposal\n";
    out += "          in the function " + range(oldImage, r.oldFunction) +
           (r.oldFunctionListed ? " (its .pdata entry)\n" : " (no .pdata entry: the instructions around the match)\n");
    for (const LoadedImage* image : {&oldImage, &newImage})
        if (image->skippedFunctions)
            out += formatted("          %zu entries of the exception directory of %s skipped: outside their code section or over %u KiB\n",
                             image->skippedFunctions, image->name.c_str(), kLongestFunction >> 10);
    // Tested before r.scored, since a result of the data's way can carry that flag too from the
    // attempt before it.
    if (r.byReferences)
        out += formatted("new       no function answered; placed by %s; read in the function %s\n", r.compared.c_str(),
                         range(newImage, r.newFunction).c_str());
    else if (r.scored)
        out += formatted("new       best function %s, score %.3f, runner-up %.3f (%zu functions of about its size; %s)\n",
                         range(newImage, r.newFunction).c_str(), r.score, r.runnerUp, r.candidates, r.compared.c_str());
    // By now the best function and its scores have been printed, so the reason can be read against
    // them.
    if (!r.found) return out + "\nno proposal: " + r.reason + "\n";
    out += "proposal  " + cameraSignatureText(r.proposal) + "\n";
    out += "          matches once, at " + where(newImage, r.match) + formatted("; displacement at %zu, instruction end at %zu",
                                                                             r.proposal.displacementAt, r.proposal.instructionEnd) +
           " -> pointer variable " + where(newImage, r.pointerVariable) + ", writable\n";
    out += "\nTry it in the running game: lumenwick-probe NAME.exe --signature " + cameraSignatureText(r.proposal) + "\n";
    out += "Then in src/game/signatures.h:\n" + signatureSourceLines(r.proposal);
    return out;
}
