// "系统设置": the colour of time stamps, stored as "clrSignTS" on OK.
#ifndef QEL_DESKTOP_UI_SETUP_DIALOG_H
#define QEL_DESKTOP_UI_SETUP_DIALOG_H

#include "desktop/logic/app/ClientSettings.h"
#include "ColorButton.h"

#include <QDialog>

namespace qel::desktop::ui {

class SetupDialog : public QDialog {
    Q_OBJECT
public:
    SetupDialog(ClientSettings &settings, const ClientSettingsStore &store, QWidget *parent = nullptr);

    ColorButton *TimestampColor() const { return color_; }
    // The running client keeps the colour even when it cannot be stored.
    void accept() override;

private:
    ClientSettings &settings_;
    const ClientSettingsStore &store_;
    ColorButton *color_;
};

} // namespace qel::desktop::ui

#endif
