#include "ZelvoChat/Events/RelayEvents.h"

#include <QAbstractEventDispatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Direct/PollingRecovery.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"

namespace zelvo {

using namespace std::chrono_literals;
using parlume::CancellationSource;
using parlume::CancellationToken;

namespace {

using Duration = parlume::ContinuousClock::Duration;

constexpr Duration firstReconnectDelay = 4s;
constexpr Duration longestReconnectDelay = 120s;
// The longest wait for the next bytes of the stream before the connection counts as failed.
constexpr Duration streamSilenceLimit = 45s;
constexpr Duration typingReportInterval = 4s;
constexpr Duration typingStopWindow = 7s;
constexpr std::int64_t longestTypingEntryMilliseconds = 7000;
constexpr qsizetype streamReadChunk = 64 * 1024;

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

// A decimal integer: an optional "+" or "-", then ASCII digits only, within the signed 64-bit range.
std::optional<std::int64_t> parseDecimal(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    const std::uint64_t limit =
        negative ? std::uint64_t(1) << 63 : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - u'0');
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (negative)
        return value == (std::uint64_t(1) << 63) ? std::numeric_limits<std::int64_t>::min()
                                                 : -static_cast<std::int64_t>(value);
    return static_cast<std::int64_t>(value);
}

Duration systemReconnectJitter()
{
    // Both ends included: 0 to 2,000,000,000 ns.
    return Duration(static_cast<Duration::rep>(QRandomGenerator::global()->bounded(quint64(2'000'000'001))));
}

// Sleeps on the continuous clock; false when cancelled first.
QCoro::Task<bool> sleepUnlessCancelled(parlume::ContinuousClock& clock, Duration duration,
                                       CancellationToken cancellation)
{
    try {
        co_await clock.sleep(duration, std::move(cancellation));
    } catch (const parlume::CancelledError&) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> sleepUntilUnlessCancelled(parlume::ContinuousClock& clock, parlume::ContinuousClock::Instant deadline,
                                            CancellationToken cancellation)
{
    try {
        co_await clock.sleepUntil(deadline, std::move(cancellation));
    } catch (const parlume::CancelledError&) {
        co_return false;
    }
    co_return true;
}

// Runs `work` on the thread of `dispatcher` from its event loop; a cancellation callback may come
// from any thread, and everything it touches belongs to the main thread.
template <typename Work>
void postTo(const QPointer<QAbstractEventDispatcher>& dispatcher, Work work)
{
    if (auto* target = dispatcher.data()) QMetaObject::invokeMethod(target, std::move(work), Qt::QueuedConnection);
}

} // namespace

// ----- One response of the event stream ------------------------------------------------------------

// The response is read as it comes, one line at a time, and never buffered beyond the current line
// (at most maximumLineLength bytes plus one read). Silence longer than streamSilenceLimit fails the
// response, as does a longer line. The silence is timed here on the continuous clock rather than
// with Qt's transfer timeout, which would not count while the machine sleeps.
class RelayEvents::StreamConnection {
public:
    StreamConnection(QNetworkAccessManager& session, const QNetworkRequest& request, Clock& clock,
                     const CancellationToken& cancellation)
        : state_(std::make_shared<State>()), context_(std::make_unique<QObject>())
    {
        state_->clock = &clock;
        state_->lastActivity = clock.now();
        state_->reply = session.get(request);
        auto* reply = state_->reply.data();
        std::weak_ptr<State> weak = state_;
        auto bytesCame = [weak] {
            if (auto s = weak.lock()) {
                s->lastActivity = s->clock->now();
                s->poke();
            }
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, context_.get(), bytesCame);
        QObject::connect(reply, &QNetworkReply::readyRead, context_.get(), bytesCame);
        QObject::connect(reply, &QNetworkReply::finished, context_.get(), [weak, reply] {
            if (auto s = weak.lock()) {
                s->finished = true;
                s->brokenOff = reply->error() != QNetworkReply::NoError;
                s->poke();
            }
        });
        QPointer<QAbstractEventDispatcher> dispatcher(QAbstractEventDispatcher::instance());
        cancelRegistration_ = cancellation.onCancel([weak, dispatcher] {
            postTo(dispatcher, [weak] {
                if (auto s = weak.lock()) s->poke();
            });
        });
        watch(weak, clock, watchdog_.token());
    }

    ~StreamConnection()
    {
        watchdog_.cancel();
        cancelRegistration_.reset();
        context_.reset(); // our handlers go before the abort below can call them
        if (auto* reply = state_->reply.data()) {
            if (!reply->isFinished()) reply->abort();
            reply->deleteLater();
        }
    }

    StreamConnection(const StreamConnection&) = delete;
    StreamConnection& operator=(const StreamConnection&) = delete;

    // Suspends until something happened since the last call: bytes, the end of the response, a
    // timeout or a cancellation.
    QCoro::Task<void> activity()
    {
        auto s = state_;
        if (!s->pending) {
            parlume::Completion<> wake;
            s->wake = wake;
            co_await wake;
        }
        s->pending = false;
    }

    // Whether the response is a stream we read: status 200 and the newline-delimited JSON type.
    // None while its head has not come.
    std::optional<bool> accepted() const
    {
        auto* reply = state_->reply.data();
        if (!reply) return false;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            if (state_->finished) return false;
            return std::nullopt;
        }
        if (status.toInt() != 200) return false;
        const QByteArray mimeType = reply->rawHeader("Content-Type").split(';').first().trimmed().toLower();
        return mimeType == "application/x-ndjson";
    }

    // The next complete line, without its line break; after a clean end of the body, the rest that
    // no line break closed (a body broken off keeps its whole lines but loses that rest). None when
    // no complete line is there (yet).
    std::optional<QByteArray> nextLine()
    {
        State& s = *state_;
        if (s.failed) return std::nullopt;
        for (;;) {
            const qsizetype end = s.buffer.indexOf('\n', s.scanned);
            if (end >= 0) {
                QByteArray line = s.buffer.mid(s.start, end - s.start);
                s.start = s.scanned = end + 1;
                compact();
                return checkedLine(std::move(line));
            }
            s.scanned = s.buffer.size();
            if (s.buffer.size() - s.start > maximumLineLength) {
                fail();
                return std::nullopt;
            }
            auto* reply = s.reply.data();
            if (!reply || reply->bytesAvailable() <= 0) break;
            s.buffer += reply->read(streamReadChunk);
        }
        if (s.finished && !s.brokenOff && !s.failed && s.start < s.buffer.size()) {
            QByteArray rest = s.buffer.mid(s.start);
            s.start = s.scanned = s.buffer.size();
            return checkedLine(std::move(rest));
        }
        return std::nullopt;
    }

    // No more lines will come: the response ended or broke off (and its lines were all taken),
    // fell silent, or sent too long a line.
    bool ended() const { return state_->failed || state_->finished; }

private:
    struct State {
        Clock* clock = nullptr;
        QPointer<QNetworkReply> reply;
        QByteArray buffer;
        qsizetype start = 0;    // where the current line begins
        qsizetype scanned = 0;  // bytes already searched for a line break
        bool finished = false;  // the reply is over
        bool brokenOff = false; // ... with an error: the connection dropped
        bool failed = false;    // given up here: silence or an overlong line
        bool pending = false;
        std::optional<parlume::Completion<>> wake;
        Instant lastActivity{};

        void poke()
        {
            pending = true;
            if (wake) {
                auto w = std::move(*wake);
                wake.reset();
                w.resolve();
            }
        }
    };

    std::optional<QByteArray> checkedLine(QByteArray line)
    {
        if (line.endsWith('\r')) line.chop(1);
        if (line.size() > maximumLineLength) {
            fail();
            return std::nullopt;
        }
        return line;
    }

    void compact()
    {
        State& s = *state_;
        if (s.start == s.buffer.size()) {
            s.buffer.clear();
            s.start = s.scanned = 0;
        } else if (s.start > streamReadChunk) {
            s.buffer.remove(0, s.start);
            s.scanned -= s.start;
            s.start = 0;
        }
    }

    void fail()
    {
        state_->failed = true;
        state_->buffer.clear();
        state_->start = state_->scanned = 0;
        state_->poke();
    }

    static QCoro::Task<void> watch(std::weak_ptr<State> weak, Clock& clock, CancellationToken cancellation)
    {
        for (;;) {
            Instant deadline{};
            {
                auto s = weak.lock();
                if (!s || s->finished || s->failed) co_return;
                deadline = s->lastActivity + streamSilenceLimit;
                if (clock.now() >= deadline) {
                    s->failed = true;
                    s->poke();
                    co_return;
                }
            }
            const bool slept = co_await sleepUntilUnlessCancelled(clock, deadline, cancellation);
            if (!slept) co_return;
        }
    }

    std::shared_ptr<State> state_;
    std::unique_ptr<QObject> context_;
    CancellationSource watchdog_;
    CancellationToken::Registration cancelRegistration_;
};

// ----- Construction ------------------------------------------------------------------------------

struct RelayEvents::TypingReport {
    CancellationSource source;
    parlume::Completion<> finished;
};

RelayEvents::RelayEvents(QObject* parent) : RelayEvents(Environment{}, parent) {}

RelayEvents::RelayEvents(Environment environment, QObject* parent)
    : QObject(parent), clock_(environment.clock ? environment.clock : &Clock::system()),
      reconnectJitter_(environment.reconnectJitter ? std::move(environment.reconnectJitter) : systemReconnectJitter),
      currentDate_(environment.currentDate ? std::move(environment.currentDate)
                                           : [] { return QDateTime::currentDateTime(); }),
      settings_(environment.settings), session_(new QNetworkAccessManager(this))
{
    // The stream's own client: nothing on disk (no cache is installed, cookies stay in memory)
    // and redirects are never followed.
    session_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

RelayEvents::~RelayEvents()
{
    // Background work holds this object weakly; cancelling lets it end now rather than at its
    // next wake-up.
    if (currentRun_) currentRun_->cancel();
    cancelTypingUpdate();
    if (typingRequest_) typingRequest_->source.cancel();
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
    // wakes many waiters costs one posted event.
    QMetaObject::invokeMethod(
        this,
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
        fallbackTimer(QPointer<RelayEvents>(events), events->clock(), id, durationFromSeconds(fallback), forceTimer,
                      timer);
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
    CancellationSource timer;
    QPointer<RelayEvents> self(this);
    QPointer<QAbstractEventDispatcher> dispatcher(QAbstractEventDispatcher::instance());
    auto registration = cancellation.onCancel([self, id, dispatcher] {
        postTo(dispatcher, [self, id] {
            if (self) self->resumeWaiter(id);
        });
    });
    // A named awaiter: g++ 12 mishandles a braced temporary with non-trivial members inside a
    // co_await expression (it destroys a member it never built).
    WaitAwaiter awaiter{this, id, topicMask(topics), fallback, forceTimer, cancellation, timer.token()};
    co_await awaiter;
    // Nothing of the object is touched from here on: it may be gone by now.
    registration.reset();
    timer.cancel();
}

QCoro::Task<void> RelayEvents::fallbackTimer(QPointer<RelayEvents> self, Clock& clock, QUuid id, Clock::Duration delay,
                                             bool forceTimer, CancellationToken cancellation)
{
    const bool slept = co_await sleepUnlessCancelled(clock, delay, cancellation);
    if (!slept) co_return;
    if (!self || cancellation.isCancelled()) co_return;
    // While the stream is up its announcements replace the timer, unless the job insists; a timer
    // that may not fire leaves the waiter to a signal (the stream signals everything when it
    // goes down) or to cancellation.
    if (self->foreground_ && (forceTimer || !self->connected_)) self->resumeWaiter(id);
}

QCoro::Task<bool> RelayEvents::waitUntilForeground(CancellationToken cancellation)
{
    QPointer<RelayEvents> self(this);
    for (;;) {
        if (!self) co_return false; // nothing left to wait for
        if (self->foreground_ || cancellation.isCancelled()) co_return !cancellation.isCancelled();
        auto snapshot = self->revisions(allTopicSet());
        co_await self->wait(std::move(snapshot), 60, false, cancellation);
    }
}

double RelayEvents::fallbackInterval() const
{
    const auto& settings = settings_ ? *settings_ : parlume::SettingsStore::standard();
    return parlume::ConversationPollingRecovery::fallbackInterval(
        connected_, settings.value<bool>(QStringLiteral("conversations.slowAtNight"), true), currentDate_(),
        QTimeZone::systemTimeZone());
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

QVariantMap RelayEvents::typingPhraseMap() const
{
    QVariantMap result;
    for (const auto& [chat, participants] : typingPhrases_) {
        QVariantMap inner;
        for (const auto& [participant, phrase] : participants)
            inner.insert(parlume::uuidText(participant), phrase);
        result.insert(parlume::uuidText(chat), inner);
    }
    return result;
}

bool RelayEvents::isSendingTyping() const
{
    return typingRequest_ && !typingRequest_->finished.isDone();
}

void RelayEvents::setTyping(const QUuid& chat, bool group, bool active,
                            const parlume::RelayConfiguration& configuration)
{
    if (!foreground_ || !supportsTyping_) return;
    const TypingDraft draft{chat, group};
    const Instant now = clock().now();
    if (active) {
        if (!connected_) return; // the relay could not pass it on anyway
        if (draft_ == draft && draftSentAt_ && now - *draftSentAt_ < typingReportInterval) return;
        draft_ = draft;
        draftSentAt_ = now;
    } else {
        if (!draft_ || *draft_ != draft || !draftSentAt_) return;
        const Instant sentAt = *draftSentAt_;
        draft_.reset();
        draftSentAt_.reset();
        // Past this the relay has let the typing lapse on its own.
        if (now - sentAt >= typingStopWindow) return;
    }
    sendTypingReport(chat, group, active, now, configuration);
}

void RelayEvents::sendTypingReport(const QUuid& chat, bool group, bool active, Instant madeAt,
                                   const parlume::RelayConfiguration& configuration)
{
    std::optional<parlume::TypingClient> client;
    try {
        client.emplace(configuration);
    } catch (const parlume::MessagingError&) {
        return;
    }
    auto previous = std::move(typingRequest_);
    typingRequest_ = std::make_shared<TypingReport>();
    typingReportTask(QPointer<RelayEvents>(this), clock(), std::move(*client), std::move(previous), typingRequest_,
                     chat, group, active, madeAt, generation_);
}

QCoro::Task<void> RelayEvents::typingReportTask(QPointer<RelayEvents> self, Clock& clock, parlume::TypingClient client,
                                                std::shared_ptr<TypingReport> previous,
                                                std::shared_ptr<TypingReport> report, QUuid chat, bool group,
                                                bool active, Instant madeAt, QUuid generation)
{
    struct Finish {
        std::shared_ptr<TypingReport> report;
        ~Finish() { report->finished.resolve(); }
    } finish{report};

    // One request at a time, in the order the user produced them.
    if (previous) {
        co_await previous->finished;
        previous.reset();
    }
    if (!self || !self->supportsTyping_ || self->generation_ != generation || report->source.isCancelled()) co_return;
    // A typing report that waited too long behind the previous one is stale; a stop never is.
    if (active && clock.now() - madeAt >= typingReportInterval) co_return;
    try {
        co_await client.send(chat, group, active, report->source.token());
    } catch (const parlume::MessagingError& error) {
        if (error.isRelayStatus(404) && self) self->supportsTyping_ = false;
    } catch (const std::exception&) {
        // A lost report is simply lost: the next keystroke sends a fresh one.
    }
}

void RelayEvents::resetOutgoingTyping()
{
    if (typingRequest_) {
        typingRequest_->source.cancel();
        typingRequest_.reset();
    }
    draft_.reset();
    draftSentAt_.reset();
    supportsTyping_ = true;
    applyTypingState({});
}

void RelayEvents::cancelTypingUpdate()
{
    if (typingUpdate_) {
        typingUpdate_->cancel();
        typingUpdate_.reset();
    }
}

void RelayEvents::applyTypingState(const QStringList& entries)
{
    const Instant now = clock().now();
    SessionMap sessions;
    for (const QString& entry : entries) {
        const QStringList fields = entry.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (fields.size() != 3) continue;
        const auto milliseconds = parseDecimal(fields[0]);
        if (!milliseconds || *milliseconds < 1 || *milliseconds > longestTypingEntryMilliseconds) continue;
        const auto chat = parlume::parseUuidStrict(QStringView(fields[1]));
        const auto participant = parlume::parseUuidStrict(QStringView(fields[2]));
        if (!chat || !participant) continue;
        const Instant end = now + std::chrono::milliseconds(*milliseconds);

        std::optional<TypingSession> session;
        if (const auto c = typingSessions_.find(*chat); c != typingSessions_.end()) {
            if (const auto p = c->second.find(*participant); p != c->second.end()) session = p->second;
        }
        if (session) {
            session->extend(now, end);
        } else {
            session.emplace(now, end);
        }
        sessions[*chat].insert_or_assign(*participant, std::move(*session));
    }
    // The list is complete: whoever it leaves out has stopped.
    typingSessions_ = std::move(sessions);
    cancelTypingUpdate();
    if (const auto next = refreshTyping(now)) {
        typingUpdate_ = std::make_shared<CancellationSource>();
        typingUpdateLoop(QPointer<RelayEvents>(this), clock(), *next, typingUpdate_);
    }
}

QCoro::Task<void> RelayEvents::typingUpdateLoop(QPointer<RelayEvents> self, Clock& clock, Instant due,
                                                std::shared_ptr<CancellationSource> source)
{
    for (;;) {
        const bool slept = co_await sleepUntilUnlessCancelled(clock, due, source->token());
        if (!slept) co_return;
        if (!self || source->isCancelled()) co_return;
        const auto next = self->refreshTyping(clock.now());
        if (!next) {
            if (self->typingUpdate_ == source) self->typingUpdate_.reset();
            co_return;
        }
        due = *next;
    }
}

std::optional<RelayEvents::Instant> RelayEvents::refreshTyping(Instant now)
{
    std::optional<Instant> next;
    for (auto chat = typingSessions_.begin(); chat != typingSessions_.end();) {
        auto& participants = chat->second;
        for (auto participant = participants.begin(); participant != participants.end();) {
            if (const auto due = participant->second.advance(now)) {
                next = next ? std::min(*next, *due) : *due;
                ++participant;
            } else {
                participant = participants.erase(participant);
            }
        }
        chat = participants.empty() ? typingSessions_.erase(chat) : std::next(chat);
    }

    PhraseMap phrases;
    for (const auto& [chat, participants] : typingSessions_) {
        auto& inner = phrases[chat];
        for (const auto& [participant, session] : participants)
            inner.emplace(participant, session.phrase);
    }
    if (phrases != typingPhrases_) {
        typingPhrases_ = std::move(phrases);
        Q_EMIT typingPhrasesChanged();
    }
    return next;
}

// ----- Event stream ------------------------------------------------------------------------------

QCoro::Task<void> RelayEvents::run(std::optional<parlume::RelayConfiguration> configuration, bool foreground,
                                   CancellationToken cancellation)
{
    return runStream(QPointer<RelayEvents>(this), std::move(configuration), foreground, std::move(cancellation));
}

void RelayEvents::markDisconnected()
{
    setConnected(false);
    applyTypingState({});
    signal(allTopicSet());
}

void RelayEvents::handleLine(const QByteArray& line, Clock::Duration& delay)
{
    std::vector<QString> items;
    try {
        items = parlume::decodeJson<std::vector<QString>>(line);
    } catch (const parlume::DecodingError&) {
        return; // keep-alive blank lines and anything that is not an array of texts
    }

    if (items.size() == 1 && items.front() == u"ready") {
        setConnected(true);
        signal(allTopicSet());
        delay = firstReconnectDelay;
        return;
    }
    if (!connected_) return; // only a live stream speaks for the relay
    if (!items.empty() && items.front() == u"typing-state") {
        applyTypingState(QStringList(items.begin() + 1, items.end()));
        return;
    }
    if (items.size() == 3 && items.front() == u"software-update") {
        if (const auto build = parseDecimal(items[1]); build && *build > 0) setAnnouncedBuild(*build);
        return;
    }
    TopicSet topics;
    for (const QString& item : items) {
        if (const auto topic = topicFromRawValue(item)) topics.insert(*topic);
    }
    signal(topics);
}

QCoro::Task<void> RelayEvents::runStream(QPointer<RelayEvents> self,
                                         std::optional<parlume::RelayConfiguration> configuration, bool foreground,
                                         CancellationToken cancellation)
{
    // A new run takes over first thing; the older one sees its generation gone and, through its
    // cancelled source, lets go of its connection or back-off at once.
    const QUuid generation = QUuid::createUuid();
    self->generation_ = generation;
    if (self->currentRun_) self->currentRun_->cancel();
    const auto run = std::make_shared<CancellationSource>(cancellation);
    self->currentRun_ = run;
    const CancellationToken token = run->token();
    auto current = [&] { return self && !token.isCancelled() && self->generation_ == generation; };

    self->resetOutgoingTyping();
    self->setForeground(foreground);
    self->setConnected(false);
    self->signal(allTopicSet()); // every waiter runs once with the new state

    std::optional<QNetworkRequest> request;
    if (foreground && configuration) {
        QUrl base;
        try {
            base = QUrl(parlume::normalizedRelayAddress(configuration->address), QUrl::StrictMode);
        } catch (const parlume::MessagingError&) {
        }
        const bool schemeAllowed =
            base.scheme() == u"https" || (base.scheme() == u"http" && base.host() == u"127.0.0.1");
        if (base.isValid() && schemeAllowed && base.userName().isEmpty() && base.password().isEmpty() &&
            !base.hasQuery() && !base.hasFragment()) {
            request.emplace(parlume::relayURL(base, QStringLiteral("v1/events")));
            request->setRawHeader("Authorization", "Bearer " + configuration->token.toUtf8());
            request->setRawHeader("Accept", "application/x-ndjson");
            request->setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        }
    }
    // Without an address to reach the run ends here and the pollers keep to their timers; the
    // next change of the account settings starts a new run.
    if (!request) {
        if (self->currentRun_ == run) self->currentRun_.reset();
        co_return;
    }

    Clock::Duration delay = firstReconnectDelay;
    while (current()) {
        bool stopped = false;
        {
            StreamConnection connection(*self->session_, *request, self->clock(), token);
            std::optional<bool> accepted;
            for (;;) {
                co_await connection.activity();
                if (!current()) {
                    stopped = true;
                    break;
                }
                if (!accepted) {
                    accepted = connection.accepted();
                    if (!accepted) {
                        if (connection.ended()) break;
                        continue;
                    }
                }
                if (!*accepted) break;
                while (auto line = connection.nextLine()) {
                    if (!current()) {
                        stopped = true;
                        break;
                    }
                    self->handleLine(*line, delay);
                }
                if (stopped || !self || connection.ended()) break;
            }
        }
        if (stopped || !current()) break;
        if (self->connected_) self->markDisconnected();

        Clock& clock = self->clock();
        const Clock::Duration wait = delay + self->reconnectJitter_();
        const bool slept = co_await sleepUnlessCancelled(clock, wait, token);
        if (!slept) break;
        if (!self || token.isCancelled()) break;
        delay = std::min(delay * 2, longestReconnectDelay);
    }

    if (!self) co_return;
    if (self->generation_ == generation && self->connected_) self->markDisconnected();
    if (self->currentRun_ == run) self->currentRun_.reset();
}

} // namespace zelvo
