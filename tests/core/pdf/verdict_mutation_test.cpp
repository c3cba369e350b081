// The verdict's mutation check, a short fixed run: no later revision the
// grammar makes changes what a seal reported unchanged shows.
#include "verdict_mutations.h"

#include <gtest/gtest.h>

namespace qel::test {
namespace {

constexpr unsigned kSeeds = 200;

TEST(VerdictMutations, NoLaterRevisionChangesWhatAnUnchangedSealShows)
{
    VerdictMutations mutations;
    for (unsigned seed = 1; seed <= kSeeds; seed++) {
        const std::optional<std::string> found = mutations.counterexample(seed);
        EXPECT_FALSE(found) << *found;
    }
}

} // namespace
} // namespace qel::test
