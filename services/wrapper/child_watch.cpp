#include "child_watch.h"
#include "platform/ipc/liveness.h"
#include "platform/ipc/named_event.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace qel::services {

namespace {

using namespace std::chrono_literals;

constexpr auto pause = 100ms;
constexpr auto restart_gate = 3000ms;

void log_printf(const char *format, int value = 0)
{
	std::printf(format, value);
	std::fflush(stdout);
}

bool child_event_exists()
{
	return platform::NamedEvent::exists(child_event_name);
}

// The program a process runs, with the mark of a replaced file taken off.
std::string executable_of(const char *pid)
{
	char link[64];
	std::snprintf(link, sizeof link, "/proc/%s/exe", pid);
	char target[4096];
	ssize_t n = readlink(link, target, sizeof target);
	if (n <= 0 || n == static_cast<ssize_t>(sizeof target))
		return {};
	std::string path(target, static_cast<size_t>(n));
	constexpr std::string_view deleted = " (deleted)";
	if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
		path.resize(path.size() - deleted.size());
	return path;
}

} // namespace

ChildWatch::ChildWatch(std::filesystem::path program, bool debug, const ServiceProgram &service,
	std::chrono::milliseconds hang_limit)
	: program_(std::move(program)), debug_(debug), service_(service), hang_limit_(hang_limit),
	  end_log_([this](const std::string &line) {
		  platform::report_event(service_.name, service_.event_type, std::string(child_program_name) + " " + line);
	  })
{
}

void ChildWatch::log_child_end(const std::string &cause)
{
	end_log_.note(cause);
}

// Every child that has ended, so none stays a zombie.
void ChildWatch::reap_children()
{
	int status = 0;
	pid_t pid;
	while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
		if (pid == child_ && pid != ended_for_hang_)
			log_child_end(ChildEndLog::cause_of_status(status));
	}
}

// The beat is judged only once the child had the time to give its first:
// a beat left by an earlier child does not count against a new one.
void ChildWatch::end_hung_child()
{
	const auto age = platform::liveness_age(child_beat_name);
	if (child_ == 0 || (age && *age <= hang_limit_) || std::chrono::steady_clock::now() - last_start_ <= hang_limit_)
		return;
	if (executable_of(std::to_string(child_).c_str()) != program_.native())
		return;
	log_child_end("stopped answering (no sign of life from its loop for more than " +
		std::to_string(std::chrono::duration_cast<std::chrono::seconds>(hang_limit_).count()) + " s) and was ended");
	ended_for_hang_ = child_;
	kill(child_, SIGKILL);
}

// By executable, never by process name: the kernel keeps 15 bytes of a name,
// and "VelinMServiceWSnt" cut there is the wrapper's own "VelinMServiceWS".
pid_t ChildWatch::find_child_process()
{
	DIR *processes = opendir("/proc");
	if (!processes) {
		log_printf("### CreateToolhelp32Snapshot error\n");
		return 0;
	}
	pid_t found = 0;
	while (dirent *entry = readdir(processes)) {
		char *end;
		long pid = std::strtol(entry->d_name, &end, 10);
		if (*end || pid <= 0 || pid == getpid())
			continue;
		if (executable_of(entry->d_name) == program_.native()) {
			found = static_cast<pid_t>(pid);
			log_printf("### child [PID]:%d\n", found);
			break;
		}
	}
	closedir(processes);
	return found;
}

void ChildWatch::note_start()
{
	last_start_ = std::chrono::steady_clock::now();
	started_once_ = true;
}

bool ChildWatch::start_gate_open() const
{
	return !started_once_ || std::chrono::steady_clock::now() - last_start_ > restart_gate;
}

void ChildWatch::start_child_process()
{
	log_printf("### VelinMServiceWS starting...\n");
	bool alive = child_event_exists();
	if (child_ == 0) {
		if (pid_t pid = find_child_process()) {
			child_ = pid;
			log_printf("### CHILD-PROCESS(VelinMServiceWSnt:%d) start already\n", child_);
			note_start();
			return;
		}
	}
	if (alive) {
		log_printf("### CHILD-PROCESS(VelinMServiceWSnt:%d) start already\n", child_);
		note_start();
		return;
	}

	// An argument vector, no shell; the child gets the standard streams
	// only, an empty signal mask and default signal actions.
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addclosefrom_np(&actions, 3);
	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	sigset_t signals;
	sigemptyset(&signals);
	posix_spawnattr_setsigmask(&attributes, &signals);
	sigaddset(&signals, SIGTERM);
	sigaddset(&signals, SIGINT);
	sigaddset(&signals, SIGPIPE);
	posix_spawnattr_setsigdefault(&attributes, &signals);
	posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
	const char *argv[] = {child_program_name, debug_ ? "--debug" : nullptr, nullptr};
	pid_t pid;
	int error = posix_spawn(&pid, program_.c_str(), &actions, &attributes, const_cast<char *const *>(argv), environ);
	posix_spawnattr_destroy(&attributes);
	posix_spawn_file_actions_destroy(&actions);
	// A failed start waits for the gate like a child that died.
	note_start();
	if (error) {
		log_child_end(std::string("could not be started: ") + strerror(error));
		return;
	}
	child_ = pid;
	log_printf("### CHILD-PROCESS(VelinMServiceWSnt:%d) starting...\n", child_);
}

void ChildWatch::watch_child_process()
{
	reap_children();
	bool alive = child_event_exists();
	if (alive)
		end_hung_child();
	if (child_ == 0) {
		if (pid_t pid = find_child_process()) {
			child_ = pid;
			std::this_thread::sleep_for(pause);
			return;
		}
	}
	if (alive || !start_gate_open()) {
		std::this_thread::sleep_for(pause);
		return;
	}
	std::this_thread::sleep_for(pause);
	start_child_process();
}

std::string ChildWatch::restarting()
{
	const std::string repeating = end_log_.repeating();
	return repeating.empty() ? repeating : std::string(child_program_name) + " ended " + repeating;
}

void ChildWatch::stop_child_process()
{
	platform::NamedEvent::set(child_event_name);
}

} // namespace qel::services
