// The work of the service wrapper: keep the document service running. It is
// alive while its named event exists and its loop beats; when it is gone it
// is started again, at most once every 3000 ms, and one whose beat is older
// than the hang limit is ended first. Why a child could not start or ended
// goes to the event log, each cause once and then at most once a minute.
// Stopping sets the event so that it ends.
#ifndef QEL_SERVICES_CHILD_WATCH_H
#define QEL_SERVICES_CHILD_WATCH_H

#include "child_end_log.h"
#include "services/control/service_control.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace qel::services {

class ChildWatch
{
public:
	// The child is the program at that path; with debug it is started with
	// "--debug". Failures are events of the service.
	ChildWatch(std::filesystem::path program, bool debug, const ServiceProgram &service,
		std::chrono::milliseconds hang_limit = default_hang_limit);

	static constexpr std::chrono::seconds default_hang_limit{30};

	// Finds or starts the child (the service's start routine).
	void start_child_process();
	// One watchdog step, 100 ms long or more.
	void watch_child_process();
	// Asks a running child to end through its event; does not wait for it.
	void stop_child_process();
	// While the child keeps ending: "VelinMServiceWSnt ended <n> times in the
	// last 60 s, last: <cause>"; "" otherwise.
	std::string restarting();

	// A process running the child program, or 0.
	pid_t find_child_process();

private:
	bool start_gate_open() const;
	void note_start();
	// Collects every ended child; the watched one's end is logged.
	void reap_children();
	// Ends a child that is alive by its event but whose loop stopped beating.
	void end_hung_child();
	void log_child_end(const std::string &cause);

	std::filesystem::path program_;
	bool debug_;
	const ServiceProgram &service_;
	pid_t child_ = 0;
	std::chrono::steady_clock::time_point last_start_{};
	bool started_once_ = false;
	std::chrono::milliseconds hang_limit_;
	pid_t ended_for_hang_ = 0; // its end by SIGKILL is not logged again
	ChildEndLog end_log_;
};

// The wrapper's event source and the child's names.
inline constexpr const char *wrapper_service_name = "VelinMServiceWS";
inline constexpr const char *child_program_name = "VelinMServiceWSnt";
inline constexpr const char *child_event_name = "event_VelinMServiceWSnt";
inline constexpr const char *child_beat_name = "VelinMServiceWSnt";

} // namespace qel::services

#endif
