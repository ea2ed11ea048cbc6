// --file NEW --previous OLD, natively: both files mapped, the relocation run, its
// report printed.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "file/probe_file.h"
#include "relocate/probe_relocation.h"
#include "report/probe_report.h"
#include "relocate/relocation.h"
#include "relocate/relocation_json.h"
#include "text/json_text.h"

namespace {

// Prints the reason to stderr, which leaves stdout to the report alone.
bool load(const std::string& path, LoadedImage& image) {
    std::string error;
    if (loadImage(path, image, error)) return true;
    std::fprintf(stderr, "lumenwick-probe: %s\n", error.c_str());
    return false;
}

}  // namespace

int relocateFiles(const std::string& newPath, const std::string& oldPath, const CameraSignature& signature, bool json) {
    LoadedImage newImage, oldImage;
    // NEW is loaded first and || stops at the first failure, so with two bad files only NEW's
    // error is printed.
    if (!load(newPath, newImage) || !load(oldPath, oldImage)) return 2;
    const Relocation relocation = relocate(oldImage, newImage, signature);
    const std::string text = json ? jsonText(relocationJson(oldImage, newImage, relocation))
                                  : relocationText(oldImage, newImage, signature, relocation);
    // The report is written before the status is worked out, so a relocation without a proposal
    // still prints its reason; a failed write returns cannotWrite's 2 instead.
    if (!writeAll(stdout, text)) return cannotWrite("standard output");
    return exitStatusOf(relocation);
}
