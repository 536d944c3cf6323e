/*
 * Paints a short puff of soft round clouds that spread, rise, grow and fade, timed by the
 * picture-in-picture object. A change of that object asks for a repaint, and paint records in
 * drawnAt_ the elapsed time it drew. Each swapped frame then asks for another until one at or past
 * duration has been drawn.
 */
#include "ZelvoChat/Calls/FloatingShareSmoke.h"

#include <QPainter>
#include <QQuickWindow>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace zelvo {

const std::array<FloatingShareSmoke::Cloud, 8> FloatingShareSmoke::clouds{{
    {0.12, 0.47, 114},
    {0.22, 0.35, 132},
    {0.34, 0.32, 107},
    {0.52, 0.33, 143},
    {0.69, 0.36, 130},
    {0.81, 0.48, 114},
    {0.65, 0.68, 142},
    {0.35, 0.70, 118},
}};

FloatingShareSmoke::FloatingShareSmoke(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setOpaquePainting(false);
    setAntialiasing(true);
}

void FloatingShareSmoke::setPictureInPicture(CallPictureInPicture* pip)
{
    if (pip == pip_) return;
    if (pip_) disconnect(pip_, nullptr, this, nullptr);
    pip_ = pip;
    // A newer puff starts again from its first frame.
    if (pip_) connect(pip_, &CallPictureInPicture::changed, this, [this] { update(); });
    Q_EMIT pictureInPictureChanged();
    update();
}

double FloatingShareSmoke::elapsed() const
{
    // Without a source the puff counts as over, so draw paints nothing.
    return pip_ ? pip_->smokeElapsed() : duration;
}

void FloatingShareSmoke::itemChange(ItemChange change, const ItemChangeData& data)
{
    QQuickPaintedItem::itemChange(change, data);
    if (change != ItemSceneChange) return;
    disconnect(frames_);
    // One frame after another while the puff moves: never faster than the display shows them.
    if (data.window) frames_ = connect(data.window, &QQuickWindow::frameSwapped, this, &FloatingShareSmoke::frameShown);
}

void FloatingShareSmoke::frameShown()
{
    // The finished state is drawn once too, which clears the last visible frame. After that, only
    // an elapsed time that has gone back, as when a new puff starts, asks for more.
    if (drawnAt_ < duration || elapsed() < drawnAt_) update();
}

void FloatingShareSmoke::paint(QPainter* painter)
{
    drawnAt_ = elapsed();
    draw(*painter, size(), drawnAt_, clouds);
}

void FloatingShareSmoke::draw(QPainter& painter, const QSizeF& size, double elapsed, std::span<const Cloud> clouds)
{
    const double t = std::clamp(elapsed / duration, 0.0, 1.0);
    // Full at t = 0.29, about 0.76 at t = 0 and zero at t = 1.
    const double opacity = std::max(0.0, 1 - std::pow(std::abs(t - 0.29) / 0.71, 1.6));
    if (clouds.empty() || opacity <= 0 || size.isEmpty()) return;
    const double spread = t + 0.7, lift = 0.15 * t, scale = 0.42 + 0.82 * t;
    painter.save();
    painter.setPen(Qt::NoPen);
    for (const Cloud& cloud : clouds) {
        // Centres scale with the item's size, radii do not. From t = 0 towards t = 1 the first
        // cloud goes from 0.234 of the width to -0.146, past the left edge, while its radius grows
        // from 47.9 to 141.4.
        const QPointF centre(((cloud.x - 0.5) * spread + 0.5) * size.width(), (cloud.y - lift) * size.height());
        const double radius = cloud.radius * scale;
        QRadialGradient gradient(centre, radius);
        gradient.setColorAt(0, QColor::fromRgbF(0.74f, 1.0f, 0.9f, float(0.8 * opacity)));
        gradient.setColorAt(0.5, QColor::fromRgbF(0.54f, 0.72f, 0.82f, float(0.3 * opacity)));
        gradient.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0));
        painter.setBrush(gradient);
        painter.drawEllipse(centre, radius, radius);
    }
    painter.restore();
}

} // namespace zelvo

#include "moc_FloatingShareSmoke.cpp"
