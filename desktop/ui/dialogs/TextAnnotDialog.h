// "文本批注": the editor of a text annotation. Printable ASCII typed or
// pasted becomes its full-width form; the chosen size, colour and the
// "使用证书签名" flag go to the view with the text and the editor's size and
// centre.
#ifndef QEL_DESKTOP_UI_TEXT_ANNOT_DIALOG_H
#define QEL_DESKTOP_UI_TEXT_ANNOT_DIALOG_H

#include "ColorButton.h"
#include "Prompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QTextEdit>

namespace qel::desktop::ui {

// A text edit that turns typed and pasted printable ASCII into full width.
class FullWidthEdit : public QTextEdit {
    Q_OBJECT
public:
    using QTextEdit::QTextEdit;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
};

class TextAnnotDialog : public QDialog {
    Q_OBJECT
public:
    // The font heights offered, and the line value that goes with each.
    static constexpr int kSizes[] = {8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
    static constexpr int kLineValues[] = {10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 32, 40, 56, 80};
    static constexpr int kInitialSize = 8;

    struct Result {
        QString text;
        int fontHeight = 0;
        int lineValue = 0;
        QColor color;
        QSize editSize;    // the edit's client area
        QPoint editCentre; // in screen coordinates
        bool signWithCertificate = true;
    };

    TextAnnotDialog(Prompter &prompter, bool sign_with_certificate, QWidget *parent = nullptr);

    FullWidthEdit *Edit() const { return edit_; }
    QComboBox *SizeBox() const { return size_; }
    ColorButton *Colour() const { return color_; }
    QCheckBox *SignWithCertificate() const { return sign_; }
    const Result &Output() const { return result_; }

    void accept() override;

private:
    void ApplyFormat();

    Prompter &prompter_;
    FullWidthEdit *edit_;
    QComboBox *size_;
    ColorButton *color_;
    QCheckBox *sign_;
    Result result_;
};

} // namespace qel::desktop::ui

#endif
