#pragma once
// The probe's command line, the same on every system (arguments in UTF-8). The
// entry point of each system converts its arguments and calls it.
#include <string>
#include <vector>

int probeMain(const std::vector<std::string>& arguments);
