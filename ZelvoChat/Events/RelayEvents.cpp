#include "ZelvoChat/Events/RelayEvents.h"

#include <QAbstractEventDispatcher>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTimeZone>

#include <algorithm>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Async/LocalZone.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Direct/ConversationPollingRecovery.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Relay/RelayAnswers.h"
#include "ParlumeCore/Relay/RelayEventStream.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Build/Logging.h"

namespace zelvo {

using namespace std::chrono_literals;
using parlume::CancellationSource;
using parlume::CancellationToken;

namespace {

using Duration = parlume::ContinuousClock::Duration;

constexpr Duration firstReconnectDelay = 4s;
constexpr Duration longestReconnectDelay = 120s;
// How often, and for how long after it went, a relay that refuses connections is asked whether it
// is back.
constexpr Duration probeInterval = 1s;
constexpr Duration probingPeriod = 120s;

std::uint16_t topicBit(RelayEvents::Topic topic)
{
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(topic));
}

std::uint16_t topicMask(const RelayEvents::TopicSet& topics)
{
    std::uint16_t mask = 0;
    for (auto topic : topics)
        mask |= topicBit(topic);
    return mask;
}

// A delay in seconds as a clock duration; what cannot be a delay (negative, not a number) is none,
// and an absurdly long one is capped so the conversion cannot overflow.
Duration durationFromSeconds(double seconds)
{
    if (!(seconds > 0)) return Duration::zero();
    constexpr double longest = 100.0 * 365 * 24 * 3600;
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(std::min(seconds, longest)));
}

