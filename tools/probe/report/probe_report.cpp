/*
 * Turns a filled-in ProbeReport into text, JSON and an exit status, and holds the helpers that
 * decode block copies and judge the camera for it. The text goes from textReport through blockLine
 * to one wording per case: no match, a match outside code, or a match with its details; jsonReport
 * reads the same fields separately. For a live process countsAsFound decides whether a block is
 * there, for the exit status, the phase column and the closing line alike. decodeBlockCopies works
 * through the global gameSnapshot, so two calls must not overlap.
 */
#include "report/probe_report.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "report/camera_json.h"
#include "text/formatted.h"
#include "text/json_text.h"
#include "game/camera.h"
#include "game/snapshot.h"
#include "game/weather.h"
#include "session_table.h"

namespace {

std::string mebibytes(std::uint64_t bytes) { return formatted("%.1f MiB", static_cast<double>(bytes) / 1048576.0); }

// Zero takes the plural: "0 regions", "1 region", "2 regions".
std::string count(std::size_t n, const char* one, const char* many) { return formatted("%zu %s", n, n == 1 ? one : many); }

// 2024-05-01 12:00:00 UTC, from seconds since 1970 (proleptic Gregorian calendar).
std::string utcTime(std::uint32_t seconds) {
    // Traced for 2024-05-01 12:00:00: days is 19844 and rest is 43200, which gives z = 739312
    // below.
    const std::int64_t days = seconds / 86400;
    const std::uint32_t rest = seconds % 86400;
    // Days to a civil date: eras of 400 years from 0000-03-01.
    const std::int64_t z = days + 719468;
    // The input is unsigned, so z cannot be negative and plain division rounds the right way.
    // 739312 gives era 5 and dayOfEra 8827.
    const std::int64_t era = z / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    // Taking out the leap days that have passed makes every year 365 days long for the division:
    // (8827 - 6) / 365 is year 24 of the era. The other two terms correct for century years and
    // for the era's last day.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Years start in March here, which puts the leap day at the end, and five months from March on
    // last 153 days. Day 61 gives mp 2, so day 1 and month 5.
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the year that began the March before, so the calendar year is
    // one higher for them.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return formatted("%04lld-%02lld-%02lld %02u:%02u:%02u UTC", static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), rest / 3600, rest / 60 % 60, rest % 60);
}

std::string versionText(const BuildInfo& build) {
    return formatted("%u.%u.%u.%u", build.fileVersion[0], build.fileVersion[1], build.fileVersion[2], build.fileVersion[3]);
}

// JSON has no NaN or infinity: such a value is null. A finite float is written in
// its shortest form that reads back as the same float (0.8, not 0.800000011920929).
nlohmann::ordered_json jsonFloat(float value) {
    if (!std::isfinite(value)) return nullptr;
    char text[32];
    // to_chars writes no terminator and strtod needs one, so a byte is held back for it. Going
    // through the short text yields the double nearest to it; widening the float directly would
    // bring its rounding error into the report.
    const auto written = std::to_chars(text, text + sizeof text - 1, value);
    *written.ptr = '\0';
    return std::strtod(text, nullptr);
}

std::string where(const ProbeReport& report, std::uint64_t address) {
    std::string text = hexAddress(address);
    // The lower bound is tested first, because the unsigned subtraction would wrap for an address
    // below the base. With base 0x140000000, address 0x140001000 goes on to print as "0x140001000
    // (+0x1000 in " and its section's name.
    if (address < report.base || address - report.base >= report.size) return text + " (outside the image)";
    const std::uint64_t offset = address - report.base;
    const std::string section = report.headersRead ? sectionAt(report.headers, offset) : "";
    return text + " (+" + hexAddress(offset) + (section.empty() ? "" : " in " + section) + ")";
}

// For a live process the line follows the chain from match to displacement, pointer variable,
// pointer and block, and ends at the first link that is missing. A file has no running game to set
// the pointer, so its line ends at the variable.
std::string cameraLine(const ProbeReport& report, const BlockFinding& camera) {
    std::string line = "code at " + where(report, camera.match);
    if (report.fromFile)
        return line + formatted(", displacement %d -> pointer variable ", camera.lead.displacement) +
               where(report, camera.lead.pointerVariable) + "; the game sets the pointer while it runs";
    if (!camera.leadRead) return line + "; its displacement or pointer variable cannot be read now";
    line += formatted(", displacement %d -> pointer variable ", camera.lead.displacement) +
            where(report, camera.lead.pointerVariable) + ", which holds " + hexAddress(camera.lead.pointer);
    if (camera.lead.pointer == 0) return line + " (null: the game has not made its camera yet)";
    if (camera.block == 0) return line + " (no block fits there)";
    return line + "; block at " + hexAddress(camera.block) + (camera.blockReadable ? ", readable" : ", not readable now");
}

std::string notFoundLine(const ProbeReport& report, GameBlock kind) {
    if (report.fromFile)
        return kind == GameBlock::camera ? "not found: the camera code matches nowhere in the file"
                                         : "not in the file (may appear while the game runs)";
    // Comes before the counts below, because a search that was cut short does not show that the
    // block is absent.
    if (report.passFaulted)
        return "not found: every search met memory taken away mid-read (last at " + hexAddress(report.faultAt) +
               "), as the add-on's would at this moment";
    return "not found: no match in " + count(report.regions, "region", "regions") + " (" +
           count(report.runs, "readable run", "readable runs") + ", " + mebibytes(report.bytesSearched) + " searched)";
}

std::string outsideCodeLine(const ProbeReport& report, const BlockFinding& camera) {
    // The subtraction is unsigned, so the match must not lie below report.base.
    const std::uint64_t offset = camera.match - report.base;
    const std::string section = report.headersRead ? sectionAt(report.headers, offset) : "";
    return "not found: the signature matches at " + hexAddress(camera.match) + " (+" + hexAddress(offset) + "), " +
           (section.empty() ? "outside every section, where there is no code"
                            : "in " + section + ", which holds no code");
}

std::string blockLine(const ProbeReport& report, GameBlock kind) {
    const BlockFinding& block = report.blocks[static_cast<std::size_t>(kind)];
    if (!block.matched) return notFoundLine(report, kind);
    // Tested before the found flag is worded, so that a signature that matched in data is
    // explained by its section and not by a pointer chain that means nothing there.
    if (kind == GameBlock::camera && report.fromFile && !block.inCode) return outsideCodeLine(report, block);
    // A match alone is not a find: a block that matched without its found flag still prints its
    // details after "not found: ", which shows how far the search came.
    const std::string verdict = block.found ? "found: " : "not found: ";
    if (kind == GameBlock::camera) return verdict + cameraLine(report, block);
    std::string line = verdict + "block at " + where(report, block.match);
    if (report.fromFile) return line;
    return line + (block.blockReadable ? ", readable" : ", not readable now (the add-on takes it once it reads)");
}

}  // namespace

