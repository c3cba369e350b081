/*
 * Lets the user pick the time-stamp colour, starting from the colour in the settings. On OK the
 * colour is written into the shared settings first and then to the store if there is one.
 */
#include "SetupDialog.h"

#include "DialogButtons.h"

#include <QFormLayout>
#include <QVBoxLayout>

namespace qel::desktop::ui {

SetupDialog::SetupDialog(GatewayClientSettings &settings, const GatewayClientSettingsStore *store, QWidget *parent)
    : QDialog(parent), settings_(settings), store_(store),
      color_(new ColorButton(QColor(settings.timestampColor.red, settings.timestampColor.green,
                                    settings.timestampColor.blue)))
{
    setObjectName("SetupDialog");
    setWindowTitle("系统设置");
    color_->setObjectName("TimestampColor");
    auto *form = new QFormLayout;
    form->addRow("时间戳颜色：", color_);
    QDialogButtonBox *buttons = OkCancelButtons(this);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void SetupDialog::accept()
{
    // Only the red, green and blue parts are kept; any alpha the button holds is dropped.
    const QColor c = color_->Color();
    settings_.timestampColor = {c.red(), c.green(), c.blue()};
    if (store_)
        store_->SaveTimestampColor(settings_.timestampColor);
    QDialog::accept();
}

} // namespace qel::desktop::ui
