/*
 * Provides the widget that the viewer renders into and feeds with input. Each paint renders the
 * viewer into an offscreen image the size of the widget, then draws on top of it the verdict marks
 * of the checked signatures, red frames round image annotations, the band or selection frame, and
 * the overlays. Mouse, key and wheel events go to the viewer through calls_ unless a client mode
 * claims them: selection and snapshot modes draw a band instead, and seal placement takes double
 * clicks and ends on a right click. The command handlers registered in the constructor read the
 * same mode flags, so each mode change calls Commands().Refresh(). Page changes are announced
 * later through the queued PageChanged signal.
 */
#include "DocumentView.h"

#include "desktop/logic/signatures/SignatureCheck.h"
#include "ViewKeys.h"
#include "ViewPrinting.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStatusBar>

#include <algorithm>
#include <vector>

namespace qel::desktop::ui {

namespace {
// Button and state codes passed to the viewer's mouse calls. The wheel is sent as two extra button
// codes, each one pressed and then released.
constexpr int kButtonLeft = 1;
constexpr int kButtonRight = 3;
constexpr int kWheelUp = 4;
constexpr int kWheelDown = 5;
constexpr int kPress = 1;
constexpr int kRelease = -1;
constexpr int kMove = 0;
const QColor kBackground(112, 112, 112);

// Side in pixels of the verdict icon drawn at the top-left corner of a signature's box.
constexpr int kMarkSize = 24;
} // namespace

// The corners may come in either order, so min and max normalise them. The larger coordinate is
// taken as one past the edge, hence the -1. For example, x0 = 120 and x1 = 20 give left 20, right
// 119 and width 100.
QRect SignatureWindowBox(viewer_session *viewer, const sign_info &record)
{
    const viewer_window_rect box = VelinDllGetSignRect(viewer, record);
    return QRect(QPoint(std::min(box.x0, box.x1), std::min(box.y0, box.y1)),
                 QPoint(std::max(box.x0, box.x1) - 1, std::max(box.y0, box.y1) - 1));
}

// Reuses the signature conversion with a record that carries only the image's page and rectangle;
// its other fields stay zero-initialised.
QRect ImageWindowBox(viewer_session *viewer, const image_info &image)
{
    sign_info record{};
    record.page = image.page;
    record.rect = image.rect;
    return SignatureWindowBox(viewer, record);
}

DocumentView::DocumentView(Parts parts)
    : window_(parts.window), document_(parts.document), files_(parts.files), calls_(parts.calls),
      nowMs_(parts.nowMs ? std::move(parts.nowMs) : [] { return QDateTime::currentMSecsSinceEpoch(); }), host_(*this)
{
    setObjectName("DocumentView");
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // paintEvent covers every pixel with either the canvas or the background, so Qt does not need
    // to erase the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);

    connect(this, &DocumentView::PageShown, &window_, &MainWindow::ShowPageNumber);
    connect(this, &DocumentView::PageShown, this, &DocumentView::OnUpdatePageNumber);
    connect(this, &DocumentView::TitleChanged, &window_, &QWidget::setWindowTitle);
    connect(this, &DocumentView::PageChanged, this, &DocumentView::UpdateDpiStatus);
    // The slider is 1-based and GoToPage is 0-based.
    connect(window_.PageSlider(), &QSlider::actionTriggered, this, [this] {
        if (Viewer())
            GoToPage(window_.PageSlider()->sliderPosition() - 1);
    });
    RouteCommands();
}

DocumentView::~DocumentView() = default;

int DocumentView::PageNo() const
{
    return Viewer() ? calls_.pageNo(Viewer()) : -1;
}

void DocumentView::RouteCommands()
{
    CommandSet &c = window_.Commands();
    auto open = [this] { return CommandState{Viewer() != nullptr}; };
    // Each zoom or rotation command first drops the selection frame, which is kept in view pixels,
    // and then sends the viewer the key character.
    auto key = [&](CommandId id, char code) {
        c.SetHandler(
            id,
            [this, code] {
                ClearSelection();
                Key(code);
            },
            open);
    };
    key(IDC_VIEW_ZOOM_IN, '+');
    key(IDC_VIEW_ZOOM_100, 'z');
    key(IDC_VIEW_ZOOM_OUT, '-');
    key(IDC_VIEW_ZOOM_PAGE_WIDTH, 'W');
    key(IDC_VIEW_ZOOM_ONE_PAGE, 'H');
    key(IDC_ROTATION_CLOCKWISE, ']');
    key(IDC_ROTATION_COUNTERCLOCKWISE, '[');

    // For example, with 5 pages shown at page 4 (0-based), next and last are disabled while first
    // and previous stay enabled.
    auto notFirst = [this] { return CommandState{Viewer() && PageNo() > 0}; };
    auto notLast = [this] { return CommandState{Viewer() && PageNo() < calls_.pageCount(Viewer()) - 1}; };
    c.SetHandler(
        IDC_PAGE_FIRST, [this] { GoToPage(0); }, notFirst);
    c.SetHandler(
        IDC_PAGE_PREV, [this] { GoToPage(PageNo() - 1); }, notFirst);
    c.SetHandler(
        IDC_PAGE_NEXT, [this] { GoToPage(PageNo() + 1); }, notLast);
    c.SetHandler(
        IDC_PAGE_LAST, [this] { GoToPage(calls_.pageCount(Viewer()) - 1); }, notLast);
    c.SetHandler(
        IDC_TO_PAGE, [this] { GoToRibbonPage(); }, open);

    c.SetHandler(
        IDC_SNAPSHOT, [this] { SetSnapshotMode(true); },
        [this] {
            // The snapshot command is enabled while a document is open and passes snapshotMode_ as
            // its second state.
            return CommandState{Viewer() != nullptr, snapshotMode_};
        });
    c.SetHandler(
        IDC_SIGN_BROWSE,
        [this] {
            SetSelectionMode(false);
            SetSnapshotMode(false);
        },
        [this] {
            return CommandState{Viewer() != nullptr, !selectionMode_};
        });
    c.SetHandler(
        IDC_SIGN_SELECT, [this] { SetSelectionMode(true); },
        [this] {
            // Selection stays available without a document but not during seal placement.
            return CommandState{!sealPlacement_, selectionMode_};
        });
    // The preview command's id comes from the window profile rather than a fixed id.
    c.SetHandler(
        window_.Profile().previewMultipage, [this] { ShowPreview(); }, open);
    c.SetHandler(
        IDC_FIND_PREV, [this] { Find(-1); }, open);
    c.SetHandler(
        IDC_FIND_NEXT, [this] { Find(1); }, open);
    RoutePrintCommands(*this);
}

void DocumentView::DocumentChanged()
{
    // Placement is cancelled first so the hint, cursor and viewer cursor setting are restored.
    // Then the modes, the band and the frame of the old document are reset. preview_ is a
    // QPointer, so a dialog that was already deleted reads as null.
    CancelPlacement();
    selectionMode_ = snapshotMode_ = false;
    band_ = Band::none;
    selectionFrame_ = {};
    if (preview_)
        preview_->close();
    update();
    window_.Commands().Refresh();
}

void DocumentView::Key(int code)
{
    if (viewer_session *viewer = Viewer())
        calls_.handleKey(viewer, code);
}

void DocumentView::Mouse(const QPoint &at, int button, int state)
{
    if (viewer_session *viewer = Viewer())
        calls_.handleMouse(viewer, at.x(), at.y(), button, state);
}

void DocumentView::GoToPage(int page)
{
    viewer_session *viewer = Viewer();
    if (!viewer)
        return;
    ClearSelection();
    calls_.toPage(viewer, page);
    // Announces the page read back from the viewer, not the number that was requested.
    PostPageChanged(calls_.pageNo(viewer));
}

void DocumentView::PostPageChanged(int page)
{
    // Queued, so PageChanged arrives only after the current handler returns, even when it is
    // posted from inside a viewer call.
    QMetaObject::invokeMethod(
        this, [this, page] { emit PageChanged(page); }, Qt::QueuedConnection);
}

void DocumentView::UpdateDpiStatus()
{
    if (viewer_session *viewer = Viewer())
        window_.ResolutionPane()
            ->setText(QString("%1:%2").arg(window_.Profile().resolutionLabel).arg(calls_.currentDpi(viewer)));
}

void DocumentView::OnUpdatePageNumber(int page)
{
    {
        // The blocker stops the slider from emitting signals while its value is set.
        const QSignalBlocker quiet(window_.PageSlider());
        window_.PageSlider()->setValue(page);
    }
    viewer_session *viewer = Viewer();
    // The seal cursor was made for placementResolution_, so a zoom that changes the dpi ends the
    // placement.
    if (viewer && sealPlacement_ && calls_.currentDpi(viewer) != placementResolution_)
        CancelPlacement();
}

void DocumentView::GoToRibbonPage()
{
    // The page box the user typed into: the one with the focus, else the first.
    const QList<QComboBox *> boxes = window_.RibbonBar()->findChildren<QComboBox *>("IDC_TO_PAGE");
    if (boxes.isEmpty())
        return;
    QComboBox *box = boxes.first();
    for (QComboBox *candidate : boxes) {
        // The focus may sit on the combo box's line edit rather than on the box itself. If several
        // boxes qualify, the last one wins.
        if (candidate->hasFocus() || (candidate->lineEdit() && candidate->lineEdit()->hasFocus()))
            box = candidate;
    }
    const QString text = box->currentText().trimmed();
    if (text.isEmpty())
        return;
    // The typed number is 1-based.
    GoToPage(text.toInt() - 1);
}

void DocumentView::SetSelectionMode(bool on)
{
    // The two modes exclude each other: turning one on turns the other off, and turning one off
    // leaves the other as it is.
    selectionMode_ = on;
    if (on)
        snapshotMode_ = false;
    window_.Commands().Refresh();
}

void DocumentView::SetSnapshotMode(bool on)
{
    snapshotMode_ = on;
    if (on)
        selectionMode_ = false;
    window_.Commands().Refresh();
}

void DocumentView::SetSelectionFrame(const QRect &frame)
{
    selectionFrame_ = frame;
    update();
}

void DocumentView::ClearSelection()
{
    // Repaints only when a frame was actually shown.
    if (!selectionFrame_.isEmpty()) {
        selectionFrame_ = {};
        update();
    }
}

void DocumentView::StartSealPlacement(const QCursor &cursor, int resolution, bool cross_page)
{
    viewer_session *viewer = Viewer();
    if (!viewer)
        return;
    sealCursor_ = cursor;
    placementResolution_ = resolution;
    sealPlacement_ = true;
    SetCrossPagePlacement(cross_page);
    // Passes 1 to VelinDllIgnoreSetCursor before setting the seal cursor; CancelPlacement passes 0
    // again.
    VelinDllIgnoreSetCursor(viewer, 1);
    setCursor(sealCursor_);
    selectionMode_ = snapshotMode_ = false;
    // Ends a drag the viewer may be in.
    const QPoint at = mapFromGlobal(QCursor::pos());
    // A synthetic left release at the current pointer position.
    Mouse(at, kButtonLeft, kRelease);
    window_.Commands().Refresh();
}

void DocumentView::SetCrossPagePlacement(bool on)
{
    crossPage_ = on;
    // The hint is shown only while placing. StartSealPlacement sets sealPlacement_ before calling
    // this function, so a new placement always shows its hint.
    if (sealPlacement_)
        window_.ShowHint(on ? "骑缝章：在页面的左右边缘双击放置骑缝章，单击右键结束盖章"
                            : "盖章：在页面上双击放置印章，单击右键结束盖章");
}

void DocumentView::CancelPlacement()
{
    // Returns early when nothing is being placed, so DocumentChanged can call it unconditionally.
    if (!sealPlacement_)
        return;
    sealPlacement_ = false;
    crossPage_ = false;
    window_.ShowHint({});
    unsetCursor();
    if (viewer_session *viewer = Viewer())
        VelinDllIgnoreSetCursor(viewer, 0);
    window_.Commands().Refresh();
}

void DocumentView::FinishSnapshot(const QRect &band)
{
    viewer_session *viewer = Viewer();
    if (!viewer || band.isEmpty())
        return;
    // For example, nowMs 12345 gives "snap-12345.png", suggested in the document's folder.
    const QString name = QString("snap-%1.png").arg(nowMs_());
    const QString start = QFileInfo(document_.Path()).dir().filePath(name);
    const QString path = files_.SaveFile(this, "快照", start, "PNG File (*.png);;BMP File (*.bmp)", "png");
    // The file dialog runs its own event loop, so the snapshot is taken only if the same viewer is
    // still open when it returns.
    if (path.isEmpty() || Viewer() != viewer)
        return;
    // Adds 1 to right and bottom to turn the inclusive corner back into the viewer's
    // one-past-the-edge coordinates.
    VelinDllHandleSnap(viewer, band.left(), band.top(), band.right() + 1, band.bottom() + 1,
                       QFile::encodeName(path).constData());
    // Snapshot mode ends only after a snapshot is saved; cancelling the dialog leaves the mode on.
    SetSnapshotMode(false);
}

void DocumentView::ShowPreview()
{
    viewer_session *viewer = Viewer();
    if (!viewer)
        return;
    if (!preview_) {
        // The dialog is made once, starting at the current 1-based page, and is shown again on
        // later calls. When it finishes, the view goes to the dialog's 1-based page.
        preview_ = new PreviewDialog([this](QPrinter *printer) { PrintPages(*this, printer); }, PageNo() + 1, &window_);
        preview_->setGeometry(window_.geometry());
        connect(preview_, &PreviewDialog::Finished, this, [this](int page) { GoToPage(page - 1); });
    }
    preview_->show();
    preview_->raise();
}

void DocumentView::Find(int direction)
{
    viewer_session *viewer = Viewer();
    if (!viewer)
        return;
    // While a search is running, the command continues it in the given direction. Otherwise a new
    // search starts from the ribbon text in UTF-8; an empty text does nothing.
    if (VelinDllIsSearching(viewer) > 0) {
        VelinDllSearchNext(viewer, direction);
        return;
    }
    const QLineEdit *edit = window_.RibbonBar()->findChild<QLineEdit *>("IDC_FIND_TEXT");
    if (edit && !edit->text().isEmpty())
        VelinDllSearchText(viewer, edit->text().toUtf8().constData());
}

void DocumentView::DrawMarks(QPainter &painter)
{
    viewer_session *viewer = Viewer();
    const int page = PageNo();
    for (const sign_info *slot : window_.SignaturePane()->Slots()) {
        // Only slots on the shown page that have a check result get a mark.
        if (!slot || slot->page != page || !HasCheckResult(*slot))
            continue;
        const QRect box = SignatureWindowBox(viewer, *slot);
        const QIcon mark = SignatureListPane::MarkIcon(MarkOf(slot->verify));
        mark.paint(&painter, QRect(box.topLeft(), QSize(kMarkSize, kMarkSize)));
    }

    // The first call with null gets the count, and the second fills the records. If the count
    // differs between the two calls, no frames are drawn.
    const int images = VelinDllImageList(viewer, nullptr);
    if (images <= 0)
        return;
    std::vector<image_info> records(static_cast<size_t>(images));
    if (VelinDllImageList(viewer, records.data()) != images)
        return;
    painter.setPen(QPen(QColor(255, 0, 0), 1));
    painter.setBrush(Qt::NoBrush);
    for (const image_info &image : records) {
        if (image.page != page)
            continue;
        const QRect box = ImageWindowBox(viewer, image);
        // Shrinks the box by one pixel so the 1-pixel pen stays inside it.
        painter.drawRect(box.adjusted(0, 0, -1, -1));
    }
}

void DocumentView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    viewer_session *viewer = Viewer();
    if (!viewer) {
        selectionFrame_ = {};
        painter.fillRect(rect(), kBackground);
        return;
    }
    // The canvas is reallocated only when the widget size changes; otherwise it is reused.
    if (canvas_.size() != size())
        canvas_ = QImage(size(), QImage::Format_RGB32);
    viewer_canvas canvas = CanvasOf(canvas_);
    // A non-zero render result shows the background instead of stale pixels.
    if (VelinDllRender(viewer, &canvas, 0) != 0)
        canvas_.fill(kBackground);
    VelinDllPostRender(viewer);
    painter.drawImage(0, 0, canvas_);
    DrawMarks(painter);

