#pragma once
// Programs started by a Wine test with pipes for their standard streams: one that
// runs to its end (its output and exit status), and one that keeps running, as a
// game does, until its input closes.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <thread>

namespace child {

inline std::wstring wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? static_cast<std::size_t>(n - 1) : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    return out;
}

// Everything a pipe gives until it closes, with the text mode's line ends as "\n".
inline std::string drain(HANDLE pipe) {
    std::string out;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got) out.append(buffer, got);
    for (std::size_t at; (at = out.find("\r\n")) != std::string::npos;) out.erase(at, 1);
    return out;
}

struct Pipe {
    HANDLE read = nullptr, write = nullptr;
    // parentReads: this process keeps the read end, the child inherits the write end.
    explicit Pipe(bool parentReads) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        CreatePipe(&read, &write, &inherit, 0);
        SetHandleInformation(parentReads ? read : write, HANDLE_FLAG_INHERIT, 0);
    }
};

// Zeroed on failure.
inline PROCESS_INFORMATION launch(const std::string& program, const std::string& arguments, HANDLE in, HANDLE out,
                                  HANDLE err) {
    std::wstring command = L"\"" + wide(program) + L"\" " + wide(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) info = {};
    return info;
}

struct Finished {
    bool started = false;
    DWORD status = 0;
    std::string out, err;
};

// Runs program to its end, with no input; its standard output into stdoutTo instead
// of the pipe when given (out then stays empty).
inline Finished run(const std::string& program, const std::string& arguments, HANDLE stdoutTo = nullptr) {
    Pipe out(true), err(true);
    HANDLE none = CreateFileW(L"NUL", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const PROCESS_INFORMATION info = launch(program, arguments, none, stdoutTo ? stdoutTo : out.write, err.write);
    CloseHandle(out.write);
    CloseHandle(err.write);
    Finished finished;
    finished.started = info.hProcess != nullptr;
    std::thread errors([&] { finished.err = drain(err.read); });
    finished.out = drain(out.read);
    errors.join();
    if (info.hProcess) {
        WaitForSingleObject(info.hProcess, INFINITE);
        GetExitCodeProcess(info.hProcess, &finished.status);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
    for (HANDLE h : {out.read, err.read, none}) CloseHandle(h);
    return finished;
}

// A program that runs until its input closes; its first lines are read at the start.
struct Serving {
    PROCESS_INFORMATION info{};
    HANDLE input = nullptr;
    std::string lines;  // the first ones it printed (fewer when it ended first)

    Serving(const std::string& program, const std::string& arguments, int lineCount) {
        Pipe in(false), out(true);
        info = launch(program, arguments, in.read, out.write, GetStdHandle(STD_ERROR_HANDLE));
        CloseHandle(in.read);
        CloseHandle(out.write);
        input = in.write;
        char c;
        DWORD got;
        while (lineCount > 0 && ReadFile(out.read, &c, 1, &got, nullptr) && got) {
            if (c == '\r') continue;
            lines += c;
            if (c == '\n') --lineCount;
        }
        CloseHandle(out.read);
    }
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;
    // Closing its input ends it.
    void stop() {
        if (input) CloseHandle(input);
        input = nullptr;
        if (info.hProcess) WaitForSingleObject(info.hProcess, 30000);
    }
    ~Serving() {
        stop();
        if (info.hProcess) CloseHandle(info.hProcess);
        if (info.hThread) CloseHandle(info.hThread);
    }
};

}  // namespace child
