// The OFD verdict against later changes drawn from a grammar (see
// fuzz/ofd_verdict_mutations.h): a short fixed run; the longer one is
// scripts/ofd-verdict-mutations.sh. Whatever reads unchanged must show what
// was signed to every reader; what other readers read otherwise is refused
// at open.
#include "fuzz/ofd_verdict_mutations.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qel::test {
namespace {

TEST(OfdVerdictMutations, NoLaterChangeThatShowsReadsUnchanged)
{
    if (std::system("python3 -c '' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3 reads the packages as other readers do";
    TempDir dir;
    MutationRun run;
    run.seed = 20240613;
    run.count = 160;
    run.folder = dir.file("mutants");
    const MutationReport report = run_verdict_mutations(run);
    for (const Counterexample &example : report.counterexamples)
        ADD_FAILURE() << example.why << ": " << example.changes;
    // Later seals of ours and other ZIP writers' layouts stay no change;
    // layouts others read otherwise are refused.
    EXPECT_GT(report.unchanged, run.count / 10);
    EXPECT_GT(report.refused, run.count / 10);
}

} // namespace
} // namespace qel::test
