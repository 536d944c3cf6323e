#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <QVariantMap>

#include <array>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/Events/TypingState.h"

class QNetworkAccessManager;

namespace parlume {
class SettingsStore;
}

namespace zelvo {

// The one place where every polling job of the application sleeps between passes, and the live
// event stream that wakes them.
//
// Nine topics name kinds of relay data; each has a revision counter that rises by one whenever
// the topic is signalled. A job snapshots the counters of its topics, does its pass, then waits
// until one of them moves or its fallback delay passes. While the stream is connected the relay's
// announcements make timers unnecessary, so a fallback ends a wait only when the job forces it;
// while the stream is down every fallback ends its wait and the jobs poll on their own timers.
//
// The same object carries the typing indicator in both directions (its TypingState, fed by the
// stream) and the last application build the relay announced. The stream's bytes are read by the
// protocol library's RelayEventStream; this object decides what each line means. Main thread
// only; one object for the whole run of the application.
class RelayEvents : public QObject {
    Q_OBJECT
    // Conversation id (upper-case UUID text) to participant id to the phrase shown beside them.
    Q_PROPERTY(QVariantMap typingPhrases READ typingPhraseMap NOTIFY typingPhrasesChanged)
    // The last build number the relay announced; null until the first announcement.
    Q_PROPERTY(QVariant announcedBuild READ announcedBuildValue NOTIFY announcedBuildChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    Q_PROPERTY(bool foreground READ foreground NOTIFY foregroundChanged)

public:
    enum class Topic {
        messages,
        groups,
        calls,
        directory,
        broadcast,
        profiles,
        sounds,
        mutes,
        callbacks
    };
    using TopicSet = std::set<Topic>;
    using Revisions = std::map<Topic, std::int64_t>;
    using Clock = parlume::ContinuousClock;
    using Instant = Clock::Instant;
    using TypingSession = TypingState::Session;
    using PhraseMap = TypingState::PhraseMap;
    using SessionMap = TypingState::SessionMap;
    using TypingDraft = zelvo::TypingDraft;
    using TypingOptions = zelvo::TypingOptions;

    // What the object depends on besides the relay. Tests replace each part; empty parts take
    // the machine's.
    struct Environment {
        Clock* clock = nullptr;
        // The random addition to each reconnection wait, uniform from 0 to 2 s inclusive.
        std::function<Clock::Duration()> reconnectJitter;
        // The current date, for the hour of the day.
        std::function<QDateTime()> currentDate;
        parlume::SettingsStore* settings = nullptr;
    };

    explicit RelayEvents(QObject* parent = nullptr);
    explicit RelayEvents(Environment environment, QObject* parent = nullptr);
    ~RelayEvents() override;

    // ----- Topics -----------------------------------------------------------------------------

    static QString rawValue(Topic topic);
    // Exact, case-sensitive match of the raw text.
    static std::optional<Topic> topicFromRawValue(QStringView text);
    // In declaration order.
    static const std::array<Topic, 9>& allTopics();
    static TopicSet allTopicSet();

    // Raises each topic's counter by one and wakes every waiter that shares a topic with the set.
    // The woken callers continue from the event loop, after this returns.
    void signal(const TopicSet& topics);

    // The counters of the given topics, 0 for a topic never signalled.
    Revisions revisions(const TopicSet& topics) const;
    // The same snapshot as pairs, in the set's order.
    std::vector<std::pair<Topic, std::int64_t>> currentRevisions(const TopicSet& topics) const;

    // Returns when a topic of the snapshot has moved past it (at once when it already has), when
    // the fallback delay (seconds) ends the wait, or when `cancellation` fires. The fallback ends
    // the wait only while the object is in the foreground and either `forceTimer` is set or the
    // stream is down; otherwise the wait is left to a signal or cancellation. Callers check their
    // own cancellation; the one error is CancelledError, when the object goes while it waits.
    QCoro::Task<void> wait(Revisions after, double fallback, bool forceTimer,
                           parlume::CancellationToken cancellation = {});

    // True once the object is in the foreground; false when cancelled first or when the object
    // goes.
    QCoro::Task<bool> waitUntilForeground(parlume::CancellationToken cancellation = {});

    // The conversation poll's fallback delay in seconds: 15 while the stream is down; otherwise
    // 60, or 300 from 22:00 to 05:59 local time unless "conversations.slowAtNight" holds false.
    double fallbackInterval() const;

    // Cancelled when the object goes: work that keeps using it after its own awaits combines this
    // with its own token rather than checking a weak pointer.
    parlume::CancellationToken lifetime() const { return lifetime_.token(); }

    bool connected() const { return connected_; }
    bool foreground() const { return foreground_; }
    // Suspended waits, for diagnostics and tests.
    std::size_t waiterCount() const { return waiters_.size(); }

    // ----- Typing -----------------------------------------------------------------------------

    // The user typed (`.active = true`) or stopped typing in a conversation; see
    // TypingState::setTyping. Nothing at all out of the foreground.
    void setTyping(const QUuid& chat, const parlume::RelayConfiguration& configuration, TypingOptions options);

    void applyTypingState(const QStringList& entries) { typing_->applyTypingState(entries); }
    std::optional<Instant> refreshTyping(Instant now) { return typing_->refreshTyping(now); }

    const PhraseMap& typingPhrases() const { return typing_->typingPhrases(); }
    QVariantMap typingPhraseMap() const { return typing_->typingPhraseMap(); }
    const SessionMap& typingSessions() const { return typing_->typingSessions(); }
    const std::optional<TypingDraft>& draft() const { return typing_->draft(); }
    const std::optional<Instant>& draftSentAt() const { return typing_->draftSentAt(); }
    bool supportsTyping() const { return typing_->supportsTyping(); }
    bool isSendingTyping() const { return typing_->isSendingTyping(); }
    bool hasTypingUpdate() const { return typing_->hasTypingUpdate(); }

    // ----- Event stream -----------------------------------------------------------------------

    // Holds the relay's event stream open, turning its lines into signals of topics, typing lists
    // and announced builds, and reconnects after a growing back-off when it ends; a request of the
    // same device that the relay answers with success ends the back-off at once (the relay is
    // back), and the waits start again from the shortest. Returns when
    // `cancellation` fires, when a newer run starts, or at once when there is nothing to connect
    // to (no configuration, not in the foreground, an address outside the rules). Never throws.
    QCoro::Task<void> run(std::optional<parlume::RelayConfiguration> configuration, bool foreground,
                          parlume::CancellationToken cancellation = {});

    std::optional<std::int64_t> announcedBuild() const { return announcedBuild_; }
    QVariant announcedBuildValue() const;
    // The identity of the current run.
    QUuid generation() const { return generation_; }

Q_SIGNALS:
    void typingPhrasesChanged();
    void announcedBuildChanged();
    void connectedChanged();
    void foregroundChanged();

private:
    struct Waiter {
        std::uint16_t topics; // one bit per topic, in declaration order
        std::coroutine_handle<> continuation;
    };
    struct WaitAwaiter;

    Clock& clock() const { return *clock_; }
    void setConnected(bool connected);
    void setForeground(bool foreground);
    void setAnnouncedBuild(std::int64_t build);
    // Removes a waiter and resumes it from the event loop; nothing when it is already gone.
    void resumeWaiter(const QUuid& id);
    void resumeLater(std::vector<std::coroutine_handle<>> continuations);
    // One line of the stream, from the ready line of its response on.
    void handleLine(const QStringList& line, Clock::Duration& delay);
    void markDisconnected();
    // A request of some device got a successful answer: the back-off of this device's stream ends.
    void relayAnswered(const QUrl& base, const QUuid& device);

    QCoro::Task<void> runStream(std::optional<parlume::RelayConfiguration> configuration, bool foreground,
                                parlume::CancellationToken cancellation);
    QCoro::Task<void> fallbackTimer(QUuid id, Clock::Duration delay, bool forceTimer,
                                    parlume::CancellationToken cancellation);

    // Cancelled first thing in the destructor: every coroutine of the object takes its token.
    parlume::CancellationSource lifetime_;
    Clock* clock_;
    std::function<Clock::Duration()> reconnectJitter_;
    std::function<QDateTime()> currentDate_;
    parlume::SettingsStore* settings_;

    TypingState* typing_;
    std::optional<std::int64_t> announcedBuild_;
    bool connected_ = false;
    Revisions revisions_;
    std::map<QUuid, Waiter> waiters_;
    QUuid generation_ = QUuid::createUuid();
    bool foreground_ = true;
    QNetworkAccessManager* session_;
    // Cancelled when a newer run starts, so the older one lets go of its connection at once.
    std::shared_ptr<parlume::CancellationSource> currentRun_;
    // The relay and device of the current run, and its back-off while it waits to reconnect.
    QUrl streamBase_;
    QUuid streamDevice_;
    std::shared_ptr<parlume::CancellationSource> backoff_;
    // The relay answered a request of this device while the stream was down and not in a back-off
    // (its connection attempt still failing): the back-off that follows ends at once.
    bool answeredWhileDown_ = false;
};

} // namespace zelvo
