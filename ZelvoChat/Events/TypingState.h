#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Direct/TypingClient.h"
#include "ParlumeCore/Messages/TypingPhrases.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

namespace zelvo {

// The conversation of the last typing report: the peer's id for a direct conversation, the
// group's id for a group.
struct TypingDraft {
    QUuid chat;
    bool group = false;

    bool operator==(const TypingDraft&) const = default;
};

// What the user did in a conversation's composer.
struct TypingOptions {
    // The conversation is a group (its id is the group's); otherwise a direct conversation (the
    // peer's id).
    bool group = false;
    // The user types (true) or has stopped (false).
    bool active = false;
};

// The typing indicator in both directions: reports sent while the user types, and phrases for the
// participants who type, read from the complete lists the relay's event stream delivers. Main
// thread only; owned by the event stream's object, which tells it when the stream starts over.
class TypingState : public QObject {
    Q_OBJECT

public:
    using Clock = parlume::ContinuousClock;
    using Instant = Clock::Instant;
    using Session = parlume::TypingPhrases::Session;
    // Conversation id to participant id to the phrase shown beside them.
    using PhraseMap = std::map<QUuid, std::map<QUuid, QString>>;
    using SessionMap = std::map<QUuid, std::map<QUuid, Session>>;

    explicit TypingState(Clock& clock, QObject* parent = nullptr);
    ~TypingState() override;

    // ----- Outgoing ---------------------------------------------------------------------------

    // The user typed or stopped typing in a conversation. Sends a report when one is due, at most
    // one every 4 seconds per conversation, one request at a time, never while the stream is down
    // (`streamConnected` false; stops excepted) and never once the relay has said it does not
    // offer typing.
    void setTyping(const QUuid& chat, const parlume::RelayConfiguration& configuration, TypingOptions options,
                   bool streamConnected);

    // A new run of the stream starts: the report on its way and those waiting behind it are
    // dropped, the draft is forgotten, typing is offered again and nobody types any more.
    void startOver();

    const std::optional<TypingDraft>& draft() const { return draft_; }
    const std::optional<Instant>& draftSentAt() const { return draftSentAt_; }
    bool supportsTyping() const { return supportsTyping_; }
    // Whether a typing report is still on its way (sent or waiting for the one before it).
    bool isSendingTyping() const;

    // ----- Incoming ---------------------------------------------------------------------------

    // A complete list of who is typing, each entry "<milliseconds>:<conversation>:<participant>".
    // Malformed entries are skipped; everyone absent from the list stops typing at once.
    void applyTypingState(const QStringList& entries);

    // Advances every typing session to `now`, drops the ended ones and publishes the phrases.
    // Returns when to call again, or none when nobody types any more.
    std::optional<Instant> refreshTyping(Instant now);

    const PhraseMap& typingPhrases() const { return typingPhrases_; }
    // The phrases with upper-case UUID texts as keys, for the views.
    QVariantMap typingPhraseMap() const;
    const SessionMap& typingSessions() const { return typingSessions_; }
    // Whether a timer is set for the next phrase change or expiry.
    bool hasTypingUpdate() const { return typingUpdate_ != nullptr; }

    // The longest typing entry the relay may send.
    static constexpr std::int64_t longestEntryMilliseconds = 7000;

Q_SIGNALS:
    void typingPhrasesChanged();

private:
    struct Report;

    void cancelTypingUpdate();
    void sendReport(const QUuid& chat, TypingOptions options, Instant madeAt,
                    const parlume::RelayConfiguration& configuration);

    QCoro::Task<void> typingUpdateLoop(Instant due, parlume::CancellationToken cancellation);
    QCoro::Task<void> reportTask(parlume::TypingClient client, std::shared_ptr<Report> previous,
                                 std::shared_ptr<Report> report, QUuid chat, TypingOptions options, Instant madeAt,
                                 std::uint64_t round);

    // Cancelled first thing in the destructor: every coroutine of the object takes its token.
    parlume::CancellationSource lifetime_;
    Clock* clock_;
    PhraseMap typingPhrases_;
    SessionMap typingSessions_;
    std::shared_ptr<parlume::CancellationSource> typingUpdate_;
    std::optional<TypingDraft> draft_;
    std::optional<Instant> draftSentAt_;
    std::shared_ptr<Report> typingRequest_;
    bool supportsTyping_ = true;
    // Counts the starts over, so that reports queued before one never go out after it.
    std::uint64_t round_ = 0;
};

} // namespace zelvo
