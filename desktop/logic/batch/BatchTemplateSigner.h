// Batch template signing: the seals and image annotations of a signing
// template put on every PDF file of an input folder, each signed file
// written to an output folder, one file per tick.
#ifndef QEL_DESKTOP_BATCH_TEMPLATE_SIGNER_H
#define QEL_DESKTOP_BATCH_TEMPLATE_SIGNER_H

#include "BatchKeys.h"
#include "BatchRun.h"
#include "SigningTemplate.h"

#include <filesystem>
#include <string>
#include <vector>

namespace qel::coreface {
class CoreDocument;
}

namespace qel::desktop {

class BatchTemplateSigner : public BatchRun {
public:
    BatchTemplateSigner(BatchKeys &keys, BatchObserver &observer);

    // Loads the template and starts over the input folder. The message that
    // keeps the run from starting, or empty when it runs: a template error,
    // an input or output folder that is missing, or one folder for both.
    std::string Start(const std::filesystem::path &template_path, const std::filesystem::path &input,
                      const std::filesystem::path &output);

    // Signs one file: 1 signed and saved, 0 failed (no output written), -1
    // failed and the user wants no further file.
    FileResult SignFile(const std::filesystem::path &input, const std::filesystem::path &output);

protected:
    FileResult ProcessFile(const std::filesystem::path &file) override;
    void Release() override;

private:
    FileResult CannotOpen(const std::filesystem::path &input);
    bool SignSeals(qel::coreface::CoreDocument &session, std::vector<BatchSeal> &used);

    BatchKeys &keys_;
    SigningTemplate template_;
    std::filesystem::path templateFolder_;
    std::filesystem::path output_;
};

// The field name of the index-th seal (1-based) of a template: "sf_", the
// index, and the local time to the millisecond.
std::string TemplateFieldName(int index);

} // namespace qel::desktop

#endif
