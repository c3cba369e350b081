// Building a signing template from a signed model document: whole seals
// become one entry each, the slices of a seal across pages are joined back
// into one entry over their pages, and image annotations are listed with
// their pictures copied beside the template.
#ifndef QEL_DESKTOP_TEMPLATE_BUILDER_H
#define QEL_DESKTOP_TEMPLATE_BUILDER_H

#include "SigningTemplate.h"
#include "coreface/CoreDocument.h"
#include "core/include/signer_params.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

typedef struct core_session core_session;
typedef struct viewer_session viewer_session;

namespace qel::desktop {

// What a stored seal signature tells of its seal.
struct SealRecord {
    std::string name;     // as stored (UTF-8)
    unsigned widthMm = 0; // the seal's printed size
    unsigned heightMm = 0;
};

class SealRecordReader {
public:
    virtual ~SealRecordReader() = default;
    // Nothing when the signature holds no readable seal.
    virtual std::optional<SealRecord> Read(const unsigned char *signature, size_t length) = 0;
};

// One signature of the model document, in the document's list order.
struct SignatureSample {
    int page = 0;                   // 0-based
    velinm_rect rect = {};          // page units
    std::optional<SealRecord> seal; // nothing: left out of the template
};

// A seal's size in whole points: its pixels at 600 dpi, truncated at each step.
int SealPoints(unsigned millimetres);

// The seal entries for the signatures. A signature as wide as its seal
// (within 2 points) is a whole seal; narrower ones are slices, joined while
// each lies inside the seal box anchored at the group's first slice (at its
// top-left corner, or at its bottom-right one when the slice starts at x 0).
std::vector<TemplateSeal> TemplateSeals(const std::vector<SignatureSample> &signatures);

// The open document a template is made from.
class TemplateSource {
public:
    virtual ~TemplateSource() = default;
    virtual std::vector<sign_info> Signatures() = 0;
    // The stored signature without the padding after it; empty when there is none.
    virtual std::vector<unsigned char> SignatureData(const sign_info &signature) = 0;
    virtual std::vector<image_info> Images() = 0;
};

// A document open in the headless core.
class CoreTemplateSource : public TemplateSource {
public:
    explicit CoreTemplateSource(const qel::coreface::CoreDocument &document) : document_(document) {}
    std::vector<sign_info> Signatures() override;
    // Of a record the last Signatures() gave.
    std::vector<unsigned char> SignatureData(const sign_info &signature) override;
    std::vector<image_info> Images() override;

private:
    const qel::coreface::CoreDocument &document_;
    std::vector<qel::coreface::Named<sign_info>> listed_;
};

// A document open in the viewer core.
class ViewerTemplateSource : public TemplateSource {
public:
    explicit ViewerTemplateSource(viewer_session *session) : session_(session) {}
    std::vector<sign_info> Signatures() override;
    std::vector<unsigned char> SignatureData(const sign_info &signature) override;
    std::vector<image_info> Images() override;

private:
    viewer_session *session_;
};

struct TemplateWrite {
    bool written = false;
    // Annotations whose picture "<name>.png" was not in the picture folder
    // (their entries are written all the same), and those whose name is no
    // plain file name (left out: a template cannot name such a file).
    std::vector<std::string> missingPictures;
    std::vector<std::string> leftOut;
};

// Writes the template of the document to template_path and copies each
// annotation's picture from picture_folder beside it.
TemplateWrite WriteSigningTemplate(TemplateSource &source, SealRecordReader &reader,
                                   const std::filesystem::path &picture_folder,
                                   const std::filesystem::path &template_path);

} // namespace qel::desktop

#endif
