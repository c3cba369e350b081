/*
 * A thin frameless tool window holding a text-less progress bar. A caller sets the range, moves
 * the bar with SetPosition or Advance, and shows it centred over a widget with ShowOver. It
 * deletes itself when closed, so a caller must not keep its pointer after closing it.
 */
#include "ProgressStrip.h"

#include <QHBoxLayout>
#include <QPushButton>

#include <algorithm>

namespace qel::desktop::ui {

ProgressStrip::ProgressStrip(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint), bar_(new QProgressBar)
{
    setObjectName("ProgressStrip");
    setAttribute(Qt::WA_DeleteOnClose);
    bar_->setObjectName("Progress");
    bar_->setTextVisible(false);
    bar_->setFixedHeight(12);
    auto *cancel = new QPushButton("取消");
    cancel->setVisible(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(bar_);
    layout->addWidget(cancel);
    setFixedSize(472, 16);
}

void ProgressStrip::SetRange(int minimum, int maximum)
{
    bar_->setRange(minimum, maximum);
    bar_->setValue(minimum);
}

// Example: with range 0..100 and the value never set, max(-1, 0) + 5 gives 5; from 40 the same
// step gives 45.
void ProgressStrip::Advance(int step)
{
    // A bar that was never set reports minimum - 1.
    bar_->setValue(std::max(bar_->value(), bar_->minimum()) + step);
}

void ProgressStrip::ShowOver(QWidget *widget)
{
    if (widget) {
        const QPoint centre = widget->mapToGlobal(widget->rect().center());
        move(centre - QPoint(width() / 2, height() / 2));
    }
    show();
}

} // namespace qel::desktop::ui
