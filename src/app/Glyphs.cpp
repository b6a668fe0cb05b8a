/*
 * Draws each glyph into a transparent 32 × 32 pixmap with antialiasing and a dark 1.2-pixel
 * outline pen, then scales the pixmap when another size is asked for. The two helpers draw with
 * whatever pen and brush the painter has at the time, so a glyph's outline comes from the caller's
 * pen. Printer and Print share one drawing.
 */
#include "app/Glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tilvorn {

namespace {

// Leaves the fill brush set, so a later shape without its own brush is filled the same.
void DrawSheet(QPainter& p, QRectF r, QColor fill) {
    p.setBrush(fill);
    p.drawRect(r);
}

// Order matters: the paper in the tray is drawn before the body so the body hides its lower edge,
// and the paper coming out is drawn after so it lies over the body.
void DrawPrinter(QPainter& p) {
    DrawSheet(p, {9, 3, 14, 10}, Qt::white);
    p.setBrush(QColor(90, 90, 100));
    p.drawRoundedRect(QRectF(3, 12, 26, 12), 2, 2);
    DrawSheet(p, {9, 20, 14, 9}, Qt::white);
    p.setBrush(QColor(80, 200, 80));
    p.drawEllipse(QPointF(25, 15.5), 1.5, 1.5);
}

}  // namespace

QIcon MakeGlyph(TGlyph glyph, int size) {
    // Every coordinate below is in this 32-unit square; other sizes come only from scaling at the
    // end.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The default outline for every glyph, until a case sets its own pen.
    p.setPen(QPen(QColor(40, 40, 40), 1.2));
    switch (glyph) {
        case TGlyph::OpenFile: {
            p.setBrush(QColor(230, 190, 80));
            p.drawRect(QRectF(3, 8, 26, 19));
            p.setBrush(QColor(250, 215, 110));
            // The folder's open front, drawn over the back so it slants out from the bottom left
            // corner.
            QPainterPath flap;
            flap.moveTo(3, 27);
            flap.lineTo(8, 14);
            flap.lineTo(31, 14);
            flap.lineTo(29, 27);
            flap.closeSubpath();
            p.drawPath(flap);
            break;
        }
        case TGlyph::Scan:
            p.setBrush(QColor(200, 200, 210));
            p.drawRoundedRect(QRectF(2, 12, 28, 14), 2, 2);
            p.setBrush(QColor(120, 180, 255));
            p.drawRect(QRectF(5, 15, 22, 4));
            // The pen changes only for the rest of this glyph: each call makes a new painter.
            p.setPen(QPen(QColor(255, 60, 60), 2));
            p.drawLine(QPointF(4, 22), QPointF(28, 22));
            break;
        case TGlyph::Clipboard:
            p.setBrush(QColor(180, 130, 80));
            p.drawRoundedRect(QRectF(5, 4, 22, 26), 2, 2);
            DrawSheet(p, {8, 8, 16, 19}, Qt::white);
            p.setBrush(QColor(150, 150, 150));
            p.drawRect(QRectF(11, 2, 10, 5));
            break;
        case TGlyph::Printer:
        case TGlyph::Print:
            DrawPrinter(p);
            break;
        case TGlyph::Sheet:
            DrawSheet(p, {7, 2, 18, 28}, Qt::white);
            p.setPen(QPen(QColor(120, 120, 120), 1, Qt::DotLine));
            p.drawRect(QRectF(10, 5, 12, 22));
            break;
        case TGlyph::Save:
            p.setBrush(QColor(60, 90, 170));
            p.drawRoundedRect(QRectF(3, 3, 26, 26), 2, 2);
            DrawSheet(p, {8, 3, 16, 10}, Qt::white);
            p.setBrush(QColor(200, 200, 200));
            p.drawRect(QRectF(9, 18, 14, 11));
            break;
        case TGlyph::WebPage:
            p.setBrush(QColor(120, 180, 255));
            p.drawEllipse(QRectF(3, 3, 26, 26));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(10, 3, 12, 26));
            p.drawLine(QPointF(3, 16), QPointF(29, 16));
            break;
        case TGlyph::Cancel:
            p.setBrush(QColor(220, 50, 50));
            p.drawEllipse(QRectF(2, 2, 28, 28));
            p.setPen(QPen(Qt::white, 3));
            p.drawLine(QPointF(10, 10), QPointF(22, 22));
            p.drawLine(QPointF(22, 10), QPointF(10, 22));
            break;
        case TGlyph::Help: {
            p.setBrush(QColor(70, 140, 90));
            p.drawEllipse(QRectF(3, 3, 26, 26));
            QFont font = p.font();
            font.setPixelSize(20);
            font.setBold(true);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(QRectF(3, 3, 26, 26), Qt::AlignCenter, QStringLiteral("?"));
            break;
        }
        case TGlyph::Defaults: {
            // An arrow turning back round: the choices as they were at the first start.
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QColor(90, 90, 160), 3, Qt::SolidLine, Qt::RoundCap));
            // Qt counts angles in sixteenths of a degree: the arc runs from 120° through 280° to
            // 40°, leaving an 80° gap at the top where the head sits.
            p.drawArc(QRectF(6, 6, 20, 20), 120 * 16, 280 * 16);
            // No pen, so the arrowhead is a plain filled triangle without an outline.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(90, 90, 160));
            QPolygonF head;
            head << QPointF(4, 5) << QPointF(14, 7) << QPointF(6, 15);
            p.drawPolygon(head);
            break;
        }
    }
    p.end();
    // Square in, square out: for example, size 24 gives the 24 × 24 icons of the output buttons.
    if (size != 32) pixmap = pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return QIcon(pixmap);
}

}  // namespace tilvorn
