/*
 * Holds the state of each bubble by key and runs what moves with time: one fade coroutine per
 * fading bubble and a single march loop in the store. A bubble works out in update() whether it
 * marches and reports each flip to the store, whose count starts and stops the loop. The tokens of
 * the fades and of the loop both descend from the store's lifetime_, so ending the store cancels
 * them all.
 */
#include "ZelvoChat/Bubble/BubbleStateStore.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Bubble/AppearanceEnv.h"
#include "ZelvoChat/Bubble/ReplyBounce.h"
#include "ZelvoChat/Bubble/RetentionStroke.h"

#include <QQmlEngine>

#include <chrono>
#include <cmath>

namespace zelvo {

using parlume::MessageLifetime;

BubbleState::BubbleState(BubbleStateStore& store, QObject* parent) : QObject(parent), store_(store) {}

void BubbleState::setHovering(bool hovering)
{
    if (hovering == hovering_) return;
    hovering_ = hovering;
    Q_EMIT changed();
}

void BubbleState::setVisible(bool visible)
{
    if (visible == visible_) return;
    visible_ = visible;
    // Being on screen is one of the conditions for marching, so the march is worked out again
    // before the views are told.
    update();
    Q_EMIT changed();
}

void BubbleState::setFade(std::optional<MessageExpirationEffect> fade)
{
    if (fade == fade_) return;
    fade_ = std::move(fade);
    // The old run is cancelled before another starts, so that two schedules don't both write
    // fadeProgress_.
    if (fadeRun_) fadeRun_->cancel();
    fadeRun_.reset();
    showFade();
    // With no fade, or one already past its expiry, nothing is left to wait for: showFade() has
    // just set the progress for the present date.
    if (!fade_ || fade_->expires <= store_.now()) return;
    fadeRun_ = std::make_unique<parlume::CancellationSource>(store_.token());
    // The coroutine takes the fade by value, so a later setFade() can replace fade_ without
    // changing the run under way.
    parlume::detach(runFade(*fade_, fadeRun_->token()));
}

double BubbleState::fadeBlur() const
{
    return MessageExpirationEffect::blurRadius(fadeProgress_, store_.appearance().reduceMotion());
}

double BubbleState::fadeRise() const
{
    return MessageExpirationEffect::rise(fadeProgress_, store_.appearance().reduceMotion());
}

void BubbleState::showFade()
{
    showProgress(fade_ ? fade_->expiryProgress(store_.now()) : 0.0);
}

void BubbleState::showProgress(double progress)
{
    if (progress == fadeProgress_) return;
    fadeProgress_ = progress;
    // Opacity, blur and rise are all computed from fadeProgress_, so one signal renews the three.
    Q_EMIT fadeOpacityChanged();
}

QCoro::Task<void> BubbleState::runFade(MessageExpirationEffect fade, parlume::CancellationToken token)
{
    // Redrawn at the schedule's dates, each found from the last one reached; a wake that comes
    // late (the date moved apart from the clock) starts the schedule again from the date it found,
    // so the fade still ends exactly at the expiry. A step reached on time is blended from what
    // shows in a few redraws over half a second, on the same grid of dates for every bubble so
    // that their redraws fall in the same frames; a late one, the expiry and a step with reduced
    // motion show at once.
    using namespace std::chrono;
    parlume::ContinuousClock& clock = store_.clock();
    constexpr auto blendStep = MessageExpirationSchedule::step / MessageExpirationEffect::blendSteps;
    showFade();
    QDateTime reached = store_.now();
    for (;;) {
        MessageExpirationSchedule::Entries entries = fade.schedule().entries(reached);
        // The first entry, which stands for the date already reached, is dropped; the second is
        // the date to sleep until. When there is no second, the schedule is over and the coroutine
        // ends.
        entries.next();
        const std::optional<QDateTime> next = entries.next();
        if (!next) co_return;
        co_await clock.sleep(parlume::ContinuousClock::durationUntil(store_.now(), *next), token);
        const QDateTime now = store_.now();
        // A wake slightly before the date gives a negative difference and counts as on time too.
        // `reached` then moves on to the date itself, so the same step isn't waited for twice.
        const bool onTime = next->msecsTo(now) < duration_cast<milliseconds>(blendStep).count();
        reached = onTime ? *next : now;
        const double from = fadeProgress_;
        const double target = fade.expiryProgress(now);
        if (!onTime || from == target || *next >= fade.expires || store_.appearance().reduceMotion()) {
            showProgress(target);
            continue;
        }
        // The redraws are timed from one base instant instead of from each other, so small delays
        // don't add up over the blend.
        const parlume::ContinuousClock::Instant base = clock.now();
        for (int step = 1; step <= MessageExpirationEffect::blendSteps; ++step) {
            if (step > 1) {
                co_await clock.sleepUntil(base + blendStep * (step - 1), token);
            }
            // The first redraw comes at once and the last lands on the target. From 0.2 to 0.6 in
            // four steps, for instance, it would show 0.3, 0.4, 0.5 and 0.6.
            showProgress(from + (target - from) * step / MessageExpirationEffect::blendSteps);
        }
    }
}

void BubbleState::setEntrance(std::optional<QDateTime> started, bool outgoing)
{
    entranceStarted_ = std::move(started);
    outgoing_ = outgoing;
}

MessageEntrancePose BubbleState::enter()
{
    // The exchange hands back the old value, so just the first call finds false. The flag lives
    // here and not in the delegate, so a reused delegate doesn't play the entrance again.
    const bool first = !std::exchange(settled_, true);
    if (!first) return {.outgoing = outgoing_};
    return MessageEntrance::pose(entranceStarted_, store_.now(), outgoing_, store_.appearance().reduceMotion());
}

bool BubbleState::bounces() const
{
    return !store_.appearance().reduceMotion();
}

int BubbleState::bounceMilliseconds() const
{
    return int(std::lround(ReplyBounce::duration * 1000));
}

double BubbleState::bounceOffset(double progress) const
{
    // The view's clock runs from 0 to 1 while the bounce is read in seconds, so 0.5 asks for the
    // pose at half its duration.
    return ReplyBounce::at(progress * ReplyBounce::duration).offset;
}

double BubbleState::bounceScale(double progress) const
{
    return ReplyBounce::at(progress * ReplyBounce::duration).scale;
}

void BubbleState::setRow(bool pending, bool oneMinute)
{
    if (pending == pending_ && oneMinute == oneMinute_) return;
    pending_ = pending;
    oneMinute_ = oneMinute;
    update();
    Q_EMIT changed();
}

bool BubbleState::press(const std::function<void()>& reply)
{
    if (pending_) return false;
    ++bounceRevision_;
    Q_EMIT bounced();
    // An empty `reply` is allowed: the bubble still bounces and the press still counts as taken.
    if (reply) reply();
    return true;
}

void BubbleState::update()
{
    const AppearanceEnv& env = store_.appearance();
    const bool marching =
        visible_ && RetentionStroke::animates(oneMinute_ ? MessageLifetime::oneMinute : MessageLifetime::permanent,
                                              false, env.windowActive(), env.reduceMotion());
    // The store adds or subtracts one per report, so only a real flip may get past here. Reporting
    // the same bubble as marching twice would leave the count too high, and the loop would run on
    // after the last one stopped.
    if (marching == marching_) return;
    marching_ = marching;
    store_.marchingChanged(marching);
    Q_EMIT changed();
}

BubbleStateStore::BubbleStateStore(parlume::ContinuousClock& clock, AppearanceEnv& appearance,
                                   std::function<QDateTime()> currentDate, QObject* parent)
    : QObject(parent), clock_(clock), appearance_(appearance), currentDate_(std::move(currentDate))
{
    // Reduced motion and the active window feed the march, the bounce and the fade's blur and
    // rise, so every state is worked out again and both its signals are sent.
    connect(&appearance_, &AppearanceEnv::changed, this, [this] {
        for (BubbleState* state : std::as_const(states_)) {
            state->update();
            Q_EMIT state->changed();
            Q_EMIT state->fadeOpacityChanged();
        }
    });
}

BubbleStateStore::~BubbleStateStore()
{
    lifetime_.cancel();
}

QDateTime BubbleStateStore::now() const
{
    return currentDate_ ? currentDate_() : QDateTime::currentDateTimeUtc();
}

BubbleState* BubbleStateStore::state(const QString& key)
{
    // An unknown key gives null here and falls through to making its state.
    if (BubbleState* found = states_.value(key)) return found;
    auto* made = new BubbleState(*this, &held_);
    // The views hold it; the store alone ends it.
    QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
    states_.insert(key, made);
    return made;
}

void BubbleStateStore::keepOnly(const std::set<QString>& keys)
{
    for (auto it = states_.begin(); it != states_.end();) {
        if (keys.contains(it.key())) {
            ++it;
            continue;
        }
        BubbleState* state = it.value();
        it = states_.erase(it);
        // The dropped state makes no further report of its own, so its place in the count is given
        // back here.
        if (state->marching()) marchingChanged(false);
        // Clearing the fade cancels its coroutine, which works on this state's members, before the
        // state is deleted.
        state->setFade(std::nullopt);
        // Deletion waits for the event loop, so a handler still running on the state can finish
        // first.
        state->deleteLater();
    }
}

void BubbleStateStore::marchingChanged(bool marching)
{
    marchingCount_ += marching ? 1 : -1;
    // Two bubbles that start and then stop take the count through 1, 2, 1, 0: the loop starts at
    // the first 1 and is cancelled at 0.
    if (marchingCount_ > 0 && !marchRun_) {
        marchRun_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
        parlume::detach(march(marchRun_->token()));
    } else if (marchingCount_ == 0 && marchRun_) {
        marchRun_->cancel();
        marchRun_.reset();
    }
}

void BubbleStateStore::stepFrame()
{
    using Seconds = std::chrono::duration<double>;
    // The phase is read from the clock rather than counted up, so a late wake or a restarted loop
    // lands on the phase that belongs to the moment.
    const int frame = RetentionStroke::marchFrame(std::chrono::duration_cast<Seconds>(clock_.now()).count());
    if (frame == marchFrame_) return;
    marchFrame_ = frame;
    Q_EMIT marchFrameChanged();
}

QCoro::Task<void> BubbleStateStore::march(parlume::CancellationToken token)
{
    // At twelve frames a second this is a wait of about 83.3 ms.
    constexpr auto frame = std::chrono::nanoseconds(std::chrono::seconds(1)) / RetentionStroke::marchFramesPerSecond;
    // The loop has no exit of its own; it ends through the token passed to the sleep.
    for (;;) {
        stepFrame();
        co_await clock_.sleep(frame, token);
    }
}

} // namespace zelvo

#include "moc_BubbleStateStore.cpp"
