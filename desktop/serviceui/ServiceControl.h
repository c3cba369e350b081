// What the service controller knows without a window: the services listed
// in its configuration, their states as the service manager reports them,
// which actions a state allows, and running an action through each
// service's own program.
#ifndef QEL_DESKTOP_SERVICE_CONTROL_H
#define QEL_DESKTOP_SERVICE_CONTROL_H

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qel::desktop {

struct ServiceEntry {
    std::string name; // the service's registered name
    std::string path; // its program
};

// What the configuration file lists, and why it lists nothing.
struct ServiceList {
    enum class Problem {
        none,
        missing,   // there is no such file
        notJson,   // its first 1,000 bytes are not a JSON object
        noList,    // it has no "services" array
        emptyList, // its "services" array is empty
    };
    std::filesystem::path file;
    std::vector<ServiceEntry> entries;
    Problem problem = Problem::none;
};

// {"services": [{"name": ..., "path": ...}, ...]} in array order; an item
// without a text "name" or "path" gives an entry with empty texts. A
// relative path is taken from the file's folder, as the programs the file
// lists are installed beside it.
ServiceList ReadServiceList(const std::filesystem::path &file);

// The state of a service, as the controller shows it.
enum ServiceStateCode : int {
    kNoServiceManager = -2, // the service manager cannot be used
    kNotInstalled = -1,
    kStateUnreadable = 0,
    kStopped = 1,
    kStartPending = 2,
    kStopPending = 3,
    kRunning = 4,
};
int QueryServiceState(const std::string &name);
// What a running service says of a process it keeps starting again because
// it keeps ending (how often, and why it last ended); "" when nothing, or
// when it cannot be read.
std::string QueryServiceRestarting(const std::string &name);

enum class ServiceAction { install, start, stop, uninstall };

// The program's option for the action and the state a service must be in
// for it to apply.
const char *ActionOption(ServiceAction action);
int RequiredState(ServiceAction action);

struct ActionButtons {
    bool install = false, start = false, stop = false, uninstall = false;
    bool operator==(const ActionButtons &) const = default;
};

// The buttons a state of the first service enables; nothing for the states
// that leave the buttons as they are.
std::optional<ActionButtons> ButtonsForState(int state);

// A service whose action did not take effect.
struct ActionFailure {
    enum class Kind {
        notRun,         // the program could not be started (error)
        failedExit,     // it ended with a non-zero status, or by a signal (status -1)
        stateUnchanged, // it ended, but the service stayed in the required state
        keptRunning,    // it was still running at the time limit: no service program (it was ended)
    };
    ServiceEntry service;
    Kind kind;
    int error = 0;
    int status = 0;
    std::string output; // what the program printed
};

// Runs "<path> <option>" for every service in the required state, in list
// order, each to its end before the next. A program that ran successfully
// has its service leave the required state within settle (the service
// manager may carry out a start or stop after the program has ended);
// every service for which that did not happen is reported. A program still
// running after limit is no service program (it ignored the option and just
// ran): it is ended and reported.
std::vector<ActionFailure> RunServiceAction(const std::vector<ServiceEntry> &services, ServiceAction action,
                                            std::chrono::milliseconds settle = std::chrono::seconds(10),
                                            std::chrono::milliseconds limit = std::chrono::seconds(30));

} // namespace qel::desktop

#endif
