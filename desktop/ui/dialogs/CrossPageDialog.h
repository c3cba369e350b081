// "骑缝章设置": where a seal across pages starts and how many pages it spans.
#ifndef QEL_DESKTOP_UI_CROSS_PAGE_DIALOG_H
#define QEL_DESKTOP_UI_CROSS_PAGE_DIALOG_H

#include <QComboBox>
#include <QDialog>

namespace qel::desktop::ui {

class CrossPageDialog : public QDialog {
    Q_OBJECT
public:
    enum Mode { fromCurrentPage = 0, wholeDocument = 1 };

    CrossPageDialog(int mode, int pages, QWidget *parent = nullptr);

    // After OK: the chosen mode, and the number at the start of the page
    // field (0 when it starts with none).
    int Mode() const { return mode_; }
    int Pages() const { return pages_; }

    void accept() override;

private:
    QComboBox *modeBox_;
    QComboBox *pagesBox_;
    int mode_;
    int pages_;
};

} // namespace qel::desktop::ui

#endif