    // A band being dragged takes the place of the stored selection frame.
    const QRect frame = band_ != Band::none ? bandRect_ : selectionFrame_;
    if (!frame.isEmpty()) {
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
    }
    // Overlays are drawn last, in the order they were added.
    for (const auto &draw : overlays_)
        draw(painter);
}

void DocumentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ClearSelection();
    if (viewer_session *viewer = Viewer())
        calls_.handleSize(viewer, 0,
                          static_cast<unsigned>(width() & 0xFFFF) | static_cast<unsigned>(height() & 0xFFFF) << 16);
}

void DocumentView::keyPressEvent(QKeyEvent *event)
{
    viewer_session *viewer = Viewer();
    const ViewKey key = MapViewKey(event->key(), event->text());
    if (viewer && key.kind == ViewKey::viewer) {
        calls_.handleKey(viewer, key.code);
        // Refreshes what lies under the pointer.
        calls_.handleMouseWheel(viewer, 0, 0);
    }
    // Keys the viewer does not take are still accepted, so they stop here.
    event->accept();
}

bool DocumentView::focusNextPrevChild(bool)
{
    // Tab is a key of the viewer.
    return false;
}

void DocumentView::mouseMoveEvent(QMouseEvent *event)
{
    if (band_ != Band::none) {
        // Normalised so that dragging up or to the left still gives a positive size.
        bandRect_ = QRect(bandStart_, event->position().toPoint()).normalized();
        update();
        return;
    }
    // In selection mode, pointer moves are not forwarded to the viewer.
    if (!selectionMode_)
        Mouse(event->position().toPoint(), 0, kMove);
}

