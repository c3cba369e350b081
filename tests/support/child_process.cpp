/*
 * Spawns a program with its standard input on one pipe and its standard output and error merged on
 * another. Tests can then read that output under time limits, close the input, send signals and
 * reap the process. read_available appends output to output_ and is used by both wait_for_output
 * and wait; once the child is reaped, wait also drains whatever is still buffered. reaped_ stops
 * kill and the destructor from signalling a pid already reaped; the destructor kills and reaps a
 * child that still runs.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace qel::test {

using Clock = std::chrono::steady_clock;

ChildProcess::ChildProcess(const std::vector<std::string> &argv)
{
    int in[2], out[2];
    // If the second pipe fails, the first is closed before throwing. Close-on-exec leaves the
    // child only the dup2 copies on descriptors 0, 1 and 2.
    if (pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    int error = posix_spawn(&pid_, argv.at(0).c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends so that reading sees end of file once the child and its
    // descendants exit.
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_fd_ = out[0];
    // A throwing constructor never runs the destructor, so both remaining ends are closed here.
    if (error != 0) {
        close(input_);
        close(output_fd_);
        throw std::runtime_error("cannot start " + argv.at(0));
    }
}

ChildProcess::~ChildProcess()
{
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (input_ >= 0)
        close(input_);
    close(output_fd_);
}

// Waits up to limit for output and appends one read of at most 4096 bytes. On end of file or an
// error other than EINTR it sleeps up to 10 ms, so callers that loop on it do not spin on a closed
// pipe.
void ChildProcess::read_available(std::chrono::milliseconds limit)
{
    pollfd entry{output_fd_, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(limit.count())) <= 0)
        return;
    char buffer[4096];
    ssize_t n = read(output_fd_, buffer, sizeof buffer);
    if (n > 0)
        output_.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR)
        std::this_thread::sleep_for(std::min(limit, std::chrono::milliseconds(10))); // closed: nothing more comes
}

bool ChildProcess::wait_for_output(std::string_view text, std::chrono::milliseconds limit)
{
    return wait_for_output([text](const std::string &output) { return output.find(text) != std::string::npos; }, limit);
}

bool ChildProcess::wait_for_output(const std::function<bool(const std::string &)> &done,
                                   std::chrono::milliseconds limit)
{
    Clock::time_point end = Clock::now() + limit;
    while (!done(output_)) {
        Clock::time_point now = Clock::now();
        if (now >= end)
            return false;
        // The cast truncates, so 0.4 ms left would become a zero poll timeout. The added
        // millisecond keeps poll waiting until end is reached.
        read_available(std::chrono::duration_cast<std::chrono::milliseconds>(end - now) + std::chrono::milliseconds(1));
    }
    return true;
}

// Closing gives the child end of input. Setting -1 stops a second call or the destructor from
// closing the descriptor again.
void ChildProcess::close_input()
{
    if (input_ >= 0)
        close(input_);
    input_ = -1;
}

void ChildProcess::kill(int signal)
{
    if (!reaped_)
        ::kill(pid_, signal);
}

// Tries waitpid without blocking and reads output in 10 ms slices between tries, so a child
// writing more than the pipe holds can keep going and exit. After reaping, later calls skip the
// loop and return the stored status.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit)
{
    Clock::time_point end = Clock::now() + limit;
    while (!reaped_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (Clock::now() >= end)
            return std::nullopt;
        read_available(std::chrono::milliseconds(10));
    }
    // Collect what the program wrote before it ended.
    for (pollfd entry{output_fd_, POLLIN, 0}; poll(&entry, 1, 0) > 0;) {
        char buffer[4096];
        ssize_t n = read(output_fd_, buffer, sizeof buffer);
        // A zero read or an error ends the draining, even while poll still reports the descriptor.
        if (n <= 0)
            break;
        output_.append(buffer, static_cast<size_t>(n));
    }
    return exit_status_;
}

// Input is closed first, so a program reading standard input sees end of file. If the program
// outlives limit, status becomes -1 and the destructor kills and reaps it on return.
ProgramRun run_program(const std::vector<std::string> &argv, std::chrono::milliseconds limit)
{
    ChildProcess child(argv);
    child.close_input();
    std::optional<int> status = child.wait(limit);
    return {status.value_or(-1), child.output()};
}

// Signal 0 only checks for the process; EPERM means it exists but may not be signalled.
bool process_exists(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace qel::test
