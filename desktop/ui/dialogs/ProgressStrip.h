// The captionless progress strip shown over the view while it signs or a
// job uploads; its hidden Cancel closes it.
#ifndef QEL_DESKTOP_UI_PROGRESS_STRIP_H
#define QEL_DESKTOP_UI_PROGRESS_STRIP_H

#include <QDialog>
#include <QProgressBar>

namespace qel::desktop::ui {

class ProgressStrip : public QDialog {
    Q_OBJECT
public:
    explicit ProgressStrip(QWidget *parent = nullptr);

    QProgressBar *Bar() const { return bar_; }
    // A new range starts at its minimum.
    void SetRange(int minimum, int maximum);
    void SetPosition(int position) { bar_->setValue(position); }
    void Advance(int step);
    // Shows the strip centred over widget.
    void ShowOver(QWidget *widget);

private:
    QProgressBar *bar_;
};

} // namespace qel::desktop::ui

#endif