void DocumentView::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    switch (event->button()) {
    case Qt::LeftButton:
        // A left press is ignored during placement, which uses double clicks instead.
        if (sealPlacement_ || !Viewer())
            return;
        if (snapshotMode_ || selectionMode_) {
            ClearSelection();
            band_ = snapshotMode_ ? Band::snapshot : Band::selection;
            bandStart_ = at;
            // The band starts as 1 by 1 at the press point, so a click without a move still gives
            // a band.
            bandRect_ = QRect(at, QSize(1, 1));
            update();
            return;
        }
        ClearSelection();
        setFocus();
        Mouse(at, kButtonLeft, kPress);
        return;
    case Qt::RightButton:
        if (sealPlacement_) {
            CancelPlacement();
            return;
        }
        if (selectionMode_)
            return;
        setFocus();
        Mouse(at, kButtonRight, kPress);
        return;
    case Qt::MiddleButton:
        // The middle button pans like the left one.
        setFocus();
        Mouse(at, kButtonLeft, kPress);
        return;
    default:
        return;
    }
}

void DocumentView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    switch (event->button()) {
    case Qt::LeftButton:
        if (band_ != Band::none) {
            const Band band = band_;
            const QRect rect = bandRect_;
            // The band is cleared before acting, because FinishSnapshot opens a dialog.
            band_ = Band::none;
            update();
            if (band == Band::snapshot)
                FinishSnapshot(rect.width() > 1 || rect.height() > 1 ? rect : QRect());
            else
                emit BandSelected(rect, bandStart_);
            return;
        }
        if (!selectionMode_)
            Mouse(at, kButtonLeft, kRelease);
        return;
    case Qt::RightButton:
        if (!sealPlacement_ && !selectionMode_)
            Mouse(at, kButtonRight, kRelease);
        return;
    case Qt::MiddleButton:
        Mouse(at, kButtonLeft, kRelease);
        return;
    default:
        return;
    }
}

void DocumentView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && sealPlacement_ && placeHandler_ && Viewer()) {
        const QPoint at = event->position().toPoint();
        // The handler receives view pixels.
        placeHandler_(at.x(), at.y());
    }
}

void DocumentView::wheelEvent(QWheelEvent *event)
{
    viewer_session *viewer = Viewer();
    const int delta = event->angleDelta().y();
    event->accept();
    if (!viewer || delta == 0)
        return;
    ClearSelection();
    const int before = calls_.pageNo(viewer);
    // Each wheel event sends one notch in its direction. The dpi status is refreshed afterwards,
    // and PageChanged is posted only when the shown page differs from the one before.
    const int button = delta > 0 ? kWheelUp : kWheelDown;
    calls_.handleMouseWheel(viewer, button, kPress);
    calls_.handleMouseWheel(viewer, button, kRelease);
    UpdateDpiStatus();
    const int after = calls_.pageNo(viewer);
    if (after != before)
        PostPageChanged(after);
}

} // namespace qel::desktop::ui
