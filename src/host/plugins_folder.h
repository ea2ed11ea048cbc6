#pragma once
#include <filesystem>

// True when folder's own name is exactly "plugins" (case-sensitive, as a path).
bool isPluginsFolder(const std::filesystem::path& folder);
