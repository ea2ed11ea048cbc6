#pragma once
// The steps of a relocation, each with its own result; relocate() runs them in order:
// find OLD's site and its function, list NEW's functions of about its size, score them
// by three looks, choose one (the threshold, the lead, what breaks a near tie), choose
// the load in it by what it reads, grow the shortest signature that matches once, and
// check the proposal independently of the scores that chose it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "relocate/relocation.h"

// An instruction as relocation compares it.
struct RelocInstruction {
    std::uint32_t rva;
    std::uint8_t length;
    std::uint32_t loose;    // what a rebuild keeps: the operation, operand width and operand forms
    std::uint32_t exact;    // that and the register numbers
    std::uint32_t outline;  // calls and accesses of the image's own data (0: neither), which even another
                            // compiler mostly keeps in their order
    std::uint32_t target;   // the RVA a RIP-relative operand reaches; 0 without one
};

// [begin, end) of an image decoded in one sweep; an undecodable byte is one
// instruction of its own.
std::vector<RelocInstruction> decodeRange(const LoadedImage& image, std::uint32_t begin, std::uint32_t end);

// OLD's match of the signature, its pointer variable, the function holding it and
// the instructions the signature covers (first..last), `pointer` the one whose
// displacement reaches the pointer variable.
struct OldSite {
    bool matched = false;
    std::uint32_t match = 0, pointerVariable = 0;
    FunctionRange function;
    bool listed = false;  // from .pdata
    std::vector<RelocInstruction> stream;
    std::size_t first = 0, last = 0, pointer = 0;
    std::string reason;  // why there is none
};
OldSite findOldSite(const LoadedImage& old, const CameraSignature& signature);

// NEW's functions of a third to three times the old one's size.
std::vector<FunctionRange> candidateFunctions(const LoadedImage& image, const FunctionRange& old);

struct ScoredFunction {
    FunctionRange function;
    double score = 0;
};
inline constexpr std::size_t kKeptPerLook = 8;
// Each look's best kKeptPerLook, best first.
struct LookScores {
    std::vector<ScoredFunction> best[3];
};
LookScores scoreFunctions(const LoadedImage& image, const std::vector<RelocInstruction>& oldStream,
                          const std::vector<FunctionRange>& candidates);

// What a function holds beyond its instructions' shape, which tells apart functions
// of one shape: its constants (immediates, and the offsets of its memory operands:
// the fields it reaches) and the read-only data it references (strings, tables) by
// their bytes. Sorted.
std::vector<std::uint64_t> detailsOf(const LoadedImage& image, const FunctionRange& function);
// 2 * the common part / the two sizes, as a multiset.
double detailSimilarity(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b);

// Every look's best, each weighed by the mean of its loose-instruction score, its
// calls-and-data score and its details' likeness: a function that no look alone picks
// out but all of them together do.
struct WeighedFunctions {
    bool decided = false;
    FunctionRange function;
    double weight = 0, runnerUp = 0;
};
WeighedFunctions weighTogether(const LoadedImage& old, const LoadedImage& image, const OldSite& site, const LookScores& scores);

struct FunctionChoice {
    bool chosen = false;
    FunctionRange function;
    double score = 0, runnerUp = 0;
    RelocationLook look = RelocationLook::registers;
    std::string compared;
    std::string reason;
};
FunctionChoice chooseFunction(const LoadedImage& old, const LoadedImage& image, const OldSite& site, const LookScores& scores);

// NEW's instruction that does what the old pointer load does, chosen for what it
// reads: the same place among the function's other data references (the relative
// layout of a struct's fields, one shift per section), the same role (what its result
// feeds) and its place among the loads of its global.
struct LoadChoice {
    bool chosen = false;
    FunctionRange function;
    std::vector<RelocInstruction> stream;  // NEW's function
    std::vector<std::size_t> pairs;        // NEW's instruction for each of OLD's (SIZE_MAX: none)
    std::size_t load = 0;
    std::string reason;
};
LoadChoice chooseLoad(const LoadedImage& old, const LoadedImage& image, const OldSite& site, const FunctionRange& function);

// The shortest signature around the load (from the counterparts of OLD's signature's
// instructions) that matches once in NEW, found there by
// the add-on's own scanner, and that the add-on can take (its first and last bytes
// fixed and not zero).
struct GrownSignature {
    bool grown = false;
    CameraSignature signature;
    std::uint32_t match = 0;
    std::string reason;
};
GrownSignature growSignature(const LoadedImage& image, const OldSite& site, const LoadChoice& load);

// A confident proposal checked independently of the scores: the proposed global
// referenced in NEW's function about as often and in the same roles as OLD's in OLD's,
// its pointer variable in a section of the same kind and beside the same neighbours
// where the layout kept them, the function alike in its instructions (whichever look
// chose it) and in its details. "" when it holds, else which check failed.
std::string checkProposal(const LoadedImage& old, const LoadedImage& image, const OldSite& site, const LoadChoice& load,
                          std::uint32_t pointerVariable);

// Where OLD's pointer variable lies in NEW judged by the functions that reference it,
// for a site whose own function has no counterpart that reads it (another compiler
// inlines, splits and merges functions). Functions are paired across the builds with
// certainty where both reference a string or table that no other function of either
// image references; the variable of NEW whose referencing pairs are most like OLD's
// (2 * common / the two counts) is taken when enough pairs say so and it leads the
// others clearly.
struct DataMatch {
    bool matched = false;
    std::uint32_t variable = 0;       // NEW's RVA
    double likeness = 0, runnerUp = 0;  // its readers' likeness; placed by neighbours, the first neighbour's
    std::size_t pairs = 0;            // paired functions that reference OLD's variable
    std::size_t shared = 0;           // of those, the ones whose counterpart references NEW's
    std::size_t neighbours = 0;       // else: the neighbours matched by their readers that gave its shift
    std::vector<FunctionRange> readers;  // NEW's functions that reference it, the paired ones first
    std::string reason;
};
DataMatch matchPointerVariable(const LoadedImage& old, const LoadedImage& image, std::uint32_t oldVariable);
