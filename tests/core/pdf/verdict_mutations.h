// The verdict's mutation check: sealed documents made here get later
// revisions drawn from a grammar (objects of the signed revision rewritten,
// given a second place, signature fields with values that verify or not).
// Where a seal is still reported unchanged, every page of the final file, as
// MuPDF and poppler draw it, and its text as poppler and our core read it,
// must equal the revision the seal signed, outside the rectangles of later
// seals that verify. Anything else is a counterexample.
#pragma once

#include "pdf_test_support.h"

#include <memory>
#include <optional>
#include <string>

namespace qel::test {

class VerdictMutations {
public:
    VerdictMutations(); // seals the starting documents
    ~VerdictMutations();

    // What seed's revisions show that their seals' verdicts hide, with the
    // revisions that did it; none when the verdicts hold.
    std::optional<std::string> counterexample(unsigned seed);

    // The final file of the last counterexample.
    const Bytes &last_file() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace qel::test
