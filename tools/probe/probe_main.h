#pragma once
// The probe's command line, the same on every system (arguments and the folder the
// program file is in, in UTF-8; no arguments check the install in that folder). The
// entry point of each system converts its arguments and calls it.
#include <string>
#include <vector>

int probeMain(const std::vector<std::string>& arguments, const std::string& ownFolder);