// errno is cleared first so that cannotWrite does not report a cause left by some earlier call.
// The flush is part of the test, since buffered bytes may fail only when they are handed to the
// system, as on a full disk.
bool writeAll(std::FILE* file, const std::string& text) {
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
    return written && !std::ferror(file);
}

int cannotWrite(const std::string& what) {
    // Saved before fprintf, which may change errno. Zero means that the failed write left no
    // cause. The 2 returned lets a caller return this call directly as its exit status.
    const int cause = errno;
    std::fprintf(stderr, "lumenwick-probe: cannot write %s: %s\n", what.c_str(),
                 cause ? std::strerror(cause) : "the system refused it");
    return 2;
}

std::string hexAddress(std::uint64_t address) { return formatted("0x%llx", static_cast<unsigned long long>(address)); }

// A null pointer stands for a copy that is not available. weatherFound alone picks the source:
// when it is true and the weather copy is null, the fallback is not used in its place, and the
// result is -1, which textReport words as "no block".
int decodeBlockCopies(const std::uint8_t* camera, bool weatherFound, const std::uint8_t* weather,
                      const std::uint8_t* fallback, float values[kUniformCount][4]) {
    // The decoders fill this global, so it is reset to keep an earlier call's values out of the
    // uniforms when a block is missing this time.
    gameSnapshot = GameSnapshot{};
    if (camera) updateCamera(camera);
    int source = -1;
    if (weatherFound) {
        if (weather) {
            decodeWeatherBlock(weather);
            source = static_cast<int>(GameBlock::weather);
        }
    } else if (fallback) {
        decodeFallbackBlock(fallback);
        source = static_cast<int>(GameBlock::fallback);
    }
    snapshotUniforms(shapeRain(gameSnapshot.rainLevel), values);
    return source;
}

