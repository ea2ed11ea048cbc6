#pragma once
// What the probe found, and the report it gives of it: text for a person, JSON for
// scripts and bug reports, and the session table's rows for --watch. Portable: the
// same for a running game and a game file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "camera/camera_plausibility.h"
#include "camera/camera_signature.h"
#include "game/signatures.h"
#include "install/install_check.h"
#include "pe/pe_image.h"
#include "publish/uniforms.h"

inline constexpr const char* kBlockNames[kGameBlockCount] = {"camera", "weather", "fallback"};

struct BlockFinding {
    bool matched = false;  // the signature matched
    std::uint64_t match = 0;
    // The camera: where its code leads (leadRead: the displacement and the pointer
    // were read; in a file only the displacement is).
    bool leadRead = false;
    CameraLead lead{};
    std::uint64_t block = 0;  // the block's address: the match, or for the camera pointer + 80
    bool blockReadable = false;
    bool found = false;  // the add-on's lookup takes this block now
    // A file: the match lies in a section the loader maps executable (the camera code
    // elsewhere, in data, is not the game's code).
    bool inCode = true;
};

struct ProbeReport {
    bool fromFile = false;
    std::uint32_t pid = 0;
    std::string name;  // the image's file name
    std::uint64_t base = 0;
    // A running game: the image as mapped, to the end of its own allocation (what the
    // search walks); a file: as far as its headers and sections reach.
    std::uint64_t size = 0;
    // What a running game's image says of its size (0: its header cannot say), as a
    // cross-check of size: a protected game may over- or understate either.
    std::uint64_t headerSize = 0;
    std::uint64_t loaderSize = 0;
    std::size_t regions = 0;   // a running game: regions walked
    std::size_t sections = 0;  // a file: its sections
    std::size_t runs = 0;      // readable runs searched
    std::uint64_t bytesSearched = 0;
    // Seams between the slices of the region map whose answers did not meet (a slice
    // ended early): the regions between them were asked for again.
    std::size_t seamsAskedAgain = 0;
    std::size_t passes = 0;         // search passes that ran
    std::size_t faultedPasses = 0;  // of them, those that met memory taken away mid-read
    bool passFaulted = false;       // the last pass did too: nothing it found counts
    std::uint64_t faultAt = 0;      // where the last fault was met
    bool headersRead = false;       // the image's own headers were read and sound
    std::string headerProblem;      // why not
    PeHeaders headers;
    BuildInfo build;
    CameraSignature cameraSignature = builtInCameraSignature();  // what the camera was searched with
    bool cameraSignatureGiven = false;                           // --signature, not the add-on's own
    BlockFinding blocks[kGameBlockCount];
    bool cameraJudged = false;  // the camera block was read and judged
    CameraPlausibility camera;
    bool haveInstall = false;  // a running game: its install was checked first
    InstallReport install;
    bool haveValues = false;
    int weatherSource = -1;  // the block the weather step read (GameBlock), -1 none
    float values[kUniformCount][4] = {};
};

// The uniforms the add-on would publish from these copies of the blocks (null: not
// read now), as the snapshot holds them after one camera step and then one weather
// step (so the rain gate sees this camera); "Rain" shaped as the publisher shapes
// it, without its per-technique fall. A found weather block has priority even when
// it cannot be read now, as in the add-on: the fallback block serves only while the
// weather block is not found. Answers the block the weather step read (GameBlock),
// -1 for none.
int decodeBlockCopies(const std::uint8_t* camera, bool weatherFound, const std::uint8_t* weather,
                      const std::uint8_t* fallback, float values[kUniformCount][4]);

// Judges the camera from a copy of its block (null: it could not be read now).
void judgeCameraCopy(ProbeReport& report, const std::uint8_t* camera);

// Found as the add-on would take it, and for the camera, not judged implausible.
bool countsAsFound(const ProbeReport& report, GameBlock kind);

// 0: every block found (a file: the camera code, the blocks that are data being
// allowed to appear only while the game runs) and the install checked without a
// problem; 1: one or more not, or a camera whose values do not look like one.
int exitStatusOf(const ProbeReport& report);

std::string textReport(const ProbeReport& report);
std::string jsonReport(const ProbeReport& report);

// The session table's blocks column: C, W, F found ("c", "w", "f" while the block
// cannot be read now), "." not found.
std::string blocksColumn(const ProbeReport& report, const bool readableNow[kGameBlockCount]);
// The session table's warm-up column for a probe: "settled" when every block is
// found, else "search".
std::string phaseColumn(const ProbeReport& report);

// A --watch row (ending in a line end), marked when that second's camera was judged
// implausible.
std::string markedRow(const ProbeReport& report, std::string row);

// Writes text to file and flushes it: false on a failed or short write, the cause in
// errno. A report nobody gets must not look like one given.
bool writeAll(std::FILE* file, const std::string& text);
// Says on stderr, in one line, that what (a file's name, "standard output") could
// not be written, and why (errno). Answers 2, the exit status of an error.
int cannotWrite(const std::string& what);

// "0x..." for an address.
std::string hexAddress(std::uint64_t address);
