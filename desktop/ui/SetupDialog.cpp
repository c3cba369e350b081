/*
 * A settings dialog with one colour button, seeded from the client's time-stamp colour. OK writes
 * the chosen colour into the settings, asks the store to save it, then closes. Cancel leaves both
 * unchanged.
 */
#include "SetupDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace desktop::ui {

SetupDialog::SetupDialog(ClientSettings &settings, const ClientSettingsStore &store, QWidget *parent)
    : QDialog(parent), settings_(settings), store_(store),
      color_(new ColorButton(QColor(settings.timestampColor.red, settings.timestampColor.green,
                                    settings.timestampColor.blue)))
{
    setObjectName("SetupDialog");
    setWindowTitle("系统设置");
    color_->setObjectName("TimestampColor");
    auto *form = new QFormLayout;
    form->addRow("时间戳颜色：", color_);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText("确定");
    buttons->button(QDialogButtonBox::Cancel)->setText("取消");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void SetupDialog::accept()
{
    // Only red, green and blue are kept. A colour of (10, 20, 30) at half alpha is stored as {10,
    // 20, 30}.
    const QColor c = color_->Color();
    settings_.timestampColor = {c.red(), c.green(), c.blue()};
    store_.SaveTimestampColor(settings_.timestampColor);
    QDialog::accept();
}

} // namespace desktop::ui
