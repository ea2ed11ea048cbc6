#pragma once
// A program run through the shell as a test of its command line sees it: its exit
// status (-1 when it did not exit) and what it wrote to the pipe. POSIX only.
#include <sys/wait.h>

#include <cstdio>
#include <string>

struct ProgramRun {
    int status;
    std::string out;
};

inline ProgramRun runProgram(const std::string& command) {
    ProgramRun run{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
