#pragma once
// Reading another process from outside, as the probe's Windows files do: only what
// the system calls readable and unguarded, as in the add-on, with the rights the
// probe holds (query information, VM read). Windows glue only.
#include "platform/region_windows.h"

#include <cstddef>
#include <cstdint>
#include <string>

inline bool readRemote(HANDLE process, std::uint64_t address, void* out, std::size_t size) {
    if (!isRangeReadable(static_cast<std::uintptr_t>(address), size, queryProcessRegion, process)) return false;
    SIZE_T got = 0;
    return ReadProcessMemory(process, reinterpret_cast<const void*>(address), out, size, &got) && got == size;
}

// A module of that process read by RVA: an image reader's context (readImageRva).
struct RvaReader {
    HANDLE process;
    std::uint64_t base;
};

inline bool readImageRva(std::uint32_t rva, void* out, std::size_t size, void* context) {
    const auto& reader = *static_cast<const RvaReader*>(context);
    return readRemote(reader.process, reader.base + rva, out, size);
}

inline std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

inline std::wstring wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? static_cast<std::size_t>(n - 1) : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    return out;
}
