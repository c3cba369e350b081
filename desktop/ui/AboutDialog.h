// The about box and the splash shown while the program loads.
#ifndef QEL_DESKTOP_UI_ABOUT_DIALOG_H
#define QEL_DESKTOP_UI_ABOUT_DIALOG_H

#include <QDialog>
#include <QWidget>

namespace desktop::ui {

// Product line shared by the about box and the splash.
QString ProductLine();

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);
};

// "程序加载中......" under the product line; frameless, centred.
class Splash : public QWidget {
    Q_OBJECT
public:
    Splash();
};

} // namespace desktop::ui

#endif
