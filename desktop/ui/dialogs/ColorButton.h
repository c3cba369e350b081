// A button that shows a colour and lets the user choose another.
#ifndef QEL_DESKTOP_UI_COLOR_BUTTON_H
#define QEL_DESKTOP_UI_COLOR_BUTTON_H

#include <QColor>
#include <QPushButton>

namespace qel::desktop::ui {

class ColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit ColorButton(QColor color, QWidget *parent = nullptr);

    QColor Color() const { return color_; }
    void SetColor(QColor color);

signals:
    void ColorChanged(QColor color);

private:
    QColor color_;
};

} // namespace qel::desktop::ui

#endif
