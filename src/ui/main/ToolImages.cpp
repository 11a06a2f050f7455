/*
 * Paints the toolbar pictures in code instead of loading them. DrawToolImages runs each drawing
 * function twice through Draw, once in its own ink and once in grey, and Icon later pairs the two
 * results. The arrays are tied together by index alone, so their order must match.
 */
#include "ui/main/ToolImages.h"

#include <QPainter>
#include <QPainterPath>

namespace pollara {

namespace {

constexpr int kSide = 16;

// The ink colours outlines and, here, the body; the other fills are fixed and stay the same in the
// grey version.
void DrawSave(QPainter& p, const QColor& ink) {
    p.setPen(ink);
    p.setBrush(ink);
    p.drawRect(1, 1, 13, 13);
    p.setBrush(Qt::white);
    p.drawRect(3, 2, 9, 5);
    p.setBrush(QColor(192, 192, 192));
    p.drawRect(4, 10, 7, 4);
}

void DrawCut(QPainter& p, const QColor& ink) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 1.5));
    p.drawLine(QPointF(4, 1), QPointF(10, 10));
    p.drawLine(QPointF(11, 1), QPointF(5, 10));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.5, 10, 4.5, 4.5));
    p.drawEllipse(QRectF(9.5, 10, 4.5, 4.5));
}

void DrawCopy(QPainter& p, const QColor& ink) {
    p.setPen(ink);
    p.setBrush(Qt::white);
    p.drawRect(1, 1, 8, 10);
    p.drawRect(6, 4, 8, 10);
    // Three text lines, at y = 7, 9 and 11, inside the front page.
    for (int y = 7; y <= 11; y += 2)
        p.drawLine(8, y, 12, y);
}

void DrawPaste(QPainter& p, const QColor& ink) {
    p.setPen(ink);
    p.setBrush(QColor(160, 110, 40));
    p.drawRect(1, 2, 11, 12);
    p.setBrush(QColor(192, 192, 192));
    p.drawRect(4, 1, 5, 3);
    p.setBrush(Qt::white);
    p.drawRect(6, 6, 8, 9);
}

QPixmap Draw(void (*draw)(QPainter&, const QColor&), const QColor& ink) {
    QPixmap pixmap(kSide, kSide);
    // A new pixmap's content is undefined, so it is cleared before painting; unpainted pixels stay
    // see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    draw(painter, ink);
    return pixmap;
}

} // namespace

// The index must be 0 to 3; it is not checked.
QIcon TToolImages::Icon(int index) const {
    QIcon icon(Normal[index]);
    icon.addPixmap(Disabled[index], QIcon::Disabled);
    return icon;
}

TToolImages DrawToolImages() {
    using DrawFn = void (*)(QPainter&, const QColor&);
    const std::array<DrawFn, 4> draws = {DrawSave, DrawCut, DrawCopy, DrawPaste};
    const std::array<QColor, 4> inks = {QColor(0, 0, 128), Qt::black, QColor(0, 0, 128), Qt::black};
    TToolImages images;
    for (size_t i = 0; i < draws.size(); ++i) {
        images.Normal[i] = Draw(draws[i], inks[i]);
        images.Disabled[i] = Draw(draws[i], QColor(128, 128, 128));
    }
    return images;
}

} // namespace pollara
