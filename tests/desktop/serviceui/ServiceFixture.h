// Two copies of the fake service program in a folder whose name has a blank,
// registered with our own supervisor in the test's folder, and the log of
// the arguments they were run with.
#pragma once

#include "desktop/serviceui/ServiceControl.h"
#include "platform/ipc/named_event.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace qel::desktop::test {

class ServiceFixture {
public:
    ServiceFixture()
    {
        std::filesystem::create_directories(folder);
        for (const char *name : {"qelServiceWS", "qelUKeyService"}) {
            std::filesystem::copy_file(QEL_FAKE_SERVICE, folder / name);
            services.push_back({name, (folder / name).string()});
        }
        env.set("QEL_SERVICE_BACKEND", "supervisor");
        env.set("QEL_SERVICE_DIR", temp.file("registrations"));
        env.set("QEL_SERVICE_USER", getpwuid(geteuid())->pw_name);
        env.set("QEL_RUNTIME_DIR", temp.file("runtime"));
        env.set("QEL_EVENT_LOG_FILE", temp.file("events.log"));
        env.set("QEL_TEST_ARGUMENT_LOG", temp.file("arguments.log"));
        env.unset("QEL_SERVICE_RUN_DIR");
        env.unset("NOTIFY_SOCKET");
    }
    // No daemon outlives a test.
    ~ServiceFixture()
    {
        for (const ServiceEntry &service : services)
            qel::platform::NamedEvent::set(temp.path() / "registrations" / service.name / "run", "control");
    }

    // The runs since the last look, one line each: program name and arguments.
    std::string Runs()
    {
        const std::string log = qel::test::read_file_if_any(temp.file("arguments.log"));
        std::string fresh = log.substr(seen_);
        seen_ = log.size();
        return fresh;
    }

    // Runs one service's program directly, as an administrator would.
    void Direct(size_t service, ServiceAction action)
    {
        RunServiceAction({services[service]}, action);
        Settle();
        Runs();
    }

    // Waits until no service is starting or stopping any more: an action
    // returns as soon as its service leaves the state it was in.
    void Settle() const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (const ServiceEntry &service : services)
            for (int state = QueryServiceState(service.name);
                 (state == kStartPending || state == kStopPending) && std::chrono::steady_clock::now() < end;
                 state = QueryServiceState(service.name))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    qel::test::TempDir temp;
    qel::test::ScopedEnvironment env;
    std::filesystem::path folder = temp.path() / "program files";
    std::vector<ServiceEntry> services;

private:
    size_t seen_ = 0;
};

} // namespace qel::desktop::test
