#pragma once
// The install check's judgements: one small function per finding, each over the
// gathered facts (and what the checks before it found), each answering its problem
// with what to do, or nothing. installChecks runs them in order.
#include <optional>
#include <vector>

#include "install/install_facts.h"

using InstallCheck = std::optional<InstallProblem> (*)(const InstallFacts& facts, const std::vector<InstallProblem>& found);

// Each check's problems, one per code (the first check to find it words it), in the
// order to fix them in: ReShade itself first, the effects last.
std::vector<InstallProblem> installChecks(const InstallFacts& facts);

// Whether the log, read, leaves the add-on out although nothing else explains it:
// ReShade did not load it at its last start.
bool logLeavesAddonOut(const InstallFacts& facts);
