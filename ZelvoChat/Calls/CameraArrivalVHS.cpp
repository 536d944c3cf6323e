/*
 * Plays the arrival effect as a timed overlay. A timer and newly taken camera frames both request
 * repaints, and painting derives the whole look from the current effect time and the latest small
 * picture. When the time reaches the effect's duration, the timer stops and painting leaves the
 * item empty.
 */
#include "ZelvoChat/Calls/CameraArrivalVHS.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "ParlumeCore/Async/ContinuousClock.h"

namespace zelvo {

namespace {

constexpr int slices = 38;
constexpr int scanLines = 64;
// Sets both the timer interval and the flicker step in draw(), which keeps the two in pace.
constexpr int redrawsPerSecond = 24;

} // namespace

CameraArrivalVHS::CameraArrivalVHS(QQuickItem* parent)
    : QQuickPaintedItem(parent), frames_(parlume::ContinuousClock::system())
{
    // Most frames are dropped before they are read: only the ones the copy takes are converted.
    connect(&sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        // finished_ is tested first, so no frame is converted once the effect is over.
        if (!finished_ && frames_.offer([&] { return uprightImage(frame); })) update();
    });
    shown_.start();
    redraws_.setInterval(1000 / redrawsPerSecond);
    connect(&redraws_, &QTimer::timeout, this, &CameraArrivalVHS::tick);
    redraws_.start();
}

void CameraArrivalVHS::setStartedAgo(double seconds)
{
    // A NaN start would make now() compare false against the duration for good, and the timer
    // would never stop.
    if (!std::isfinite(seconds) || seconds == startedAgo_) return;
    startedAgo_ = std::max(0.0, seconds);
    shown_.restart();
    Q_EMIT startedAgoChanged();
    // Ticking at once ends the effect without waiting for the timer when the camera came long ago.
    tick();
}

double CameraArrivalVHS::now() const
{
    // Started 1.5 s ago and shown for 500 ms gives 2.0.
    return startedAgo_ + static_cast<double>(shown_.elapsed()) / 1000;
}

void CameraArrivalVHS::tick()
{
    // Nothing clears finished_, so setting startedAgo later does not replay the effect.
    if (finished_) return;
    if (now() >= cameraarrival::duration) {
        finished_ = true;
        redraws_.stop();
        // One last repaint removes what the previous one drew, since paint() now returns early.
        update();
        Q_EMIT finishedChanged();
        return;
    }
    update();
}

void CameraArrivalVHS::paint(QPainter* painter)
{
    if (finished_) return;
    draw(*painter, size(), now(), frames_.latest());
}

void CameraArrivalVHS::draw(QPainter& painter, const QSizeF& size, double t, const QImage& picture)
{
    t = std::max(0.0, t);
    if (t >= cameraarrival::duration || size.isEmpty()) return;
    const cameraarrival::Curves c = cameraarrival::curvesAt(t);
    const double W = size.width(), H = size.height();

    // The picture in slices, pushed sideways near the tracking bands.
    if (!picture.isNull() && c.veil < 1) {
        // The larger ratio makes the picture cover the canvas, cropped evenly: 320x180 on 200x200
        // is scaled by 1.11 to about 356x200, with x0 near -78.
        const double scale = std::max(W / picture.width(), H / picture.height());
        const double w = picture.width() * scale, h = picture.height() * scale;
        const double x0 = (W - w) / 2, y0 = (H - h) / 2;
        for (int i = 0; i < slices; ++i) {
            const double y = double(i) / slices;
            // Distances from the band centres in units of band width; the squared exponentials
            // below make the push die out within a few units.
            const double d1 = (y - c.band1) / 0.07, d2 = (y - c.band2) / 0.082;
            const double shift = c.intensity * (0.11 * std::exp(-d1 * d1) * std::cos(1.7 * d1 - 3.6 * t) +
                                                0.15 * std::exp(-d2 * d2) * std::cos(1.6 * d2 - 2.9 * t) +
                                                0.008 * std::sin(34 * y + 8 * t));
            painter.save();
            // Tripling fade keeps the slices at full strength until fade drops below one third.
            painter.setOpacity((1 - c.veil) * std::min(3 * c.fade, 1.0));
            // The whole picture is drawn for every slice and clipped to its strip; the extra half
            // pixel overlaps the next strip so that no seam shows.
            painter.setClipRect(QRectF(0, y * H, W, H / slices + 0.5));
            painter.drawImage(QRectF(x0 + shift * W, y0, w, h), picture);
            painter.restore();
        }
    }

    // The blue screen.
    painter.save();
    painter.setOpacity(c.veil);
    painter.fillRect(QRectF(0, 0, W, H), QColor::fromRgbF(0.24f, 0.34f, 0.70f));
    painter.restore();

    // Scan lines flickering 24 times a second, and streaks near the bands.
    const double frame = std::floor(redrawsPerSecond * t);
    for (int i = 0; i < scanLines; ++i) {
        const double y = double(i) / scanLines;
        const double n = (std::sin(77.3 * i + 4.7 * frame) + 1) / 2;
        painter.save();
        painter.setOpacity((0.035 + 0.16 * n) * c.fade);
        painter.fillRect(QRectF(0, y * H, W, 1), i % 2 == 0 ? Qt::black : Qt::white);
        painter.restore();
        // 1 at a band's centre, falling to 0 at 0.025 or 0.029 of the height away.
        const double near = std::max({0.0, 1 - std::abs(y - c.band1) / 0.025, 1 - std::abs(y - c.band2) / 0.029});
        if (near > 0 || (c.veil > 0.2 && n > 0.64)) {
            painter.save();
            painter.setOpacity((0.18 * n + 0.6 * near) * std::max(c.intensity, c.veil));
            const QColor streak = i % 3 == 0 ? QColor::fromRgbF(0.96f, 0.62f, 0.89f) : QColor(Qt::white);
            // A larger n starts the streak further right and shortens it: n = 0 spans the full
            // width, n = 1 starts at 0.57 W.
            painter.fillRect(QRectF(0.57 * n * W, y * H, (1 - 0.51 * n) * W, 1.5 + 2 * near), streak);
            painter.restore();
        }
    }
}

} // namespace zelvo

#include "moc_CameraArrivalVHS.cpp"
