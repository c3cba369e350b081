/*
 * A push button whose icon is a 32×14 swatch of its colour; a click opens the colour picker,
 * seeded with the current colour.
 */
#include "ColorButton.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

namespace qel::desktop::ui {

ColorButton::ColorButton(QColor color, QWidget *parent) : QPushButton(parent)
{
    SetColor(color);
    connect(this, &QPushButton::clicked, this, [this] {
        const QColor chosen = QColorDialog::getColor(color_, this);
        // A cancelled picker gives an invalid colour, which leaves the colour as it was.
        if (chosen.isValid())
            SetColor(chosen);
    });
}

void ColorButton::SetColor(QColor color)
{
    color_ = color;
    QPixmap swatch(32, 14);
    swatch.fill(color);
    QPainter(&swatch).drawRect(0, 0, 31, 13);
    setIcon(swatch);
    setIconSize(swatch.size());
    // Emitted on every call, even when the colour did not change.
    emit ColorChanged(color);
}

} // namespace qel::desktop::ui
