#pragma once

// When a participant's camera comes on, its tile plays four seconds of an old video tape starting:
// a blue screen that clears within half a second, the picture in slices pushed sideways by two
// tracking bands in three bursts, and flickering scan lines, all fading out by the fourth second.
// Here are the effect's curves of time and the small copy of the picture it draws, taken from the
// camera's frames at a low rate on the media thread and read by the view on the GUI thread.

#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QVideoFrame;

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>

#include "ZelvoChat/Attachments/VideoFrameImage.h"

namespace parlume {
class ContinuousClock;
}

namespace zelvo {

namespace cameraarrival {

inline constexpr double duration = 4;

// The effect's state at `t` seconds after the camera came.
struct Curves {
    // The blue screen's opacity: 1 up to 0.10 s, 0 from 0.58 s.
    double veil = 0;
    // Everything's fading: 1 up to 0.65 s, 0 at 4 s.
    double fade = 0;
    // How far the tracking bands push the slices: a base with bursts at 0.74, 1.93 and 2.91 s.
    double intensity = 0;
    // The two tracking bands' centres, as fractions of the height from the top.
    double band1 = 0;
    double band2 = 0;
};

Curves curvesAt(double t);

} // namespace cameraarrival

// The effect's own copy of the picture: at most 14 frames a second are converted, each to an
// upright image of at most 320 pixels on its longer side. Offered on the media thread, which never
// waits here: a frame that comes while another is converted, or too soon after the last one taken,
// is dropped.
class CameraArrivalFrames {
public:
    static constexpr int longerSide = 320;
    static constexpr std::chrono::nanoseconds interval = std::chrono::nanoseconds(std::chrono::seconds(1)) / 14;

    explicit CameraArrivalFrames(const parlume::ContinuousClock& clock) : clock_(clock) {}

    // Takes the frame when its turn has come: `upright` makes its upright picture, or a null image
    // when it cannot be converted (the turn is spent all the same). Whether it was taken.
    bool offer(const std::function<QImage()>& upright);
    // The newest picture, for the GUI thread; null until one was converted.
    QImage latest() const;

private:
    const parlume::ContinuousClock& clock_;
    // Set while one frame is converted; only tried, never waited for.
    std::atomic_flag converting_;
    std::chrono::nanoseconds lastTaken_{0};
    bool tookAny_ = false;
    mutable std::mutex frameLock_;
    QImage latest_;
};

// When each participant's camera came on, as this device saw it: the tile plays the effect while
// less than its four seconds have passed, unless the desktop asks for reduced motion.
class CameraArrivals : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the call room")
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

public:
    CameraArrivals(const parlume::ContinuousClock& clock, QObject* parent = nullptr);

    // The room identities whose camera shows now: a new one arrives now, one gone is forgotten,
    // so that a camera turned off and on again arrives again.
    void follow(const QSet<QString>& cameras);
    // Seconds since the camera of `identity` came on; past the effect's end when it is unknown.
    Q_INVOKABLE double secondsSince(const QString& identity) const;
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduce);

Q_SIGNALS:
    void reduceMotionChanged();

private:
    const parlume::ContinuousClock& clock_;
    std::map<QString, std::chrono::nanoseconds> arrivals_;
    bool reduceMotion_ = false;
};

} // namespace zelvo
