// The systemd backend: a unit file per service, changed and driven through
// systemctl; a running service reports through the notify socket.
#include "run_program.h"
#include "service_files.h"
#include "service_manager.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace qel::services {

namespace {

std::filesystem::path unit_folder()
{
	const char *setting = std::getenv("QEL_SYSTEMD_UNIT_DIR");
	return setting && *setting ? setting : "/etc/systemd/system";
}

std::string unit_name(const std::string &name)
{
	return name + ".service";
}

// Between the state and the restarting note in the service's status text.
constexpr std::string_view restarting_mark = "; restarting: ";

bool has_control_characters(const std::string &text)
{
	for (unsigned char c : text)
		if (c < 0x20 || c == 0x7f)
			return true;
	return false;
}

// One word of a unit's command line: quoted, with systemd's escapes for
// backslash and quote, and its specifier and variable signs doubled.
std::string unit_word(const std::string &text)
{
	std::string word = "\"";
	for (char c : text)
	{
		if (c == '\\' || c == '"')
			word += '\\';
		else if (c == '%' || c == '$')
			word += c;
		word += c;
	}
	return word + '"';
}

std::string unit_text(const std::string &name, const std::string &program, const ServiceAccount &account)
{
	return "[Unit]\n"
		   "Description=" +
		name +
		"\n"
		"\n"
		"[Service]\n"
		"Type=notify\n"
		"ExecStart=" +
		unit_word(program) +
		"\n"
		"User=" +
		account.name +
		"\n"
		"UMask=0077\n"
		"RuntimeDirectory=" +
		name +
		"\n"
		"RuntimeDirectoryMode=0700\n"
		"Environment=QEL_RUNTIME_DIR=%t/" +
		name +
		"\n"
		"\n"
		"[Install]\n"
		"WantedBy=multi-user.target\n";
}

// Runs systemctl (found on PATH): 0, the error that kept it from running, or
// its non-zero exit status; its output only when asked for.
int systemctl(std::vector<std::string> arguments, std::string *output = nullptr)
{
	arguments.insert(arguments.begin(), "systemctl");
	ProgramOutcome outcome = run_program(arguments, true, output != nullptr);
	if (output)
		*output = std::move(outcome.output);
	if (outcome.error)
		return outcome.error;
	return outcome.status < 0 ? EINTR : outcome.status;
}

class SystemdManager : public ServiceManager
{
public:
	int open(bool for_changes) override
	{
		struct stat st;
		if (stat(folder_.c_str(), &st) != 0)
			return errno;
		if (!S_ISDIR(st.st_mode))
			return ENOTDIR;
		return access(folder_.c_str(), for_changes ? W_OK | X_OK : X_OK) == 0 ? 0 : errno;
	}

	int create(const std::string &name, const std::string &program, const ServiceAccount &account) override
	{
		if (has_control_characters(program) || has_control_characters(account.name))
			return EINVAL;
		std::filesystem::path unit = folder_ / unit_name(name);
		if (int error = write_new_file(unit, unit_text(name, program, account), 0644))
			return error;
		int error = systemctl({ "daemon-reload" });
		if (!error)
			error = systemctl({ "enable", unit_name(name) });
		if (error)
		{
			unlink(unit.c_str());
			systemctl({ "daemon-reload" });
		}
		return error;
	}

	int open_service(const std::string &name) override
	{
		struct stat st;
		return lstat((folder_ / unit_name(name)).c_str(), &st) == 0 ? 0 : errno;
	}

	int remove(const std::string &name) override
	{
		if (int error = systemctl({ "disable", unit_name(name) }))
			return error;
		if (unlink((folder_ / unit_name(name)).c_str()) != 0)
			return errno;
		systemctl({ "daemon-reload" });
		return 0;
	}

	int start(const std::string &name) override { return systemctl({ "start", "--no-block", unit_name(name) }); }

	void stop(const std::string &name) override { systemctl({ "stop", "--no-block", unit_name(name) }); }

	int query(const std::string &name, ServiceState &state) override
	{
		if (int error = open_service(name))
			return error;
		std::string active;
		if (int error = systemctl({ "show", "--property=ActiveState", "--value", unit_name(name) }, &active))
			return error;
		active = active.substr(0, active.find('\n'));
		if (active == "active" || active == "reloading")
			state = ServiceState::running;
		else if (active == "activating")
			state = ServiceState::start_pending;
		else if (active == "deactivating")
			state = ServiceState::stop_pending;
		else if (active == "inactive" || active == "failed")
			state = ServiceState::stopped;
		else
			return EPROTO;
		return 0;
	}

	// The running service's status text: "<state>; restarting: <note>".
	std::string restarting(const std::string &name) override
	{
		std::string text;
		if (open_service(name) || systemctl({ "show", "--property=StatusText", "--value", unit_name(name) }, &text))
			return {};
		text = text.substr(0, text.find('\n'));
		const size_t note = text.find(restarting_mark);
		return note == std::string::npos ? std::string() : text.substr(note + restarting_mark.size());
	}

private:
	std::filesystem::path folder_ = unit_folder();
};

// Reports to systemd through its notify socket ("/path" or "@abstract").
class SystemdLink : public ManagerLink
{
public:
	explicit SystemdLink(std::string address) : address_(std::move(address)) {}
	~SystemdLink() override
	{
		if (fd_ >= 0)
			close(fd_);
	}

	bool connect() override
	{
		sockaddr_un address = {};
		address.sun_family = AF_UNIX;
		if ((address_[0] != '/' && address_[0] != '@') || address_.size() >= sizeof address.sun_path)
		{
			errno = EINVAL;
			return false;
		}
		address_.copy(address.sun_path, address_.size());
		if (address_[0] == '@')
			address.sun_path[0] = 0;
		socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address_.size());
		fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
		return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr *>(&address), length) == 0;
	}

	void publish(const ServiceStatus &status) override
	{
		std::string message = std::string("STATUS=") + state_name(status.state);
		if (!status.restarting.empty())
			message += std::string(restarting_mark) + status.restarting;
		message += "\n";
		if (status.state == ServiceState::running)
			message += "READY=1\n";
		if (status.state == ServiceState::stop_pending)
			message += "STOPPING=1\n";
		if (status.wait_hint_ms)
			message += "EXTEND_TIMEOUT_USEC=" + std::to_string(status.wait_hint_ms * 1000ull) + "\n";
		send(fd_, message.data(), message.size(), MSG_NOSIGNAL);
	}

private:
	std::string address_;
	int fd_ = -1;
};

} // namespace

std::unique_ptr<ServiceManager> make_systemd_manager()
{
	return std::make_unique<SystemdManager>();
}

std::unique_ptr<ManagerLink> systemd_link_from_environment()
{
	const char *address = std::getenv("NOTIFY_SOCKET");
	if (!address || !*address)
		return nullptr;
	auto link = std::make_unique<SystemdLink>(address);
	unsetenv("NOTIFY_SOCKET");
	return link;
}

} // namespace qel::services
