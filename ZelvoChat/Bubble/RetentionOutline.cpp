#include "ZelvoChat/Bubble/RetentionOutline.h"

#include "ZelvoChat/Bubble/RetentionStroke.h"
#include "ZelvoChat/Build/ContinuousCorners.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace zelvo {

RetentionOutline::RetentionOutline(QQuickItem* parent) : CachedFramesItem(parent) {}

void RetentionOutline::setLook(const BubbleLook& look)
{
    if (look == look_) return;
    look_ = look;
    strokedFrame_ = -1;
    invalidateFrames();
    Q_EMIT lookChanged();
}

void RetentionOutline::setMarching(bool marching)
{
    if (marching == marching_) return;
    marching_ = marching;
    showFrame();
    Q_EMIT marchingChanged();
}

void RetentionOutline::setFrame(int frame)
{
    if (frame == frame_) return;
    frame_ = frame;
    if (marching_) showFrame();
    Q_EMIT frameChanged();
}

int RetentionOutline::frameCount() const
{
    if (!look_.stroke || look_.lineWidth <= 0) return 0;
    return look_.marches ? RetentionStroke::marchFramesPerSecond : 1;
}

int RetentionOutline::currentFrame() const
{
    return marching_ && look_.marches ? frame_ : 0;
}

QList<QRectF> RetentionOutline::pieces() const
{
    const double w = width(), h = height();
    // Deep enough for a corner, its line and its antialiased edge; the straight sides between
    // them are thin strips. Each piece starts on a whole point: one that started half a pixel
    // off, as a bubble's height often puts the bottom band, showed its dots blurred.
    const double band = std::min(std::ceil(ContinuousCorners::extent * BubbleLook::cornerRadius + look_.lineWidth + 1),
                                 std::floor(h / 2));
    const double side = std::min(std::ceil(BubbleLook::strokeInset + look_.lineWidth + 1), std::floor(w / 2));
    const double bottom = std::floor(h - band), right = std::floor(w - side);
    QList<QRectF> made{QRectF(0, 0, w, band), QRectF(0, bottom, w, h - bottom)};
    if (bottom > band) made << QRectF(0, band, side, bottom - band) << QRectF(right, band, w - right, bottom - band);
    return made;
}

QPainterPath RetentionOutline::outline(QSizeF size, double radius, double inset)
{
    // Clockwise from the end of the top-left corner, as the fill's outline runs, so the dash
    // pattern starts at the same place.
    return ContinuousCorners::path(insetRect(size, inset), radius - inset);
}

QRectF RetentionOutline::insetRect(QSizeF size, double inset)
{
    return QRectF(QPointF(0, 0), size).adjusted(inset, inset, -inset, -inset);
}

QPainterPath RetentionOutline::strokedOutline(const BubbleLook& look, QSizeF size, int frame)
{
    QPainterPathStroker stroker;
    stroker.setWidth(look.lineWidth);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(10);
    stroker.setDashPattern(QList<qreal>(look.dashPattern.begin(), look.dashPattern.end()));
    // The dash phase, in line widths as the pattern counts.
    stroker.setDashOffset(RetentionStroke::framePhase(frame) / look.lineWidth);
    return stroker.createStroke(outline(size, BubbleLook::cornerRadius, BubbleLook::strokeInset));
}

namespace {

// The retention gradient's opacity at `t` along its diagonal: 0.56, 0.30 at 0.52, 0.08.
double gradientOpacity(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    if (t < 0.52) return 0.56 + (0.30 - 0.56) * t / 0.52;
    return 0.30 + (0.08 - 0.30) * (t - 0.52) / 0.48;
}

} // namespace

const RetentionOutline::DotSprites& RetentionOutline::dotSprites(double radius) const
{
    if (sprites_.radius == radius && sprites_.colour == look_.strokeColor && !sprites_.pictures.empty())
        return sprites_;
    sprites_.radius = radius;
    sprites_.colour = look_.strokeColor;
    sprites_.offset = std::ceil(radius) + 1;
    const int side = int(2 * sprites_.offset) + 1;
    sprites_.pictures.clear();
    for (int qx = 0; qx < 4; ++qx) {
        for (int qy = 0; qy < 4; ++qy) {
            QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(sprites_.colour);
            painter.drawEllipse(QPointF(sprites_.offset + qx / 4.0, sprites_.offset + qy / 4.0), radius, radius);
            painter.end();
            sprites_.pictures.push_back(std::move(picture));
        }
    }
    return sprites_;
}

void RetentionOutline::paintFrame(QPainter& painter, int frame) const
{
    const QSizeF size(width(), height());
    const double diagonal = size.width() * size.width() + size.height() * size.height();
    const auto along = [&](QPointF p) { return (p.x() * size.width() + p.y() * size.height()) / diagonal; };
    const double dash = look_.dashPattern.value(0) * look_.lineWidth;
    const double gap = look_.dashPattern.value(1) * look_.lineWidth;
    if (dash < look_.lineWidth && dash + gap > 0) {
        // Dots: each a round cap's disc on its own, in the gradient's colour where it lies. Only
        // the dots of the piece being painted are drawn.
        const double inset = BubbleLook::strokeInset;
        if (!walk_ || walkedSize_ != size) {
            walk_.emplace(ContinuousCorners::outline(insetRect(size, inset), BubbleLook::cornerRadius - inset));
            walkedSize_ = size;
        }
        const OutlineWalk& walk = *walk_;
        const double length = walk.length();
        const double period = dash + gap;
        const double radius = look_.lineWidth / 2;
        const QRectF area = painter.clipBoundingRect().isEmpty()
                                ? QRectF(QPointF(0, 0), size)
                                : painter.clipBoundingRect().adjusted(-radius, -radius, radius, radius);
        double first = std::fmod(-RetentionStroke::framePhase(frame), period);
        if (first < 0) first += period;
        // In device pixels, each disc copied from a small picture drawn once at the nearest
        // quarter pixel, at the gradient's opacity where it lies.
        const QTransform toDevice = painter.transform();
        const double scale = std::sqrt(std::abs(toDevice.determinant()));
        const DotSprites& sprites = dotSprites(radius * scale);
        painter.save();
        painter.resetTransform();
        for (double s = first; s < length; s += period) {
            const QPointF centre = walk.at(s + dash / 2);
            if (!area.contains(centre)) continue;
            const QPointF at = toDevice.map(centre) - QPointF(sprites.offset, sprites.offset);
            const double fx = std::floor(at.x()), fy = std::floor(at.y());
            const int qx = std::min(int((at.x() - fx) * 4 + 0.5), 4), qy = std::min(int((at.y() - fy) * 4 + 0.5), 4);
            painter.setOpacity(gradientOpacity(along(centre)));
            painter.drawImage(QPointF(fx + (qx == 4), fy + (qy == 4)),
                              sprites.pictures[std::size_t((qx % 4) * 4 + qy % 4)]);
        }
        painter.restore();
        return;
    }
    if (frame != strokedFrame_ || size != strokedSize_) {
        stroked_ = strokedOutline(look_, size, frame);
        strokedFrame_ = frame;
        strokedSize_ = size;
    }
    QLinearGradient gradient(QPointF(0, 0), QPointF(size.width(), size.height()));
    const auto stop = [&](double at) {
        QColor colour = look_.strokeColor;
        colour.setAlphaF(float(gradientOpacity(at)));
        gradient.setColorAt(at, colour);
    };
    stop(0);
    stop(0.52);
    stop(1);
    painter.fillPath(stroked_, gradient);
}

} // namespace zelvo

#include "moc_RetentionOutline.cpp"
