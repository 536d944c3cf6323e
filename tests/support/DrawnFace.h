#pragma once

// A face drawn for the tests, with the shading, eyes, brows, nose and mouth a frontal face
// detector looks for: hair, a lit oval face on a neck and shoulders, over a blue-grey wall.
// `centre` is the face's middle in pixels and `size` its height.

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace parlume::testing {

inline QImage drawnFace(QSize picture, QPointF centre, double size)
{
    QImage image(picture, QImage::Format_RGB32);
    image.fill(QColor(70, 90, 110));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    const double fw = s * 0.78;
    const double cx = centre.x();
    const double cy = centre.y();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(170, 120, 95));
    p.drawRect(QRectF(cx - fw * 0.22, cy + s * 0.3, fw * 0.44, s * 0.5));
    p.setBrush(QColor(40, 50, 90));
    p.drawEllipse(QRectF(cx - fw * 1.1, cy + s * 0.62, fw * 2.2, s * 0.9));
    p.setBrush(QColor(45, 30, 20));
    p.drawEllipse(QRectF(cx - fw * 0.58, cy - s * 0.62, fw * 1.16, s * 1.0));
    QRadialGradient skin(QPointF(cx, cy - s * 0.05), s * 0.55);
    skin.setColorAt(0, QColor(235, 190, 160));
    skin.setColorAt(0.7, QColor(215, 165, 135));
    skin.setColorAt(1, QColor(150, 100, 80));
    p.setBrush(skin);
    p.drawEllipse(QRectF(cx - fw / 2, cy - s / 2, fw, s));
    p.setBrush(QColor(45, 30, 20));
    QPainterPath fringe;
    fringe.moveTo(cx - fw * 0.52, cy - s * 0.12);
    fringe.cubicTo(cx - fw * 0.5, cy - s * 0.6, cx + fw * 0.5, cy - s * 0.6, cx + fw * 0.52, cy - s * 0.12);
    fringe.cubicTo(cx + fw * 0.3, cy - s * 0.36, cx - fw * 0.3, cy - s * 0.36, cx - fw * 0.52, cy - s * 0.12);
    p.drawPath(fringe);
    const double ey = cy - s * 0.06;
    const double ex = fw * 0.2;
    for (const int side : {-1, 1}) {
        p.setPen(QPen(QColor(50, 35, 25), s * 0.035, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(cx + side * ex - fw * 0.11, ey - s * 0.08),
                   QPointF(cx + side * ex + fw * 0.11, ey - s * 0.09));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(180, 130, 105));
        p.drawEllipse(QPointF(cx + side * ex, ey), fw * 0.13, s * 0.055);
        p.setBrush(QColor(245, 240, 235));
        p.drawEllipse(QPointF(cx + side * ex, ey), fw * 0.095, s * 0.035);
        p.setBrush(QColor(60, 40, 30));
        p.drawEllipse(QPointF(cx + side * ex, ey), s * 0.03, s * 0.03);
    }
    p.setPen(QPen(QColor(175, 125, 100), s * 0.02));
    p.drawLine(QPointF(cx - fw * 0.03, ey + s * 0.02), QPointF(cx - fw * 0.06, cy + s * 0.13));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 100, 80));
    p.drawEllipse(QPointF(cx - fw * 0.05, cy + s * 0.15), fw * 0.03, s * 0.015);
    p.drawEllipse(QPointF(cx + fw * 0.05, cy + s * 0.15), fw * 0.03, s * 0.015);
    p.setBrush(QColor(170, 70, 70));
    QPainterPath mouth;
    mouth.moveTo(cx - fw * 0.17, cy + s * 0.26);
    mouth.quadTo(cx, cy + s * 0.33, cx + fw * 0.17, cy + s * 0.26);
    mouth.quadTo(cx, cy + s * 0.29, cx - fw * 0.17, cy + s * 0.26);
    p.drawPath(mouth);
    p.end();
    return image;
}

} // namespace parlume::testing
