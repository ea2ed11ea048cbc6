// lumenwick-probe: what the add-on would find in a running game, or in a game's file.
//
//   lumenwick-probe [--pid N | NAME.exe] [--json] [--watch [SECONDS] [--csv FILE]] [--chunk KIB] [--signature SIG]
//   lumenwick-probe --file GAME.exe [--json] [--signature SIG] [--previous OLD.exe]
//   lumenwick-probe --install [FOLDER] [--json]
//
// Exit status: 0 every block found (a file: the camera code; an install: no
// problem), 1 one or more not (a problem with the install), 2 an error, with one
// line naming its cause.
#include "probe_main.h"

#include <cstdio>
#include <cstdlib>

#include "install/install_check.h"
#include "file/probe_file.h"
#include "process/probe_process.h"
#include "relocate/probe_relocation.h"

namespace {

// Goes to stdout for --help and to stderr after a usage error. The defaults and forms it states
// are set elsewhere, so a change there needs one here.
const char* const kUsage =
    "usage: lumenwick-probe [--pid N | NAME.exe] [--json] [--watch [SECONDS] [--csv FILE]] [--chunk KIB] [--signature SIG]\n"
    "       lumenwick-probe --file GAME.exe [--json] [--signature SIG] [--previous OLD.exe]\n"
    "       lumenwick-probe --install [FOLDER] [--json]\n"
    "What Lumenwick would find in a running game (by process id or executable name) or in a game's file;\n"
    "whether ReShade and the add-on are set up in a game's folder (default: this one).\n"
    "  --json          the report as one JSON object, for scripts and bug reports\n"
    "  --watch [S]     one row per second for S seconds (default: until the game exits or Ctrl+C)\n"
    "  --csv FILE      with --watch: each row also in the session CSV's columns\n"
    "  --chunk KIB     size of each copy of the game's memory (default 1024)\n"
    "  --signature HEX/MASK@DISP,END\n"
    "                  search the camera with this signature instead of the add-on's: the pattern in hex,\n"
    "                  the mask ('x' this byte, '?' any byte), where the pointer variable's displacement\n"
    "                  sits and where its instruction ends (the add-on's: @3,7)\n"
    "  --previous OLD  with --file NEW: where the camera code of OLD (a build the signature matches)\n"
    "                  went in NEW, and the signature that finds it there (the native build of the probe)\n"
    "Exit status: 0 all three blocks found (a file: the camera code; an install: no problem), 1 one or more not\n"
    "(a problem with the install; a running game is checked for those too), 2 an error.\n";

// Returns the exit status of an error, so that a caller can report and leave in one statement.
int usage(const std::string& why) {
    std::fprintf(stderr, "lumenwick-probe: %s\n%s", why.c_str(), kUsage);
    return 2;
}

// A whole number within [low, high], nothing after it.
bool parseWhole(const std::string& text, unsigned long long low, unsigned long long high, unsigned long long& value) {
    // Twelve digits at most always fit in 64 bits, so strtoull cannot overflow; leading zeros
    // count towards the twelve. The digit test below refuses signs and spaces, which strtoull
    // would accept: "-1" would wrap to a huge number.
    if (text.empty() || text.size() > 12) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    // Written even when the range test then fails, so value means something only after a true
    // return.
    value = std::strtoull(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

}  // namespace

// Works in two passes: the loop collects the options, then the checks after it refuse combinations
// that make no sense, so the options may come in any order. The first bad argument ends the loop,
// and --help ends it at once with status 0, before later arguments are looked at. The result is
// the process's exit status.
int probeMain(const std::vector<std::string>& arguments) {
    ProcessOptions process;
    std::string file, installFolder, previous;
    bool haveFile = false, haveInstall = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        const bool hasNext = i + 1 < arguments.size();
        unsigned long long number = 0;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--pid") {
            // Zero is refused because a pid of 0 means below that none was given; the upper limit
            // makes the cast to 32 bits lossless.
            if (!hasNext || !parseWhole(arguments[i + 1], 1, 0xFFFFFFFFull, number)) return usage("--pid takes a process id");
            process.pid = static_cast<std::uint32_t>(number);
            ++i;
        } else if (a == "--file") {
            if (!hasNext) return usage("--file takes the game's executable");
            file = arguments[++i];
            haveFile = true;
        } else if (a == "--previous") {
            if (!hasNext) return usage("--previous takes the game's last build the signature matches in");
            previous = arguments[++i];
        } else if (a == "--install") {
            // Kept apart from the folder, which may stay empty when none is named.
            haveInstall = true;
            // The folder is optional: a next argument starting with '-' is left for the loop to
            // read as an option, so "--install --json" checks the default folder.
            if (hasNext && !arguments[i + 1].empty() && arguments[i + 1][0] != '-') installFolder = arguments[++i];
        } else if (a == "--json") {
            process.json = true;
        } else if (a == "--watch") {
            process.watch = true;
            // The number is optional too, from 1 to 2678400 seconds (31 days). An argument that is
            // not such a number is not consumed: in "--watch game.exe" the next turn of the loop
            // takes game.exe as the process name.
            if (hasNext && parseWhole(arguments[i + 1], 1, 31u * 24 * 3600, number)) {
                process.watchSeconds = static_cast<double>(number);
                ++i;
            }
        } else if (a == "--csv") {
            if (!hasNext) return usage("--csv takes a file to write");
            process.csvPath = arguments[++i];
        } else if (a == "--chunk") {
            // Six chunks are in memory at once.
            if (!hasNext || !parseWhole(arguments[i + 1], 4, 16 * 1024, number))
                return usage("--chunk takes a size in KiB, 4 to 16384");
            // KiB to bytes: 4 becomes 4096 and 16384 becomes 16777216, so six chunks take at most
            // 96 MiB.
            process.chunkSize = static_cast<std::size_t>(number) << 10;
            ++i;
        } else if (a == "--signature") {
            if (!hasNext) return usage("--signature takes HEX/MASK@DISP,END");
            std::string why;
            // The index moves on here, so the message below shows the signature's text, not the
            // option's name. It gives the parser's reason without the whole usage text.
            if (!parseCameraSignature(arguments[++i], process.cameraSignature, why)) {
                std::fprintf(stderr, "lumenwick-probe: --signature %s: %s\n", arguments[i].c_str(), why.c_str());
                return 2;
            }
            process.cameraSignatureGiven = true;
        } else if (!a.empty() && a[0] != '-' && process.name.empty()) {
            // Only the first bare argument becomes the name; a second one fails the test above and
            // is reported as unexpected.
            process.name = a;
        } else {
            return usage("unexpected argument: " + a);
        }
    }
    const bool haveProcess = process.pid != 0 || !process.name.empty();
    // Tested before the modes part, so that --previous without --file is refused with --install
    // and with a process as well.
    if (!previous.empty() && !haveFile) return usage("--previous OLD.exe goes with --file NEW.exe");
    // An install check needs no game, so it is settled before the tests below that demand one.
    if (haveInstall) {
        if (haveFile || haveProcess) return usage("--install checks a game's folder: leave out the game and --file");
        if (process.watch || !process.csvPath.empty()) return usage("--watch follows a running game, not a folder");
        InstallReport install;
        std::string error;
        if (!checkInstall(installFolder, nullptr, install, error)) {
            std::fprintf(stderr, "lumenwick-probe: %s\n", error.c_str());
            return 2;
        }
        // A report that could not be written whole must not end with the install's own status, or
        // a script could take cut output for a complete answer.
        if (!writeAll(stdout, process.json ? installJsonReport(install) : installText(install)))
            return cannotWrite("standard output");
        return installExitStatus(install);
    }
    // Equal means both were given or neither; haveFile tells which, and so picks the message. Past
    // this line there is exactly one of the two.
    if (haveFile == haveProcess) return usage(haveFile ? "--file probes a file, not a process: give one of them" : "which game?");
    if (process.pid && !process.name.empty()) return usage("give --pid or a name, not both");
    if (!process.csvPath.empty() && !process.watch) return usage("--csv writes the rows of --watch");
    // Rows keep coming while watching, which does not fit the single JSON object.
    if (process.watch && process.json) return usage("--json gives one report: leave out --watch");

    if (haveFile) {
        if (process.watch) return usage("--watch follows a running game, not a file");
        // Relocation is handed a signature in either case, the given one or the built-in.
        // probeFile below gets null instead when none was given, which leaves the report's own
        // signature and its given flag untouched.
        if (!previous.empty())
            return relocateFiles(file, previous, process.cameraSignatureGiven ? process.cameraSignature : builtInCameraSignature(),
                                 process.json);
        ProbeReport report;
        std::string error;
        if (!probeFile(file, report, error, process.cameraSignatureGiven ? &process.cameraSignature : nullptr)) {
            std::fprintf(stderr, "lumenwick-probe: %s\n", error.c_str());
            return 2;
        }
        if (!writeAll(stdout, process.json ? jsonReport(report) : textReport(report))) return cannotWrite("standard output");
        // A probe that ran but missed a block is not an error: it still prints its report, and the
        // status comes from what the report holds.
        return exitStatusOf(report);
    }
    // The checks above leave just a process here, by id or by name, with or without --watch.
    return probeRunningGame(process);
}
