/*
 * Plans and carries out the start of the desktop client for a signing job. plan_launch decides who
 * runs the client and where its job file goes. launch then copies the job, adds a fresh token,
 * writes the file through write_job_file, forks the client with start_client, and records pid,
 * file, token and page in jobs_. page_of_client matches tokens against jobs_. reap runs at the
 * start of each launch and on destruction; it drops jobs whose process has ended and unlinks their
 * files, and every failure is left as text in failure_.
 */
#include "JobLaunch.h"

#include "wire/Hex.h"

#include <openssl/crypto.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

// environ is the service's own environment, passed unchanged to a client that runs as the
// service's own child.
extern char **environ;

namespace qel::docservice {

namespace fs = std::filesystem;

namespace {

// The PATH given to a client started as a session user, in place of the service's own.
constexpr const char *clean_path = "/usr/local/bin:/usr/bin:/bin";

// Copies a passwd entry into a SessionUser together with its supplementary groups, or gives none
// for a null entry. When the buffer is short, getgrouplist reports the needed count in n, so the
// loop grows the buffer and tries again. With 16 slots and 20 groups, the first call fails with n
// = 20 and the second fits. A failed call that asks for no more room, or for more than 65536,
// gives none.
std::optional<SessionUser> user_from(const passwd *entry)
{
	if (!entry)
		return std::nullopt;
	SessionUser user;
	user.uid = entry->pw_uid;
	user.gid = entry->pw_gid;
	user.name = entry->pw_name;
	// A null home directory falls back to the root directory, which is then also the client's
	// working directory.
	user.home = entry->pw_dir ? entry->pw_dir : "/";
	int count = 16;
	for (;;) {
		user.groups.resize(static_cast<size_t>(count));
		int n = count;
		if (getgrouplist(entry->pw_name, entry->pw_gid, user.groups.data(), &n) >= 0) {
			user.groups.resize(static_cast<size_t>(n));
			break;
		}
		if (n <= count || n > 65536)
			return std::nullopt;
		count = n;
	}
	return user;
}

std::optional<SessionUser> lookup(const std::string &name)
{
	// getpwnam_r keeps the entry's strings in this buffer; when it fails or finds no user, found
	// stays null and the result is none.
	std::vector<char> buffer(16384);
	passwd entry, *found = nullptr;
	getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
	return user_from(found);
}

std::optional<SessionUser> lookup(uid_t uid)
{
	std::vector<char> buffer(16384);
	passwd entry, *found = nullptr;
	getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
	return user_from(found);
}

// The user of the active session on the seat ("ACTIVE_UID=" of logind's seat file).
std::optional<uid_t> active_seat_user(const fs::path &seat_file)
{
	std::ifstream in(seat_file);
	std::string line;
	// Only the first ACTIVE_UID= line counts. A value that is not wholly a number ends the search
	// with none instead of reading on. "ACTIVE_UID=1000" gives 1000, but for "ACTIVE_UID=1000x"
	// used is 4, not 5, so the result is none.
	while (std::getline(in, line)) {
		if (line.rfind("ACTIVE_UID=", 0) != 0)
			continue;
		try {
			size_t used = 0;
			const unsigned long uid = std::stoul(line.substr(11), &used);
			if (used == line.size() - 11)
				return static_cast<uid_t>(uid);
		} catch (const std::exception &) {
		}
		return std::nullopt;
	}
	return std::nullopt;
}

int open_dir(const fs::path &dir)
{
	// O_NOFOLLOW refuses a folder reached through a final symbolic link. The descriptor then
	// anchors openat and unlinkat, so the path is resolved only once.
	return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void remove_job_file(const fs::path &dir, const std::string &name)
{
	const int dir_fd = open_dir(dir);
	if (dir_fd < 0)
		return;
	// Removes only the named entry inside the folder; errors, including an already missing file,
	// are ignored.
	unlinkat(dir_fd, name.c_str(), 0);
	close(dir_fd);
}

// Creates "<dir>/$tmp_<random>.json" holding text. A session user's folder
// must be that user's or an unwritable one of root; the file becomes theirs.
std::optional<std::string> write_job_file(const fs::path &dir, std::string_view text, const SessionUser *owner,
	std::string &failure)
{
	const int dir_fd = open_dir(dir);
	if (dir_fd < 0) {
		failure = "no job folder " + dir.string() + ": " + std::strerror(errno);
		return std::nullopt;
	}
	struct stat info;
	// The folder passes when no owner is given, when the session user owns it, or when root owns
	// it and neither group nor others can write to it.
	const bool trusted = fstat(dir_fd, &info) == 0 &&
		(!owner || info.st_uid == owner->uid || (info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0));
	// The random part makes a fresh name each time. O_EXCL below makes openat fail rather than
	// open an entry that already exists.
	const std::string name = "$tmp_" + wire::random_hex(12) + ".json";
	if (!trusted) {
		close(dir_fd);
		failure = "job folder " + dir.string() + " is not the session user's";
		return std::nullopt;
	}
	const int fd =
		openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
	// Each step runs only after the ones before it succeed. Mode 0600 is set whatever the umask,
	// the file is handed to the session user before any text is written, and a short write counts
	// as a failure.
	bool written = fd >= 0 && fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
		(!owner || fchown(fd, owner->uid, owner->gid) == 0) &&
		write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
	// errno is saved before close can change it, so the message names the step that failed.
	const int error = errno;
	if (fd >= 0)
		written = close(fd) == 0 && written;
	if (!written) {
		// The file is unlinked only when this call created it, so no partial job file stays
		// behind.
		if (fd >= 0)
			unlinkat(dir_fd, name.c_str(), 0);
		failure = "cannot write a job file in " + dir.string() + ": " + std::strerror(error);
	}
	close(dir_fd);
	if (!written)
		return std::nullopt;
	return name;
}

void mark_descriptors_close_on_exec(int max_fd)
{
	// Marks every descriptor from 3 up as close-on-exec in one call. If that call fails, the loop
	// sets the flag one by one up to the limit read before fork. Only standard input, output and
	// error then survive the exec.
	if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0)
		return;
	for (int fd = 3; fd < max_fd; fd++)
		fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Starts program with argv in a new session, as plan.user when it has one.
// Returns the child's id, or -1 with errno set when it could not be started
// (the child reports a failed exec through a pipe closed on exec).
pid_t start_client(const LaunchPlan &plan, const std::vector<std::string> &argv)
{
	std::vector<char *> args;
	for (const auto &arg : argv)
		args.push_back(const_cast<char *>(arg.c_str()));
	args.push_back(nullptr);
	std::vector<char *> env;
	for (const auto &entry : plan.environment)
		env.push_back(const_cast<char *>(entry.c_str()));
	env.push_back(nullptr);
	// A client run as a session user gets only the plan's environment; a child of the service
	// inherits the service's environment.
	char *const *envp = plan.user ? env.data() : environ;
	const SessionUser *user = plan.user ? &*plan.user : nullptr;
	// Everything the child uses is computed before fork, so the child only makes system calls.
	const int max_fd = static_cast<int>(sysconf(_SC_OPEN_MAX));
	const char *home = user ? user->home.c_str() : nullptr;

	// Both descriptors are close-on-exec, so the client keeps neither. A successful exec closes
	// the pipe's write end, and the parent's read then sees end of file.
	const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
	int report[2];
	if (null_fd < 0 || pipe2(report, O_CLOEXEC) != 0) {
		const int error = errno;
		if (null_fd >= 0)
			close(null_fd);
		errno = error;
		return -1;
	}
	const pid_t pid = fork();
	if (pid == 0) {
		// Only async-signal-safe calls from here to exec.
		sigset_t all;
		sigemptyset(&all);
		// The child inherits the service's signal mask; clearing it and restoring SIGPIPE's
		// default gives the client ordinary signal handling even if the service blocks or ignores
		// signals.
		sigprocmask(SIG_SETMASK, &all, nullptr);
		signal(SIGPIPE, SIG_DFL);
		// setsid detaches the client from the service's session and controlling terminal.
		setsid();
		// Standard input always reads /dev/null. Output and errors go to /dev/null only for a
		// session user; a child of the service keeps the service's own.
		dup2(null_fd, 0);
		if (user) {
			dup2(null_fd, 1);
			dup2(null_fd, 2);
		}
		mark_descriptors_close_on_exec(max_fd);
		if (user) {
			// Groups and the group id are set before setuid, because they can no longer be changed
			// once root is dropped. The getuid and geteuid checks stop the child if it still has
			// root.
			if (setgroups(user->groups.size(), user->groups.data()) != 0 || setgid(user->gid) != 0 ||
				setuid(user->uid) != 0 || getuid() == 0 || geteuid() == 0) {
				// errno can be zero when only the root check failed, so EPERM is reported then.
				const int error = errno ? errno : EPERM;
				(void)!write(report[1], &error, sizeof error);
				_exit(127);
			}
			// A home directory that cannot be entered leaves the client in the root directory.
			if (chdir(home) != 0)
				(void)!chdir("/");
		}
		// execve takes args[0] as a path as it stands, without searching PATH.
		execve(args[0], args.data(), envp);
		const int error = errno;
		(void)!write(report[1], &error, sizeof error);
		_exit(127);
	}
	// errno is read right after fork, before the close calls can overwrite it.
	const int fork_error = errno;
	// The parent must close its own write end, or the read below would never see end of file after
	// a successful exec.
	close(report[1]);
	close(null_fd);
	if (pid < 0) {
		close(report[0]);
		errno = fork_error;
		return -1;
	}
	int child_error = 0;
	ssize_t got;
	// Waits until the child writes its error or the pipe closes, retrying when a signal interrupts
	// the read.
	do
		got = read(report[0], &child_error, sizeof child_error);
	while (got < 0 && errno == EINTR);
	close(report[0]);
	// A whole error number means the user switch or exec failed. The child, which exits with 127,
	// is waited for so it leaves no zombie, and its errno is returned. End of file (got 0) means
	// exec succeeded.
	if (got == sizeof child_error) {
		waitpid(pid, nullptr, 0);
		errno = child_error;
		return -1;
	}
	return pid;
}

} // namespace

std::optional<uid_t> served_session_user(const JobSettings &settings, uid_t self)
{
	if (!settings.session_user.empty()) {
		const auto user = lookup(settings.session_user);
		// A named user counts only if the lookup finds it; without a name, only a root service
		// reads the seat file.
		return user ? std::optional<uid_t>(user->uid) : std::nullopt;
	}
	return self == 0 ? active_seat_user(settings.seat_file) : std::nullopt;
}

std::variant<LaunchPlan, std::string> plan_launch(const JobSettings &settings, uid_t self)
{
	LaunchPlan plan;
	// A service not running as root starts the client as its own child with no user and needs
	// job_dir. A root service finds the session user by name or by the seat's active uid, and
	// refuses uid 0.
	if (self != 0) {
		if (settings.job_dir.empty())
			return std::string("no folder for job files");
		plan.job_dir = settings.job_dir;
		return plan;
	}
	std::optional<SessionUser> user;
	if (!settings.session_user.empty())
		user = lookup(settings.session_user);
	else if (auto uid = active_seat_user(settings.seat_file))
		user = lookup(*uid);
	if (!user)
		return std::string("no session user to start the client as");
	if (user->uid == 0)
		return std::string("the client is never started as root");
	// With no user_job_dir, a user of uid 1000 gets /run/user/1000.
	plan.job_dir =
		settings.user_job_dir.empty() ? fs::path("/run/user") / std::to_string(user->uid) : settings.user_job_dir;
	// This list is the client's whole environment: XAUTHORITY points into the user's home, and
	// DISPLAY comes from the settings.
	plan.environment = {
		"HOME=" + user->home,
		std::string("PATH=") + clean_path,
		"DISPLAY=" + settings.display,
		"XAUTHORITY=" + (fs::path(user->home) / ".Xauthority").string(),
	};
	plan.user = std::move(user);
	return plan;
}

JobLauncher::~JobLauncher()
{
	reap();
}

bool JobLauncher::client_present() const
{
	struct stat info;
	return stat(settings_.client_program.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
		(info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

JobLauncher::Outcome JobLauncher::launch(const cJSON &job, const std::string &address, uint16_t port,
	const std::string &page)
{
	// Ended clients are reaped first, so their files are gone and running() is current.
	reap();
	// When launches_ refuses, nothing is written or started.
	if (!launches_.take()) {
		failure_ = "too many clients started of late";
		return Outcome::not_started;
	}
	auto planned = plan_launch(settings_, geteuid());
	if (auto *reason = std::get_if<std::string>(&planned)) {
		failure_ = *reason;
		return Outcome::not_started;
	}
	const LaunchPlan &plan = std::get<LaunchPlan>(planned);
	const std::string token = wire::random_hex(16);
	// The job is deep-copied, so adding the token leaves the caller's job untouched.
	wire::Json job_file(cJSON_Duplicate(&job, true));
	if (!job_file) {
		failure_ = "no memory for the job";
		return Outcome::no_job_file;
	}
	// Any token key already in the job is deleted first, so the file carries exactly one token,
	// the client's own.
	cJSON_DeleteItemFromObjectCaseSensitive(job_file.get(), job_token_key);
	cJSON_AddStringToObject(job_file.get(), job_token_key, token.c_str());
	const std::string job_text = wire::print_json(job_file.get());
	const auto name = write_job_file(plan.job_dir, job_text, plan.user ? &*plan.user : nullptr, failure_);
	if (!name)
		return Outcome::no_job_file;
	const std::vector<std::string> argv = {
		settings_.client_program.string(), (plan.job_dir / *name).string(), address, std::to_string(port)};
	const pid_t pid = start_client(plan, argv);
	if (pid < 0) {
		failure_ = settings_.client_program.string() + ": " + std::strerror(errno);
		remove_job_file(plan.job_dir, *name);
		return Outcome::not_started;
	}
	// The job is recorded only after a successful start; its token and page are what
	// page_of_client answers with.
	jobs_.push_back({pid, plan.job_dir, *name, token, page});
	return Outcome::started;
}

std::optional<std::string> JobLauncher::page_of_client(std::string_view token) const
{
	std::optional<std::string> page;
	// The length is checked, then the bytes are compared with CRYPTO_memcmp, whose time does not
	// depend on where they differ. Every job is scanned, and the last match wins.
	for (const Job &job : jobs_)
		if (token.size() == job.token.size() && CRYPTO_memcmp(token.data(), job.token.data(), token.size()) == 0)
			page = job.page;
	return page;
}

void JobLauncher::reap()
{
	for (auto job = jobs_.begin(); job != jobs_.end();) {
		// WNOHANG returns 0 for a client still running. Any other result, an exit or an error such
		// as a pid that is no longer a child, drops the job and removes its file.
		const pid_t done = waitpid(job->pid, nullptr, WNOHANG);
		if (done == 0) {
			++job;
			continue;
		}
		remove_job_file(job->dir, job->name);
		job = jobs_.erase(job);
	}
}

} // namespace qel::docservice
