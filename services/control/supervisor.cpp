// Our own supervisor, for machines that systemd does not run: a registration
// folder per service ("<root>/<name>/service.conf" with the program and the
// account) and its run folder "run/" (0700, the account's own). A start
// double-forks a daemon that runs the program as the account; the service
// holds the pid lock "run/service.lock", owns the control channel (the named
// event "run/control", set to stop it) and keeps "run/status", replaced whole
// at every report; its output goes to "run/console.log".
#include "platform/ipc/event_log.h"
#include "platform/ipc/named_event.h"
#include "platform/ipc/named_mutex.h"
#include "service_files.h"
#include "service_manager.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qel::services {

namespace {

namespace fs = std::filesystem;

constexpr const char *run_folder_variable = "QEL_SERVICE_RUN_DIR";
constexpr const char *ready_variable = "QEL_SERVICE_READY_FD";
// How long a start waits for the service to register, as a service
// manager waits for a service to connect.
constexpr int register_wait_ms = 30000;

fs::path registration_root()
{
	if (const char *setting = std::getenv("QEL_SERVICE_DIR"); setting && *setting)
		return setting;
	if (geteuid() == 0)
		return "/var/lib/qel/services";
	if (const char *state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
		return fs::path(state) / "qel/services";
	const char *home = std::getenv("HOME");
	return fs::path(home && *home ? home : "/") / ".local/state/qel/services";
}

// Registrations decide what runs as which account: only root or this user
// may have written them.
int check_trusted(const fs::path &path, bool folder)
{
	struct stat st;
	if (lstat(path.c_str(), &st) != 0)
		return errno;
	if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
		return folder ? ENOTDIR : EINVAL;
	if ((st.st_uid != 0 && st.st_uid != geteuid()) || (st.st_mode & 022))
		return EACCES;
	return 0;
}

struct Registration
{
	std::string program;
	std::string user;
};

class Supervisor : public ServiceManager
{
public:
	int open(bool for_changes) override
	{
		if (!root_.is_absolute())
			return EINVAL;
		if (for_changes)
		{
			std::error_code failure;
			if (fs::create_directories(root_, failure))
				chmod(root_.c_str(), 0755);
			else if (failure)
				return failure.value();
		}
		return check_trusted(root_, true);
	}

	int create(const std::string &name, const std::string &program, const ServiceAccount &account) override
	{
		if (program.find('\n') != std::string::npos || account.name.find('\n') != std::string::npos)
			return EINVAL;
		fs::path folder = root_ / name;
		if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
			return errno;
		if (int error = check_trusted(folder, true))
			return error;
		fs::path run = folder / "run";
		if (platform::NamedEvent::exists(run, "control"))
			return EBUSY; // removed while running, and still running
		if (int error =
				write_new_file(folder / "service.conf", "path=" + program + "\nuser=" + account.name + "\n", 0644))
			return error;
		if (int error = make_run_folder(run, account))
		{
			unlink((folder / "service.conf").c_str());
			return error;
		}
		return 0;
	}

	int open_service(const std::string &name) override
	{
		Registration registration;
		return read_registration(name, registration);
	}

	int remove(const std::string &name) override
	{
		fs::path folder = root_ / name;
		if (unlink((folder / "service.conf").c_str()) != 0)
			return errno;
		// A running service keeps its run folder, so it can still be stopped.
		if (!platform::NamedEvent::exists(folder / "run", "control"))
		{
			std::error_code ignored;
			fs::remove_all(folder, ignored);
		}
		return 0;
	}

	int start(const std::string &name) override;

	void stop(const std::string &name) override { platform::NamedEvent::set(root_ / name / "run", "control"); }

	// A service is running while it owns its control channel; its last
	// report says how far it got. Without the channel it has stopped, even
	// when it ended without saying so.
	int query(const std::string &name, ServiceState &state) override
	{
		Registration registration;
		if (int error = read_registration(name, registration))
			return error;
		fs::path run = root_ / name / "run";
		if (access(run.c_str(), R_OK | X_OK) != 0)
			return errno;
		if (!platform::NamedEvent::exists(run, "control"))
		{
			state = ServiceState::stopped;
			return 0;
		}
		if (access((run / "status").c_str(), R_OK) != 0 && errno != ENOENT)
			return errno;
		const std::string reported = status_value(name, "state");
		for (ServiceState known :
			{ ServiceState::stopped, ServiceState::start_pending, ServiceState::stop_pending, ServiceState::running })
			if (reported == state_name(known))
			{
				state = known;
				return 0;
			}
		// Registered with its manager, and not yet reported.
		state = ServiceState::start_pending;
		return 0;
	}

	std::string restarting(const std::string &name) override
	{
		Registration registration;
		if (read_registration(name, registration) || !platform::NamedEvent::exists(root_ / name / "run", "control"))
			return {};
		return status_value(name, "restarting");
	}

private:
	// A fresh run folder that belongs to the account alone.
	static int make_run_folder(const fs::path &run, const ServiceAccount &account)
	{
		std::error_code failure;
		fs::remove_all(run, failure);
		if (failure)
			return failure.value();
		if (mkdir(run.c_str(), 0700) != 0)
			return errno;
		if (geteuid() == 0 && lchown(run.c_str(), account.uid, account.gid) != 0)
			return errno;
		return 0;
	}

	// A value of the service's last report; "" when it has none.
	std::string status_value(const std::string &name, const std::string &key) const
	{
		std::ifstream in(root_ / name / "run" / "status");
		for (std::string line; std::getline(in, line);)
			if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=')
				return line.substr(key.size() + 1);
		return {};
	}

	int read_registration(const std::string &name, Registration &registration) const
	{
		fs::path file = root_ / name / "service.conf";
		if (int error = check_trusted(root_ / name, true))
			return error;
		if (int error = check_trusted(file, false))
			return error;
		std::ifstream in(file);
		for (std::string line; std::getline(in, line);)
		{
			if (line.rfind("path=", 0) == 0)
				registration.program = line.substr(5);
			else if (line.rfind("user=", 0) == 0)
				registration.user = line.substr(5);
		}
		if (!in.eof() || registration.program.empty() || registration.program[0] != '/' || registration.user.empty())
			return EINVAL;
		return 0;
	}

	fs::path root_ = registration_root();
};

[[noreturn]] void fail_daemon(const std::string &name, const char *function)
{
	std::string text = std::string(function) + " failed with " + std::to_string(errno);
	platform::report_event(name, platform::EventType::error, text);
	_exit(127);
}

// The daemon's own process: no terminal, the account's rights, its output in
// the run folder, nothing inherited but the ready channel (descriptor 3).
[[noreturn]] void run_daemon(const std::string &name, const Registration &registration, const struct passwd &account,
	const fs::path &run, int ready)
{
	umask(077);
	if (chdir("/") != 0)
		fail_daemon(name, "chdir");
	int null = open("/dev/null", O_RDWR);
	if (null < 0 || dup2(null, 0) < 0)
		fail_daemon(name, "open");
	if (geteuid() == 0 && account.pw_uid != 0)
	{
		if (initgroups(account.pw_name, account.pw_gid) != 0 || setgid(account.pw_gid) != 0 ||
			setuid(account.pw_uid) != 0)
			fail_daemon(name, "setuid");
		setenv("HOME", account.pw_dir, 1);
		setenv("USER", account.pw_name, 1);
		setenv("LOGNAME", account.pw_name, 1);
	}
	int output = open((run / "console.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
	if (dup2(output >= 0 ? output : null, 1) < 0 || dup2(1, 2) < 0)
		fail_daemon(name, "dup2");
	if (ready == 3 ? fcntl(3, F_SETFD, 0) != 0 : dup2(ready, 3) < 0)
		fail_daemon(name, "dup2");
	close_range(4, ~0u, 0);
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);

	setenv(run_folder_variable, run.c_str(), 1);
	setenv(ready_variable, "3", 1);
	unsetenv("NOTIFY_SOCKET");
	const char *argv[] = { registration.program.c_str(), nullptr };
	execv(argv[0], const_cast<char *const *>(argv));
	fail_daemon(name, "execv");
}

int Supervisor::start(const std::string &name)
{
	Registration registration;
	if (int error = read_registration(name, registration))
		return error;
	fs::path run = root_ / name / "run";
	if (platform::NamedEvent::exists(run, "control"))
		return EALREADY;
	struct passwd entry;
	struct passwd *account = nullptr;
	char buffer[4096];
	getpwnam_r(registration.user.c_str(), &entry, buffer, sizeof buffer, &account);
	if (!account)
		return ENOENT;
	if (geteuid() != 0 && account->pw_uid != geteuid())
		return EPERM;

	int ready[2];
	if (pipe2(ready, O_CLOEXEC) != 0)
		return errno;
	pid_t child = fork();
	if (child == 0)
	{
		close(ready[0]);
		if (setsid() < 0)
			_exit(1);
		pid_t daemon = fork();
		if (daemon != 0)
			_exit(daemon < 0 ? 1 : 0);
		run_daemon(name, registration, *account, run, ready[1]);
	}
	close(ready[1]);
	int status = 0;
	if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
	{
		close(ready[0]);
		return ECHILD;
	}
	// The service writes one byte once it has registered and reported; an
	// end of file means it ended before.
	pollfd wait{ ready[0], POLLIN, 0 };
	char byte;
	int error = poll(&wait, 1, register_wait_ms) <= 0 ? ETIMEDOUT : read(ready[0], &byte, 1) == 1 ? 0 : ECHILD;
	close(ready[0]);
	return error;
}

std::string status_text(const ServiceStatus &status)
{
	return std::string("state=") + state_name(status.state) +
		"\ncontrols_accepted=" + (status.accepts_stop ? "stop" : "none") +
		"\ncheck_point=" + std::to_string(status.check_point) + "\nwait_hint=" + std::to_string(status.wait_hint_ms) +
		"\nexit_code=0\nservice_exit_code=0\npid=" + std::to_string(getpid()) + "\nrestarting=" + status.restarting +
		"\n";
}

class SupervisorLink : public ManagerLink
{
public:
	SupervisorLink(fs::path run, int ready) : run_(std::move(run)), ready_(ready) {}
	~SupervisorLink() override
	{
		if (ready_ >= 0)
			close(ready_);
	}

	bool connect() override
	{
		lock_.emplace(run_, "service");
		if (lock_->status() != platform::NamedMutex::Status::acquired)
		{
			if (lock_->status() == platform::NamedMutex::Status::already_held)
				errno = EALREADY;
			return false;
		}
		control_.emplace(run_, "control");
		return control_->status() == platform::NamedEvent::Status::created;
	}

	int control_handle() const override { return control_ ? control_->wait_handle() : -1; }
	bool stop_requested() override { return control_ && control_->is_set(); }

	void publish(const ServiceStatus &status) override
	{
		replace_file(run_ / "status", status_text(status));
		if (ready_ >= 0)
		{
			const char byte = 1;
			ssize_t written = write(ready_, &byte, 1);
			(void)written;
			close(ready_);
			ready_ = -1;
		}
	}

private:
	fs::path run_;
	int ready_;
	std::optional<platform::NamedMutex> lock_;
	std::optional<platform::NamedEvent> control_;
};

} // namespace

std::unique_ptr<ServiceManager> make_supervisor_manager()
{
	return std::make_unique<Supervisor>();
}

std::unique_ptr<ManagerLink> supervisor_link_from_environment()
{
	const char *run = std::getenv(run_folder_variable);
	const char *ready = std::getenv(ready_variable);
	std::unique_ptr<ManagerLink> link;
	if (run && *run == '/')
	{
		int fd = ready && *ready ? std::atoi(ready) : -1;
		if (fd >= 0)
			fcntl(fd, F_SETFD, FD_CLOEXEC);
		link = std::make_unique<SupervisorLink>(run, fd);
	}
	unsetenv(run_folder_variable);
	unsetenv(ready_variable);
	return link;
}

} // namespace qel::services
