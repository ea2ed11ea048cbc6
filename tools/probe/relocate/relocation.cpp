#include "relocate/relocation.h"

#include <Zydis/Zydis.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "text/formatted.h"
#include "file/probe_file.h"
#include "platform/unaligned_load.h"

namespace {

constexpr std::uint32_t kWritable = 0x80000000u;  // IMAGE_SCN_MEM_WRITE
constexpr std::size_t kWindowBytes = 384;  // around a match no .pdata entry holds
constexpr std::size_t kLongestAligned = 8192;  // instructions of either function the alignment takes
constexpr std::size_t kScoringThreads = 8;

}  // namespace

// ---- the exception directory ---------------------------------------------------------

bool loadImage(const std::string& path, LoadedImage& loaded, std::string& error) {
    MappedImage mapped;
    if (!loadPeFile(path, loaded.name, loaded.headers, mapped, error)) return false;
    loaded.image.bytes.reset(static_cast<std::uint8_t*>(std::calloc(mapped.size ? mapped.size : 1, 1)));
    if (!loaded.image.bytes) {
        error = path + formatted(": not enough memory to map the image (%zu MiB)", mapped.size >> 20);
        return false;
    }
    loaded.image.size = mapped.size;
    for (const MappedImage::Span& span : mapped.spans) std::memcpy(loaded.image.bytes.get() + span.rva, span.bytes.get(), span.size);
    loaded.functions = functionTable(loaded.headers, loaded.image);
    return true;
}

std::vector<FunctionRange> functionTable(const PeHeaders& headers, const FlatImage& image) {
    std::vector<FunctionRange> functions;
    const std::uint8_t* bytes = image.bytes.get();
    const std::uint32_t rva = headers.exceptionRva;
    std::uint32_t size = headers.exceptionSize;
    if (rva == 0 || rva >= image.size) return functions;
    if (size > image.size - rva) size = static_cast<std::uint32_t>(image.size - rva);
    for (std::uint32_t at = rva; at + 12 <= rva + size; at += 12) {
        const FunctionRange f{loadUnaligned<std::uint32_t>(bytes, at), loadUnaligned<std::uint32_t>(bytes, at + 4)};
        if (f.begin < f.end && f.end <= image.size && f.begin >= headers.sizeOfHeaders) functions.push_back(f);
    }
    std::sort(functions.begin(), functions.end(), [](const FunctionRange& a, const FunctionRange& b) { return a.begin < b.begin; });
    return functions;
}

namespace {

// ---- instructions --------------------------------------------------------------------

struct Instruction {
    std::uint32_t rva;
    std::uint8_t length;
    std::uint32_t loose;    // what a rebuild keeps: the operation, operand width and operand forms
    std::uint32_t exact;    // that and the register numbers
    std::uint32_t outline;  // calls and accesses of the image's own data (0: neither), which even another
                            // compiler mostly keeps in their order
};

std::uint32_t mix(std::uint32_t h, std::uint32_t v) {
    h ^= v + 0x9E3779B9u + (h << 6) + (h >> 2);
    return h;
}

struct Decoder {
    ZydisDecoder zydis;
    Decoder() { ZydisDecoderInit(&zydis, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64); }

