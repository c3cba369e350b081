// The verdict's mutation test at length: ofd_verdict_mutations <count>
// <seed> <folder>. Prints each counterexample (kept in the folder) and
// exits 1 when there is one.
#include "ofd_verdict_mutations.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <count> <seed> <folder>\n", argv[0]);
        return 2;
    }
    qel::test::MutationRun run;
    run.count = std::atoi(argv[1]);
    run.seed = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    run.folder = argv[3];
    const auto report = qel::test::run_verdict_mutations(run);
    for (const auto &example : report.counterexamples)
        std::printf("%s\n  %s\n  %s\n", example.why.c_str(), example.changes.c_str(), example.package.c_str());
    std::printf("%d mutants from seed %u: %d read unchanged, %d refused at open, %zu counterexamples\n", run.count,
                run.seed, report.unchanged, report.refused, report.counterexamples.size());
    return report.counterexamples.empty() ? 0 : 1;
}
