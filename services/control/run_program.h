// Running a program to its end from an argument vector, never through a
// shell: the service managers' tools and the service programs that a
// controller drives.
#ifndef QEL_SERVICES_RUN_PROGRAM_H
#define QEL_SERVICES_RUN_PROGRAM_H

#include <chrono>
#include <string>
#include <vector>

namespace qel::services {

struct ProgramOutcome
{
	// The errno that kept the program from running, 0 when it ran.
	int error = 0;
	// Its exit status; -1 when a signal ended it.
	int status = -1;
	// It was still running at the time limit and was killed (with what it
	// started in its process group).
	bool killed = false;
	// Its standard output and error together, when asked for (the first
	// 64 KiB); otherwise both go to /dev/null.
	std::string output;

	bool succeeded() const { return error == 0 && status == 0; }
};

// argv[0] is the program's path; search_path looks a name without a slash up
// on PATH. Standard input is /dev/null. The call returns once the program has
// ended, even when something it started keeps its output open. With a time
// limit the program runs in a process group of its own, which is killed when
// the program has not ended within the limit.
ProgramOutcome run_program(const std::vector<std::string> &argv, bool search_path, bool keep_output,
	std::chrono::milliseconds limit = std::chrono::milliseconds::zero());

} // namespace qel::services

#endif
