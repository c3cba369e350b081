// A service program copied into a folder of its own (a name with a blank),
// with the event log, runtime folder and our supervisor's registrations in
// the test's folder: run with arguments, in a console, or as a service. No
// daemon outlives the rig.
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace qel::test {

class ServiceProgramRig
{
public:
	// built: the program as the build made it; name: its service name.
	ServiceProgramRig(const std::filesystem::path &built, std::string name);
	~ServiceProgramRig();

	const std::filesystem::path &folder() const { return folder_; }
	const std::filesystem::path &program() const { return program_; }

	// The program run to its end with the arguments.
	ProgramRun run(std::vector<std::string> arguments);
	std::string events() const;
	// Waits until the service's console log holds the text.
	bool wait_for_console(const std::string &text, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

	TempDir dir;
	ScopedEnvironment environment;

private:
	std::string name_;
	std::filesystem::path folder_, program_;
};

} // namespace qel::test
