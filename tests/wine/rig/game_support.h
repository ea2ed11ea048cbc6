#pragma once
// Game-side helpers of the rig: find the rig's files, load and bind a test host,
// load and unload the add-on (from the build or from a copy in a chosen folder),
// call its entry point, run a thread. Used by the test game, the lifecycle tests
// and the demo; everything is plain functions over what the caller holds.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

#include "testhost_control.h"

namespace rig {

// The bound control surface of one loaded test host.
struct TestHost {
    HMODULE module = nullptr;
#define RIG_HOST_FIELD(fn) decltype(&::fn) fn = nullptr;
    TESTHOST_FUNCTIONS(RIG_HOST_FIELD)
#undef RIG_HOST_FIELD

    explicit operator bool() const { return module != nullptr; }
    std::vector<TesthostCall> calls() const;
    std::string logText() const;
};

// Folder of the running executable, with a trailing backslash.
std::wstring exeDirectory();

// The add-on to load: the --addon=PATH argument if one was given to
// useCommandLine, else the first Lumenwick.addon found beside the executable or in
// a folder above it (the rig sits inside the build tree, the add-on at its top).
void useCommandLine(int argc, char** argv);
std::wstring addonPath();

// Loads a host DLL that sits beside the executable (e.g. L"testhost.dll") and binds
// its control exports. Empty result when it does not load or lacks them.
TestHost loadTestHost(const wchar_t* fileName);
// FreeLibrary until the module is gone; true when it is.
bool unloadModule(HMODULE module);

// LoadLibraryW on the add-on; null when the loader refused it.
HMODULE loadAddon(const std::wstring& path);
// Copies the built add-on to <unique temp folder>\<folderName>\Lumenwick.addon and
// returns the new path. removeAddonCopy deletes it and its folders again.
std::wstring copyAddonInto(const std::wstring& folderName);
void removeAddonCopy(const std::wstring& copiedPath);
// True while a module with this file name is loaded in the process.
bool moduleLoaded(const wchar_t* fileName);

// Calls the module's entry point (the C runtime's wrapper around DllMain) directly,
// outside the loader, and returns its answer: the loader throws the answers of
// thread and detach notifications away, so this is the only way to see them.
BOOL callEntryPoint(HMODULE module, DWORD reason);

// Starts a thread (the add-on's thread-attach notification runs before it), and
// lets it end (the thread-detach notification runs before the wait returns).
struct RunningThread {
    HANDLE thread = nullptr;
    HANDLE release = nullptr;
    DWORD id = 0;
};
RunningThread startThread();
void finishThread(RunningThread& running);
// Both at once: one thread start and end in the process. Returns the thread's id.
DWORD runThread();

// UTF-16 to UTF-8, for messages.
std::string narrow(const std::wstring& text);

}  // namespace rig