    bool decode(const LoadedImage& image, std::uint32_t rva, std::uint32_t end, ZydisDecodedInstruction& out) const {
        if (rva >= end || end > image.image.size) return false;
        return ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&zydis, nullptr, image.image.bytes.get() + rva, end - rva, &out));
    }

    // [begin, end) decoded in one sweep; an undecodable byte is one instruction of its own.
    void sweep(const LoadedImage& image, std::uint32_t begin, std::uint32_t end, std::vector<Instruction>& out) const {
        out.clear();
        ZydisDecodedInstruction in;
        for (std::uint32_t at = begin; at < end;) {
            if (!decode(image, at, end, in)) {
                out.push_back({at, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0});
                ++at;
                continue;
            }
            out.push_back({at, in.length, looseToken(in), exactToken(in), outlineToken(image, at, in)});
            at += in.length;
        }
    }

    // A call, or an access of the image's data by a RIP-relative operand: the kind of
    // operation, its width and what kind of section it reaches.
    static std::uint32_t outlineToken(const LoadedImage& image, std::uint32_t rva, const ZydisDecodedInstruction& in) {
        if (in.meta.category == ZYDIS_CATEGORY_CALL) return mix(1, ripRelative(in) ? 1 : 0);  // direct, or through the imports
        if (!ripRelative(in)) return 0;
        const std::int64_t target = std::int64_t{rva} + in.length + in.raw.disp.value;
        std::uint32_t kind = 0;
        for (const PeSection& s : image.headers.sections)
            if (target >= s.virtualAddress && target < std::int64_t{s.virtualAddress} + std::max(s.virtualSize, s.rawSize))
                kind = s.characteristics >> 29;  // execute, read, write
        return mix(mix(2, in.mnemonic), mix(in.operand_width, kind));
    }

    static bool hasModrm(const ZydisDecodedInstruction& in) { return (in.attributes & ZYDIS_ATTRIB_HAS_MODRM) != 0; }
    static bool ripRelative(const ZydisDecodedInstruction& in) {
        return hasModrm(in) && in.raw.modrm.mod == 0 && in.raw.modrm.rm == 5 && in.address_width == 64;
    }
    static std::uint32_t looseToken(const ZydisDecodedInstruction& in) {
        std::uint32_t h = mix(in.mnemonic, in.operand_width);
        const std::uint32_t form = !hasModrm(in) ? 0 : in.raw.modrm.mod == 3 ? 1 : ripRelative(in) ? 2 : 3;
        h = mix(h, form | (in.raw.imm[0].size ? 4u : 0u) | (in.raw.imm[1].size ? 8u : 0u));
        return h;
    }
    static std::uint32_t exactToken(const ZydisDecodedInstruction& in) {
        std::uint32_t h = looseToken(in);
        if (in.attributes & ZYDIS_ATTRIB_HAS_REX) h = mix(h, in.raw.rex.W | in.raw.rex.R << 1 | in.raw.rex.X << 2 | in.raw.rex.B << 3);
        if (hasModrm(in)) h = mix(h, in.raw.modrm.reg | in.raw.modrm.rm << 3);
        else h = mix(h, in.opcode & 7);  // a register in the opcode (push, pop, mov r, imm)
        if (in.attributes & ZYDIS_ATTRIB_HAS_SIB) h = mix(h, in.raw.sib.base | in.raw.sib.index << 3 | in.raw.sib.scale << 6);
        return h;
    }
};

// ---- similarity ----------------------------------------------------------------------

// The longest common subsequence of a fixed stream and others, bit-parallel
// (Allison and Dix): one word operation per 64 instructions of the fixed stream.
class CommonSubsequence {
public:
    void fix(const std::vector<Instruction>& stream, bool exact) {
        n = stream.size();
        words = (n + 63) / 64;
        masks.clear();
        for (std::size_t i = 0; i < n; ++i) {
            auto& mask = masks[exact ? stream[i].exact : stream[i].loose];
            if (mask.empty()) mask.assign(words, 0);
            mask[i / 64] |= std::uint64_t{1} << (i % 64);
        }
        this->exact = exact;
    }
    std::size_t length(const std::vector<Instruction>& other) {
        v.assign(words, ~std::uint64_t{0});
        for (const Instruction& in : other) {
            const auto found = masks.find(exact ? in.exact : in.loose);
            if (found == masks.end()) continue;
            const std::uint64_t* m = found->second.data();
            std::uint64_t carry = 0;
            for (std::size_t w = 0; w < words; ++w) {
                const std::uint64_t u = v[w] & m[w];
                const std::uint64_t partial = v[w] + u, sum = partial + carry;
                carry = (partial < u || sum < partial) ? 1 : 0;
                v[w] = sum | (v[w] & ~m[w]);
            }
        }
        std::size_t zeros = 0;
        for (std::size_t w = 0; w < words; ++w) {
            std::uint64_t word = v[w];
            if (w + 1 == words && n % 64) word |= ~std::uint64_t{0} << (n % 64);
            zeros += static_cast<std::size_t>(64 - __builtin_popcountll(word));
        }
        return zeros;
    }
    double score(const std::vector<Instruction>& other) {
        return n + other.size() ? 2.0 * static_cast<double>(length(other)) / static_cast<double>(n + other.size()) : 0;
    }

private:
    std::size_t n = 0, words = 0;
    bool exact = true;
    std::unordered_map<std::uint32_t, std::vector<std::uint64_t>> masks;
    std::vector<std::uint64_t> v;
};

