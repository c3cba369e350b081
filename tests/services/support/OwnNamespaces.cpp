/*
 * Forks a child that calls unshare with the flags, runs setup and then scenario inside the new
 * namespaces, and writes the scenario's text into a pipe that the parent reads to end of file
 * before reaping the child.
 */
#include "OwnNamespaces.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>

namespace qel::test {

std::optional<std::string> in_own_namespaces(int flags, const std::function<bool()> &setup,
	const std::function<std::string()> &scenario)
{
	int report[2];
	if (pipe2(report, O_CLOEXEC) != 0)
		return std::nullopt;
	const pid_t child = fork();
	if (child == 0) {
		close(report[0]);
		// Failing here exits with status 2, which the parent turns into none.
		if (unshare(flags) != 0 || !setup())
			_exit(2);
		std::string seen;
		try {
			seen = scenario();
		} catch (const std::exception &error) {
			// An exception becomes text rather than a nonzero exit, so the test sees why the
			// scenario failed.
			seen += std::string("failed: ") + error.what();
		}
		(void)!write(report[1], seen.data(), seen.size());
		_exit(0);
	}
	close(report[1]);
	std::string seen;
	char buffer[512];
	for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
		seen.append(buffer, static_cast<size_t>(n));
	close(report[0]);
	int status = 0;
	waitpid(child, &status, 0);
	if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return std::nullopt;
	return seen;
}

} // namespace qel::test