void judgeCameraCopy(ProbeReport& report, const std::uint8_t* camera) {
    report.cameraJudged = camera != nullptr;
    // Without a copy the judgement is reset, so that no earlier verdict is left beside
    // cameraJudged = false.
    report.camera = camera ? judgeCamera(camera) : CameraPlausibility{};
}

bool countsAsFound(const ProbeReport& report, GameBlock kind) {
    const bool found = report.blocks[static_cast<std::size_t>(kind)].found;
    if (kind != GameBlock::camera) return found;
    // Only a verdict of implausible takes a found camera out. One that was not judged, or is not
    // yet set, still counts.
    return found && !(report.cameraJudged && report.camera.verdict == CameraVerdict::implausible);
}

int exitStatusOf(const ProbeReport& report) {
    // A nonzero install status decides before any block is looked at.
    if (report.haveInstall && installExitStatus(report.install) != 0) return 1;
    // Index 0 is the camera, the one block that must be in a file; the others may appear only
    // while the game runs.
    if (report.fromFile) return report.blocks[0].found ? 0 : 1;
    for (std::size_t b = 0; b < kGameBlockCount; ++b)
        if (!countsAsFound(report, static_cast<GameBlock>(b))) return 1;
    return 0;
}

// Gives one character per block, in the order of GameBlock: a dot when not found, a capital when
// readable now, the small letter when found but not readable. "C.f" is a readable camera, no
// weather and an unreadable fallback. It goes by found alone, so an implausible camera keeps its
// letter.
std::string blocksColumn(const ProbeReport& report, const bool readableNow[kGameBlockCount]) {
    std::string column;
    for (std::size_t b = 0; b < kGameBlockCount; ++b) {
        const char letter = "CWF"[b];
        column += !report.blocks[b].found ? '.' : readableNow[b] ? letter : char(letter - 'A' + 'a');
    }
    return column;
}

std::string markedRow(const ProbeReport& report, std::string row) {
    if (!report.cameraJudged || report.camera.verdict != CameraVerdict::implausible) return row;
    for (std::size_t k = 0; k < kCameraCheckCount; ++k)
        if (!report.camera.checks[k].passed) {
            // Goes in before the row's last character, its line break, so the row stays one line;
            // an empty row would make size() - 1 wrap. The first failed check is the only one
            // named.
            row.insert(row.size() - 1, std::string("  not a camera: ") + cameraCheckFailure(static_cast<CameraCheckKind>(k)));
            break;
        }
    return row;
}

std::string phaseColumn(const ProbeReport& report) {
    for (std::size_t b = 0; b < kGameBlockCount; ++b)
        if (!countsAsFound(report, static_cast<GameBlock>(b)) && !(report.fromFile && b != 0)) return "search";
    return "settled";
}

