// The probe's entry point on Windows: the arguments as the system holds them
// (UTF-16), passed on in UTF-8, with the folder of the program file. A probe that
// owns its console (started from Explorer, whose window closes when the program
// ends) waits for Enter before it ends; from a shell it does not.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "probe_main.h"

namespace {

std::string utf8(const wchar_t* text, int length) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    return out;
}

// The folder of this program's file, or "" when the system does not say.
std::string ownFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return "";
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768) return "";  // the longest path Windows has
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return "";
    return utf8(path.data(), static_cast<int>(slash));
}

// Alone in its console: no shell shares it, so the window closes with the program.
bool ownsConsole() {
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Asked before anything else runs, while nothing of ours has attached to it.
    const bool waitForEnter = ownsConsole();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(utf8(argv[i], static_cast<int>(wcslen(argv[i]))));
    const int status = runProbe(arguments, ownFolder());
    if (waitForEnter) {
        std::fputs("\nPress Enter to close\n", stdout);
        std::fflush(stdout);
        for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
        }
    }
    return status;
}
