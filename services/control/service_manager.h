// The two sides of a service manager: the manager as the command-line actions
// use it (register, remove, start, stop a service), and the link through which
// a running service answers it (control requests in, status out). Results are
// errno values, 0 for success.
#ifndef QEL_SERVICES_SERVICE_MANAGER_H
#define QEL_SERVICES_SERVICE_MANAGER_H

#include <sys/types.h>

#include <memory>
#include <string>

namespace qel::services {

// The unprivileged account a service runs as.
struct ServiceAccount
{
	std::string name;
	uid_t uid;
	gid_t gid;
};

enum class ServiceState
{
	stopped = 1,
	start_pending = 2,
	stop_pending = 3,
	running = 4
};

class ServiceManager
{
public:
	virtual ~ServiceManager() = default;
	// Whether the manager can be used: for changes (install, remove) or only
	// for control (start, stop).
	virtual int open(bool for_changes) = 0;
	// Registers an automatically started service; EEXIST when the name is taken.
	virtual int create(const std::string &name, const std::string &program, const ServiceAccount &account) = 0;
	// ENOENT when no service of that name is registered.
	virtual int open_service(const std::string &name) = 0;
	virtual int remove(const std::string &name) = 0;
	virtual int start(const std::string &name) = 0;
	// Sends the stop request; nothing happens when the service is not running.
	virtual void stop(const std::string &name) = 0;
	// The service's current state; ENOENT when no service of that name is
	// registered, another error when its state cannot be read.
	virtual int query(const std::string &name, ServiceState &state) = 0;
	// What the running service last reported as its restarting note
	// (ServiceProgram::restarting); "" when none or unreadable.
	virtual std::string restarting(const std::string &name) = 0;
};

// The backend the setting QEL_SERVICE_BACKEND names ("systemd" or
// "supervisor"), else systemd when it runs the machine, else the supervisor;
// null with error EINVAL when the setting names another.
std::unique_ptr<ServiceManager> make_service_manager(int &error);
std::unique_ptr<ServiceManager> make_systemd_manager();
std::unique_ptr<ServiceManager> make_supervisor_manager();

struct ServiceStatus
{
	ServiceState state = ServiceState::start_pending;
	bool accepts_stop = false;
	unsigned check_point = 0;
	unsigned wait_hint_ms = 0;
	std::string restarting; // ServiceProgram::restarting, one line
};

const char *state_name(ServiceState state);

class ManagerLink
{
public:
	virtual ~ManagerLink() = default;
	// Registers the service with its manager; false with errno set otherwise.
	virtual bool connect() = 0;
	// A descriptor that polls readable when a control request arrived, or -1.
	virtual int control_handle() const { return -1; }
	// After control_handle() polled readable: whether a stop was asked for.
	virtual bool stop_requested() { return false; }
	virtual void publish(const ServiceStatus &status) = 0;
};

// The link of the manager that started this process, taken out of the
// environment so that the service's own children never see it; null when no
// service manager started it.
std::unique_ptr<ManagerLink> link_from_environment();
std::unique_ptr<ManagerLink> systemd_link_from_environment();
std::unique_ptr<ManagerLink> supervisor_link_from_environment();

} // namespace qel::services

#endif
