/*
 * Sets up a private install of a service program in the rig's temporary folder. The constructor
 * copies the binary into a folder whose name holds a blank, then points the event log, runtime,
 * supervisor and user settings at that folder. run, events and wait_for_console work on that copy
 * and its files, and the destructor sets the service's "control" event.
 */
#include "ServiceProgramRig.h"

#include "platform/ipc/named_event.h"

#include <pwd.h>
#include <unistd.h>

#include <thread>

namespace qel::test {

namespace fs = std::filesystem;

// folder_ can use dir because the header declares dir before name_. program_ needs folder_
// declared before it for the same reason.
ServiceProgramRig::ServiceProgramRig(const fs::path &built, std::string name)
	: name_(std::move(name)), folder_(dir.path() / "program files"), program_(folder_ / built.filename())
{
	fs::create_directories(folder_);
	fs::copy_file(built, program_);
	environment.set("QEL_EVENT_LOG_FILE", dir.file("events.log"));
	environment.set("QEL_RUNTIME_DIR", dir.file("run"));
	environment.set("QEL_SERVICE_BACKEND", "supervisor");
	environment.set("QEL_SERVICE_DIR", dir.file("services"));
	environment.set("QEL_SERVICE_USER", getpwuid(geteuid())->pw_name);
	environment.unset("NOTIFY_SOCKET");
	environment.unset("QEL_SERVICE_RUN_DIR");
}

ServiceProgramRig::~ServiceProgramRig()
{
	platform::NamedEvent::set(dir.path() / "services" / name_ / "run", "control");
}

ProgramRun ServiceProgramRig::run(std::vector<std::string> arguments)
{
	arguments.insert(arguments.begin(), program_.string());
	return run_program(arguments);
}

std::string ServiceProgramRig::events() const
{
	return read_file_if_any(dir.file("events.log"));
}

bool ServiceProgramRig::wait_for_console(const std::string &text, std::chrono::milliseconds limit) const
{
	const auto end = std::chrono::steady_clock::now() + limit;
	// Re-reads the whole log every 20 ms, so text that is already there returns true even with a
	// zero limit.
	while (read_file_if_any((dir.path() / "services" / name_ / "run" / "console.log").string()).find(text) ==
		std::string::npos) {
		if (std::chrono::steady_clock::now() > end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	return true;
}

} // namespace qel::test