void outlineOf(const std::vector<Instruction>& stream, std::vector<Instruction>& out) {
    out.clear();
    for (const Instruction& in : stream)
        if (in.outline) out.push_back({in.rva, in.length, in.outline, in.outline, in.outline});
}

// NEW's instruction for each of OLD's (SIZE_MAX: none), by an alignment that counts a
// loose match 1 and an exact one 2.
std::vector<std::size_t> align(const std::vector<Instruction>& a, const std::vector<Instruction>& b) {
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::uint32_t> table((n + 1) * (m + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * (m + 1) + j]; };
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j) {
            std::uint32_t best = std::max(at(i - 1, j), at(i, j - 1));
            if (a[i - 1].loose == b[j - 1].loose) best = std::max(best, at(i - 1, j - 1) + (a[i - 1].exact == b[j - 1].exact ? 2u : 1u));
            at(i, j) = best;
        }
    std::vector<std::size_t> pairs(n, SIZE_MAX);
    for (std::size_t i = n, j = m; i && j;) {
        if (a[i - 1].loose == b[j - 1].loose &&
            at(i, j) == at(i - 1, j - 1) + (a[i - 1].exact == b[j - 1].exact ? 2u : 1u)) {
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

// ---- signatures in an image ----------------------------------------------------------

// Every place the signature matches, up to two (a proposal must match once).
std::size_t countMatches(const LoadedImage& image, const CameraSignature& s, std::uint32_t& first) {
    const std::uint8_t* bytes = image.image.bytes.get();
    const std::size_t size = image.image.size, n = s.size();
    std::size_t anchor = 0;
    while (s.mask[anchor] == '?') ++anchor;
    std::size_t count = 0;
    for (const std::uint8_t* p = bytes + anchor; p < bytes + size;) {
        p = static_cast<const std::uint8_t*>(std::memchr(p, s.pattern[anchor], static_cast<std::size_t>(bytes + size - p)));
        if (!p) break;
        const std::size_t at = static_cast<std::size_t>(p - bytes) - anchor;
        if (at + n <= size && signatureMatchesAt(s, bytes + at, n)) {
            if (count++ == 0) first = static_cast<std::uint32_t>(at);
            if (count == 2) break;
        }
        ++p;
    }
    return count;
}

// The add-on's own search (its scanner, quirks and all) over the whole image.
bool addOnFinds(const LoadedImage& image, const CameraSignature& s, std::uint32_t& match) {
    const std::uint8_t* bytes = image.image.bytes.get();
    const Signature signature = s.signature();
    const std::uint8_t* hit = scanRange(ByteRange{bytes, bytes + image.image.size}, signature.pattern, signature.mask);
    if (!hit) return false;
    match = static_cast<std::uint32_t>(hit - bytes);
    return true;
}

bool inWritableSection(const LoadedImage& image, std::uint64_t rva) {
    const PeSection* s = sectionContaining(image.headers, rva);
    return s && (s->characteristics & kWritable);
}

std::uint32_t pointerVariableOf(const LoadedImage& image, std::uint32_t match, const CameraSignature& s) {
    if (match + s.displacementAt + 4 > image.image.size) return 0;
    const auto displacement = loadUnaligned<std::int32_t>(image.image.bytes.get(), match + s.displacementAt);
    return static_cast<std::uint32_t>(std::int64_t{match} + static_cast<std::int64_t>(s.instructionEnd) + displacement);
}

// The function holding rva: its .pdata entry, else the instructions around it, from
// the farthest start within a window whose sweep lands on rva, cut where a return or
// jump is followed by padding (the ends of the functions beside it).
FunctionRange functionAround(const LoadedImage& image, const Decoder& decoder, std::uint32_t rva, bool& listed) {
    const auto& table = image.functions;
    auto after = std::upper_bound(table.begin(), table.end(), rva, [](std::uint32_t r, const FunctionRange& f) { return r < f.begin; });
    if (after != table.begin() && rva < (after - 1)->end) {
        listed = true;
        return *(after - 1);
    }
    listed = false;
    const std::uint32_t end = static_cast<std::uint32_t>(std::min<std::uint64_t>(image.image.size, std::uint64_t{rva} + kWindowBytes));
    ZydisDecodedInstruction in;
    std::uint32_t begin = rva;
    for (std::uint32_t back = static_cast<std::uint32_t>(std::min<std::uint64_t>(rva, kWindowBytes)); back > 0; --back) {
        std::uint32_t at = rva - back;
        while (at < rva && decoder.decode(image, at, end, in)) at += in.length;
        if (at == rva) {
            begin = rva - back;
            break;
        }
    }
    struct Step {
        std::uint32_t rva, next;
        bool leaves, padding;
    };
    std::vector<Step> steps;
    for (std::uint32_t at = begin; at < end && decoder.decode(image, at, end, in); at += in.length)
        steps.push_back({at, at + in.length, in.mnemonic == ZYDIS_MNEMONIC_RET || in.mnemonic == ZYDIS_MNEMONIC_JMP,
                         in.mnemonic == ZYDIS_MNEMONIC_INT3 || in.mnemonic == ZYDIS_MNEMONIC_NOP});
    FunctionRange f{begin, steps.empty() ? end : steps.back().next};
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        if (!steps[i].leaves || !steps[i + 1].padding) continue;
        if (steps[i].next <= rva) {
            std::size_t j = i + 1;
            while (j < steps.size() && steps[j].padding) ++j;
            if (j < steps.size() && steps[j].rva <= rva) f.begin = steps[j].rva;
        } else if (steps[i].rva > rva) {
            f.end = steps[i].next;
            break;
        }
    }
    return f;
}

// The instructions whose bytes the signature covers at match.
std::pair<std::size_t, std::size_t> coveredInstructions(const std::vector<Instruction>& stream, std::uint32_t match, std::size_t size) {
    std::size_t first = SIZE_MAX, last = 0;
    for (std::size_t i = 0; i < stream.size(); ++i)
        if (stream[i].rva < match + size && stream[i].rva + stream[i].length > match) {
            first = std::min(first, i);
            last = i;
        }
    return {first, last};
}

// NEW's instructions [first, last] as a signature: every displacement, relative
// target and immediate wildcarded; the displacement of the RIP-relative operand of
// instruction `pointer` is the one the camera decoder reads.
enum class Proposed { ok, tooLong, notRipRelative };
Proposed signatureOf(const LoadedImage& image, const Decoder& decoder, const std::vector<Instruction>& stream, std::size_t first,
                     std::size_t last, std::size_t pointer, CameraSignature& s) {
    s = CameraSignature{};
    const std::uint32_t begin = stream[first].rva, end = stream[last].rva + stream[last].length;
    if (end - begin > kLongestProbeSignature) return Proposed::tooLong;
    const std::uint8_t* bytes = image.image.bytes.get();
    for (std::uint32_t k = 0; k < end - begin; ++k) {
        s.pattern[k] = bytes[begin + k];
        s.mask[k] = 'x';
    }
    bool ripRelative = false;
    for (std::size_t i = first; i <= last; ++i) {
        ZydisDecodedInstruction in;
        if (!decoder.decode(image, stream[i].rva, end, in)) continue;
        const std::uint32_t offset = stream[i].rva - begin;
        auto wildcard = [&](std::uint32_t at, std::uint32_t bits) {
            for (std::uint32_t k = 0; k < bits / 8; ++k) {
                s.mask[offset + at + k] = '?';
                s.pattern[offset + at + k] = 0;
            }
        };
        if (in.raw.disp.size) wildcard(in.raw.disp.offset, in.raw.disp.size);
        for (const auto& imm : in.raw.imm)
            if (imm.size) wildcard(imm.offset, imm.size);
        if (i == pointer && Decoder::ripRelative(in) && in.raw.disp.size == 32) {
            ripRelative = true;
            s.displacementAt = offset + in.raw.disp.offset;
            s.instructionEnd = offset + in.length;
        }
    }
    return ripRelative ? Proposed::ok : Proposed::notRipRelative;
}

}  // namespace

