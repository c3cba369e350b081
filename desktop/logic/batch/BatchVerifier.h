// Batch verification: every seal signature of every PDF file of an input
// folder checked, with one JSON result file per input file in an output
// folder, one file per tick.
#ifndef QEL_DESKTOP_BATCH_VERIFIER_H
#define QEL_DESKTOP_BATCH_VERIFIER_H

#include "BatchKeys.h"
#include "BatchRun.h"

#include <filesystem>
#include <string>

namespace qel::desktop {

class BatchVerifier : public BatchRun {
public:
    BatchVerifier(BatchKeys &keys, BatchObserver &observer);

    // Starts over the input folder; the message that keeps the run from
    // starting (a folder that is missing), or empty when it runs.
    std::string Start(const std::filesystem::path &input, const std::filesystem::path &output);

    // Writes {"list": [{"sname", "verify"}, ...]} for the signatures whose
    // check could be made, "verify" 1 when the digest check passed: 1
    // written; 0 when the file does not open, holds no signature or the
    // result cannot be written (no result file then).
    FileResult VerifyFile(const std::filesystem::path &input, const std::filesystem::path &result);

    // "<output>/<input name without its extension>.json"
    static std::filesystem::path ResultPath(const std::filesystem::path &output, const std::filesystem::path &input);

protected:
    FileResult ProcessFile(const std::filesystem::path &file) override;

private:
    BatchKeys &keys_;
    std::filesystem::path output_;
};

} // namespace qel::desktop

#endif
