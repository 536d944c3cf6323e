/*
 * Setting the text measures it at once, so the item has its implicit size before any painting, and
 * a real change of text or colour drops the kept picture.
 */
#include "ZelvoChat/Bubble/TimestampTimeText.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <cmath>

namespace zelvo {

TimestampTimeText::TimestampTimeText(QQuickItem* parent) : CachedFramesItem(parent), font_(QGuiApplication::font())
{
    font_.setPixelSize(11);
}

void TimestampTimeText::setText(const QString& text)
{
    if (text == text_) return;
    text_ = text;
    const QFontMetricsF metrics(font_);
    setImplicitSize(std::ceil(metrics.horizontalAdvance(text_)), std::ceil(metrics.height()));
    // Needed even when the size stays the same, as a resize alone would not cover "09:41" becoming
    // "09:47".
    invalidateFrames();
    Q_EMIT textChanged();
}

void TimestampTimeText::setColor(const QColor& color)
{
    if (color == color_) return;
    color_ = color;
    invalidateFrames();
    Q_EMIT colorChanged();
}

void TimestampTimeText::paintFrame(QPainter& painter, int) const
{
    painter.setFont(font_);
    painter.setPen(color_);
    // Text is drawn from its baseline, so the ascent puts its top at 0.
    painter.drawText(QPointF(0, QFontMetricsF(font_).ascent()), text_);
}

} // namespace zelvo

#include "moc_TimestampTimeText.cpp"
