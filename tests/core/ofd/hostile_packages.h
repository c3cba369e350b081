// Packages whose XML would take gigabytes or minutes if it were read in
// full, each with the refusal a reader must give: shared by the test that
// checks each is refused within its memory budget and by the benchmark that
// times it.
#pragma once

#include "ofd_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace qel::test {

struct HostileCase {
    const char *name;
    // Turns a one-page A4 package into the hostile one.
    std::function<void(OfdFixture &)> change;
    const char *refusal;

    std::string package() const;
};

const std::vector<HostileCase> &hostile_packages();

} // namespace qel::test
