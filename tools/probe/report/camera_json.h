#pragma once
// The camera's plausibility in the probe's JSON report: camera.plausible and
// camera.checks.
#include <nlohmann/json.hpp>

#include "camera/camera_plausibility.h"

// Adds to the report's camera object "plausible" (true or false; absent while the
// camera is not yet set, with "not_yet_set": true) and "checks": each check's name,
// error (null when not finite) and verdict ("passed", "failed").
void addCameraJudgement(nlohmann::ordered_json& camera, const CameraPlausibility& judged);
