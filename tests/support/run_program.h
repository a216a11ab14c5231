// Running the built programs as a user runs them, for the end-to-end tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramResult {
    int ExitCode = -1; // -1 when the program did not exit normally (or timed out)
    std::string Out;
    std::string Err;
    double Seconds = 0;    // from start to end, as the clock on the wall goes
    double CpuSeconds = 0; // processor time, user and system, of all its threads
    long PeakMemoryKB = 0; // the most memory the program held at once (its largest resident set)
    int Signal = 0;        // the signal that ended it, 0 when it exited
    bool TimedOut = false; // killed by the wall-clock guard
};

// What a bounded run may use. Processor time and address space are enforced
// by the kernel (RLIMIT_CPU, RLIMIT_AS): a case is bounded by its own work, so
// other jobs keeping the machine busy do not make it fail. The wall clock is
// only a guard against a hang, a program that waits without working, and is
// generous for that reason.
struct ProgramLimits {
    double CpuSeconds = 10;
    uint64_t MemoryBytes = uint64_t(2) << 30;
    int HangSeconds = 180;
};

// Runs CINDERPIKE_BIN_DIR/program (or program itself when it is a path) with args in folder cwd, with extra
// environment variables (an empty value removes the variable), and waits for
// it (killed after timeoutSeconds).
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, const std::map<std::string, std::string>& environment = {},
                         int timeoutSeconds = 120);

// RunProgram under limits. A program stopped by its processor-time limit ends
// with SIGXCPU (or SIGKILL at a second past it), one over its memory limit
// with whatever its failed allocation leads to.
ProgramResult RunBounded(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, const ProgramLimits& limits = {},
                         const std::map<std::string, std::string>& environment = {});

// CINDERPIKE_BIN_DIR/program, or program when it holds a "/".
std::string ProgramPath(const std::string& program);

} // namespace testing_support
