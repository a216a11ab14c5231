// Running the built programs as a user runs them, for the end-to-end tests.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramResult {
    int ExitCode = -1; // -1 when the program did not exit normally (or timed out)
    std::string Out;
    std::string Err;
    double Seconds = 0;    // from start to end, as the clock on the wall goes
    long PeakMemoryKB = 0; // the most memory the program held at once (its largest resident set)
};

// Runs CINDERPIKE_BIN_DIR/program (or program itself when it is a path) with args in folder cwd, with extra
// environment variables (an empty value removes the variable), and waits for
// it (killed after timeoutSeconds).
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, const std::map<std::string, std::string>& environment = {},
                         int timeoutSeconds = 120);

// CINDERPIKE_BIN_DIR/program, or program when it holds a "/".
std::string ProgramPath(const std::string& program);

} // namespace testing_support
