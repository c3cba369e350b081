// Packages whose XML would take gigabytes or minutes if it were read in
// full, each with the refusal a reader must give: shared by the test that
// checks each is refused within its memory budget and by the benchmark that
// times it.
#pragma once

#include "tests/support/ofd_fixture.h"

#include <functional>
#include <ostream>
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

// piece written count times, for XML too large to write out by hand.
std::string repeat(const std::string &piece, size_t count);

// Names the case in test listings instead of its bytes.
inline void PrintTo(const HostileCase &c, std::ostream *out)
{
    *out << c.name;
}

} // namespace qel::test
