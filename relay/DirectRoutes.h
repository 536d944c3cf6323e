#pragma once

#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ParlumeCore/Direct/ConversationRecords.h"
#include "ParlumeCore/Direct/ScheduledMessageClient.h"
#include "ParlumeCore/Messages/MessageEnvelope.h"
#include "ParlumeCore/Messages/MessageLifetime.h"
#include "relay/StoredArea.h"

namespace parlume::testing {

class RelayCore;
struct Call;

// Direct conversations on the loopback relay: messages and visit notes with their shared sequence,
// changes (deletions, new lifetimes), delivery and read receipts, the conversation timer, missed
// calls, scheduled messages, the validity query, the thread poll (whose waiting form is held until
// something new comes) and the health probe. The extras of a conversation are kept by the extras
// routes, which the thread poll reads.
//
// A device reads only the conversations it is part of, sends only as itself, changes only its own
// messages and acknowledges only messages addressed to it. Every change is announced to both
// devices of the conversation with the topic "messages".
class DirectRoutes : public StoredArea {
public:
    explicit DirectRoutes(RelayCore& core);

    // Releases every scheduled message whose time has come; returns how many.
    std::size_t releaseDueScheduled();
    // The relay could not send this scheduled message: it stays listed as "failed".
    void markScheduledFailed(const QUuid& id);
    // A visit note in the conversation of two devices, in the sequence of its messages.
    std::int64_t addHippieVisit(const QUuid& a, const QUuid& b, const QString& phrase,
                                std::optional<std::int64_t> expiresAt = std::nullopt);
    // A call that `callee` missed.
    void addMissedCall(const QUuid& callee, const MissedCall& call);
    // A relay of an older build: the validity query answers 404.
    void setValidityQuerySupported(bool supported);

    // What the relay holds, for assertions.
    std::vector<StoredMessage> storedMessages(const QUuid& a, const QUuid& b) const;
    std::size_t scheduledCount() const;
    // The headers a message was posted with ("X-ZelvoChat-Wizz", "X-Parlume-Lifetime").
    std::map<std::string, std::string> postHeaders(const QUuid& message) const;

    // Under the relay's lock, for the routes (the inbox reads conversations through it).
    struct State {
        using Key = std::pair<QUuid, QUuid>;
        struct Message {
            StoredMessage stored;
            std::map<std::string, std::string> headers;
        };
        struct Change {
            std::int64_t sequence;
            QUuid id;
            std::optional<StoredMessage> message;
        };
        struct Receipt {
            std::int64_t serial;
            std::int64_t sequence;
            QUuid owner; // the device whose message it acknowledges
        };
        struct Conversation {
            std::int64_t lastSequence = 0; // messages and visit notes
            std::vector<Message> messages;
            std::vector<HippieVisit> visits;
            std::int64_t lastChange = 0;
            std::vector<Change> changes;
            std::int64_t lastDelivered = 0;
            std::int64_t lastRead = 0;
            std::vector<Receipt> delivered;
            std::vector<Receipt> read;
            ConversationTimer timer = ConversationTimer::off;
        };
        struct Scheduled {
            QUuid owner;
            QUuid peer;
            QUuid id;
            std::int64_t sendAt;
            std::optional<MessageLifetime> lifetime;
            MessageEnvelope envelope;
            ScheduledMessage::State state = ScheduledMessage::State::pending;
        };
        struct Cursors {
            std::int64_t after, changes, extras, delivered, read, visits;
        };

        explicit State(RelayCore& core) : core(core) {}

        RelayCore& core;
        std::map<Key, Conversation> conversations;
        std::set<QUuid> messageIds; // every id ever stored: an id is never reused
        std::vector<Scheduled> scheduled;
        std::vector<std::pair<QUuid, MissedCall>> missedCalls;
        bool validitySupported = true;

        // What changed since the last commit, and how much of each conversation is kept as rows:
        // its messages up to a sequence, and the first entries of its lists that only grow.
        struct Kept {
            std::int64_t sequence = 0;
            std::size_t changes = 0;
            std::size_t delivered = 0;
            std::size_t read = 0;
        };
        std::set<Key> touched;
        std::set<std::pair<Key, std::int64_t>> changedMessages;
        std::set<std::pair<Key, std::int64_t>> removedMessages;
        std::map<Key, Kept> kept;
        // The earliest expiry of a kept message: until then no conversation needs a look.
        std::int64_t nextExpiry = std::numeric_limits<std::int64_t>::max();

        // Every change of a conversation goes through it: what the next commit looks at.
        Conversation& conversation(const QUuid& a, const QUuid& b);
        // A stored message changed in place (a new lifetime) or went away.
        void messageChanged(const Key& key, std::int64_t sequence, bool removed);
        bool visible(const StoredMessage& message) const;
        void store(const MessageEnvelope& envelope, std::optional<MessageLifetime> lifetime,
                   std::map<std::string, std::string> headers);
        std::size_t releaseDue();
        Message* findMessage(Conversation& c, const QUuid& id);

        // The JSON the routes answer.
        nlohmann::json messagesAfter(const Conversation& c, std::int64_t after) const;
        nlohmann::json visitsAfter(const Conversation& c, std::int64_t after) const;
        nlohmann::json changesAfter(const Conversation& c, std::int64_t after) const;
        nlohmann::json receiptsAfter(const std::vector<Receipt>& receipts, const QUuid& device,
                                     std::int64_t after) const;
        nlohmann::json missedCallsOf(const QUuid& device, const QUuid& peer) const;
        nlohmann::json threadPage(const QUuid& device, const QUuid& peer, const Cursors& cursors);
    };
    State& state() { return state_; }

    // Rows: "c/<low>:<high>" a conversation's counters, timer and visit notes,
    // "m/<low>:<high>/<sequence>" a message, "x/..." a change, "d/..." and "r/..." a delivery and a
    // read receipt by serial, "scheduled" and "missed" the lists of those.
    void rows(RowSink& sink) override;
    bool givesEveryRow() const override { return false; }
    void clearRows() override;
    void restoreRow(const std::string& key, const std::string& value) override;
    void restored() override;

private:
    void installMessages(RelayCore& core);
    void installSmallPaths(RelayCore& core);
    void installScheduled(RelayCore& core);

    RelayCore& core_;
    State state_;
};

} // namespace parlume::testing
