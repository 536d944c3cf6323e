/*
 * Settles an update's trial once. The first swapped frame and the time limit race, done_ lets
 * whichever comes first decide, and the loser returns without touching the trial.
 */
#include "ZelvoChat/Updates/UpdateTrialWatch.h"

#include "ParlumeCore/Async/Guarded.h"

namespace zelvo {

UpdateTrialWatch::UpdateTrialWatch(updates::ReleaseTrial trial, QQuickWindow* window, parlume::ContinuousClock& clock,
                                   std::function<void(const QString&)> giveWay, QObject* parent)
    : QObject(parent), trial_(std::move(trial)), giveWay_(std::move(giveWay))
{
    // The frame is swapped on the render thread; the trial is told on this one.
    if (window) connect(window, &QQuickWindow::frameSwapped, this, &UpdateTrialWatch::shown, Qt::QueuedConnection);
    parlume::detach(clock.runAfter(limit, lifetime_.token(), [this] { expired(); }));
}

UpdateTrialWatch::~UpdateTrialWatch()
{
    lifetime_.cancel();
}

void UpdateTrialWatch::shown()
{
    if (std::exchange(done_, true)) return;
    trial_.passed();
    // The limit's timer is still pending here; cancelling it lets it end early.
    lifetime_.cancel();
}

void UpdateTrialWatch::expired()
{
    if (std::exchange(done_, true)) return;
    const QString previous = trial_.rollBack();
    // An empty path leaves no copy to start, so giveWay_ is not called.
    if (!previous.isEmpty() && giveWay_) giveWay_(previous);
}

} // namespace zelvo

#include "moc_UpdateTrialWatch.cpp"
