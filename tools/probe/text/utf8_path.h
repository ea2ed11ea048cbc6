#pragma once
// Paths as the probe takes and prints them: UTF-8 text, on Windows as well, where a
// std::filesystem::path built from a std::string would take the ANSI code page.
#include <filesystem>
#include <string>

inline std::filesystem::path fromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string toUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
