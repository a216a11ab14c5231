/*
 * Starts a built program in a forked child with its standard output and error sent to files in a
 * temporary folder, and collects how it ended. The child changes folder, applies the environment
 * changes and any limits, then execs; the parent polls every 20 ms until the child ends or the
 * wall-clock deadline passes, and then kills it. Exit code, signal, times and peak memory come
 * from wait4's status and rusage, and both files are read back before the folder is removed on
 * return. RunProgram and RunBounded differ only in the limits and timeout they pass to Run.
 */
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testing_support {

std::string ProgramPath(const std::string& program) {
    // Any slash means a path; a relative one is resolved against cwd, because execv runs after the
    // child's chdir.
    if (program.find('/') != std::string::npos) return program;
    return std::string(CINDERPIKE_BIN_DIR) + "/" + program;
}

namespace {

ProgramResult Run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                  const std::map<std::string, std::string>& environment, const ProgramLimits* limits,
                  int timeoutSeconds) {
    TempDir outputs;
    const std::string outPath = outputs / "stdout.txt";
    const std::string errPath = outputs / "stderr.txt";
    const std::string path = ProgramPath(program);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // 127 (failed chdir or exec) and 126 (failed setrlimit) are the child's own exit codes,
        // seen by the parent as ordinary exit codes.
        if (chdir(cwd.c_str()) != 0) _exit(127);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        // Done in the child only, so the test's own environment stays as it was.
        for (const auto& [name, value] : environment)
            value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
        if (limits) {
            // SIGXCPU at the soft limit, SIGKILL a second later should it be caught.
            const auto cpu = static_cast<rlim_t>(std::ceil(limits->CpuSeconds));
            // Example: 2.5 seconds gives a soft limit of 3 and a hard limit of 4.
            const rlimit cpuLimit{cpu, cpu + 1};
            const rlimit memoryLimit{limits->MemoryBytes, limits->MemoryBytes};
            if (setrlimit(RLIMIT_CPU, &cpuLimit) != 0 || setrlimit(RLIMIT_AS, &memoryLimit) != 0) _exit(126);
        }
        std::vector<char*> argv;
        std::string name = path;
        argv.push_back(name.data());
        // execv wants non-const char*, so argv points into local copies that live until exec;
        // argv[0] is the resolved path.
        std::vector<std::string> copies = args;
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    ProgramResult result;
    int status = 0;
    rusage usage{};
    // The deadline counts from before fork, so start-up time counts against it.
    const auto deadline = start + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        const pid_t done = wait4(child, &status, WNOHANG, &usage);
        if (done == child) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // The blocking wait reaps the killed child and fills status and usage.
            wait4(child, &status, 0, &usage);
            result.TimedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    result.CpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    result.PeakMemoryKB = usage.ru_maxrss;
    // ExitCode stays -1 after a timeout or a signal; a timed-out child also reports Signal as
    // SIGKILL.
    if (!result.TimedOut && WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
    // Read now, because outputs removes the files when Run returns.
    result.Out = ReadFile(outPath);
    result.Err = ReadFile(errPath);
    return result;
}

} // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, const std::map<std::string, std::string>& environment,
                         int timeoutSeconds) {
    return Run(program, args, cwd, environment, nullptr, timeoutSeconds);
}

ProgramResult RunBounded(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, const ProgramLimits& limits,
                         const std::map<std::string, std::string>& environment) {
    return Run(program, args, cwd, environment, &limits, limits.HangSeconds);
}

} // namespace testing_support
