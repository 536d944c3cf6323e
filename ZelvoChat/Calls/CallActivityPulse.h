#pragma once

// The pulse of the small white dot that marks a running call in the room's header: its halo swells
// and fades in and out every 3.2 s, or stands still where the desktop asks for less motion. The
// view redraws it at most every 50 ms from the time it gives.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class CallActivityPulse : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the call room's model")
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY changed)
    Q_PROPERTY(double haloOpacity READ haloOpacity NOTIFY changed)
    Q_PROPERTY(double haloScale READ haloScale NOTIFY changed)
    Q_PROPERTY(int interval READ interval CONSTANT)

public:
    static constexpr double period = 3.2;
    static constexpr double stillOpacity = 0.09;
    static constexpr double stillScale = 1.25;
    struct Halo {
        double opacity = stillOpacity;
        double scale = stillScale;
    };
    // The halo `seconds` into the pulse (any origin): faintest and smallest at each period's start.
    static Halo haloAt(double seconds);

    using QObject::QObject;

    bool reduceMotion() const { return reduceMotion_; }
    // With less motion the dot freezes, whatever time it is given.
    void setReduceMotion(bool reduce);
    double haloOpacity() const { return halo_.opacity; }
    double haloScale() const { return halo_.scale; }
    int interval() const { return 50; }
    // The view's redraw at `seconds`.
    Q_INVOKABLE void tick(double seconds);

Q_SIGNALS:
    void changed();

private:
    bool reduceMotion_ = false;
    Halo halo_ = haloAt(0);
};

} // namespace zelvo
