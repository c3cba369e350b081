// Service control shared by every service program: the command line that
// installs, removes, starts and stops the service or runs it in a console;
// the service main that answers the service manager (systemd, or our own
// supervisor where systemd does not run the machine); the worker that runs
// the program's routines until a stop request; and the event-log report.
#ifndef QEL_SERVICES_SERVICE_CONTROL_H
#define QEL_SERVICES_SERVICE_CONTROL_H

#include "platform/ipc/event_log.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qel::services {

struct ServiceProgram
{
	// The service name: unit or registration name and event source.
	std::string name;

	// Start the work; false when it failed (the routine reports why), and the
	// service then stops without running step or stop.
	std::function<bool()> start;
	// One step of the work, repeated until a stop request.
	std::function<void()> step;
	// End the work.
	std::function<void()> stop;
	// While a process the work depends on keeps ending and is started
	// again: one line on how often and why it last ended; "" otherwise.
	// Asked after every step; the service manager is told of each change,
	// so a controller shows it beside the state. None: never.
	std::function<std::string()> restarting;

	// The worker tests for a stop request without waiting between steps
	// instead of waiting up to 30 ms.
	bool test_stop_without_wait = false;
	// Console mode pauses this long after each step.
	std::chrono::milliseconds console_pause{ 0 };
	// Console mode ignores SIGTERM and SIGINT.
	bool ignore_interrupts = false;

	platform::EventType event_type = platform::EventType::error;
	// The longest event text; longer texts are cut.
	std::size_t event_text_limit = 79;
};

// What the command line asks for.
enum class ServiceMode
{
	service,
	console,
	install,
	uninstall,
	start,
	stop
};

// No argument: service; otherwise the last of "--install", "--uninstall",
// "--start", "--stop" and "--debug" (console) wins; arguments without any of
// them mean console mode as well.
ServiceMode parse_command_line(int argc, const char *const *argv);

// The entry of a service program; returns the process's exit status. In
// service mode SIGTERM and SIGINT are stop requests, blocked in every thread:
// programs the service starts should get an empty signal mask.
int service_program_main(const ServiceProgram &program, int argc, const char *const *argv);

// Writes "<function> failed with <errno>" as an event of the program.
void report_event_error(const ServiceProgram &program, std::string_view function);

} // namespace qel::services

#endif
