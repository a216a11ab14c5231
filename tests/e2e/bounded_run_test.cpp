// The limits hostile-input cases run under: processor time and memory stop a
// program that works too much, waiting costs nothing, and the wall clock only
// catches a hang.
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using testing_support::ProgramLimits;
using testing_support::ProgramResult;
using testing_support::RunBounded;
using testing_support::TempDir;

ProgramResult Shell(const std::string& script, const ProgramLimits& limits) {
    TempDir dir;
    return RunBounded("/bin/sh", {"-c", script}, dir.Path().string(), limits);
}

TEST(BoundedRun, ProcessorTimeStopsWorkAndWaitingIsFree) {
    const ProgramResult spin = Shell("while :; do :; done", {.CpuSeconds = 1, .HangSeconds = 60});
    EXPECT_EQ(spin.Signal, SIGXCPU);
    EXPECT_FALSE(spin.TimedOut);
    EXPECT_GE(spin.CpuSeconds, 0.9);
    EXPECT_LT(spin.CpuSeconds, 2.5);

    // Two seconds asleep use almost no processor time, so a limit of one passes.
    const ProgramResult sleeper = Shell("sleep 2; echo done", {.CpuSeconds = 1, .HangSeconds = 60});
    EXPECT_EQ(sleeper.ExitCode, 0);
    EXPECT_EQ(sleeper.Out, "done\n");
    EXPECT_GE(sleeper.Seconds, 2);
    EXPECT_LT(sleeper.CpuSeconds, 0.5);
}

TEST(BoundedRun, AHangMeetsTheWallClockAndMemoryHasItsLimit) {
    const ProgramResult hang = Shell("sleep 30", {.CpuSeconds = 1, .HangSeconds = 1});
    EXPECT_TRUE(hang.TimedOut);
    EXPECT_EQ(hang.ExitCode, -1);
    EXPECT_LT(hang.Seconds, 20);

    // A 256 MB address space cannot hold 512 MB.
    const ProgramResult greedy = Shell("python3 -c 'bytearray(512 << 20)' 2>&1",
                                       {.CpuSeconds = 20, .MemoryBytes = uint64_t(256) << 20});
    EXPECT_EQ(greedy.ExitCode, 1);
    EXPECT_NE(greedy.Out.find("MemoryError"), std::string::npos) << greedy.Out;
}

} // namespace
