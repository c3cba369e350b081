// "系统设置": the colour of time stamps, stored as "clrSignTS" on OK.
#ifndef QEL_DESKTOP_UI_SETUP_DIALOG_H
#define QEL_DESKTOP_UI_SETUP_DIALOG_H

#include "ColorButton.h"
#include "desktop/logic/gateway/GatewayClientSettings.h"

#include <QDialog>

namespace qel::desktop::ui {

class SetupDialog : public QDialog {
    Q_OBJECT
public:
    // store: where the colour is kept; null: for this run only.
    SetupDialog(GatewayClientSettings &settings, const GatewayClientSettingsStore *store, QWidget *parent = nullptr);

    ColorButton *TimestampColor() const { return color_; }
    // The running client keeps the colour even when it cannot be stored.
    void accept() override;

private:
    GatewayClientSettings &settings_;
    const GatewayClientSettingsStore *store_;
    ColorButton *color_;
};

} // namespace qel::desktop::ui

#endif
