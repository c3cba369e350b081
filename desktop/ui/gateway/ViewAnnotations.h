// The view's annotations: a text, a picture file or the date (the time
// stamp) made into a picture in the temporary folder and placed with a
// double click, as an image stamp or, when asked (always for the time
// stamp), signed with the seal of the seal pane; each placement reported.
#ifndef QEL_DESKTOP_UI_VIEW_ANNOTATIONS_H
#define QEL_DESKTOP_UI_VIEW_ANNOTATIONS_H

#include "desktop/logic/jobs/Annotations.h"
#include "desktop/logic/gateway/GatewayClientSettings.h"
#include "desktop/ui/view/DocumentView.h"
#include "desktop/logic/jobs/KeywordHints.h"
#include "desktop/logic/signatures/SealFieldNames.h"
#include "desktop/logic/app/TempFolder.h"
#include "desktop/ui/view/ViewSigning.h"

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>

namespace qel::desktop::ui {

class ViewAnnotations : public QObject {
    Q_OBJECT
public:
    struct Parts {
        DocumentView &view;
        ViewSigning &signing;
        TempFolder temp;           // where the pictures are kept
        const Rgb &timestampColor; // the setup command changes it
        // The time-stamp hint of the running job's page, or null.
        std::function<const KeywordHints *()> hints = {};
        // "TextAnnot", "ImageAnnot" or "TimestampAnnot" with the 1-based page.
        std::function<void(const char *title, int page)> report = {};
        std::function<std::chrono::system_clock::time_point()> now = {}; // default: the system clock
    };

    // Takes over IDC_TEXT_ANNOT, IDC_IMAGE_ANNOT and IDC_SIGN_TIMESTAMP.
    explicit ViewAnnotations(Parts parts);

    void StartText();
    void StartImage();
    void StartTimestamp();
    bool InPlacement() const { return placing_; }
    // Places the annotation at the view point and ends placement.
    void Place(int x, int y);
    void CancelPlacement();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Kind { text, image, timestamp };
    void StartPlacement(const std::filesystem::path &picture, int image_resolution);
    bool MakeText(const std::string &text, const TextImageSize &size, int colour);

    DocumentView &view_;
    ViewSigning &signing_;
    TempFolder temp_;
    const Rgb &timestampColor_;
    std::function<const KeywordHints *()> hints_;
    std::function<void(const char *, int)> report_;
    std::function<std::chrono::system_clock::time_point()> now_;
    bool placing_ = false;
    bool sign_ = false;
    Kind kind_ = Kind::text;
    std::filesystem::path picture_;
    std::string name_;
    int imageResolution_ = 0;
    int placementResolution_ = 0;
};

} // namespace qel::desktop::ui

#endif
