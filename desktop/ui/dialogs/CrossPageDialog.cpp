/*
 * Edits cross-page seal settings. The constructor seeds a mode combo and an editable page-count
 * combo, and accept reads both back into mode_ and pages_, which keep the values passed in until
 * OK is pressed.
 */
#include "CrossPageDialog.h"

#include "DialogButtons.h"
#include "desktop/logic/text/LeadingNumber.h"

#include <QFormLayout>
#include <QVBoxLayout>

namespace qel::desktop::ui {

CrossPageDialog::CrossPageDialog(int mode, int pages, QWidget *parent)
    : QDialog(parent), modeBox_(new QComboBox), pagesBox_(new QComboBox), mode_(mode), pages_(pages)
{
    setObjectName("CrossPageDialog");
    setWindowTitle("骑缝章设置");
    modeBox_->setObjectName("Mode");
    modeBox_->addItems({"当前页开始", "全文档"});
    // Any mode other than wholeDocument shows as "当前页开始".
    modeBox_->setCurrentIndex(mode == wholeDocument ? 1 : 0);
    pagesBox_->setObjectName("Pages");
    pagesBox_->setEditable(true);
    pagesBox_->addItems({"2", "3", "4", "5"});
    // The edit text shows the given count even when it is not one of the offered 2–5.
    pagesBox_->setEditText(QString::number(pages));

    auto *form = new QFormLayout;
    form->addRow("模式：", modeBox_);
    form->addRow("骑缝页数：", pagesBox_);
    QDialogButtonBox *buttons = OkCancelButtons(this);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void CrossPageDialog::accept()
{
    // The typed text is parsed by its leading digits: "3页" gives 3, and "abc" gives 0.
    pages_ = LeadingNumber(pagesBox_->currentText().toStdString());
    mode_ = modeBox_->currentIndex();
    QDialog::accept();
}

} // namespace qel::desktop::ui
