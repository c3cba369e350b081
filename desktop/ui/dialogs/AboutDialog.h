// The about box and the splash shown while the program loads.
#ifndef QEL_DESKTOP_UI_ABOUT_DIALOG_H
#define QEL_DESKTOP_UI_ABOUT_DIALOG_H

#include <QDialog>
#include <QWidget>

#include <functional>

namespace qel::desktop::ui {

// Product line shared by the about box and the splash.
QString ProductLine();

// What the seal tool's about box adds.
struct AboutExtras {
    QString companyUrl;                   // shown on a link button that opens it; empty: no button
    std::function<void()> checkForUpdate; // behind the button "检查新版本"; none: no button
};

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr, const AboutExtras &extras = {});
};

// "程序加载中......" under the product line; frameless, centred.
class Splash : public QWidget {
    Q_OBJECT
public:
    Splash();
};

} // namespace qel::desktop::ui

#endif