std::string textReport(const ProbeReport& report) {
    std::string out = report.fromFile ? "Lumenwick probe: the file " + report.name + "\n"
                                      : formatted("Lumenwick probe: process %u, ", report.pid) + report.name + "\n";
    if (report.haveInstall) out += installText(report.install);
    out += "image     " + report.name + (report.fromFile ? ", preferred base " : " at ") + hexAddress(report.base) +
           formatted(", 0x%llx bytes (", static_cast<unsigned long long>(report.size)) + mebibytes(report.size) + ")";
    if (report.fromFile) {
        out += "; " + count(report.sections, "section", "sections") + ", " + mebibytes(report.bytesSearched) +
               " of it filled from the file and searched (the rest is zeros)\n";
    } else {
        // report.size is the allocation's size; the other two are named only where they differ
        // from it, and a header size of zero is taken as not known. When all agree, stated stays
        // empty and the remark is dropped.
        std::string stated;
        if (report.headerSize && report.headerSize != report.size) stated += "header says " + hexAddress(report.headerSize);
        if (report.loaderSize != report.size)
            stated += (stated.empty() ? "the loader's record says " : ", the loader's record ") + hexAddress(report.loaderSize);
        if (!stated.empty()) out += ", the image's allocation (" + stated + ")";
        // The last pass, if it faulted, was not followed by another, so it is taken off: 3 faulted
        // passes with passFaulted set means 2 ran again. faultedPasses must be at least 1 whenever
        // passFaulted is set, or this wraps.
        const std::size_t ranAgain = report.faultedPasses - (report.passFaulted ? 1 : 0);
        out += "; " + count(report.regions, "region", "regions") + ", " + count(report.runs, "readable run", "readable runs") +
               ", " + mebibytes(report.bytesSearched) + " searched" +
               (ranAgain ? " (" + count(ranAgain, "pass", "passes") + " met memory taken away and ran again)" : "") + "\n";
        if (report.seamsAskedAgain)
            out += "          the region map was asked again across " +
                   count(report.seamsAskedAgain, "seam", "seams") + " between the slices it is asked for in\n";
    }
    if (!report.headersRead) {
        out += "build     unknown: the image's headers " + report.headerProblem + "\n";
    } else {
        std::string build;
        if (report.build.hasFileVersion) build += "file version " + versionText(report.build);
        if (report.build.hasProduct) build += (build.empty() ? "product \"" : ", product \"") + report.build.product + "\"";
        if (build.empty()) build = "no version resource";
        if (report.headers.timestamp)
            build += formatted(", linked %s (%u)", utcTime(report.headers.timestamp).c_str(), report.headers.timestamp);
        else
            build += ", no link timestamp";
        out += "build     " + build + "\n";
    }
    if (report.cameraSignatureGiven) out += "signature " + cameraSignatureText(report.cameraSignature) + " for the camera (--signature)\n";
    for (std::size_t b = 0; b < kGameBlockCount; ++b) {
        std::string label = kBlockNames[b];
        // Pads to the ten columns that "image     " and "build     " fill, so the values line up;
        // a longer name would be cut.
        label.resize(10, ' ');
        out += label + blockLine(report, static_cast<GameBlock>(b)) + "\n";
        if (b == 0 && report.cameraJudged) out += "          " + cameraVerdictText(report.camera) + "\n";
    }

    if (report.haveValues) {
        const char* source = report.weatherSource == static_cast<int>(GameBlock::weather)    ? "the weather block"
                             : report.weatherSource == static_cast<int>(GameBlock::fallback) ? "the fallback block"
                                                                                           : "no block";
        out += std::string("\nWhat the add-on would publish from this memory now (weather from ") + source +
               ";\n\"Rain\" as effects receive it, without its fall of 0.001 per technique and frame between the game's writes):\n";
        bool readable[kGameBlockCount];
        for (std::size_t b = 0; b < kGameBlockCount; ++b) readable[b] = report.blocks[b].blockReadable;
        out += sessionTableColumns();
        // The row shows what was readable at this moment, so a found block can have a small letter
        // here while the closing line still counts it as found.
        out += sessionTableRow(0, phaseColumn(report), blocksColumn(report, readable), report.values);
        for (std::size_t u = 0; u < kUniformCount; ++u) {
            const float* v = report.values[u];
            out += formatted("  %-17s %14.6f %14.6f %14.6f %14.6f\n", kUniformNames[u], v[0], v[1], v[2], v[3]);
        }
    }

    // For a file only the camera can get in here, which is why the closing line for files speaks
    // of the camera code alone.
    std::string missing;
    for (std::size_t b = 0; b < kGameBlockCount; ++b)
        if (!countsAsFound(report, static_cast<GameBlock>(b)) && !(report.fromFile && b != 0)) missing += std::string(missing.empty() ? "" : ", ") + kBlockNames[b];
    if (report.fromFile)
        out += missing.empty() ? "\nthe camera code is in the file\n" : "\nthe camera code is not in the file\n";
    else
        out += missing.empty() ? "\nall three blocks found\n" : "\nnot found: " + missing + "\n";
    return out;
}