Relocation relocate(const LoadedImage& oldImage, const LoadedImage& newImage, const CameraSignature& signature) {
    Relocation r;
    const Decoder decoder;
    if (!countMatches(oldImage, signature, r.oldMatch)) {
        r.reason = "the signature matches nowhere in " + oldImage.name + ": give --previous a build in which it matches";
        return r;
    }
    addOnFinds(oldImage, signature, r.oldMatch);
    r.oldMatched = true;
    r.oldPointerVariable = pointerVariableOf(oldImage, r.oldMatch, signature);
    if (addOnFinds(newImage, signature, r.newMatchOfOld)) {
        r.stillMatches = true;
        r.reason = "the signature still matches in " + newImage.name + ": nothing to relocate";
        return r;
    }
    r.oldFunction = functionAround(oldImage, decoder, r.oldMatch, r.oldFunctionListed);
    std::vector<Instruction> oldStream;
    decoder.sweep(oldImage, r.oldFunction.begin, r.oldFunction.end, oldStream);
    const auto [oldFirst, oldLast] = coveredInstructions(oldStream, r.oldMatch, signature.size());
    if (oldFirst == SIZE_MAX) {
        r.reason = "the instructions at the match in " + oldImage.name + " cannot be decoded";
        return r;
    }
    std::size_t oldPointer = oldFirst;
    for (std::size_t i = oldFirst; i <= oldLast; ++i)
        if (oldStream[i].rva <= r.oldMatch + signature.displacementAt &&
            r.oldMatch + signature.displacementAt < oldStream[i].rva + oldStream[i].length)
            oldPointer = i;
    if (newImage.functions.empty()) {
        r.reason = newImage.name + " has no exception directory (.pdata): its functions are not known";
        return r;
    }

    // Both looks at every function of about the old one's size.
    const std::uint32_t oldBytes = r.oldFunction.end - r.oldFunction.begin;
    CommonSubsequence exact, loose, outline;
    exact.fix(oldStream, true);
    loose.fix(oldStream, false);
    std::vector<Instruction> oldOutline;
    outlineOf(oldStream, oldOutline);
    outline.fix(oldOutline, true);
    struct Scored {
        FunctionRange f;
        double score;
    };
    Scored bestExact[2] = {}, bestLoose[2] = {}, bestOutline[2] = {};
    auto keep = [](Scored (&top)[2], const Scored& s) {
        if (s.score > top[0].score) {
            top[1] = top[0];
            top[0] = s;
        } else if (s.score > top[1].score) {
            top[1] = s;
        }
    };
    // Functions of about the old one's size, scored by a few threads (each a slice of
    // them, in order), then the slices' best in order.
    std::vector<FunctionRange> sized;
    for (const FunctionRange& f : newImage.functions) {
        const std::uint32_t bytes = f.end - f.begin;
        if (bytes * 3 >= oldBytes && bytes <= oldBytes * 3) sized.push_back(f);
    }
    r.candidates = sized.size();
    const std::size_t threads = std::min<std::size_t>(
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kScoringThreads), sized.size() / 256 + 1);
    struct Slice {
        Scored exact[2] = {}, loose[2] = {}, outline[2] = {};
    };
    std::vector<Slice> slices(threads);
    auto scoreSlice = [&](std::size_t k) {
        CommonSubsequence e = exact, l = loose, o = outline;
        std::vector<Instruction> stream, streamOutline;
        Slice& slice = slices[k];
        for (std::size_t i = sized.size() * k / threads; i < sized.size() * (k + 1) / threads; ++i) {
            const FunctionRange& f = sized[i];
            decoder.sweep(newImage, f.begin, f.end, stream);
            keep(slice.exact, {f, e.score(stream)});
            keep(slice.loose, {f, l.score(stream)});
            outlineOf(stream, streamOutline);
            keep(slice.outline, {f, o.score(streamOutline)});
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t k = 1; k < threads; ++k) workers.emplace_back(scoreSlice, k);
    scoreSlice(0);
    for (std::thread& t : workers) t.join();
    for (const Slice& slice : slices)
        for (std::size_t place = 0; place < 2; ++place) {
            keep(bestExact, slice.exact[place]);
            keep(bestLoose, slice.loose[place]);
            keep(bestOutline, slice.outline[place]);
        }
    r.scored = r.candidates > 0;
    auto confident = [](const Scored* top) { return top[0].score >= kLeastScore && top[0].score - top[1].score >= kLeastLead; };
    // The first look that is confident decides; with none, the one that scored best.
    const Scored* looks[3] = {bestExact, bestLoose, bestOutline};
    std::size_t look = 3;
    for (std::size_t k = 0; k < 3 && look == 3; ++k)
        if (confident(looks[k])) look = k;
    if (look == 3) {
        look = 0;
        for (std::size_t k = 1; k < 3; ++k)
            if (looks[k][0].score > looks[look][0].score) look = k;
    }
    const Scored* top = looks[look];
    r.look = static_cast<RelocationLook>(look);
    r.newFunction = top[0].f;
    r.score = top[0].score;
    r.runnerUp = top[1].score;
    if (!r.scored) {
        r.reason = "no function of " + newImage.name + " is of about the size of the old one";
        return r;
    }
    if (r.score < kLeastScore) {
        r.reason = formatted("no function of %s is like the old one: the best scores %.2f, below %.2f", newImage.name.c_str(), r.score,
                             kLeastScore);
        return r;
    }
    if (r.score - r.runnerUp < kLeastLead) {
        r.reason = formatted("a near tie: the best function scores %.2f, the runner-up %.2f", r.score, r.runnerUp);
        return r;
    }

    // The signature's instructions in NEW.
    std::vector<Instruction> newStream;
    decoder.sweep(newImage, r.newFunction.begin, r.newFunction.end, newStream);
    std::size_t aFrom = oldFirst > kLongestAligned / 2 ? oldFirst - kLongestAligned / 2 : 0;
    std::vector<Instruction> a(oldStream.begin() + static_cast<std::ptrdiff_t>(aFrom),
                               oldStream.begin() + static_cast<std::ptrdiff_t>(std::min(oldStream.size(), aFrom + kLongestAligned)));
    // NEW's slice as far into its function as OLD's: in a function longer than the
    // alignment takes, the counterpart sits about as far in.
    const std::size_t bLength = std::min(newStream.size(), kLongestAligned);
    const std::size_t bCentre = oldFirst * newStream.size() / std::max<std::size_t>(oldStream.size(), 1);
    const std::size_t bFrom = std::min(bCentre > kLongestAligned / 2 ? bCentre - kLongestAligned / 2 : 0, newStream.size() - bLength);
    std::vector<Instruction> b(newStream.begin() + static_cast<std::ptrdiff_t>(bFrom),
                               newStream.begin() + static_cast<std::ptrdiff_t>(bFrom + bLength));
    const std::vector<std::size_t> pairs = align(a, b);
    std::vector<bool> taken(b.size(), false);
    for (std::size_t j : pairs)
        if (j != SIZE_MAX) taken[j] = true;
    std::size_t lo = SIZE_MAX, hi = 0, pointer = SIZE_MAX;
    std::vector<std::size_t> counterparts;
    for (std::size_t i = oldFirst; i <= oldLast; ++i) {
        std::size_t j = pairs[i - aFrom];
        counterparts.push_back(j);
    }
    // An instruction the alignment left out (the order changed): an unaligned one of
    // its kind near the others.
    for (std::size_t k = 0; k < counterparts.size(); ++k) {
        if (counterparts[k] != SIZE_MAX) continue;
        std::size_t near = SIZE_MAX;
        for (std::size_t j : counterparts)
            if (j != SIZE_MAX) near = j;
        if (near == SIZE_MAX) continue;
        const Instruction& want = a[oldFirst - aFrom + k];
        std::size_t best = SIZE_MAX;
        for (int pass = 0; pass < 2 && best == SIZE_MAX; ++pass)
            for (std::size_t d = 0; d <= 8 && best == SIZE_MAX; ++d)
                for (std::size_t j : {near + d, near - d})
                    if (j < b.size() && !taken[j] && (pass ? b[j].loose == want.loose : b[j].exact == want.exact)) {
                        best = j;
                        break;
                    }
        if (best != SIZE_MAX) {
            counterparts[k] = best;
            taken[best] = true;
        }
    }
    for (std::size_t k = 0; k < counterparts.size(); ++k) {
        const std::size_t j = counterparts[k];
        if (j == SIZE_MAX) continue;
        lo = std::min(lo, j);
        hi = std::max(hi, j);
        if (oldFirst + k == oldPointer) pointer = j;
    }
    if (pointer == SIZE_MAX) {
        r.reason = "the instruction that reaches the pointer variable has no counterpart in the best function of " + newImage.name;
        return r;
    }
    if (hi - lo > 8) {
        r.reason = "the counterparts of the signature's instructions lie far apart in " + newImage.name;
        return r;
    }

    // Grown an instruction at a time, after and then before, until it matches once
    // and the add-on's own search finds it there.
    for (bool after = true;; after = !after) {
        CameraSignature s;
        const Proposed proposed = signatureOf(newImage, decoder, b, lo, hi, pointer, s);
        if (proposed == Proposed::tooLong) {
            r.reason = "no signature of at most 64 bytes around the counterparts matches only once in " + newImage.name;
            return r;
        }
        if (proposed == Proposed::notRipRelative) {
            r.reason = "the counterpart of the instruction that reaches the pointer variable has no RIP-relative operand";
            return r;
        }
        std::uint32_t first = 0, found = 0;
        if (countMatches(newImage, s, first) == 1 && addOnFinds(newImage, s, found) && found == b[lo].rva) {
            r.proposal = s;
            r.match = found;
            break;
        }
        if (after && hi + 1 < b.size()) ++hi;
        else if (lo > 0) --lo;
        else if (hi + 1 < b.size()) ++hi;
        else {
            r.reason = "no signature within the function matches only once in " + newImage.name;
            return r;
        }
    }
    r.pointerVariable = pointerVariableOf(newImage, r.match, r.proposal);
    if (!inWritableSection(newImage, r.pointerVariable)) {
        r.reason = "the proposed signature's pointer variable " + formatted("+0x%x", r.pointerVariable) +
                   " lies outside a writable section of " + newImage.name;
        return r;
    }
    r.found = true;
    return r;
}

