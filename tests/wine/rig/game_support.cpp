/*
 * Finds the add-on file, loads modules and drives threads for the tests. Paths come from the
 * running executable or the command line, and a folder keeps its trailing backslash so that a file
 * name can be appended directly. The command-line path is the one piece of state kept here, so
 * useCommandLine has to run before addonPath or copyAddonInto for the argument to count. Failures
 * come back as empty strings, null handles or an unbound TestHost, and callers check for those.
 */
#include "game_support.h"

#include <cstring>

namespace rig {
namespace {
std::wstring commandLineAddon;

// Keeps the trailing separator: "D:\a\b.dll" gives "D:\a\". A path without a separator gives an
// empty string, which ends the upward walk in addonPath.
std::wstring folderOf(const std::wstring& path) {
    std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

bool fileExists(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring widen(const std::string& text) {
    // The conversion call rejects a zero length, so empty text returns early.
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}
}  // namespace

std::vector<TesthostCall> TestHost::calls() const {
    std::vector<TesthostCall> out(testhost_call_count());
    // The first call only sized the buffer; the count returned here sets the final length.
    out.resize(testhost_calls(out.data(), out.size()));
    return out;
}

std::string TestHost::logText() const {
    std::string text(testhost_log_text(nullptr, 0), '\0');
    // The extra one offers the string's own terminator position for the closing null.
    testhost_log_text(text.data(), text.size() + 1);
    return text;
}

std::wstring exeDirectory() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return folderOf(std::wstring(path, length));
}

void useCommandLine(int argc, char** argv) {
    // The last matching argument wins, and a bare "--addon=" leaves the path empty, so addonPath
    // searches instead.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--addon=", 8) == 0) commandLineAddon = widen(argv[i] + 8);
}

std::wstring addonPath() {
    if (!commandLineAddon.empty()) return commandLineAddon;
    std::wstring folder = exeDirectory();
    while (!folder.empty()) {
        std::wstring candidate = folder + L"Lumenwick.addon";
        if (fileExists(candidate)) return candidate;
        // Dropping the trailing backslash first makes folderOf step up a level: "D:\rig\" becomes
        // "D:\", then "D:" yields empty and the loop ends.
        std::wstring parent = folderOf(folder.substr(0, folder.size() - 1));
        if (parent == folder) break;
        folder = parent;
    }
    return {};
}

TestHost loadTestHost(const wchar_t* fileName) {
    TestHost host;
    HMODULE module = LoadLibraryW((exeDirectory() + fileName).c_str());
    if (!module) return host;
    bool complete = true;
#define RIG_HOST_BIND(fn)                                                                          \
    host.fn = reinterpret_cast<decltype(&::fn)>(reinterpret_cast<void*>(GetProcAddress(module, #fn))); \
    complete = complete && host.fn != nullptr;
    TESTHOST_FUNCTIONS(RIG_HOST_BIND)
#undef RIG_HOST_BIND
    if (!complete) {
        // Pointers bound so far lead into the module being freed, so a fresh TestHost is returned
        // instead of host.
        FreeLibrary(module);
        return TestHost{};
    }
    // Set only once every function is bound, because operator bool tests this field alone.
    host.module = module;
    return host;
}

bool unloadModule(HMODULE module) {
    if (!module) return true;
    // The path is read while the module is still mapped; each round then looks it up without
    // adding a reference. A null or no longer mapped module counts as gone, and a module that
    // survives 64 releases gives false.
    wchar_t path[MAX_PATH];
    if (GetModuleFileNameW(module, path, MAX_PATH) == 0) return true;
    for (int i = 0; i < 64; ++i) {
        HMODULE still = nullptr;
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path, &still) || still != module)
            return true;
        FreeLibrary(module);
    }
    return false;
}

HMODULE loadAddon(const std::wstring& path) { return LoadLibraryW(path.c_str()); }

std::wstring copyAddonInto(const std::wstring& folderName) {
    wchar_t temp[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, temp);
    if (length == 0) return {};
    std::wstring base = std::wstring(temp, length) + L"lumenwick-rig-" + std::to_wstring(GetCurrentProcessId()) +
                        L"-" + std::to_wstring(GetTickCount64()) + L"\\";
    std::wstring folder = base + folderName + L"\\";
    // An existing base folder counts as failure, so two calls within one tick value never share a
    // folder.
    if (!CreateDirectoryW(base.c_str(), nullptr)) return {};
    // folderName may hold several levels (plugins\sub).
    for (std::size_t at = base.size(); (at = folder.find(L'\\', at)) != std::wstring::npos; ++at)
        CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    std::wstring target = folder + L"Lumenwick.addon";
    // Also fails when no add-on was found or a folder level could not be created.
    if (!CopyFileW(addonPath().c_str(), target.c_str(), TRUE)) return {};
    return target;
}

void removeAddonCopy(const std::wstring& copiedPath) {
    std::size_t unique = copiedPath.find(L"lumenwick-rig-");
    if (unique == std::wstring::npos) return;
    std::wstring base = copiedPath.substr(0, copiedPath.find(L'\\', unique));
    DeleteFileW(copiedPath.c_str());
    // Deepest folder first, since only empty ones can be removed. For plugins\sub it removes sub,
    // plugins, then the unique folder, whose trailing backslash makes it one character longer than
    // base; the temp folder is shorter and stops the loop.
    for (std::wstring folder = folderOf(copiedPath); folder.size() > base.size();
         folder = folderOf(folder.substr(0, folder.size() - 1)))
        RemoveDirectoryW(folder.c_str());
}

bool moduleLoaded(const wchar_t* fileName) {
    HMODULE module = nullptr;
    // The unchanged reference count keeps this query from holding the module loaded.
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, fileName, &module) != 0;
}

// The module must be a mapped 64-bit image that has an entry point, which is found through its PE
// headers.
BOOL callEntryPoint(HMODULE module, DWORD reason) {
    auto base = reinterpret_cast<const unsigned char*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    using Entry = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
    auto entry = reinterpret_cast<Entry>(const_cast<unsigned char*>(base + nt->OptionalHeader.AddressOfEntryPoint));
    return entry(module, reason, nullptr);
}

namespace {
struct ThreadEvents {
    HANDLE started;
    HANDLE release;
};

DWORD WINAPI waitForRelease(void* context) {
    auto* events = static_cast<ThreadEvents*>(context);
    // Copied before signalling: events lives on startThread's stack and may be gone once started
    // is set.
    HANDLE release = events->release;
    SetEvent(events->started);
    WaitForSingleObject(release, INFINITE);
    return 0;
}
}  // namespace

RunningThread startThread() {
    RunningThread running;
    running.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ThreadEvents events{CreateEventW(nullptr, TRUE, FALSE, nullptr), running.release};
    running.thread = CreateThread(nullptr, 0, waitForRelease, &events, 0, &running.id);
    // The thread-attach notifications have run once the thread is in its own code.
    WaitForSingleObject(events.started, INFINITE);
    CloseHandle(events.started);
    return running;
}

void finishThread(RunningThread& running) {
    SetEvent(running.release);
    WaitForSingleObject(running.thread, INFINITE);
    CloseHandle(running.thread);
    CloseHandle(running.release);
    // Clears the closed handles and the id, which is why runThread copies the id beforehand.
    running = RunningThread{};
}

DWORD runThread() {
    RunningThread running = startThread();
    DWORD id = running.id;
    finishThread(running);
    return id;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace rig