std::string jsonReport(const ProbeReport& report) {
    nlohmann::ordered_json out;
    // ordered_json keeps its members in a vector, so adding another key to out can move them and
    // leave this reference dangling. Everything under "image" has to be written before the block
    // loop adds its first entry; the same holds for entry in each turn of that loop.
    nlohmann::ordered_json& image = out["image"];
    image["name"] = report.name;
    image["base"] = hexAddress(report.base);
    image["size"] = report.size;
    if (report.fromFile) {
        image["sections"] = report.sections;
    } else {
        if (report.headerSize) image["header_size"] = report.headerSize;
        image["loader_size"] = report.loaderSize;
        image["regions"] = report.regions;
    }
    image["bytes_searched"] = report.bytesSearched;
    if (!report.fromFile) {
        image["passes"] = report.passes;
        image["faulted_passes"] = report.faultedPasses;
        image["seams_asked_again"] = report.seamsAskedAgain;
    }
    if (report.headersRead && report.build.hasFileVersion) image["file_version"] = versionText(report.build);
    if (report.headersRead && report.build.hasProduct) image["product"] = report.build.product;
    if (report.headersRead && report.headers.timestamp) image["timestamp"] = report.headers.timestamp;
    for (std::size_t b = 0; b < kGameBlockCount; ++b) {
        const BlockFinding& block = report.blocks[b];
        nlohmann::ordered_json& entry = out[kBlockNames[b]];
        entry["found"] = block.found;
        // "found" is written for each block, while the other keys of the loop need a match, so a
        // reader must expect them to be absent.
        if (!block.matched) continue;
        entry["match"] = hexAddress(block.match);
        if (block.match >= report.base && block.match - report.base < report.size) {
            entry["offset"] = hexAddress(block.match - report.base);
            const std::string section = report.headersRead ? sectionAt(report.headers, block.match - report.base) : "";
            if (!section.empty()) entry["section"] = section;
        }
        const bool camera = b == static_cast<std::size_t>(GameBlock::camera);
        // Written only when false: a matched block without this key is in code as far as the
        // search recorded.
        if (!block.inCode) entry["in_code"] = false;
        if (camera && block.leadRead) {
            entry["displacement"] = block.lead.displacement;
            entry["pointer_variable"] = hexAddress(block.lead.pointerVariable);
            if (!report.fromFile) entry["pointer"] = hexAddress(block.lead.pointer);
        }
        // In a file the camera's pointer has not been set by a running game, so no block address
        // is given for it. The other blocks are matched directly and keep theirs.
        if (block.block && !(camera && report.fromFile)) entry["block"] = hexAddress(block.block);
        if (block.block && !report.fromFile) entry["readable"] = block.blockReadable;
        if (camera && report.cameraJudged) addCameraJudgement(entry, report.camera);
    }
    // Stands outside the loop because an unmatched camera leaves its turn early, and the signature
    // that was tried should be reported then too. The entry already exists, so this adds to it.
    if (report.cameraSignatureGiven) out[kBlockNames[0]]["signature"] = cameraSignatureText(report.cameraSignature);
    if (report.haveInstall) out["install"] = installJson(report.install);
    if (report.haveValues) {
        nlohmann::ordered_json& uniforms = out["uniforms"];
        for (std::size_t u = 0; u < kUniformCount; ++u) {
            const float* v = report.values[u];
            uniforms[kUniformNames[u]] = nlohmann::ordered_json::array({jsonFloat(v[0]), jsonFloat(v[1]), jsonFloat(v[2]), jsonFloat(v[3])});
        }
    }
    return jsonText(out);
}
