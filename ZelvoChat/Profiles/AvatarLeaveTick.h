#pragma once

// The one clock every avatar with planned absences reads its leave mark from: the current Unix
// second, moved on every 30 seconds by the composition's clock and date, so that hundreds of
// avatars share one timer and an absence that ends loses its mark within 30 seconds. Avatars
// without absences do not follow it. Process-wide, as the avatars' photo cache is.

#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <functional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"

#include <QCoroTask>

class QJSEngine;
class QQmlEngine;

namespace zelvo {

class AvatarLeaveTick : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // 0 while no composition runs the tick: the avatars then keep the state they were made with.
    // A number as the views read one (whole seconds are exact in it).
    Q_PROPERTY(double seconds READ seconds NOTIFY secondsChanged)

public:
    static constexpr std::chrono::seconds period{30};

    static AvatarLeaveTick& shared();
    static AvatarLeaveTick* create(QQmlEngine*, QJSEngine*);

    double seconds() const { return double(seconds_); }

    // Moves the tick on this clock and date (the machine's without one) until the token fires,
    // before the clock goes; a later run takes the place of an earlier one.
    QCoro::Task<void> run(parlume::ContinuousClock& clock, std::function<QDateTime()> currentDate,
                          parlume::CancellationToken token);

Q_SIGNALS:
    void secondsChanged();

private:
    AvatarLeaveTick() = default;
    void set(qint64 seconds);

    qint64 seconds_ = 0;
    std::uint64_t run_ = 0;
};

} // namespace zelvo
