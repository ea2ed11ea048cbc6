#pragma once
// Another process's environment, read from outside as the rest of its memory is: its
// PEB, the process parameters the PEB points to, and the block of "NAME=value"
// strings those point to, each read only where the system calls it readable. Windows
// glue only.
#include "remote/remote_process_windows.h"

#include <string>
#include <vector>

// False with the reason when the block cannot be read (the process is gone, or its
// PEB lies where this build does not know it: a 32-bit process).
inline bool readRemoteEnvironment(HANDLE process, std::vector<std::string>& environment, std::string& why) {
    struct BasicInformation {
        LONG exitStatus;
        void* peb;
        ULONG_PTR affinity;
        LONG priority;
        ULONG_PTR pid, parent;
    } information{};
    using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    ULONG got = 0;
    if (!query || query(process, 0 /* ProcessBasicInformation */, &information, sizeof information, &got) < 0 || !information.peb) {
        why = "its PEB cannot be found";
        return false;
    }
    // The 64-bit layouts: PEB.ProcessParameters at 0x20, their Environment at 0x80.
    std::uint64_t parameters = 0, block = 0;
    if (!readRemote(process, reinterpret_cast<std::uintptr_t>(information.peb) + 0x20, &parameters, sizeof parameters) ||
        !parameters || !readRemote(process, parameters + 0x80, &block, sizeof block) || !block) {
        why = "its process parameters cannot be read";
        return false;
    }
    // Page by page up to the empty string that ends it (at most 1 MiB: blocks are far smaller).
    std::wstring text;
    constexpr std::uint64_t kPage = 4096, kMost = std::uint64_t{1} << 20;
    for (std::uint64_t at = block; at - block < kMost;) {
        const std::uint64_t end = (at / kPage + 1) * kPage;
        std::wstring part((end - at) / sizeof(wchar_t), L'\0');
        if (part.empty() || !readRemote(process, at, part.data(), part.size() * sizeof(wchar_t))) break;
        text += part;
        at = end;
        if (text.find(std::wstring(2, L'\0')) != std::wstring::npos) break;
    }
    const std::size_t close = text.find(std::wstring(2, L'\0'));
    if (close == std::wstring::npos) {
        why = "its environment block cannot be read to its end";
        return false;
    }
    for (std::size_t begin = 0; begin <= close;) {
        const std::size_t end = text.find(L'\0', begin);
        // "=C:=C:\..." entries are the current folders of drives, not variables.
        if (end > begin && text[begin] != L'=') environment.push_back(utf8(text.substr(begin, end - begin).c_str()));
        begin = end + 1;
    }
    return true;
}