Duration systemReconnectJitter()
{
    // Both ends included: 0 to 2,000,000,000 ns.
    return Duration(static_cast<Duration::rep>(QRandomGenerator::global()->bounded(quint64(2'000'000'001))));
}

// Runs `work` on the thread of `dispatcher` from its event loop; a cancellation callback may come
// from any thread, and everything it touches belongs to the main thread.
template <typename Work>
void postTo(const QPointer<QAbstractEventDispatcher>& dispatcher, Work work)
{
    if (auto* target = dispatcher.data()) QMetaObject::invokeMethod(target, std::move(work), Qt::QueuedConnection);
}

// Asks the relay's health probe every second until `until`: the first answer goes through the
// door, which reports it, and that ends the back-off `cancellation` belongs to (and this with it).
QCoro::Task<void> probeUntilAnswered(parlume::RelayDoor door, parlume::ContinuousClock& clock,
                                     parlume::ContinuousClock::Instant until, CancellationToken cancellation)
{
    // Cancelled, the probe touches nothing more: the clock may be gone by the time a probe in
    // flight ends.
    while (!cancellation.isCancelled() && clock.now() + probeInterval <= until) {
        const bool slept = co_await clock.trySleep(probeInterval, cancellation);
        if (!slept) co_return;
        parlume::RelayRequest probe;
        probe.url = door.url(QStringLiteral("healthz"));
        probe.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(probeInterval);
        try {
            auto asking = door.send(std::move(probe), cancellation);
            co_await std::move(asking);
            co_return;
        } catch (...) {
            // Still away, or the probe cancelled with its back-off.
        }
    }
}

} // namespace

// ----- Construction ------------------------------------------------------------------------------

RelayEvents::RelayEvents(QObject* parent) : RelayEvents(Environment{}, parent) {}

RelayEvents::RelayEvents(Environment environment, QObject* parent)
    : QObject(parent), clock_(environment.clock ? environment.clock : &Clock::system()),
      reconnectJitter_(environment.reconnectJitter ? std::move(environment.reconnectJitter) : systemReconnectJitter),
      currentDate_(environment.currentDate ? std::move(environment.currentDate)
                                           : [] { return QDateTime::currentDateTimeUtc(); }),
      settings_(environment.settings), typing_(new TypingState(*clock_, this)),
      session_(parlume::RelayEventStream::makeSession(this))
{
    connect(typing_, &TypingState::typingPhrasesChanged, this, &RelayEvents::typingPhrasesChanged);
    connect(&parlume::RelayAnswers::shared(), &parlume::RelayAnswers::answered, this, &RelayEvents::relayAnswered);
}

RelayEvents::~RelayEvents()
{
    // Every coroutine of the object takes this token: the run lets go of its connection now, and
    // the jobs waiting here resume with CancelledError rather than stay suspended for good.
    lifetime_.cancel();
    std::vector<std::coroutine_handle<>> waiting;
    for (const auto& [id, waiter] : waiters_)
        waiting.push_back(waiter.continuation);
    waiters_.clear();
    resumeLater(std::move(waiting));
}

// ----- Topics ------------------------------------------------------------------------------------

QString RelayEvents::rawValue(Topic topic)
{
    switch (topic) {
    case Topic::messages:
        return QStringLiteral("messages");
    case Topic::groups:
        return QStringLiteral("groups");
    case Topic::calls:
        return QStringLiteral("calls");
    case Topic::directory:
        return QStringLiteral("directory");
    case Topic::broadcast:
        return QStringLiteral("broadcast");
    case Topic::profiles:
        return QStringLiteral("profiles");
    case Topic::sounds:
        return QStringLiteral("sounds");
    case Topic::mutes:
        return QStringLiteral("mutes");
    case Topic::callbacks:
        return QStringLiteral("callbacks");
    }
    return {};
}

std::optional<RelayEvents::Topic> RelayEvents::topicFromRawValue(QStringView text)
{
    for (auto topic : allTopics()) {
        if (text == rawValue(topic)) return topic;
    }
    return std::nullopt;
}

const std::array<RelayEvents::Topic, 9>& RelayEvents::allTopics()
{
    static constexpr std::array<Topic, 9> topics{Topic::messages,  Topic::groups,    Topic::calls,
                                                 Topic::directory, Topic::broadcast, Topic::profiles,
                                                 Topic::sounds,    Topic::mutes,     Topic::callbacks};
    return topics;
}

RelayEvents::TopicSet RelayEvents::allTopicSet()
{
    return TopicSet(allTopics().begin(), allTopics().end());
}

void RelayEvents::signal(const TopicSet& topics)
{
    if (topics.empty()) return;
    for (auto topic : topics)
        ++revisions_[topic];
    const std::uint16_t mask = topicMask(topics);
    std::vector<std::coroutine_handle<>> woken;
    for (auto it = waiters_.begin(); it != waiters_.end();) {
        if (it->second.topics & mask) {
            woken.push_back(it->second.continuation);
            it = waiters_.erase(it);
        } else {
            ++it;
        }
    }
    resumeLater(std::move(woken));
}

RelayEvents::Revisions RelayEvents::revisions(const TopicSet& topics) const
{
    Revisions result;
    for (auto topic : topics) {
        const auto it = revisions_.find(topic);
        result.emplace(topic, it == revisions_.end() ? 0 : it->second);
    }
    return result;
}

std::vector<std::pair<RelayEvents::Topic, std::int64_t>> RelayEvents::currentRevisions(const TopicSet& topics) const
{
    std::vector<std::pair<Topic, std::int64_t>> result;
    result.reserve(topics.size());
    for (auto topic : topics) {
        const auto it = revisions_.find(topic);
        result.emplace_back(topic, it == revisions_.end() ? 0 : it->second);
    }
    return result;
}

void RelayEvents::resumeLater(std::vector<std::coroutine_handle<>> continuations)
{
    if (continuations.empty()) return;
    // From the event loop, in one go: the signalling code finishes first, and a signal that
    // wakes many waiters costs one posted event. Posted to the loop rather than to this object, so
    // that waiters woken just before it goes still resume (and find its token cancelled).
    QMetaObject::invokeMethod(
        QAbstractEventDispatcher::instance(),
        [continuations = std::move(continuations)] {
            for (auto continuation : continuations)
                continuation.resume();
        },
        Qt::QueuedConnection);
}

void RelayEvents::resumeWaiter(const QUuid& id)
{
    const auto it = waiters_.find(id);
    if (it == waiters_.end()) return; // resumed already by whoever came first
    auto continuation = it->second.continuation;
    waiters_.erase(it);
    resumeLater({continuation});
}

struct RelayEvents::WaitAwaiter {
    RelayEvents* events;
    QUuid id;
    std::uint16_t topics;
    double fallback;
    bool forceTimer;
    const CancellationToken& cancellation;
    CancellationToken timer;

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> continuation)
    {
        if (cancellation.isCancelled()) return false; // never registered, so nothing to remove
        events->waiters_.emplace(id, Waiter{topics, continuation});
        // Started once the waiter is registered, so that even a zero delay finds it.
        events->fallbackTimer(id, durationFromSeconds(fallback), forceTimer, timer);
        return true;
    }
    void await_resume() const noexcept {}
};

QCoro::Task<void> RelayEvents::wait(Revisions after, double fallback, bool forceTimer, CancellationToken cancellation)
{
    if (cancellation.isCancelled()) co_return;
    TopicSet topics;
    for (const auto& entry : after)
        topics.insert(entry.first);
    if (revisions(topics) != after) co_return; // something moved since the snapshot: run a pass now

    const QUuid id = QUuid::createUuid();
    const CancellationToken lifetime = lifetime_.token();
    CancellationSource timer;
    QPointer<QAbstractEventDispatcher> dispatcher(QAbstractEventDispatcher::instance());
    // Run from the loop, where the object may have gone meanwhile: its token says.
    auto registration = cancellation.onCancel([this, lifetime, id, dispatcher] {
        postTo(dispatcher, [this, lifetime, id] {
            if (!lifetime.isCancelled()) resumeWaiter(id);
        });
    });
    // A named awaiter: g++ 12 mishandles a braced temporary with non-trivial members inside a
    // co_await expression (it destroys a member it never built).
    WaitAwaiter awaiter{this, id, topicMask(topics), fallback, forceTimer, cancellation, timer.token()};
    co_await awaiter;
    // Nothing of the object is touched from here on unless its token says it is still there.
    registration.reset();
    timer.cancel();
    lifetime.throwIfCancelled();
}

QCoro::Task<void> RelayEvents::fallbackTimer(QUuid id, Clock::Duration delay, bool forceTimer,
                                             CancellationToken cancellation)
{
    const CancellationToken token = CancellationToken::combined(cancellation, lifetime_.token());
    const bool slept = co_await clock().trySleep(delay, token);
    if (!slept || token.isCancelled()) co_return;
    // While the stream is up its announcements replace the timer, unless the job insists; a timer
    // that may not fire leaves the waiter to a signal (the stream signals everything when it
    // goes down) or to cancellation.
    if (foreground_ && (forceTimer || !connected_)) resumeWaiter(id);
}

QCoro::Task<bool> RelayEvents::waitUntilForeground(CancellationToken cancellation)
{
    try {
        for (;;) {
            if (foreground_ || cancellation.isCancelled()) co_return !cancellation.isCancelled();
            co_await wait(revisions(allTopicSet()), 60, false, cancellation);
        }
    } catch (const parlume::CancelledError&) {
        co_return false; // the object went: nothing left to wait for
    }
}

double RelayEvents::fallbackInterval() const
{
    const auto& settings = settings_ ? *settings_ : parlume::SettingsStore::standard();
    return parlume::ConversationPollingRecovery::fallbackInterval(
        connected_, settings.value<bool>(QStringLiteral("conversations.slowAtNight"), true), currentDate_(),
        parlume::localZone());
}

void RelayEvents::setConnected(bool connected)
{
    if (connected_ == connected) return;
    connected_ = connected;
    Q_EMIT connectedChanged();
}

void RelayEvents::setForeground(bool foreground)
{
    if (foreground_ == foreground) return;
    foreground_ = foreground;
    Q_EMIT foregroundChanged();
}

void RelayEvents::setAnnouncedBuild(std::int64_t build)
{
    if (announcedBuild_ == build) return;
    announcedBuild_ = build;
    Q_EMIT announcedBuildChanged();
}

QVariant RelayEvents::announcedBuildValue() const
{
    return announcedBuild_ ? QVariant::fromValue(static_cast<qint64>(*announcedBuild_)) : QVariant();
}

// ----- Typing ------------------------------------------------------------------------------------

void RelayEvents::setTyping(const QUuid& chat, const parlume::RelayConfiguration& configuration, TypingOptions options)
{
    if (!foreground_) return;
    typing_->setTyping(chat, configuration, options, connected_);
}

// ----- Event stream ------------------------------------------------------------------------------

QCoro::Task<void> RelayEvents::run(std::optional<parlume::RelayConfiguration> configuration, bool foreground,
                                   CancellationToken cancellation)
{
    try {
        co_await runStream(std::move(configuration), foreground, std::move(cancellation));
    } catch (const parlume::CancelledError&) {
        // The object went while the stream was open or the run was waiting to reconnect.
    }
}

void RelayEvents::markDisconnected()
{
    setConnected(false);
    typing_->applyTypingState({});
    signal(allTopicSet());
}

void RelayEvents::relayAnswered(const QUrl& base, const QUuid& device)
{
    if (base != streamBase_ || device != streamDevice_) return;
    if (backoff_)
        backoff_->cancel();
    else if (!connected_)
        answeredWhileDown_ = true;
}

void RelayEvents::handleLine(const QStringList& items, Clock::Duration& delay)
{
    if (parlume::RelayEventStream::isReadyLine(items)) {
        setConnected(true);
        signal(allTopicSet());
        delay = firstReconnectDelay;
        return;
    }
    if (!items.empty() && items.front() == u"typing-state") {
        typing_->applyTypingState(items.mid(1));
        return;
    }
    if (items.size() == 3 && items.front() == u"software-update") {
        if (const auto build = parlume::parseDecimalStrict(items[1]); build && *build > 0) setAnnouncedBuild(*build);
        return;
    }
    TopicSet topics;
    for (const QString& item : items) {
        if (const auto topic = topicFromRawValue(item)) topics.insert(*topic);
    }
    signal(topics);
}

QCoro::Task<void> RelayEvents::runStream(std::optional<parlume::RelayConfiguration> configuration, bool foreground,
                                         CancellationToken cancellation)
{
    const CancellationToken lifetime = lifetime_.token();
    // A new run takes over first thing; the older one sees its generation gone and, through its
    // cancelled source, lets go of its connection or back-off at once.
    const QUuid generation = QUuid::createUuid();
    generation_ = generation;
    if (currentRun_) currentRun_->cancel();
    const auto run = std::make_shared<CancellationSource>(CancellationToken::combined(cancellation, lifetime));
    currentRun_ = run;
    const CancellationToken token = run->token();
    auto current = [&] { return !token.isCancelled() && generation_ == generation; };

    typing_->startOver();
    setForeground(foreground);
    setConnected(false);
    signal(allTopicSet()); // every waiter runs once with the new state

    // The door checks the address (https, or http on 127.0.0.1 only; no user, password, path,
    // query or fragment), the device id and the token, so a token that could add a header never
    // reaches one.
    std::optional<parlume::RelayDoor> door;
    if (foreground && configuration) {
        try {
            parlume::RelayConfiguration checked = *configuration;
            checked.address = parlume::normalizedRelayAddress(checked.address);
            door.emplace(checked, clock());
        } catch (const parlume::MessagingError&) {
        }
    }
    // Without an address to reach the run ends here and the pollers keep to their timers; the
    // next change of the account settings starts a new run.
    if (!door) {
        if (currentRun_ == run) currentRun_.reset();
        co_return;
    }

    streamBase_ = door->base();
    streamDevice_ = door->device();
    Clock::Duration delay = firstReconnectDelay;
    // Since when the relay has been out of reach: the start of the run, or the end of the last
    // response that was live.
    Clock::Instant away = clock().now();
    while (current()) {
        bool stopped = false;
        bool refused = false;
        answeredWhileDown_ = false;
        {
            parlume::RelayEventStream stream(*session_, *door, token);
            for (;;) {
                const auto line = co_await parlume::guarded(lifetime, stream.nextLine());
                if (!line) break;
                if (!current()) {
                    stopped = true;
                    break;
                }
                handleLine(*line, delay);
            }
            refused = stream.wasRefused();
        }
        if (stopped || !current()) break;
        Clock& clock = *clock_;
        if (connected_) {
            markDisconnected();
            away = clock.now();
        }

        const Clock::Duration wait = delay + reconnectJitter_();
        qCInfo(lcEvents, "The event stream %s; it reconnects in %lld ms", refused ? "was refused" : "ended",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()));
        const auto backoff = std::make_shared<CancellationSource>(token);
        backoff_ = backoff;
        // Answered while the attempt was still failing, the relay is back: no wait at all.
        if (answeredWhileDown_) backoff->cancel();
        // Nothing listens at the relay's address (the relay is not running): for its first two
        // minutes away it is asked every second whether it is back, and its answer ends the wait.
        if (refused && clock.now() - away < probingPeriod)
            probeUntilAnswered(*door, clock, away + probingPeriod, backoff->token());
        const bool slept = co_await parlume::guarded(lifetime, clock.trySleep(wait, backoff->token()));
        // The probe of this back-off ends with it: left running, it would ask on beside the next
        // one's and outlive this object and its clock.
        backoff->cancel();
        if (token.isCancelled()) break;
        if (backoff_ == backoff) backoff_.reset();
        // Woken early, the relay answered another request of this device: it is back, so the
        // stream reconnects now and a new failure waits the shortest time again.
        delay = slept ? std::min(delay * 2, longestReconnectDelay) : firstReconnectDelay;
    }

    if (generation_ == generation && connected_) markDisconnected();
    if (currentRun_ == run) {
        currentRun_.reset();
        backoff_.reset();
    }
}

} // namespace zelvo

#include "moc_RelayEvents.cpp"
