#pragma once
// The relocation as the "relocation" object of the probe's JSON report.
#include <nlohmann/json.hpp>

#include "relocate/relocation.h"

// found, signature (in --signature's syntax), match, pointer_variable (addresses at
// NEW's preferred base), old and new (each function's start and end), score,
// runner_up, and reason when there is no proposal.
nlohmann::ordered_json relocationJson(const LoadedImage& oldImage, const LoadedImage& newImage, const Relocation& relocation);
