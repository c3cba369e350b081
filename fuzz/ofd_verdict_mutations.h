// The OFD verdict attacked from a grammar of later changes: packages sealed
// by our core, and by hand as other producers seal them (no copy of
// OFD.xml), changed entry by entry, in their XML and in their ZIP layout.
// Wherever the first seal still reads unchanged, every page our renderer
// draws must be the page signed, with the text signed, and no other ZIP
// reading of the file (Python's zipfile by the central directory, a walk of
// the local headers) may find other entries; every export must agree. A
// package laid out so that other readers read it otherwise is refused at
// open, and only such a one.
// Shared by the short test and the longer run (scripts/ofd-verdict-mutations.sh).
#pragma once

#include <string>
#include <vector>

namespace qel::test {

struct Counterexample {
    std::string changes; // the grammar's steps, in order
    std::string why;     // which rule of the oracle it breaks
    std::string package; // where the mutant was kept
};

struct MutationRun {
    unsigned seed = 1;
    int count = 100;
    std::string folder; // a working folder; counterexamples are kept in it
    std::string python = "python3";
};

struct MutationReport {
    std::vector<Counterexample> counterexamples;
    int unchanged = 0; // mutants whose first seal reads unchanged, legitimately or not
    int refused = 0;   // mutants refused at open as read two ways
};

// count mutants drawn from seed, judged.
MutationReport run_verdict_mutations(const MutationRun &run);

} // namespace qel::test
