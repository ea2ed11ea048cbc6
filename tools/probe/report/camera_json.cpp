/*
 * Copies a camera judgement into an existing JSON object, pairing judged.checks with
 * kCameraCheckNames by index, so both must keep the same order.
 */
#include "report/camera_json.h"

#include <cmath>

void addCameraJudgement(nlohmann::ordered_json& camera, const CameraPlausibility& judged) {
    if (judged.verdict == CameraVerdict::notYetSet) {
        camera["not_yet_set"] = true;
        // Leaves before "checks" is made too, so neither it nor "plausible" exists beside
        // "not_yet_set".
        return;
    }
    camera["plausible"] = judged.verdict == CameraVerdict::plausible;
    nlohmann::ordered_json checks = nlohmann::ordered_json::array();
    for (std::size_t k = 0; k < kCameraCheckCount; ++k) {
        const CameraCheck& c = judged.checks[k];
        nlohmann::ordered_json check;
        check["name"] = kCameraCheckNames[k];
        if (std::isfinite(c.error)) check["error"] = c.error;
        else check["error"] = nullptr;
        check["verdict"] = c.passed ? "passed" : "failed";
        checks.push_back(std::move(check));
    }
    camera["checks"] = std::move(checks);
}