int exitStatusOf(const Relocation& relocation) { return relocation.found || relocation.stillMatches ? 0 : 1; }

std::string signatureSourceLines(const CameraSignature& proposal) {
    std::string pattern;
    for (std::size_t i = 0; i < proposal.size(); ++i)
        pattern += formatted("%s0x%02X", i == 0 ? "" : i % 9 == 0 ? ",\n                                                  " : ", ",
                             proposal.mask[i] == '?' ? 0 : proposal.pattern[i]);
    // Letters for the fixed bytes: any but '?', and varied, as the scrambled text wants.
    static const char kLetters[] = "Wq~Jx|Vz^KpRbNmHYwQ";
    std::string mask;
    for (std::size_t i = 0; i < proposal.size(); ++i) mask += proposal.mask[i] == '?' ? '?' : kLetters[i % (sizeof kLetters - 1)];
    return "inline constexpr std::uint8_t kCameraPattern[] = {" + pattern + "};\n" +
           formatted("inline constexpr std::size_t kCameraDisplacementAt = %zu;\n", proposal.displacementAt) +
           formatted("inline constexpr std::size_t kCameraInstructionEnd = %zu;  // the displacement counts from here\n",
                     proposal.instructionEnd) +
           "inline constexpr char kCameraMaskText[] = \"" + mask + "\";  // the displacements and immediates are wildcards\n";
}

