#include "ZelvoChat/Profiles/AbsenceMinuteTick.h"

#include <QCoroTask>

#include <map>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"

namespace zelvo {

// The tick of one clock, held by its followers. Made and dropped on the main thread only.
class AbsenceTickRun : public QObject {
    Q_OBJECT

public:
    explicit AbsenceTickRun(parlume::ContinuousClock& clock) : clock(clock) {}
    ~AbsenceTickRun() override { running.cancel(); }

    parlume::ContinuousClock& clock;
    parlume::CancellationSource running;

Q_SIGNALS:
    void ticked();
};

namespace {

// The ticks that run, one per clock, each held by its followers alone.
std::map<parlume::ContinuousClock*, std::weak_ptr<AbsenceTickRun>>& absenceTicks()
{
    // Left to the end of the process, so a follower dropped late still finds it.
    static auto* running = new std::map<parlume::ContinuousClock*, std::weak_ptr<AbsenceTickRun>>;
    return *running;
}

QCoro::Task<void> absenceTickTimeline(AbsenceTickRun* tick, parlume::CancellationToken token)
{
    parlume::ContinuousClock& clock = tick->clock;
    // The token fires as the last follower leaves, before the tick goes: a sleep that ends
    // normally finds it alive.
    for (;;) {
        const bool more = co_await clock.trySleep(AbsenceMinuteTick::period, token);
        if (!more) break;
        Q_EMIT tick->ticked();
    }
}

} // namespace

AbsenceMinuteTick::Follower AbsenceMinuteTick::follow(parlume::ContinuousClock& clock, QObject* context,
                                                      std::function<void()> action)
{
    std::weak_ptr<AbsenceTickRun>& slot = absenceTicks()[&clock];
    std::shared_ptr<AbsenceTickRun> tick = slot.lock();
    if (!tick) {
        tick = std::shared_ptr<AbsenceTickRun>(new AbsenceTickRun(clock), [](AbsenceTickRun* gone) {
            absenceTicks().erase(&gone->clock);
            delete gone;
        });
        slot = tick;
        parlume::detach(absenceTickTimeline(tick.get(), tick->running.token()));
    }
    Follower follower;
    follower.connection_ = QObject::connect(tick.get(), &AbsenceTickRun::ticked, context, std::move(action));
    follower.tick_ = std::move(tick);
    return follower;
}

AbsenceMinuteTick::Follower::Follower(Follower&& other) noexcept
    : tick_(std::move(other.tick_)), connection_(std::exchange(other.connection_, {}))
{}

AbsenceMinuteTick::Follower& AbsenceMinuteTick::Follower::operator=(Follower&& other) noexcept
{
    if (this == &other) return *this;
    drop();
    tick_ = std::move(other.tick_);
    connection_ = std::exchange(other.connection_, {});
    return *this;
}

AbsenceMinuteTick::Follower::~Follower()
{
    drop();
}

void AbsenceMinuteTick::Follower::drop()
{
    QObject::disconnect(connection_);
    connection_ = {};
    tick_.reset();
}

} // namespace zelvo

#include "AbsenceMinuteTick.moc"
