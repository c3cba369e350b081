/*
 * Implements a modeless print preview. The preview widget requests pages through paintRequested,
 * which passes its printer to the paint callback. previewChanged, the page buttons and the zoom
 * slider all end in Refresh, which updates the labels and enables or disables the buttons. "跳转"
 * and "返回" emit Finished with a page and close the dialog, and WA_DeleteOnClose then deletes it.
 */
#include "PreviewDialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace qel::desktop::ui {

PreviewDialog::PreviewDialog(std::function<void(QPrinter *)> paint, int page, QWidget *parent)
    : QDialog(parent), printer_(std::make_unique<QPrinter>()), paint_(std::move(paint)),
      preview_(new QPrintPreviewWidget(printer_.get())), previous_(new QToolButton), next_(new QToolButton),
      pageLabel_(new QLabel), zoomLabel_(new QLabel), zoom_(new QSlider(Qt::Horizontal)), openedOn_(page)
{
    setObjectName("PreviewDialog");
    setWindowTitle("多页浏览");
    setAttribute(Qt::WA_DeleteOnClose);
    setSizeGripEnabled(true);
    preview_->setObjectName("Preview");
    previous_->setObjectName("PreviousPage");
    previous_->setText("<");
    next_->setObjectName("NextPage");
    next_->setText(">");
    pageLabel_->setObjectName("PageLabel");
    zoomLabel_->setObjectName("ZoomLabel");
    zoom_->setObjectName("Zoom");
    // Zoom is a percentage from 10 to 100 in steps of 10; the starting value of 50 gives a zoom
    // factor of 0.5.
    zoom_->setRange(10, 100);
    zoom_->setSingleStep(10);
    zoom_->setPageStep(10);
    zoom_->setValue(50);
    auto *jump = new QPushButton("跳转");
    jump->setObjectName("Jump");
    auto *back = new QPushButton("返回");
    back->setObjectName("Back");

    connect(preview_, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter *printer) { paint_(printer); });
    connect(preview_, &QPrintPreviewWidget::previewChanged, this, &PreviewDialog::Refresh);
    connect(previous_, &QToolButton::clicked, this, [this] {
        preview_->setCurrentPage(CurrentPage() - 1);
        Refresh();
    });
    connect(next_, &QToolButton::clicked, this, [this] {
        preview_->setCurrentPage(CurrentPage() + 1);
        Refresh();
    });
    connect(zoom_, &QSlider::valueChanged, this, [this](int value) {
        // Switches to CustomZoom on every change, so that the slider's factor is the one applied.
        preview_->setZoomMode(QPrintPreviewWidget::CustomZoom);
        preview_->setZoomFactor(value / 100.0);
        Refresh();
    });
    connect(jump, &QPushButton::clicked, this, [this] { Finish(CurrentPage()); });
    connect(back, &QPushButton::clicked, this, [this] { Finish(openedOn_); });

    auto *controls = new QHBoxLayout;
    controls->addWidget(previous_);
    controls->addWidget(pageLabel_);
    controls->addWidget(next_);
    controls->addSpacing(16);
    controls->addWidget(zoomLabel_);
    controls->addWidget(zoom_, 1);
    controls->addSpacing(16);
    controls->addWidget(jump);
    controls->addWidget(back);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(preview_, 1);
    layout->addLayout(controls);

    preview_->setZoomMode(QPrintPreviewWidget::CustomZoom);
    preview_->setZoomFactor(zoom_->value() / 100.0);
    // Renders the pages before setCurrentPage, so that the opening page exists to move to.
    preview_->updatePreview();
    preview_->setCurrentPage(page);
    Refresh();
}

void PreviewDialog::Refresh()
{
    const int page = CurrentPage();
    pageLabel_->setText(QString::number(page));
    zoomLabel_->setText(QString("%1 %").arg(zoom_->value()));
    // The buttons are disabled at the ends: on page 1 of 5, only ">" is enabled.
    previous_->setEnabled(page > 1);
    next_->setEnabled(page < preview_->pageCount());
}

void PreviewDialog::Finish(int page)
{
    // Finished is emitted before close, while the dialog still exists.
    emit Finished(page);
    close();
}

} // namespace qel::desktop::ui
