/*
 * Reads the controller's service list from its JSON configuration, asks the platform's service
 * manager for each service's state, maps states to the actions they allow, and runs an action by
 * starting each eligible service's program with the action's option. RunServiceAction ties these
 * together: RequiredState picks the services that take part, ActionOption gives the argument, and
 * after a clean exit LeavesState polls QueryServiceState until the service moves on or settle runs
 * out. Every state query builds and opens its own service manager, and nothing is kept between
 * calls.
 */
#include "ServiceControl.h"

#include "desktop/logic/app/ClientConfig.h"
#include "wire/Json.h"
#include "services/control/run_program.h"
#include "services/control/service_manager.h"

#include <cerrno>
#include <thread>

namespace qel::desktop {

using qel::services::ServiceManager;
using qel::services::ServiceState;

ServiceList ReadServiceList(const std::filesystem::path &file)
{
    // problem starts as none and is set by the first check that fails; each early return leaves
    // entries empty.
    ServiceList list{file, {}, ServiceList::Problem::none};
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        list.problem = ServiceList::Problem::missing;
        return list;
    }
    qel::wire::Json config = ReadConfigJson(file);
    if (!cJSON_IsObject(config.get())) {
        list.problem = ServiceList::Problem::notJson;
        return list;
    }
    const cJSON *services = cJSON_GetObjectItemCaseSensitive(config.get(), "services");
    if (!cJSON_IsArray(services)) {
        list.problem = ServiceList::Problem::noList;
        return list;
    }
    const cJSON *item;
    cJSON_ArrayForEach(item, services) {
        ServiceEntry entry;
        const cJSON *name = cJSON_GetObjectItemCaseSensitive(item, "name");
        const cJSON *path = cJSON_GetObjectItemCaseSensitive(item, "path");
        // An item that lacks either text is still pushed, with both texts empty, so entries keep
        // the array's positions. An empty path text leaves path empty rather than naming the
        // folder itself.
        if (cJSON_IsString(name) && cJSON_IsString(path)) {
            entry.name = name->valuestring;
            if (*path->valuestring)
                entry.path = (file.parent_path() / path->valuestring).string();
        }
        list.entries.push_back(std::move(entry));
    }
    // emptyList means the array has no items at all; items with bad fields still count as entries.
    if (list.entries.empty())
        list.problem = ServiceList::Problem::emptyList;
    return list;
}

int QueryServiceState(const std::string &name)
{
    int error = 0;
    std::unique_ptr<ServiceManager> manager = qel::services::make_service_manager(error);
    if (!manager)
        return kNoServiceManager;
    // A manager whose folder is not there yet has nothing installed.
    if (int failure = manager->open(false))
        return failure == ENOENT ? kNotInstalled : kNoServiceManager;
    // An empty name, or one the manager cannot open, reads as not installed rather than as a
    // manager failure.
    if (name.empty() || manager->open_service(name) != 0)
        return kNotInstalled;
    ServiceState state;
    if (int failure = manager->query(name, state))
        return failure == ENOENT ? kNotInstalled : kStateUnreadable;
    // The state goes out as its number, so a value the header does not name passes through
    // unchanged.
    return static_cast<int>(state);
}

std::string QueryServiceRestarting(const std::string &name)
{
    int error = 0;
    std::unique_ptr<ServiceManager> manager = qel::services::make_service_manager(error);
    // A manager that cannot be built or opened, or an empty name, gives "", the same as a service
    // with nothing to report.
    if (!manager || manager->open(false) != 0 || name.empty())
        return {};
    return manager->restarting(name);
}

const char *ActionOption(ServiceAction action)
{
    switch (action) {
    case ServiceAction::install:
        return "--install";
    case ServiceAction::start:
        return "--start";
    case ServiceAction::stop:
        return "--stop";
    case ServiceAction::uninstall:
        return "--uninstall";
    }
    // Reached only for a value outside the four enumerators, e.g. one cast from an int.
    return "";
}

int RequiredState(ServiceAction action)
{
    switch (action) {
    case ServiceAction::install:
        return kNotInstalled;
    case ServiceAction::start:
        return kStopped;
    case ServiceAction::stop:
        return kRunning;
    case ServiceAction::uninstall:
        return kStopped;
    }
    return kNoServiceManager;
}

std::optional<ActionButtons> ButtonsForState(int state)
{
    switch (state) {
    case kNotInstalled:
        return ActionButtons{.install = true};
    case kRunning:
        return ActionButtons{.stop = true};
    case kStopped:
        // A stopped service allows both start and uninstall; a running one must be stopped before
        // it can be uninstalled.
        return ActionButtons{.start = true, .uninstall = true};
    default:
        return std::nullopt;
    }
}

namespace {

// Polls every 50 ms until the state differs from required, or until settle has passed. The state
// is checked before the deadline, so a settle of 0 still makes one query.
bool LeavesState(const std::string &name, int required, std::chrono::milliseconds settle)
{
    const auto end = std::chrono::steady_clock::now() + settle;
    for (;;) {
        if (QueryServiceState(name) != required)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace

std::vector<ActionFailure> RunServiceAction(const std::vector<ServiceEntry> &services, ServiceAction action,
                                            std::chrono::milliseconds settle, std::chrono::milliseconds limit)
{
    std::vector<ActionFailure> failures;
    const int required = RequiredState(action);
    for (const ServiceEntry &service : services) {
        // Services that are not in the required state are skipped and not reported; e.g. start on
        // a running service does nothing.
        if (QueryServiceState(service.name) != required)
            continue;
        const qel::services::ProgramOutcome outcome =
            qel::services::run_program({service.path, ActionOption(action)}, false, true, limit);
        // The record takes the outcome's error, status and output at once and is pushed only by
        // one branch. The first match sets its kind: a start error, then a kill at the limit, then
        // a non-zero status, then no state change.
        ActionFailure failure{service, ActionFailure::Kind::notRun, outcome.error, outcome.status, outcome.output};
        if (outcome.error)
            failures.push_back(std::move(failure));
        else if (outcome.killed) {
            failure.kind = ActionFailure::Kind::keptRunning;
            failures.push_back(std::move(failure));
        } else if (outcome.status != 0) {
            failure.kind = ActionFailure::Kind::failedExit;
            failures.push_back(std::move(failure));
        } else if (!LeavesState(service.name, required, settle)) {
            failure.kind = ActionFailure::Kind::stateUnchanged;
            failures.push_back(std::move(failure));
        }
    }
    return failures;
}

} // namespace qel::desktop
