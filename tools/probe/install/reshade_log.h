#pragma once
// ReShade.log as the host writes it (6.0 to the newest): what it says of its own
// build and of each add-on file and effect it met. The text is untrusted: any bytes
// give a result (at worst "not ReShade's log"), never a crash.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One add-on file the log names, with what the host did with it, in the log's order.
struct LogAddon {
    std::string path;                  // as the log names it
    bool skippedLimited = false;       // "Skipped loading add-on ... limited add-on functionality."
    bool loading = false;              // "Loading add-on from ..."
    int errorCode = 0;                 // "Failed to load add-on from ... with error code N!"
    bool initFailedOrDisabled = false; // "> Add-on failed to initialize or is disabled. Skipped."
    bool noneRegistered = false;       // "No add-on was registered by ..."
    std::vector<std::string> registered;  // names of "Registered add-on "NAME" ..."
    std::string registeredVersion;     // "A.B.C.D" of the last of them
    int apiVersion = 0;                // the API version it registered with
    bool unregistered = false;         // "Unregistered add-on "NAME"." for one of its names
    int refusedApi = 0, supportedApi = 0;  // "the requested API version (N) is not supported (M)!"
    std::string duplicateName;         // "another one with the same name ("NAME") was already registered!"
    bool imguiRefused = false;         // a line about the ImGui version it asked for
};

// One effect file the log names as compiled or not.
struct LogEffect {
    std::string path;
    bool compiled = false;
    bool warnings = false;
    std::vector<std::string> messages;  // the compiler's lines after it (at most 20)
};

struct ReshadeLog {
    bool recognised = false;  // its first line is ReShade's "Initializing crosire's ReShade version ..."
    std::string firstLine;    // (cut at 200 bytes) when it is not
    std::string version;      // "6.0.1.1234"
    int bits = 0;             // 64 or 32 from "(64-bit)"; 0 when the line does not say
    std::string loadedFrom;   // the DLL it names, "... loaded from '...' into ...", as the log writes it
    bool searchedAddons = false;
    std::string addonFolder;  // from "Searching for add-ons (*.addon, *.addon64) in '...' ..."
    std::vector<LogAddon> addons;
    std::vector<LogEffect> effects;
    bool cut = false;  // only the first kLogReadLimit bytes were read
};

// How much of a log is read: a host writes the add-on and effect lines within its
// first megabytes; a larger file is read no further.
inline constexpr std::size_t kLogReadLimit = std::size_t{16} << 20;

// The log from its bytes (at most kLogReadLimit of them; cut: the file goes on).
ReshadeLog parseReshadeLog(std::string_view text, bool cut);

// The file name of a path as a log or ini writes it ('\' or '/' between folders).
std::string_view fileNameOf(std::string_view path);
