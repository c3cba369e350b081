// The command-line actions and the entry that chooses between them.
#include "service_control.h"
#include "service_manager.h"
#include "run_program.h"
#include "platform/ipc/user_account.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace qel::services {

int run_as_service(const ServiceProgram &program);
int run_in_console(const ServiceProgram &program);

namespace {

// Our own system account, made when missing: no login, no home, a group of
// its own. A shared account such as "nobody" would let any process of it
// pose as the service to its clients.
bool make_service_account()
{
	const ProgramOutcome made =
		run_program({ "useradd", "--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent",
						"--shell", "/usr/sbin/nologin", "--comment", "qel services", platform::service_account_name },
			true, true, std::chrono::seconds(30));
	if (!made.succeeded())
		std::fprintf(stderr, "useradd %s failed (%d): %s", platform::service_account_name,
			made.error ? made.error : made.status, made.output.c_str());
	return made.succeeded();
}

// The account named by QEL_SERVICE_USER. By default a service installed by
// root runs as our own system account (made here when missing), one
// installed by another user as that user, who cannot hand it to any other
// account.
int service_account(ServiceAccount &account)
{
	const char *setting = std::getenv("QEL_SERVICE_USER");
	struct passwd entry;
	struct passwd *found = nullptr;
	char buffer[4096];
	if (setting && *setting)
		getpwnam_r(setting, &entry, buffer, sizeof buffer, &found);
	else if (geteuid() == 0)
	{
		getpwnam_r(platform::service_account_name, &entry, buffer, sizeof buffer, &found);
		if (!found && make_service_account())
			getpwnam_r(platform::service_account_name, &entry, buffer, sizeof buffer, &found);
	}
	else
		getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found);
	if (!found)
		return ENOENT;
	if (geteuid() != 0 && found->pw_uid != geteuid())
		return EPERM;
	account = { found->pw_name, found->pw_uid, found->pw_gid };
	return 0;
}

std::unique_ptr<ServiceManager> open_manager(bool for_changes, int &error)
{
	std::unique_ptr<ServiceManager> manager = make_service_manager(error);
	if (manager && (error = manager->open(for_changes)) != 0)
		manager.reset();
	return manager;
}

void say(const char *format, int code)
{
	std::printf(format, code);
	std::fflush(stdout);
}

void scm_install(const ServiceProgram &program)
{
	std::error_code failure;
	std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", failure);
	if (failure)
		return say("Cannot install service (%d)\n", failure.value());
	int error = 0;
	std::unique_ptr<ServiceManager> manager = open_manager(true, error);
	if (!manager)
		return say("OpenSCManager failed (%d)\n", error);
	ServiceAccount account;
	if ((error = service_account(account)) != 0 || (error = manager->create(program.name, path, account)) != 0)
		return say("CreateService failed (%d)\n", error);
	say("Service installed successfully\n", 0);
}

void scm_uninstall(const ServiceProgram &program)
{
	int error = 0;
	std::unique_ptr<ServiceManager> manager = open_manager(true, error);
	if (!manager)
		return say("OpenSCManager failed (%d)\n", error);
	if ((error = manager->open_service(program.name)) != 0)
		return say("OpenService failed (%d)\n", error);
	if ((error = manager->remove(program.name)) != 0)
		return say("DeleteService failed (%d)\n", error);
	say("Service deleted successfully\n", 0);
}

// Start and stop say nothing on the console; a failed start goes to the
// debug output.
void scm_start(const ServiceProgram &program)
{
	int error = 0;
	std::unique_ptr<ServiceManager> manager = open_manager(false, error);
	if (!manager || manager->open_service(program.name) != 0 || manager->start(program.name) != 0)
		platform::report_event(program.name, platform::EventType::debug, "start service failed!");
}

void scm_stop(const ServiceProgram &program)
{
	int error = 0;
	std::unique_ptr<ServiceManager> manager = open_manager(false, error);
	if (manager && manager->open_service(program.name) == 0)
		manager->stop(program.name);
}

} // namespace

std::unique_ptr<ServiceManager> make_service_manager(int &error)
{
	const char *setting = std::getenv("QEL_SERVICE_BACKEND");
	std::string backend = setting ? setting : "";
	if (backend.empty())
		backend = access("/run/systemd/system", F_OK) == 0 ? "systemd" : "supervisor";
	if (backend == "systemd")
		return make_systemd_manager();
	if (backend == "supervisor")
		return make_supervisor_manager();
	error = EINVAL;
	return nullptr;
}

int service_program_main(const ServiceProgram &program, int argc, const char *const *argv)
{
	switch (parse_command_line(argc, argv))
	{
	case ServiceMode::service: return run_as_service(program);
	case ServiceMode::console: return run_in_console(program);
	case ServiceMode::install: scm_install(program); break;
	case ServiceMode::uninstall: scm_uninstall(program); break;
	case ServiceMode::start: scm_start(program); break;
	case ServiceMode::stop: scm_stop(program); break;
	}
	return 0;
}

} // namespace qel::services
