// Seal pictures as the keys of the window tests hold them, and what the
// seal pane shows of them.
#pragma once

#include "desktop/ui/shell/SealListPane.h"

#include <QBuffer>
#include <QListWidget>
#include <QPainter>

#include <vector>

namespace qel::desktop::test {

// A red ring with the seal's name on white, as PNG, size pixels square (at
// 600 dpi, 240 pixels print 10 mm wide).
inline std::vector<unsigned char> SealPng(const QString &name, int size = 240)
{
    QImage picture(size, size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 240.0, size / 240.0);
    p.setPen(QPen(QColor(0xE0, 0x10, 0x10), 12));
    p.drawEllipse(QRectF(14, 14, 212, 212));
    QFont font = p.font();
    font.setPixelSize(30);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(10, 90, 220, 60), Qt::AlignCenter, name);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

// The display names of the pane, top first.
inline QStringList ListedNames(const ui::SealListPane &pane)
{
    QStringList names;
    for (int row = 0; row < pane.List()->count(); ++row)
        names << pane.List()->item(row)->text();
    return names;
}

// The pane's pixels in the seals' red: the icons are drawn from the
// pictures with white made transparent.
inline int RedPixels(ui::SealListPane &pane)
{
    const QImage shot = pane.grab().toImage();
    int red = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb pixel = shot.pixel(x, y);
            red += qRed(pixel) > 180 && qGreen(pixel) < 80 && qBlue(pixel) < 80;
        }
    return red;
}

} // namespace qel::desktop::test
