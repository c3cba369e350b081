/*
 * Lets the user place text, picture and time-stamp annotations on the view: each Start method
 * makes or copies a picture into the temporary folder and calls StartPlacement, the event filter
 * turns the next left double click into Place and a right click into CancelPlacement, and Place
 * either signs through ViewSigning or adds an image stamp, then reports. placing_, kind_, sign_,
 * picture_, name_ and the two resolutions carry the state from a Start to Place.
 */
#include "ViewAnnotations.h"

#include "desktop/ui/dialogs/TextAnnotDialog.h"
#include "desktop/ui/dialogs/WaitCursor.h"

#include <QMouseEvent>

#include <ctime>

namespace qel::desktop::ui {

namespace {
// The resolution handed with a picture file the user chose; text pictures are placed with 0.
constexpr int kPictureResolution = 600;

int ColourRef(const QColor &colour)
{
    // Red in the low byte, then green, then blue: pure blue (0, 0, 255) gives 0xFF0000.
    return colour.red() | colour.green() << 8 | colour.blue() << 16;
}
} // namespace

ViewAnnotations::ViewAnnotations(Parts parts)
    : QObject(&parts.view), view_(parts.view), signing_(parts.signing), temp_(std::move(parts.temp)),
      timestampColor_(parts.timestampColor), hints_(std::move(parts.hints)), report_(std::move(parts.report)),
      now_(parts.now ? std::move(parts.now) : [] { return std::chrono::system_clock::now(); })
{
    CommandSet &c = view_.Window().Commands();
    // Each of the three commands needs a viewer and at least one seal in the seal pane.
    auto enabled = [this] { return CommandState{view_.Window().SealPane()->Count() > 0 && view_.Viewer()}; };
    c.SetHandler(
        IDC_TEXT_ANNOT, [this] { StartText(); }, enabled);
    c.SetHandler(
        IDC_IMAGE_ANNOT, [this] { StartImage(); }, enabled);
    c.SetHandler(
        IDC_SIGN_TIMESTAMP, [this] { StartTimestamp(); }, enabled);
    view_.installEventFilter(this);
    // The cursor was made for the resolution placement began at.
    connect(&view_, &DocumentView::PageShown, this, [this] {
        viewer_session *viewer = view_.Viewer();
        // A zoom change since placement began leaves the cursor the wrong size, so placement ends.
        if (placing_ && (!viewer || VelinDllGetCurrentDPI(viewer) != placementResolution_))
            CancelPlacement();
    });
}

bool ViewAnnotations::MakeText(const std::string &text, const TextImageSize &size, int colour)
{
    viewer_session *viewer = view_.Viewer();
    // The picture is named before it is made; name_ takes the name only once the picture exists.
    const std::string name = AnnotationName(now_(), false);
    const auto picture =
        MakeTextAnnotationImage(viewer, text, size, VelinDllGetCurrentDPI(viewer), colour, temp_.Path(), name);
    if (!picture)
        return false;
    name_ = name;
    StartPlacement(*picture, 0);
    return true;
}

void ViewAnnotations::StartText()
{
    if (!view_.Viewer() || !signing_.EnsureSignable(false))
        return;
    // sign_ still holds the previous choice here, so the dialog can start from it.
    TextAnnotDialog dialog(view_.Window().Prompts(), sign_, &view_.Window());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const TextAnnotDialog::Result &result = dialog.Output();
    // kind_ and sign_ are set before the picture is made, as Place reads them later.
    kind_ = Kind::text;
    sign_ = result.signWithCertificate;
    MakeText(result.text.toStdString(),
             {result.fontHeight, result.lineValue, result.editSize.width(), result.editSize.height()},
             ColourRef(result.color));
}

void ViewAnnotations::StartImage()
{
    if (!view_.Viewer() || !signing_.EnsureSignable(false))
        return;
    kind_ = Kind::image;
    sign_ = false;
    const QString chosen = view_.Files().OpenFile(&view_.Window(), "打开", {}, "PNG File(*.png);;BMP File(*.bmp)");
    // Choosing nothing leaves kind_ and sign_ changed but starts no placement.
    if (chosen.isEmpty())
        return;
    name_ = AnnotationName(now_(), true);
    // Copied under the annotation's name with a .png ending, whichever of the two formats was
    // chosen; an existing copy is overwritten and a failed copy ends the command without a
    // message.
    const std::filesystem::path copy = temp_.Path() / (name_ + ".png");
    std::error_code error;
    if (!std::filesystem::copy_file(chosen.toStdString(), copy, std::filesystem::copy_options::overwrite_existing,
                                    error))
        return;
    StartPlacement(copy, kPictureResolution);
}

void ViewAnnotations::StartTimestamp()
{
    viewer_session *viewer = view_.Viewer();
    if (!viewer || !signing_.EnsureSignable(false))
        return;
    kind_ = Kind::timestamp;
    sign_ = true;
    const KeywordHints *hints = hints_ ? hints_() : nullptr;
    // The job's time-stamp hint, when there is one, sizes the picture at the viewer's current
    // resolution.
    const TextImageSize size =
        TimestampImageSize(hints ? hints->timestamp : std::nullopt, VelinDllGetCurrentDPI(viewer));
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now_());
    std::tm local{};
    localtime_r(&seconds, &local);
    // The colour is packed the same way as ColourRef does.
    MakeText(TimestampText(local), size, timestampColor_.red | timestampColor_.green << 8 | timestampColor_.blue << 16);
}

