// Runs the process in another time zone (TZ) until the object goes.
#pragma once

#include "tests/support/scoped_environment.h"

#include <ctime>
#include <optional>

namespace qel::test {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *zone) { Set(zone); }
    ~ScopedTimeZone()
    {
        environment_.reset();
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

    void Set(const char *zone)
    {
        environment_->set("TZ", zone);
        tzset();
    }

private:
    std::optional<ScopedEnvironment> environment_{std::in_place};
};

} // namespace qel::test
