// The document view of the gateway signing client: the viewer draws the open
// document into it (it is the viewer's host window), keys, mouse and wheel
// go to the viewer, and it carries the client's modes (selection, snapshot,
// seal placement) and the commands of zoom, rotation, paging, snapshot and
// multi-page preview. The viewer's calls on its window go through
// ViewerHost; printing and export are ViewPrinting's.
#ifndef QEL_DESKTOP_UI_DOCUMENT_VIEW_H
#define QEL_DESKTOP_UI_DOCUMENT_VIEW_H

#include "desktop/ui/dialogs/FileChooser.h"
#include "desktop/ui/shell/MainWindow.h"
#include "desktop/ui/dialogs/PreviewDialog.h"
#include "desktop/logic/signatures/SignatureCheck.h"
#include "desktop/ui/shell/ViewDocument.h"
#include "ViewerCalls.h"
#include "ViewerHost.h"

#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace qel::desktop::ui {

// Window pixels of a signature record's box and of an image annotation's,
// on the page shown.
QRect SignatureWindowBox(viewer_session *viewer, const sign_info &record);
QRect ImageWindowBox(viewer_session *viewer, const image_info &image);

class DocumentView : public QWidget {
    Q_OBJECT
public:
    struct Parts {
        MainWindow &window;
        ViewDocument &document;
        FileChooser &files;
        ViewerCalls calls = {};
        // The tick count in snapshot file names; default: milliseconds since
        // the epoch.
        std::function<qint64()> nowMs = {};
    };

    explicit DocumentView(Parts parts);
    ~DocumentView() override;

    // The window record the document opens its viewer with.
    const viewer_host *Host() const { return host_.Record(); }
    const ViewerCalls &Calls() const { return calls_; }
    // The open document's viewer handle, or null.
    viewer_session *Viewer() const { return document_.Viewer(); }
    ViewDocument &Document() { return document_; }
    MainWindow &Window() { return window_; }
    FileChooser &Files() { return files_; }
    // The 0-based page shown, -1 without a document.
    int PageNo() const;

    // Another document was opened or the last one closed: modes and the
    // preview made for the old one go.
    void DocumentChanged();

    // Shows the 0-based page and announces it with PageChanged.
    void GoToPage(int page);
    // Posts PageChanged(page) through the event loop.
    void PostPageChanged(int page);
    // "当前分辨率:%d" in the status bar ("分辨率:%d" in the seal tool).
    void UpdateDpiStatus();
    // The viewer showed a page (1-based): the page slider follows; seal
    // placement ends when the resolution is no longer the placement's.
    void OnUpdatePageNumber(int page);

    // Selection and snapshot modes.
    bool InSelectionMode() const { return selectionMode_; }
    bool InSnapshotMode() const { return snapshotMode_; }
    void SetSelectionMode(bool on);
    void SetSnapshotMode(bool on);
    // The selection frame in view pixels; empty when nothing is selected.
    QRect SelectionFrame() const { return selectionFrame_; }
    void SetSelectionFrame(const QRect &frame);
    void ClearSelection();

    // Seal placement: the seal's cursor at the placement resolution; a
    // double click calls the placement handler with the view point. The
    // status bar says how to place and how to stop while it lasts.
    void StartSealPlacement(const QCursor &cursor, int resolution, bool cross_page);
    void CancelPlacement();
    bool InSealPlacement() const { return sealPlacement_; }
    bool CrossPagePlacement() const { return crossPage_; }
    void SetCrossPagePlacement(bool on);
    void SetPlacementHandler(std::function<void(int x, int y)> handler) { placeHandler_ = std::move(handler); }

    // The marks drawn over the page: the mark of each checked signature of
    // the page (by its slot's result, MarkOf; the signature tree's icon of
    // that mark) and a red frame round each image annotation.

    // Drawn over the page after everything else (a signing job's hints).
    void AddOverlay(std::function<void(QPainter &)> draw) { overlays_.push_back(std::move(draw)); }

signals:
    // The viewer's title for the window.
    void TitleChanged(const QString &title);
    // The viewer showed the 1-based page.
    void PageShown(int page);
    // The view is to take up the 0-based page (the signatures on it are
    // checked); always delivered through the event loop.
    void PageChanged(int page);
    // In selection mode a band was drawn (a click gives the 1 by 1 band at
    // the click point).
    void BandSelected(const QRect &band, const QPoint &click);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    enum class Band { none, snapshot, selection };

    void RouteCommands();
    void Key(int code);
    void Mouse(const QPoint &at, int button, int state);
    void GoToRibbonPage();
    void FinishSnapshot(const QRect &band);
    void ShowPreview();
    void Find(int direction);
    void DrawMarks(QPainter &painter);

    MainWindow &window_;
    ViewDocument &document_;
    FileChooser &files_;
    ViewerCalls calls_;
    std::function<qint64()> nowMs_;
    ViewerHost host_;
    QImage canvas_;

    bool selectionMode_ = false;
    bool snapshotMode_ = false;
    QRect selectionFrame_;
    Band band_ = Band::none;
    QPoint bandStart_;
    QRect bandRect_;

    bool sealPlacement_ = false;
    bool crossPage_ = false;
    int placementResolution_ = 0;
    QCursor sealCursor_;
    std::function<void(int, int)> placeHandler_;

    QPointer<PreviewDialog> preview_;
    std::vector<std::function<void(QPainter &)>> overlays_;
};

} // namespace qel::desktop::ui

#endif
