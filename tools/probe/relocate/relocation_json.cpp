/*
 * Turns a finished relocation into an ordered JSON tree, adding each part only when the flag for
 * that step is set. OLD's addresses are rebased on OLD's image base and NEW's on NEW's, so an RVA
 * has to be passed with the image it came from.
 */
#include "relocate/relocation_json.h"

#include "text/formatted.h"

namespace {

std::string address(const LoadedImage& image, std::uint64_t rva) {
    return formatted("0x%llx", static_cast<unsigned long long>(image.headers.imageBase + rva));
}

nlohmann::ordered_json function(const LoadedImage& image, const FunctionRange& f) {
    nlohmann::ordered_json out;
    out["start"] = address(image, f.begin);
    out["end"] = address(image, f.end);
    // This count belongs to the whole image, not to the function described here; zero leaves the
    // key out.
    if (image.skippedFunctions) out["skipped_entries"] = image.skippedFunctions;
    return out;
}

}  // namespace

nlohmann::ordered_json relocationJson(const LoadedImage& oldImage, const LoadedImage& newImage, const Relocation& r) {
    nlohmann::ordered_json out;
    out["found"] = r.found;
    if (r.found) {
        out["signature"] = cameraSignatureText(r.proposal);
        out["match"] = address(newImage, r.match);
        out["pointer_variable"] = address(newImage, r.pointerVariable);
    }
    if (r.oldMatched) {
        out["old"] = function(oldImage, r.oldFunction);
        out["old"]["match"] = address(oldImage, r.oldMatch);
        out["old"]["pointer_variable"] = address(oldImage, r.oldPointerVariable);
    }
    // Does not depend on found: the old signature may still match when no proposal was made.
    if (r.stillMatches) out["still_matches"] = address(newImage, r.newMatchOfOld);
    if (r.scored) {
        out["new"] = function(newImage, r.newFunction);
        out["score"] = r.score;
        out["runner_up"] = r.runnerUp;
        out["compared"] = r.compared;
    }
    if (!r.found) out["reason"] = r.reason;
    nlohmann::ordered_json report;
    report["relocation"] = std::move(out);
    return report;
}
