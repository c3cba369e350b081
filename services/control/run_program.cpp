/*
 * Spawns a program with posix_spawn or posix_spawnp, with standard input from /dev/null and
 * standard output and error going either into a close-on-exec pipe or to /dev/null. A loop then
 * alternates a non-blocking waitpid, a deadline check that kills the child's process group, and a
 * pipe read of up to 50 ms through read_output. Once the child is reaped, only what the pipe
 * already holds is drained, and the result lands in a ProgramOutcome.
 */
#include "run_program.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace qel::services {

namespace {

constexpr size_t output_limit = 64 * 1024;

enum class Pipe
{
	read,
	quiet,
	ended
};

// Reads what the pipe holds within the wait; past the limit it is dropped.
Pipe read_output(int fd, int wait_ms, std::string &output)
{
	pollfd ready{ fd, POLLIN, 0 };
	int polled = poll(&ready, 1, wait_ms);
	if (polled <= 0)
		return polled < 0 && errno != EINTR ? Pipe::ended : Pipe::quiet;
	char buffer[4096];
	ssize_t n = read(fd, buffer, sizeof buffer);
	if (n < 0)
		return errno == EINTR || errno == EAGAIN ? Pipe::quiet : Pipe::ended;
	if (n == 0)
		return Pipe::ended;
	// Appends stop at the limit, so the remaining room never goes negative; once it is full, reads
	// still empty the pipe but keep nothing.
	output.append(buffer, std::min(static_cast<size_t>(n), output_limit - output.size()));
	return Pipe::read;
}

} // namespace

ProgramOutcome run_program(const std::vector<std::string> &argv, bool search_path, bool keep_output,
	std::chrono::milliseconds limit)
{
	ProgramOutcome outcome;
	if (argv.empty() || argv[0].empty())
	{
		outcome.error = ENOENT;
		return outcome;
	}
	std::vector<char *> arguments;
	for (const std::string &argument : argv)
		arguments.push_back(const_cast<char *>(argument.c_str()));
	arguments.push_back(nullptr);

	int pipe_ends[2] = { -1, -1 };
	if (keep_output && pipe2(pipe_ends, O_CLOEXEC) != 0)
	{
		outcome.error = errno;
		return outcome;
	}
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	if (keep_output)
		posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
	else
		posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	// Comes after descriptor 1 is set up, so errors go to the same pipe or /dev/null.
	posix_spawn_file_actions_adddup2(&actions, 1, 2);
	const bool limited = limit > std::chrono::milliseconds::zero();
	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	if (limited)
	{
		// Group 0 puts the child in a new group whose id is its own pid, which kill(-pid) at the
		// deadline then signals as a whole.
		posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
		posix_spawnattr_setpgroup(&attributes, 0);
	}
	pid_t pid;
	outcome.error = search_path ? posix_spawnp(&pid, arguments[0], &actions, &attributes, arguments.data(), environ)
								: posix_spawn(&pid, arguments[0], &actions, &attributes, arguments.data(), environ);
	posix_spawnattr_destroy(&attributes);
	posix_spawn_file_actions_destroy(&actions);
	// The parent's copy of the write end must be closed, or read never sees end of file.
	if (keep_output)
		close(pipe_ends[1]);
	if (outcome.error)
	{
		if (keep_output)
			close(pipe_ends[0]);
		return outcome;
	}

	int status = 0;
	bool open = keep_output;
	const auto deadline = std::chrono::steady_clock::now() + limit;
	for (;;)
	{
		// Waits in blocking mode only when there is no pipe to drain and no deadline still to
		// enforce.
		const bool polling = open || (limited && !outcome.killed);
		pid_t ended = waitpid(pid, &status, polling ? WNOHANG : 0);
		if (ended == pid)
			break;
		if (ended < 0 && errno != EINTR)
		{
			outcome.error = errno;
			break;
		}
		if (limited && !outcome.killed && std::chrono::steady_clock::now() >= deadline)
		{
			kill(-pid, SIGKILL);
			outcome.killed = true;
		}
		// With a pipe, its 50 ms poll paces the loop; without one, a 50 ms sleep does.
		if (open)
			open = read_output(pipe_ends[0], 50, outcome.output) != Pipe::ended;
		else if (polling)
			usleep(50 * 1000);
	}
	if (keep_output)
	{
		// What the program wrote before it ended; a daemon it left behind
		// may hold the pipe open for ever, so only what is there now.
		while (open)
			open = read_output(pipe_ends[0], 0, outcome.output) == Pipe::read;
		close(pipe_ends[0]);
	}
	if (!outcome.error)
		outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	return outcome;
}

} // namespace qel::services
