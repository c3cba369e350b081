/*
 * An editor that converts typed and pasted printable ASCII to full width, and the dialog around
 * it. ApplyFormat reapplies the chosen size and colour to the whole text whenever either control
 * changes. accept asks before converting ASCII letters, then fills Result using one size index for
 * both font height and line value.
 */
#include "TextAnnotDialog.h"

#include "desktop/logic/jobs/FullWidth.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace qel::desktop::ui {

namespace {
QString FullWidth(const QString &text)
{
    // The text goes through UTF-8 because FullWidthText takes and returns UTF-8 text.
    const QByteArray utf8 = text.toUtf8();
    const std::string converted = FullWidthText({utf8.constData(), static_cast<size_t>(utf8.size())});
    return QString::fromUtf8(converted.data(), static_cast<qsizetype>(converted.size()));
}

bool HasAsciiLetter(const QString &text)
{
    // Only ASCII letters count, so text whose only half-width characters are digits or punctuation
    // does not raise the question in accept.
    for (QChar c : text)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return true;
    return false;
}
} // namespace

void FullWidthEdit::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // Only unmodified keys producing one character that ToFullWidth accepts are converted;
    // shortcuts such as Ctrl+V and every other key go to QTextEdit.
    if (plain && text.size() == 1 && ToFullWidth(text.at(0).unicode())) {
        insertPlainText(FullWidth(text));
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void FullWidthEdit::insertFromMimeData(const QMimeData *source)
{
    // Anything without text, such as an image, is ignored; rich text is inserted as plain
    // full-width text.
    if (source && source->hasText())
        insertPlainText(FullWidth(source->text()));
}

void FullWidthEdit::contextMenuEvent(QContextMenuEvent *event)
{
    // Replaces the standard menu with a single paste entry, disabled when nothing can be pasted.
    QMenu menu(this);
    menu.setObjectName("ClipboardMenu");
    QAction *paste = menu.addAction("粘贴", this, &QTextEdit::paste);
    paste->setEnabled(canPaste());
    menu.exec(event->globalPos());
}

TextAnnotDialog::TextAnnotDialog(Prompter &prompter, bool sign_with_certificate, QWidget *parent)
    : QDialog(parent), prompter_(prompter), edit_(new FullWidthEdit), size_(new QComboBox),
      color_(new ColorButton(Qt::black)), sign_(new QCheckBox("使用证书签名"))
{
    setObjectName("TextAnnotDialog");
    setWindowTitle("文本批注");
    setMinimumSize(200, 120);
    setMaximumSize(800, 800);
    edit_->setObjectName("Text");
    edit_->setAcceptRichText(false);
    QPalette white = edit_->palette();
    white.setColor(QPalette::Base, Qt::white);
    edit_->setPalette(white);
    size_->setObjectName("FontSize");
    for (int size : kSizes)
        size_->addItem(QString::number(size));
    color_->setObjectName("Colour");
    sign_->setObjectName("SignWithCertificate");
    sign_->setChecked(sign_with_certificate);
    auto *ok = new QPushButton("确定");
    ok->setObjectName("Ok");
    ok->setToolTip("生成批注");
    // The button is neither default nor auto-default, so Return is not taken as pressing 确定.
    ok->setDefault(false);
    ok->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *tools = new QHBoxLayout;
    tools->addWidget(size_);
    tools->addWidget(color_);
    tools->addWidget(sign_);
    tools->addStretch(1);
    tools->addWidget(ok);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(edit_, 1);

    // Index 8 is 24 pixels. The index is set before the signals are connected, and ApplyFormat is
    // then run once by hand.
    size_->setCurrentIndex(kInitialSize);
    connect(size_, &QComboBox::currentIndexChanged, this, &TextAnnotDialog::ApplyFormat);
    connect(color_, &ColorButton::ColorChanged, this, &TextAnnotDialog::ApplyFormat);
    ApplyFormat();
    edit_->setFocus();
}

void TextAnnotDialog::ApplyFormat()
{
    const int index = size_->currentIndex();
    // A value of -1 means the box has no current item, and kSizes cannot be indexed with it.
    if (index < 0)
        return;
    QFont font("Noto Serif CJK SC");
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(kSizes[index]);
    QTextCharFormat chars;
    chars.setFont(font);
    chars.setForeground(color_->Color());
    QTextBlockFormat block;
    // Line height is fixed at the pixel size, so at 24 pixels each line is 24 pixels tall.
    block.setLineHeight(kSizes[index], QTextBlockFormat::FixedHeight);

    QTextCursor all(edit_->document());
    all.select(QTextCursor::Document);
    all.mergeCharFormat(chars);
    all.mergeBlockFormat(block);
    // Setting the current format as well makes text typed after this take the same size and
    // colour.
    edit_->setCurrentCharFormat(chars);
    edit_->setFont(font);
}

void TextAnnotDialog::accept()
{
    const QString text = edit_->toPlainText();
    // Any answer but Yes leaves the dialog open with the text unchanged.
    if (HasAsciiLetter(text) && prompter_.Ask(this, Prompter::Icon::question, QApplication::applicationDisplayName(),
                                              "批注中含有半角字符，将统一转化成全角！\n字间距会发生变化，是否继续？",
                                              Prompter::Buttons::yesNo) != Prompter::Answer::yes)
        return;
    const int index = size_->currentIndex();
    result_.text = FullWidth(text);
    result_.fontHeight = kSizes[index];
    // The same index picks from both arrays: 24 pixels goes with a line value of 26.
    result_.lineValue = kLineValues[index];
    result_.color = color_->Color();
    result_.editSize = edit_->viewport()->size();
    result_.editCentre = edit_->viewport()->mapToGlobal(edit_->viewport()->rect().center());
    result_.signWithCertificate = sign_->isChecked();
    QDialog::accept();
}

} // namespace qel::desktop::ui
