/*
 * Binds the view's export and print commands, and draws document pages onto a QPrinter. Each
 * handler is enabled only while the view has a viewer session. Print, direct print and preview all
 * end in PrintPages, which moves the viewer's page and zoom for each printed page and puts both
 * back afterwards. ExportPage asks for a file in the document's folder and has the viewer write
 * the shown page there.
 */
#include "ViewPrinting.h"

#include "DocumentView.h"
#include "ViewerHost.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>

#include <algorithm>

namespace qel::desktop::ui {

namespace {
// Pages are printed at the printer's resolution up to this; the picture is
// scaled to the printer from there.
constexpr int kMaxPrintResolution = 600;

// The proposed name uses the 1-based page, so the shown page 0 gives page-1.png. The viewer
// pointer is taken before the save dialog and compared after it, so nothing is written to a
// session that changed while the dialog was open.
void ExportPage(DocumentView &view)
{
    viewer_session *viewer = view.Viewer();
    const QString name = QString("page-%1.png").arg(view.PageNo() + 1);
    const QString start = QFileInfo(view.Document().Path()).dir().filePath(name);
    const QString path =
        view.Files().SaveFile(&view, "页面存为图像", start, "PNG File (*.png);;BMP File (*.bmp)", "png");
    if (!path.isEmpty() && view.Viewer() == viewer)
        VelinDllPageToPNG(viewer, QFile::encodeName(path).constData());
}
} // namespace

void RoutePrintCommands(DocumentView &view)
{
    CommandSet &c = view.Window().Commands();
    auto open = [&view] { return CommandState{view.Viewer() != nullptr}; };
    c.SetHandler(
        IDC_EXPORT, [&view] { ExportPage(view); }, open);
    c.SetHandler(
        ID_FILE_PRINT,
        [&view] {
            // The printer starts with the whole document selected, and the dialog cannot go
            // outside 1 to the page count.
            const int pages = view.Calls().pageCount(view.Viewer());
            QPrinter printer(QPrinter::HighResolution);
            printer.setFromTo(1, pages);
            QPrintDialog dialog(&printer, &view);
            dialog.setMinMax(1, pages);
            if (dialog.exec() == QDialog::Accepted)
                PrintPages(view, &printer);
        },
        open);
    c.SetHandler(
        ID_FILE_PRINT_DIRECT,
        [&view] {
            QPrinter printer(QPrinter::HighResolution);
            PrintPages(view, &printer);
        },
        open);
    c.SetHandler(
        ID_FILE_PRINT_PREVIEW,
        [&view] {
            QPrinter printer(QPrinter::HighResolution);
            QPrintPreviewDialog dialog(&printer, &view);
            // The preview calls PrintPages again on its own printer each time it repaints.
            QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &view,
                             [&view](QPrinter *target) { PrintPages(view, target); });
            dialog.exec();
        },
        open);
}

void PrintPages(DocumentView &view, QPrinter *printer)
{
    viewer_session *viewer = view.Viewer();
    if (!viewer || !printer)
        return;
    const ViewerCalls &calls = view.Calls();
    const int count = calls.pageCount(viewer);
    const int shown = view.PageNo();
    // A from or to page of 0 means no range was set, so printing runs from page 1 to the last
    // page. A to-page past the end is cut to the count. These pages are 1-based and become 0-based
    // at toPage.
    const int first = printer->fromPage() > 0 ? printer->fromPage() : 1;
    const int last = printer->toPage() > 0 ? std::min(printer->toPage(), count) : count;
    QPainter painter;
    if (count < 1 || first > last || !painter.begin(printer))
        return;

    const int printerResolution = printer->resolution();
    // Drawing is capped at 600 dpi. On a 1200-dpi printer a paint rect 4800 pixels wide becomes a
    // target 2400 pixels wide.
    const float renderResolution = static_cast<float>(std::min(printerResolution, kMaxPrintResolution));
    const QRect area = printer->pageLayout().paintRectPixels(printerResolution);
    // The printable area in pixels at the resolution the pages are drawn at.
    const QSizeF target(area.width() * renderResolution / printerResolution,
                        area.height() * renderResolution / printerResolution);
    // Whatever zoomTo returns here is the zoom put back after printing. The running resolution
    // then starts again from the render resolution.
    float resolution = calls.zoomTo(viewer, renderResolution);
    const float restore = resolution;
    resolution = renderResolution;
    for (int page = first; page <= last; ++page) {
        if (page > first)
            printer->newPage();
        calls.toPage(viewer, page - 1);
        int width = 0, height = 0;
        if (VelinDllRenderSize(viewer, &width, &height) != 0 || width < 1 || height < 1)
            continue;
        // The page is measured, then the zoom is scaled by the smaller of the two ratios so the
        // page fits the target. A 1200x1800 render in a 2400x3400 target gives fit = min(2, 1.889)
        // = 1.889. The scaled zoom carries over, and the next page is fitted from it.
        const double fit = std::min(target.width() / width, target.height() / height);
        resolution = static_cast<float>(resolution * fit);
        calls.zoomTo(viewer, resolution);
        if (VelinDllRenderSize(viewer, &width, &height) != 0 || width < 1 || height < 1)
            continue;
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        viewer_canvas canvas = CanvasOf(image);
        if (VelinDllRender(viewer, &canvas, 1) != 0)
            continue;
        // The picture is scaled up to the paint rect at printer resolution, keeping its shape, and
        // centred in it.
        const QSize size = image.size().scaled(area.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRect(QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size),
                          image);
    }
    painter.end();

    // The zoom, the page and an empty selection are restored. Then PageChanged is posted for the
    // page shown before printing.
    calls.zoomTo(viewer, restore);
    calls.toPage(viewer, shown);
    view.ClearSelection();
    view.PostPageChanged(shown);
}

} // namespace qel::desktop::ui
