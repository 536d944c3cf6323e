/*
 * Turns elapsed time into the effect's strengths, thins incoming camera frames to a small copy,
 * and remembers when cameras appeared. The curves depend on nothing but the time passed in, so
 * drawing code can ask for a moment in any order. An atomic flag keeps conversions from
 * overlapping, while a separate mutex guards the finished image handed to readers.
 */
#include "ZelvoChat/Calls/CameraArrivalEffect.h"

#include <algorithm>
#include <cmath>

#include "ParlumeCore/Async/ContinuousClock.h"

namespace zelvo {

namespace cameraarrival {

namespace {

// Smooth step of u, clamped to [0, 1].
double smooth(double u)
{
    const double c = std::clamp(u, 0.0, 1.0);
    return c * c * (3 - 2 * c);
}

double triangle(double t, double centre, double width)
{
    return std::max(0.0, 1 - std::abs(t - centre) / width);
}

} // namespace

// At t = 0.74 the first burst peaks and the other two are still zero, so intensity is about 0.28 +
// 0.9 = 1.18, with fade barely below 1.
Curves curvesAt(double t)
{
    Curves curves;
    curves.veil = 1 - smooth((t - 0.10) / 0.48);
    curves.fade = 1 - smooth((t - 0.65) / 3.35);
    curves.intensity = curves.fade * (0.28 + 0.9 * triangle(t, 0.74, 0.54) + 0.66 * triangle(t, 1.93, 0.52) +
                                      0.5 * triangle(t, 2.91, 0.42));
    curves.band1 = 0.34 + 0.10 * std::sin(4.1 * t);
    curves.band2 = 0.77 + 0.09 * std::sin(3.4 * t + 1);
    return curves;
}

} // namespace cameraarrival

bool CameraArrivalFrames::offer(const std::function<QImage()>& upright)
{
    if (converting_.test_and_set(std::memory_order_acquire)) return false;
    // Cleared on every way out, or every later frame would be dropped and the effect freeze.
    struct Release {
        std::atomic_flag& flag;
        ~Release() { flag.clear(std::memory_order_release); }
    } release{converting_};

    const std::chrono::nanoseconds now = clock_.now();
    // The interval is about 71 ms, so frames arriving every 33 ms are taken one in three. tookAny_
    // lets the first frame through whatever the clock reads.
    if (tookAny_ && now - lastTaken_ < interval) return false;
    lastTaken_ = now;
    tookAny_ = true;
    QImage image = upright();
    if (image.isNull()) return true;
    // Smaller pictures are scaled up too: 160x90 becomes 320x180.
    if (std::max(image.width(), image.height()) != longerSide)
        image = image.scaled(longerSide, longerSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Conversion and scaling are already done, so a reader waits no longer than the assignment.
    const std::lock_guard hold(frameLock_);
    latest_ = std::move(image);
    return true;
}

QImage CameraArrivalFrames::latest() const
{
    const std::lock_guard hold(frameLock_);
    return latest_;
}

CameraArrivals::CameraArrivals(const parlume::ContinuousClock& clock, QObject* parent) : QObject(parent), clock_(clock)
{}

void CameraArrivals::follow(const QSet<QString>& cameras)
{
    std::erase_if(arrivals_, [&](const auto& entry) { return !cameras.contains(entry.first); });
    // try_emplace leaves an existing arrival time alone, so repeated calls do not restart a
    // running effect.
    for (const QString& identity : cameras)
        arrivals_.try_emplace(identity, clock_.now());
}

double CameraArrivals::secondsSince(const QString& identity) const
{
    const auto found = arrivals_.find(identity);
    if (found == arrivals_.end()) return cameraarrival::duration + 1;
    return std::chrono::duration<double>(clock_.now() - found->second).count();
}

void CameraArrivals::setReduceMotion(bool reduce)
{
    if (reduce == reduceMotion_) return;
    reduceMotion_ = reduce;
    Q_EMIT reduceMotionChanged();
}

} // namespace zelvo

#include "moc_CameraArrivalEffect.cpp"
