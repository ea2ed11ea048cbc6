#pragma once
// Where the camera code went in a new game build: --file NEW --previous OLD. OLD's
// match of the camera signature is decoded with a real x86-64 decoder (Zydis), the
// function holding it taken from OLD's exception directory (.pdata), and NEW's
// functions scored against it by the similarity of their instruction streams, with
// what a rebuild changes left out (displacements, immediates, branch targets; on a
// second look register numbers too). The best function is aligned with OLD's
// instruction by instruction, and NEW's counterparts of the signature's
// instructions, their changeable bytes wildcarded, make the proposed signature,
// grown until it matches exactly once. Where no function answers so (another compiler
// reads the global elsewhere), the pointer variable is placed by the functions that
// reference it, or by its neighbours, and a signature grown around a load of it.
// Native only (there is no Windows build of the decoder here).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera/camera_signature.h"
#include "pe/pe_image.h"

// A function's bytes [begin, end) as RVAs.
struct FunctionRange {
    std::uint32_t begin = 0, end = 0;
};

// An image as the loader maps it, in one piece (relocation decodes across it).
struct FlatImage {
    std::unique_ptr<std::uint8_t, MappedImage::Free> bytes;  // calloc: pages no section fills stay untouched
    std::size_t size = 0;
};

struct LoadedImage {
    std::string name;  // the file's name
    PeHeaders headers;
    FlatImage image;
    std::vector<FunctionRange> functions;  // from .pdata, sorted, each within its section
    std::size_t skippedFunctions = 0;      // .pdata entries outside their section or too long to be a function
};

// The file mapped, and the functions its exception directory lists; false with
// --file's reasons when it is no image.
bool loadImage(const std::string& path, LoadedImage& image, std::string& error);

// The functions an exception directory lists (each non-leaf function's start and
// end), each within the executable section that holds its start and at most
// kLongestFunction bytes long; empty when it has none. A stretched entry (a damaged
// or hostile table) would make relocation decode and align gigabytes: it is skipped
// and counted.
inline constexpr std::uint32_t kLongestFunction = 1u << 20;
struct FunctionTable {
    std::vector<FunctionRange> functions;
    std::size_t skipped = 0;
};
FunctionTable functionTable(const PeHeaders& headers, const FlatImage& image);

// Similarity below which no function is taken, and the least lead the best must have
// over the runner-up.
inline constexpr double kLeastScore = 0.6;
inline constexpr double kLeastLead = 0.1;

// How functions were compared: instruction streams without displacements, immediates
// and branch targets; then without register numbers too; then only their calls and
// accesses of the image's data.
enum class RelocationLook : std::uint8_t { registers, instructions, outline };
inline constexpr const char* kRelocationLookNames[3] = {"instructions and register numbers", "instructions without register numbers",
                                                        "calls and data accesses only"};

struct Relocation {
    bool oldMatched = false;          // the signature matches in OLD
    std::uint32_t oldMatch = 0;       // RVAs from here on
    FunctionRange oldFunction;
    bool oldFunctionListed = false;   // from .pdata; else a window of instructions around the match
    std::uint32_t oldPointerVariable = 0;
    bool stillMatches = false;        // the signature matches in NEW as it is
    std::uint32_t newMatchOfOld = 0;
    bool scored = false;              // NEW's functions were scored
    FunctionRange newFunction;        // the best
    double score = 0, runnerUp = 0;
    RelocationLook look = RelocationLook::registers;  // the look that scored the best function
    std::string compared;             // what decided: the look, and what broke a near tie
    bool byReferences = false;        // the pointer variable placed by what references it; newFunction one reading it
    std::size_t candidates = 0;       // functions of NEW scored
    bool found = false;               // a confident proposal
    CameraSignature proposal;
    std::uint32_t match = 0;          // where the proposal matches in NEW
    std::uint32_t pointerVariable = 0;
    std::string reason;               // why there is no proposal
};

// OLD and NEW with the signature to relocate (the add-on's camera signature or a
// given one).
Relocation relocate(const LoadedImage& oldImage, const LoadedImage& newImage, const CameraSignature& signature);

// 0 a confident proposal, or the signature still matches in NEW; 1 no proposal.
int exitStatusOf(const Relocation& relocation);

std::string relocationText(const LoadedImage& oldImage, const LoadedImage& newImage, const CameraSignature& signature,
                           const Relocation& relocation);

// The lines a maintainer pastes into src/game/signatures.h for the proposal.
std::string signatureSourceLines(const CameraSignature& proposal);
