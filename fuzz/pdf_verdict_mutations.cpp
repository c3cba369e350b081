// The verdict's mutation check, a long run: later revisions drawn from the
// grammar for each seed from the first given, until the count is done.
// Each counterexample is printed and its final file written into the folder.
//   pdf_verdict_mutations [first seed] [count] [folder]
#include "tests/core/pdf/verdict_mutations.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    const unsigned first = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 1000;
    const unsigned count = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 2000;
    const std::string folder = argc > 3 ? argv[3] : ".";
    qel::test::VerdictMutations mutations;
    unsigned found = 0;
    for (unsigned seed = first; seed < first + count; seed++) {
        const std::optional<std::string> story = mutations.counterexample(seed);
        if (!story)
            continue;
        found++;
        std::printf("%s\n", story->c_str());
        const qel::test::Bytes &pdf = mutations.last_file();
        qel::test::write_file(folder + "/verdict-" + std::to_string(seed) + ".pdf",
                              std::string(pdf.begin(), pdf.end()));
    }
    std::printf("%u seeds from %u: %u counterexamples\n", count, first, found);
    return found ? 1 : 0;
}
