// A program run by a test: its standard input is a pipe, its standard output
// and error come back through another; it is killed and reaped when the
// object goes, so no test leaves a process behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::test {

class ChildProcess {
public:
    // Starts argv[0] (a path) with the test's environment.
    explicit ChildProcess(const std::vector<std::string> &argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return pid_; }

    // Reads output until it holds text (from the start) or the time is up.
    bool wait_for_output(std::string_view text, std::chrono::milliseconds limit);
    // Reads output until done(output) holds or the time is up.
    bool wait_for_output(const std::function<bool(const std::string &)> &done, std::chrono::milliseconds limit);
    // Everything read so far.
    const std::string &output() const { return output_; }

    void close_input();
    void kill(int signal);

    // The exit status once it ends within the limit (reaped); -1 when a
    // signal ended it; empty when it still runs.
    std::optional<int> wait(std::chrono::milliseconds limit);

private:
    void read_available(std::chrono::milliseconds limit);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_fd_ = -1;
    std::string output_;
    bool reaped_ = false;
    int exit_status_ = -1;
};

struct ProgramRun {
    int status;         // exit status, -1 when ended by a signal or still running
    std::string output; // standard output and error together
};

// Runs a program to its end (killed after the limit).
ProgramRun run_program(const std::vector<std::string> &argv,
                       std::chrono::milliseconds limit = std::chrono::seconds(60));

// Whether a process of that id exists in any state, zombies included.
bool process_exists(pid_t pid);

} // namespace qel::test
