#pragma once
// Wine's x86-64 PE DLLs, sorted by path (empty when Wine is not installed): real
// Windows code for the benchmarks to search and relocate in.
#include <algorithm>
#include <filesystem>
#include <vector>

inline std::vector<std::filesystem::path> wineDlls() {
    namespace fs = std::filesystem;
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", "/usr/lib/wine/x86_64-windows"}) {
        std::error_code error;
        if (!fs::is_directory(dir, error)) continue;
        std::vector<fs::path> dlls;
        for (const auto& entry : fs::directory_iterator(dir, error))
            if (entry.path().extension() == ".dll") dlls.push_back(entry.path());
        std::sort(dlls.begin(), dlls.end());
        return dlls;
    }
    return {};
}
