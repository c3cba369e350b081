// The view's signing commands: the rewrite a PDF needs before it can take
// a signature, seal placement with the seal chosen in the seal pane (on one
// page, or across pages from the current page or over the whole document),
// signing at each double click through the signing block the program
// supplies, the signatures entering the table and the signature pane, and
// the reports of each placement.
#ifndef QEL_DESKTOP_UI_VIEW_SIGNING_H
#define QEL_DESKTOP_UI_VIEW_SIGNING_H

#include "desktop/logic/signatures/CrossPageGroups.h"
#include "desktop/logic/signatures/SealFieldNames.h"
#include "DocumentView.h"
#include "desktop/logic/seals/SealList.h"
#include "desktop/logic/app/TempFolder.h"

#include <QObject>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>

namespace qel::desktop::ui {

// The placement cursor of a picture at the view's resolution (image
// resolution 0: the picture's own); the viewer sizes its boxes from it.
QCursor PlacementCursor(viewer_session *viewer, const std::filesystem::path &picture, int image_resolution,
                        int resolution);

class ViewSigning : public QObject {
    Q_OBJECT
public:
    struct Parts {
        DocumentView &view;
        // The signing block for a seal of the seal pane. Its user data must
        // stay valid until the document is saved (PDF signatures are made
        // then); the block itself is wiped after each call.
        std::function<signer_params(const SealListItem &seal)> signer;
        // Whether the signer answered the core's length probe since the
        // last call (which forgets it). A PDF signs the first signature of
        // a save at once and queues the others for the save: their probe
        // is all that tells whether they will be made. None: a queued
        // signature counts as made, and the save reports its failure.
        std::function<bool()> takeProbeAnswer = {};
        // Reports a placement ("DoSign", "AcrossSign") with the 1-based
        // page; none: nothing is reported.
        std::function<void(const char *title, int page)> report = {};
        // True while a signing job runs: the rewrite asks nothing and goes
        // to the temporary folder.
        std::function<bool()> inJob = {};
        std::optional<TempFolder> temp = {};
        std::function<std::time_t()> now = {}; // default: the system clock
        // Whether starting placement marks the document modified (the seal tool).
        bool placementMarksModified = false;
        // Why the last signing made no signature, said under the failure
        // message (and forgotten); none or empty: the message alone.
        std::function<std::string()> takeFailureCause = {};
    };

    // Takes over IDC_SIGN_STD (seal), IDC_SIGN_ACROSS (seal across pages)
    // and the rewrite command (IDC_STANDARDIZATION), and the view's double clicks during placement.
    explicit ViewSigning(Parts parts);

    // True when the document may take a signature now; otherwise it asks to
    // rewrite it (asked: the explicit command's question) into a file of
    // the user's choice (a job's temporary file) and shows that file. False
    // when the user says no or cancels, the file cannot be written or the
    // rewrite fails: then nothing is to be signed.
    bool EnsureSignable(bool asked);
    // Starts seal placement with the selected seal of the pane (the first
    // when none is selected).
    void StartPlacement();
    // The cross-page settings dialog, then placement of a seal across pages.
    void StartCrossPagePlacement();
    // Signs at the view point: a seal on the current page, or the seal
    // across the pages of the settings. False when nothing was signed (the
    // user was told why); seals signed before a failing group stay.
    bool PlaceAndSign(int x, int y);
    // Signs an annotation's picture centred at the view point with the
    // selected seal of the pane (the first when none is selected) under the
    // annotation's field name; image_resolution as the viewer takes it (0:
    // the picture's own). False when nothing was signed (the user was told).
    bool SignAnnotation(int x, int y, const std::filesystem::path &picture, int image_resolution, FieldKind kind);

    CrossPageMode Mode() const { return mode_; }
    int PagesPerSeal() const { return pagesPerSeal_; }

private:
    // Signs with the chosen seal's picture, or the given one.
    bool SignOnePage(int page, const velinm_rect &box, const std::string &name,
                     const std::filesystem::path *picture = nullptr);
    int SignAcross(const PageGroup &group, const velinm_rect &box, const std::string &name);
    // Takes the signature of the field into the table and the pane: one the
    // document holds, or one queued for the save when accepted (box and
    // 0-based page then fill its slot until the save). False when neither.
    bool Record(const std::string &name, int page, const velinm_rect &box, bool accepted);
    void Tell(const QString &text);
    QString SigningFailed() const;
    std::string NextSealName() const;

    DocumentView &view_;
    std::function<signer_params(const SealListItem &)> signer_;
    std::function<bool()> takeProbeAnswer_;
    std::function<void(const char *, int)> report_;
    std::function<bool()> inJob_;
    std::optional<TempFolder> temp_;
    std::function<std::time_t()> now_;
    bool placementMarksModified_;
    std::function<std::string()> takeFailureCause_;
    std::shared_ptr<const SealListItem> chosen_;
    CrossPageMode mode_ = CrossPageMode::fromCurrentPage;
    int pagesPerSeal_ = kFewestPagesPerSeal;
};

} // namespace qel::desktop::ui

#endif
