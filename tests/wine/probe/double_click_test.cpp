// lumenwick-probe.exe as players start it: a double-click in the game's folder (no
// arguments, a console of its own, as Explorer gives it) checks the install there and
// waits for Enter before its window closes; from a shell it does not wait.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "child_process.h"

#ifndef PROBE_PROGRAM
#error "PROBE_PROGRAM, PROBE_OUT_DIR, PROBE_ADDON_FILE, PROBE_HOST_FILE and PROBE_SHADERS_DIR: the files the test uses"
#endif

namespace {

namespace fs = std::filesystem;

// A game folder as a player has it after unpacking the release archive there: the
// probe beside the game, the test host as ReShade's DLL, the add-on, the effects, and
// the log of a start that registered the add-on. One folder for each test.
fs::path gameFolder(const std::string& name) {
    const fs::path game = fs::path(PROBE_OUT_DIR).make_preferred() / name;
    fs::remove_all(game);
    fs::create_directories(game / "reshade-shaders" / "Shaders");
    fs::copy_file(PROBE_PROGRAM, game / "lumenwick-probe.exe");
    fs::copy_file(PROBE_HOST_FILE, game / "dxgi.dll");
    fs::copy_file(PROBE_ADDON_FILE, game / "Lumenwick.addon");
    for (const char* effect : {"Lumenwick.fxh", "LumenwickMonitor.fx"})
        fs::copy_file(fs::path(PROBE_SHADERS_DIR) / effect, game / "reshade-shaders" / "Shaders" / effect);
    std::ofstream(game / "Sky.exe", std::ios::binary) << "MZ";
    std::ofstream(game / "ReShade.ini", std::ios::binary) << "[GENERAL]\r\nEffectSearchPaths=.\\reshade-shaders\\Shaders\\**\r\n";
    const std::string folder = game.string();
    std::ofstream log(game / "ReShade.log", std::ios::binary);
    for (const std::string& line :
         {"Initializing crosire's ReShade version '6.5.0.2000' (64-bit) loaded from '" + folder + "\\dxgi.dll' into '" + folder +
              "\\Sky.exe' (0x1234) ...",
          "Searching for add-ons (*.addon, *.addon64) in '" + folder + "\\' ...",
          "Loading add-on from '" + folder + "\\Lumenwick.addon' ...",
          std::string("Registered add-on \"Lumenwick Sky\" v0.0.0.1 using ReShade API version 10."),
          std::string("Successfully compiled 'LumenwickMonitor.fx' in 0.125 s.")})
        log << "12:00:01:250 [ 1234] | INFO  | " << line << "\r\n";
    return game;
}

struct Started {
    PROCESS_INFORMATION process{};
    HANDLE input = nullptr;   // the child's standard input, held open by the test
    HANDLE output = nullptr;  // its standard output and error
    ~Started() {
        for (HANDLE h : {input, output, process.hProcess, process.hThread})
            if (h) CloseHandle(h);
    }
};

// COMMAND started as Explorer starts a console program: in a console of its own.
void startInItsOwnConsole(const std::wstring& command, const fs::path& folder, Started& started) {
    child::Pipe in(false), out(true);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = in.read;
    startup.hStdOutput = out.write;
    startup.hStdError = out.write;
    std::wstring line = command;
    const bool ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr,
                                   folder.wstring().c_str(), &startup, &started.process);
    CloseHandle(in.read);
    CloseHandle(out.write);
    started.input = in.write;
    started.output = out.read;
    ASSERT_TRUE(ok) << "CreateProcessW failed: " << GetLastError();
}

// Output until TEXT has come (true) or the pipe has closed (false).
bool readUntil(HANDLE pipe, const std::string& text, std::string& out) {
    char buffer[4096];
    DWORD got = 0;
    while (out.find(text) == std::string::npos) {
        if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) return false;
        out.append(buffer, got);
    }
    return true;
}

DWORD exitCode(HANDLE process) {
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
}

TEST(ProbeDoubleClick, ChecksItsOwnFolderAndWaitsForEnterInAConsoleOfItsOwn) {
    const fs::path game = gameFolder("double-clicked game");
    Started probe;
    ASSERT_NO_FATAL_FAILURE(startInItsOwnConsole(L"\"" + (game / "lumenwick-probe.exe").wstring() + L"\"", game, probe));
    std::string out;
    ASSERT_TRUE(readUntil(probe.output, "Press Enter to close", out)) << out;
    EXPECT_NE(out.find("Lumenwick install check: " + game.string()), std::string::npos) << out;
    EXPECT_NE(out.find("\nno problem found"), std::string::npos) << out;
    // Its window would stay open: the program waits.
    EXPECT_EQ(WaitForSingleObject(probe.process.hProcess, 1500), static_cast<DWORD>(WAIT_TIMEOUT)) << out;
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(probe.input, "\r\n", 2, &written, nullptr));
    ASSERT_EQ(WaitForSingleObject(probe.process.hProcess, 20000), static_cast<DWORD>(WAIT_OBJECT_0)) << "still waiting after Enter";
    EXPECT_EQ(exitCode(probe.process.hProcess), 0u) << "the install check's status";
}

TEST(ProbeDoubleClick, FromAShellItEndsWithoutWaiting) {
    const fs::path game = gameFolder("game run from a shell");
    // This test as the shell: a console of its own that the probe shares, as a command
    // prompt's (cmd.exe itself takes about ten seconds to start in a new console under Wine).
    // Kept to the end: without one, a console program started from here gets a new console,
    // as from Explorer.
    FreeConsole();  // Wine gives a program started from a Unix shell a console of its own kind
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    child::Pipe in(false), out(true);
    PROCESS_INFORMATION info = child::launch((game / "lumenwick-probe.exe").string(), "", in.read, out.write, out.write);
    CloseHandle(in.read);
    CloseHandle(out.write);
    ASSERT_NE(info.hProcess, nullptr);
    // Its input stays open: a wait would last.
    const DWORD waited = WaitForSingleObject(info.hProcess, 20000);
    const std::string text = waited == WAIT_OBJECT_0 ? child::drain(out.read) : "";
    ASSERT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "the probe waited";
    EXPECT_NE(text.find("Lumenwick install check: " + game.string()), std::string::npos) << text;
    EXPECT_EQ(text.find("Press Enter"), std::string::npos) << text;
    EXPECT_EQ(exitCode(info.hProcess), 0u) << text;
    if (waited != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 1);
    for (HANDLE h : {in.write, out.read, info.hProcess, info.hThread}) CloseHandle(h);
}

TEST(ProbeDoubleClick, HelpStillGivesTheUsage) {
    child::Pipe in(false), out(true);
    PROCESS_INFORMATION info = child::launch(PROBE_PROGRAM, "--help", in.read, out.write, out.write);
    CloseHandle(in.read);
    CloseHandle(out.write);
    ASSERT_NE(info.hProcess, nullptr);
    const std::string text = child::drain(out.read);
    WaitForSingleObject(info.hProcess, INFINITE);
    EXPECT_EQ(text.rfind("usage: lumenwick-probe", 0), 0u) << text;
    EXPECT_NE(text.find("lumenwick-probe --install [FOLDER]"), std::string::npos) << text;
    EXPECT_EQ(exitCode(info.hProcess), 0u);
    for (HANDLE h : {in.write, out.read, info.hProcess, info.hThread}) CloseHandle(h);
}

}  // namespace