namespace {

std::string where(const LoadedImage& image, std::uint64_t rva) {
    const std::string section = sectionAt(image.headers, rva);
    return formatted("0x%llx (+0x%llx%s%s)", static_cast<unsigned long long>(image.headers.imageBase + rva),
                     static_cast<unsigned long long>(rva), section.empty() ? "" : " in ", section.c_str());
}

std::string range(const LoadedImage& image, const FunctionRange& f) {
    return formatted("0x%llx-0x%llx", static_cast<unsigned long long>(image.headers.imageBase + f.begin),
                     static_cast<unsigned long long>(image.headers.imageBase + f.end));
}

}  // namespace

std::string relocationText(const LoadedImage& oldImage, const LoadedImage& newImage, const CameraSignature& signature,
                           const Relocation& r) {
    std::string out = "Lumenwick probe: where the camera code of " + oldImage.name + " went in " + newImage.name + "\n";
    out += "signature " + cameraSignatureText(signature) + "\n";
    if (!r.oldMatched) return out + "\nno proposal: " + r.reason + "\n";
    out += "old       match at " + where(oldImage, r.oldMatch) + ", pointer variable " + where(oldImage, r.oldPointerVariable) + "\n";
    if (r.stillMatches)
        return out + "new       the signature still matches, at " + where(newImage, r.newMatchOfOld) +
               ": nothing to relocate, no proposal\n";
    out += "          in the function " + range(oldImage, r.oldFunction) +
           (r.oldFunctionListed ? " (its .pdata entry)\n" : " (no .pdata entry: the instructions around the match)\n");
    if (r.scored)
        out += formatted("new       best function %s, score %.3f, runner-up %.3f (%zu functions of about its size; %s)\n",
                         range(newImage, r.newFunction).c_str(), r.score, r.runnerUp, r.candidates,
                         kRelocationLookNames[static_cast<std::size_t>(r.look)]);
    if (!r.found) return out + "\nno proposal: " + r.reason + "\n";
    out += "proposal  " + cameraSignatureText(r.proposal) + "\n";
    out += "          matches once, at " + where(newImage, r.match) + formatted("; displacement at %zu, instruction end at %zu",
                                                                             r.proposal.displacementAt, r.proposal.instructionEnd) +
           " -> pointer variable " + where(newImage, r.pointerVariable) + ", writable\n";
    out += "\nTry it in the running game: lumenwick-probe NAME.exe --signature " + cameraSignatureText(r.proposal) + "\n";
    out += "Then in src/game/signatures.h:\n" + signatureSourceLines(r.proposal);
    return out;
}