void ViewAnnotations::StartPlacement(const std::filesystem::path &picture, int image_resolution)
{
    viewer_session *viewer = view_.Viewer();
    picture_ = picture;
    imageResolution_ = image_resolution;
    // Other view modes end first, so only this placement takes the clicks.
    view_.CancelPlacement();
    view_.SetSelectionMode(false);
    view_.SetSnapshotMode(false);
    view_.setCursor(PlacementCursor(viewer, picture, image_resolution, VelinDllGetCurrentDPI(viewer)));
    // Paired with the 0 passed in CancelPlacement.
    VelinDllIgnoreSetCursor(viewer, 1);
    // Kept for the resolution check on PageShown in the constructor.
    placementResolution_ = VelinDllGetCurrentDPI(viewer);
    placing_ = true;
    view_.Window().ShowHint("批注：在页面上双击放置批注，单击右键取消");
}

void ViewAnnotations::CancelPlacement()
{
    if (!placing_)
        return;
    placing_ = false;
    view_.Window().ShowHint({});
    view_.unsetCursor();
    if (viewer_session *viewer = view_.Viewer())
        VelinDllIgnoreSetCursor(viewer, 0);
}

void ViewAnnotations::Place(int x, int y)
{
    viewer_session *viewer = view_.Viewer();
    if (!placing_ || !viewer)
        return;
    // VelinDllPageNo is 0-based; the image call and the report take page + 1.
    const int page = VelinDllPageNo(viewer);
    if (sign_) {
        const FieldKind kind = kind_ == Kind::timestamp ? FieldKind::timeStamp
                               : kind_ == Kind::image   ? FieldKind::imageAnnotation
                                                        : FieldKind::textAnnotation;
        signing_.SignAnnotation(x, y, picture_, imageResolution_, kind);
    } else {
        WaitCursor wait;
        const velinm_rect box = VelinDllGenSignBox(viewer, x, y);
        // The stamp goes at the centre of the box: x0 100 and x1 200 give x 150.
        VelinDllImageAdd(viewer, page + 1, static_cast<int>((box.x0 + box.x1) / 2),
                         static_cast<int>((box.y0 + box.y1) / 2), name_.c_str(), picture_.string().c_str(),
                         imageResolution_);
        VelinDllSearchCancel(viewer);
        view_.Document().SetModified(true);
    }
    // Placement ends on both paths, whatever the signing returned.
    CancelPlacement();
    view_.update();
    // Reported whatever the signing gave, as seals are.
    if (report_)
        report_(kind_ == Kind::text ? "TextAnnot" : kind_ == Kind::image ? "ImageAnnot" : "TimestampAnnot", page + 1);
}

bool ViewAnnotations::eventFilter(QObject *watched, QEvent *event)
{
    // Outside placement the view gets every event unchanged.
    if (watched != &view_ || !placing_)
        return false;
    auto *mouse = dynamic_cast<QMouseEvent *>(event);
    // The type is checked before mouse is used, so events that are not mouse events, where the
    // cast gives null, never reach button().
    if (event->type() == QEvent::MouseButtonDblClick && mouse->button() == Qt::LeftButton) {
        const QPoint at = mouse->position().toPoint();
        Place(at.x(), at.y());
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::RightButton) {
        CancelPlacement();
        return true;
    }
    // Clicks that start a double click and moves do not reach the viewer.
    return event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
           event->type() == QEvent::MouseMove;
}

} // namespace qel::desktop::ui
