#include "ZelvoChat/Profiles/AvatarLeaveTick.h"

#include <QJSEngine>

namespace zelvo {

AvatarLeaveTick& AvatarLeaveTick::shared()
{
    static AvatarLeaveTick* tick = new AvatarLeaveTick;
    return *tick;
}

AvatarLeaveTick* AvatarLeaveTick::create(QQmlEngine*, QJSEngine*)
{
    // Every engine shares the one tick, which outlives them.
    AvatarLeaveTick* tick = &shared();
    QJSEngine::setObjectOwnership(tick, QJSEngine::CppOwnership);
    return tick;
}

QCoro::Task<void> AvatarLeaveTick::run(parlume::ContinuousClock& clock, std::function<QDateTime()> currentDate,
                                       parlume::CancellationToken token)
{
    // The tick lives as long as the process: only the clock and the date need the token.
    const std::uint64_t run = ++run_;
    if (!currentDate) currentDate = [] { return QDateTime::currentDateTimeUtc(); };
    set(currentDate().toSecsSinceEpoch());
    for (;;) {
        const bool more = co_await clock.trySleep(period, token);
        if (!more || run != run_) break;
        set(currentDate().toSecsSinceEpoch());
    }
    if (run == run_) set(0);
}

void AvatarLeaveTick::set(qint64 seconds)
{
    if (seconds == seconds_) return;
    seconds_ = seconds;
    Q_EMIT secondsChanged();
}

} // namespace zelvo

#include "moc_AvatarLeaveTick.cpp"
