// Signing jobs handed to the desktop client: the job goes into a file of its
// own (created exclusively, mode 0600, owned by the user who runs the
// client) with a random token for that client alone, and the client starts
// with the argument vector {program, job file, address, port}, never through
// a shell. A service running as root starts it as the session user (new
// session, that user's groups and ids, a clean environment), never as root;
// any other service starts it as its own child. Clients start at most a few
// at a time and one more every few seconds. Ended jobs are reaped: their
// files are removed and their tokens no longer count.
#ifndef QEL_DOCSERVICE_JOB_LAUNCH_H
#define QEL_DOCSERVICE_JOB_LAUNCH_H

#include "wire/Json.h"
#include "RateLimit.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qel::docservice {

struct JobSettings {
	std::filesystem::path client_program;
	std::filesystem::path job_dir;      // job files of a child run as the service's own user
	std::filesystem::path user_job_dir; // job files of a session user; empty: /run/user/<uid>
	std::string session_user;           // empty: the active user of the seat
	std::string display = ":0";
	std::filesystem::path seat_file = "/run/systemd/seats/seat0";
};

struct SessionUser {
	uid_t uid = 0;
	gid_t gid = 0;
	std::vector<gid_t> groups;
	std::string name, home;
};

struct LaunchPlan {
	std::optional<SessionUser> user; // none: the service's own child
	std::filesystem::path job_dir;
	std::vector<std::string> environment; // with a user: the whole environment
};

// The user a service running as self serves besides itself: the session
// user the settings name, else, for a service running as root, the active
// user of the seat; none otherwise.
std::optional<uid_t> served_session_user(const JobSettings &settings, uid_t self);

// How a job starts for a service running as self, or why none may start.
std::variant<LaunchPlan, std::string> plan_launch(const JobSettings &settings, uid_t self);

// The key of the job file that carries the client's token.
inline constexpr char job_token_key[] = "jobToken";

class JobLauncher
{
public:
	enum class Outcome { started, no_job_file, not_started };

	// Clients started at once, and the time after which one more may start.
	static constexpr int launch_burst = 3;
	static constexpr std::chrono::seconds launch_interval{10};

	explicit JobLauncher(JobSettings settings)
		: settings_(std::move(settings)), launches_(launch_burst, launch_interval)
	{
	}
	~JobLauncher();
	JobLauncher(const JobLauncher &) = delete;
	JobLauncher &operator=(const JobLauncher &) = delete;

	// Whether the client program is there to be started.
	bool client_present() const;

	// Writes the job file (the job with the client's token added) and starts
	// the client for the page that sent the job. failure() tells why it did
	// not: no_job_file when the file could not be written, not_started when
	// no client may start (none could, or too many started of late) or it
	// failed to (its job file is removed then).
	Outcome launch(const cJSON &job, const std::string &address, uint16_t port, const std::string &page);
	const std::string &failure() const { return failure_; }

	// The page whose job the client of the token, still running, was started
	// for; none for a token of no such client.
	std::optional<std::string> page_of_client(std::string_view token) const;

	// Reaps the clients that ended and removes their job files.
	void reap();
	size_t running() const { return jobs_.size(); }

private:
	struct Job {
		pid_t pid;
		std::filesystem::path dir;
		std::string name;
		std::string token;
		std::string page;
	};

	JobSettings settings_;
	RateLimit launches_;
	std::vector<Job> jobs_;
	std::string failure_;
};

} // namespace qel::docservice

#endif
