// Service mode (service main, worker, control handler, status reports) and
// console mode.
#include "service_control.h"
#include "service_manager.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>

namespace qel::services {

namespace {

// Wait hint of the single start_pending report, which goes out while program_.start() runs.
constexpr unsigned start_wait_hint_ms = 3000;
// Poll timeout between steps, so a stop request waits at most this long beyond the step that is
// running.
constexpr int stop_wait_ms = 30;

// One service run: the calling thread runs the program's steps while a control thread started by
// service_worker waits for a stop; both publish status through link_ under status_lock_.
class ServiceRun
{
public:
	ServiceRun(const ServiceProgram &program, ManagerLink &link) : program_(program), link_(link) {}

	void service_main();

private:
	void service_worker(int stop_signals);
	void service_ctrl_handler();
	void report_service_status(ServiceState state, unsigned wait_hint_ms);
	void report_restarting();
	void watch_controls(int stop_signals);
	bool wait_for_stop(int timeout_ms);

	const ServiceProgram &program_;
	ManagerLink &link_;
	// Guards status_ and next_check_point_, which both the step thread and the control thread
	// write.
	std::mutex status_lock_;
	ServiceStatus status_;
	// Rises with each pending report: start_pending gets 1 and the two stop_pending reports get 2
	// and 3; running and stopped send 0.
	unsigned next_check_point_ = 1;
	// An eventfd that only the control thread sets; the step loop polls it.
	int stop_event_ = -1;
};

void ServiceRun::service_main()
{
	// SIGTERM and SIGINT become stop requests: blocked here, before any
	// thread of the service exists, and read by the control thread.
	sigset_t stops;
	sigemptyset(&stops);
	sigaddset(&stops, SIGTERM);
	sigaddset(&stops, SIGINT);
	pthread_sigmask(SIG_BLOCK, &stops, nullptr);
	// Non-blocking, so a read with no signal pending fails instead of hanging the control thread.
	int stop_signals = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
	if (stop_signals < 0 || !link_.connect())
	{
		report_event_error(program_, "RegisterServiceCtrlHandler");
		if (stop_signals >= 0)
			close(stop_signals);
		return;
	}
	report_service_status(ServiceState::start_pending, start_wait_hint_ms);
	service_worker(stop_signals);
	close(stop_signals);
}

void ServiceRun::service_worker(int stop_signals)
{
	// Must exist before the control thread starts, since service_ctrl_handler writes to it.
	stop_event_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	if (stop_event_ < 0)
	{
		report_service_status(ServiceState::stopped, 0);
		return;
	}
	// A failed start starts no control thread, so the blocked signals are never read.
	if (!program_.start())
	{
		report_service_status(ServiceState::stopped, 0);
		close(stop_event_);
		return;
	}
	report_service_status(ServiceState::running, 0);
	// Stop requests that came while starting wait in their channels until now.
	std::thread controls(&ServiceRun::watch_controls, this, stop_signals);
	// At least one step runs even if a stop came in during start.
	do
	{
		program_.step();
		report_restarting();
	} while (!wait_for_stop(program_.test_stop_without_wait ? 0 : stop_wait_ms));
	// Every way out of watch_controls sets stop_event_ first, and the loop above ends only after
	// that, so this join does not wait long.
	controls.join();
	report_service_status(ServiceState::stopped, 0);
	program_.stop();
	close(stop_event_);
}

// The control thread: only the stop control is handled, and after it there is
// nothing left to watch.
void ServiceRun::watch_controls(int stop_signals)
{
	pollfd watched[2] = { { stop_signals, POLLIN, 0 }, { link_.control_handle(), POLLIN, 0 } };
	for (;;)
	{
		if (poll(watched, watched[1].fd >= 0 ? 2 : 1, -1) < 0)
		{
			if (errno == EINTR)
				continue;
			// Other poll errors end the watching and count as a stop.
			break;
		}
		if (watched[0].revents & POLLIN)
		{
			signalfd_siginfo info;
			// A short or failed read, such as EAGAIN, keeps the watch going.
			if (read(stop_signals, &info, sizeof info) == sizeof info)
				break;
		}
		// Any event on the handle, POLLHUP included, leads to the check, but only a stop request
		// ends the watching.
		if (watched[1].revents && link_.stop_requested())
			break;
	}
	service_ctrl_handler();
}

void ServiceRun::service_ctrl_handler()
{
	report_service_status(ServiceState::stop_pending, 0);
	const uint64_t one = 1;
	ssize_t written = write(stop_event_, &one, sizeof one);
	(void)written;
	report_service_status(ServiceState::stop_pending, 0);
}

bool ServiceRun::wait_for_stop(int timeout_ms)
{
	pollfd event{ stop_event_, POLLIN, 0 };
	// The counter is never read back, so once it is set every later call returns true at once.
	return poll(&event, 1, timeout_ms) > 0;
}

void ServiceRun::report_service_status(ServiceState state, unsigned wait_hint_ms)
{
	std::lock_guard guard(status_lock_);
	status_.state = state;
	status_.wait_hint_ms = wait_hint_ms;
	// Stop is refused only while starting.
	status_.accepts_stop = state != ServiceState::start_pending;
	status_.check_point = state == ServiceState::running || state == ServiceState::stopped ? 0 : next_check_point_++;
	link_.publish(status_);
}

// A changed note goes out with the state it changed in.
void ServiceRun::report_restarting()
{
	if (!program_.restarting)
		return;
	std::string note = program_.restarting();
	// Keeps the note on one line, as ServiceStatus::restarting expects.
	std::replace(note.begin(), note.end(), '\n', ' ');
	std::lock_guard guard(status_lock_);
	if (note == status_.restarting)
		return;
	status_.restarting = std::move(note);
	link_.publish(status_);
}

void ignore_signal(int) {}

} // namespace

const char *state_name(ServiceState state)
{
	switch (state)
	{
	case ServiceState::stopped: return "stopped";
	case ServiceState::start_pending: return "start_pending";
	case ServiceState::stop_pending: return "stop_pending";
	case ServiceState::running: return "running";
	}
	return "stopped";
}

std::unique_ptr<ManagerLink> link_from_environment()
{
	// Both are taken out of the environment whichever one is used.
	std::unique_ptr<ManagerLink> supervisor = supervisor_link_from_environment();
	std::unique_ptr<ManagerLink> systemd = systemd_link_from_environment();
	// The supervisor's link wins when both exist.
	return supervisor ? std::move(supervisor) : std::move(systemd);
}

int run_as_service(const ServiceProgram &program)
{
	std::unique_ptr<ManagerLink> link = link_from_environment();
	if (!link)
	{
		errno = ENOTCONN;
		report_event_error(program, "StartServiceCtrlDispatcher");
		return 0;
	}
	ServiceRun(program, *link).service_main();
	return 0;
}

int run_in_console(const ServiceProgram &program)
{
	if (program.ignore_interrupts)
	{
		// A handler rather than SIG_IGN, so that programs the service starts
		// get the default action back.
		struct sigaction action = {};
		action.sa_handler = ignore_signal;
		action.sa_flags = SA_RESTART;
		sigemptyset(&action.sa_mask);
		sigaction(SIGTERM, &action, nullptr);
		sigaction(SIGINT, &action, nullptr);
	}
	if (!program.start())
		return 1;
	for (;;)
	{
		program.step();
		if (program.console_pause.count() > 0)
			std::this_thread::sleep_for(program.console_pause);
	}
}

void report_event_error(const ServiceProgram &program, std::string_view function)
{
	int code = errno;
	// One byte past the limit leaves room for the terminator that snprintf writes.
	std::string text(program.event_text_limit + 1, '\0');
	int length = std::snprintf(text.data(), text.size(), "%.*s failed with %d", static_cast<int>(function.size()),
		function.data(), code);
	// snprintf returns the untruncated length; for example, a 100-character text with limit 79
	// keeps 79 characters.
	text.resize(length < 0 ? 0 : std::min(static_cast<size_t>(length), program.event_text_limit));
	platform::report_event(program.name, program.event_type, text);
}

} // namespace qel::services
