// "多页浏览": a modeless print preview of the open document with page and
// zoom controls. "跳转" ends it on the page shown, "返回" on the page it
// opened with; either way it closes and deletes itself.
#ifndef QEL_DESKTOP_UI_PREVIEW_DIALOG_H
#define QEL_DESKTOP_UI_PREVIEW_DIALOG_H

#include <QDialog>
#include <QLabel>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QSlider>
#include <QToolButton>

#include <functional>
#include <memory>

namespace qel::desktop::ui {

class PreviewDialog : public QDialog {
    Q_OBJECT
public:
    // paint draws the document's pages onto the printer (one printer page
    // per document page), as printing does. page is 1-based.
    PreviewDialog(std::function<void(QPrinter *)> paint, int page, QWidget *parent = nullptr);

    QPrintPreviewWidget *Preview() const { return preview_; }
    int CurrentPage() const { return preview_->currentPage(); }

signals:
    // The page the view is to show (1-based).
    void Finished(int page);

private:
    void Refresh();
    void Finish(int page);

    std::unique_ptr<QPrinter> printer_;
    std::function<void(QPrinter *)> paint_;
    QPrintPreviewWidget *preview_;
    QToolButton *previous_;
    QToolButton *next_;
    QLabel *pageLabel_;
    QLabel *zoomLabel_;
    QSlider *zoom_;
    int openedOn_;
};

} // namespace qel::desktop::ui

#endif
