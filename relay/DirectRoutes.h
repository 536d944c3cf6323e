#pragma once

#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ParlumeCore/Direct/ConversationRecords.h"
#include "ParlumeCore/Direct/ScheduledMessageClient.h"
#include "ParlumeCore/Messages/MessageEnvelope.h"
#include "ParlumeCore/Messages/MessageLifetime.h"
#include "relay/PageBudget.h"
#include "relay/StoredArea.h"

namespace parlume::relay {

class RelayCore;
struct Call;
struct HttpRequest;

// The ids of every message the store holds, once read after the start on a thread of the store's,
// and of every one written since: memory answers whether an id was taken without asking the store.
// The store keeps the ids in the order written, with no index (each commit would otherwise write a
// page of the index for each of its ids, whose keys are random), so asking it reads them all: it is
// asked only when they could not be read, or about an id added before a commit was lost (the id
// may have been lost with it). Used from any thread.
class KnownIds {
public:
    // Whether the store holds `id`, or nothing when only the store can tell. While the ids are
    // being read, waits until they are.
    std::optional<bool> holds(const QUuid& id) const;
    void add(const QUuid& id);
    // The areas are read back, after a commit the store refused.
    void readBack();
    // Reads the ids under "i/" from `source`, once.
    void read(RowSource& source);

private:
    static std::pair<std::uint64_t, std::uint64_t> bitsOf(const QUuid& id);
    struct Hash {
        std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& bits) const noexcept;
    };
    mutable std::mutex mutex_;
    mutable std::condition_variable readChanged_;
    std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, Hash> ids_;
    bool reading_ = false;
    bool complete_ = false;
    bool ended_ = false; // the reading ended, complete or not
    bool exact_ = true;  // no id in ids_ belongs to a commit that was lost
};

// Direct conversations on the relay: messages and visit notes with their shared sequence,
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

    // Under the relay's lock, for the routes (the inbox reads conversations through it).
    struct State {
        using Key = std::pair<QUuid, QUuid>;
        // A message as the relay holds it, and it holds a great many: most carry nothing but their
        // two sealed boxes, so the rest of an envelope (a reply, a quote, a forward, a voice
        // preview) is kept apart only when there is some, and so are a post's headers.
        struct Message {
            Message() = default;
            Message(StoredMessage stored, std::int64_t number, std::map<std::string, std::string> headers = {},
                    std::shared_ptr<const std::string> posted = nullptr);

            std::int64_t sequence = 0;
            // Its place among all the messages the relay took, the account inbox's cursor: past
            // every number given before, so within a conversation in the order of the sequence.
            std::int64_t number = 0;
            std::optional<std::int64_t> expiresAt;
            std::optional<std::int64_t> sentAt;
            QUuid id;
            QUuid sender;
            QUuid recipient;
            SealedMessage incoming;
            SealedMessage outgoing;
            // The whole envelope, when it carries more than the fields above.
            std::shared_ptr<const MessageEnvelope> whole;
            // The headers it was posted with; none when there were none.
            std::shared_ptr<const std::map<std::string, std::string>> headers;
            // The envelope's text as its sender posted it (checked as it came), which its row
            // holds as it is; kept until the row is written, and none for a message read back or
            // released from the schedule.
            std::shared_ptr<const std::string> posted;

            // The message as the routes answer it.
            StoredMessage stored() const;
            const std::map<std::string, std::string>& headerMap() const;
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
        // What a conversation's row holds.
        struct ConversationRow {
            std::int64_t earliestExpiry;
            std::int64_t lastChange;
            std::int64_t lastDelivered;
            std::int64_t lastRead;
            std::pair<std::int64_t, std::int64_t> counters; // sequence and number
            ConversationTimer timer;
            std::vector<HippieVisit> visits;
            bool operator==(const ConversationRow&) const = default;
        };
        struct Conversation {
            std::int64_t lastSequence = 0; // messages and visit notes
            std::int64_t lastNumber = 0;   // of its latest message
            std::vector<Message> messages;
            std::vector<HippieVisit> visits;
            std::int64_t lastChange = 0;
            std::vector<Change> changes;
            std::int64_t lastDelivered = 0;
            std::int64_t lastRead = 0;
            std::vector<Receipt> delivered;
            std::vector<Receipt> read;
            ConversationTimer timer = ConversationTimer::off;
            // Only the row of counters was read: its messages, changes and receipts stay in the
            // store until the conversation is first reached. The earliest expiry of its messages
            // tells whether they must be read to let expired ones go.
            bool cold = false;
            std::int64_t earliestExpiry = std::numeric_limits<std::int64_t>::max();
            // The sequence and number the conversation's row holds, once there is one. A post leaves
            // them behind: its message's own row holds the newer ones, which a start reads.
            std::optional<std::pair<std::int64_t, std::int64_t>> rowCounters;
            // Its row as last given to the store: a post changes nothing of it, and it is not built
            // again for each.
            std::optional<ConversationRow> given;
            // The conversation as its rows' keys name it, made the first time they are given.
            std::string rowName;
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
        // The last message number given (Message::number), kept in the rows of the conversations.
        std::int64_t lastNumber = 0;
        // Gives each message read back without a number (rows of an earlier relay, whose inbox
        // numbered messages itself) the one it had, or a new one, in the order of the sequence. Set
        // by the inbox; without it, each gets a new number. Throws UnreadableRow.
        std::function<void(std::vector<Message*>& unnumbered)> numberOlder;
        // The peers each device has a conversation with (an entry of `conversations`), so that a
        // reader of all of a device's conversations never looks at every device the relay knows.
        std::map<QUuid, std::set<QUuid>> peers;
        // The ids of the messages read or stored in this run; with those kept in the store
        // (taken()), every id ever stored: an id is never reused.
        std::set<QUuid> messageIds;
        // Counts the times the rows were read back (memory then forgets the ids of this run): an
        // id looked up in the store before the lock is known taken or not only within one.
        std::atomic<std::uint64_t> readBacks = 0;
        // Reads what the store holds of a cold conversation; null when nothing is kept.
        RowSource* source = nullptr;
        KnownIds knownIds;
        std::vector<Scheduled> scheduled;
        std::vector<std::pair<QUuid, MissedCall>> missedCalls;
        // Each list is one row, given again only once it changed.
        bool scheduledChanged = false;
        bool missedChanged = false;

        // What changed since the last commit, and how much of each conversation is kept as rows:
        // its messages up to a sequence, and the first entries of its lists that only grow.
        struct Kept {
            std::int64_t sequence = 0;
            std::size_t changes = 0;
            std::size_t delivered = 0;
            std::size_t read = 0;
        };
        std::set<Key> touched;
        std::vector<QUuid> freshIds; // ids taken since the last commit
        bool idsKept = false;        // every id taken has its row
        bool idsMarked = false;      // ... and the rows were given the mark that says so
        std::set<std::pair<Key, std::int64_t>> changedMessages;
        std::set<std::pair<Key, std::int64_t>> removedMessages;
        std::map<Key, Kept> kept;
        // The earliest expiry of a kept message: until then no conversation needs a look.
        std::int64_t nextExpiry = std::numeric_limits<std::int64_t>::max();

        // What the rows of cold conversations hold (messages, changes, receipts), read before the
        // relay's lock, so that the first request to reach a conversation does not keep every
        // other one waiting while they are read and decoded.
        struct Prefetched {
            std::uint64_t readBacks = 0;
            mutable std::map<Key, Conversation> conversations; // taken by adopt()
        };
        // The rows of `device`'s cold conversations (with `peer` alone, when given); none when
        // there are none. From any thread.
        std::shared_ptr<const Prefetched> prefetch(const QUuid& device, std::optional<QUuid> peer = std::nullopt) const;
        // Whether prefetch() would read anything; from any thread.
        bool hasCold(const QUuid& device, std::optional<QUuid> peer = std::nullopt) const;
        // Takes what a request's step before the lock read (req.prepared) of the conversations
        // that are still cold and whose rows were not read back since. One that cannot be taken
        // stays cold, for the route's own read to report.
        void adopt(const HttpRequest& req);
        // The peers with which each device has a cold conversation: changed under the relay's
        // lock and coldMutex, read by prefetch() under coldMutex alone.
        mutable std::mutex coldMutex;
        std::map<QUuid, std::set<QUuid>> coldPeers;
        void markCold(const Key& key, bool cold);

        // Every change of a conversation goes through it: what the next commit looks at. A
        // conversation whose rows cannot be read refuses the request (503, naming the row).
        Conversation& conversation(const QUuid& a, const QUuid& b);
        // The conversation with everything the store holds of it, without marking it changed;
        // throws UnreadableRow.
        Conversation& loaded(const Key& key);
        // The conversation of `a` and `b` as it stands, for reading: null when the relay holds
        // nothing of it. It adds no entry and marks nothing for the next commit, so a listing that
        // looks at every peer of a device costs nothing for the peers it never talked to.
        const Conversation* existing(const QUuid& a, const QUuid& b);
        // The entry of a conversation, listed among the peers of its two devices.
        Conversation& entry(const Key& key);
        // With `prefetched`, its messages, changes and receipts are those.
        void load(const Key& key, Conversation& c, Conversation* prefetched = nullptr);
        // Reads the messages, changes and receipts of a conversation from the store.
        void readEntries(const Key& key, Conversation& into) const;
        // A stored message changed in place (a new lifetime) or went away.
        void messageChanged(const Key& key, std::int64_t sequence, bool removed);
        bool visible(const Message& message) const;
        void store(const MessageEnvelope& envelope, std::optional<MessageLifetime> lifetime,
                   std::map<std::string, std::string> headers, std::shared_ptr<const std::string> posted = nullptr);
        std::size_t releaseDue();
        Message* findMessage(Conversation& c, const QUuid& id);
        // With `stored`, whether the store held the id when it was looked up before the lock,
        // during readBacks `since`.
        bool taken(const QUuid& id, std::optional<std::pair<bool, std::uint64_t>> stored = std::nullopt) const;
        // Whether the store holds `id`, asked only when the ids known may hold it; from any thread.
        bool storeHolds(const QUuid& id) const;

        // The JSON the routes answer: each list in the order of its cursor, as much as `budget`
        // leaves room for.
        nlohmann::json messagesAfter(const Conversation& c, std::int64_t after, PageBudget& budget) const;
        nlohmann::json visitsAfter(const Conversation& c, std::int64_t after, PageBudget& budget) const;
        nlohmann::json changesAfter(const Conversation& c, std::int64_t after, PageBudget& budget) const;
        nlohmann::json receiptsAfter(const std::vector<Receipt>& receipts, const QUuid& device, std::int64_t after,
                                     PageBudget& budget) const;
        nlohmann::json missedCallsOf(const QUuid& device, const QUuid& peer) const;
        nlohmann::json threadPage(const QUuid& device, const QUuid& peer, const Cursors& cursors);
    };
    State& state() { return state_; }

    // Rows: "c/<low>:<high>" a conversation's counters, timer, visit notes and earliest expiry,
    // "m/<low>:<high>/<sequence>" a message, "x/..." a change, "d/..." and "r/..." a delivery and a
    // read receipt by serial, "i/<id>" each message id taken, "ids" that every id has its row,
    // "scheduled" and "missed" the lists of those. Messages, changes, receipts and ids are read
    // when needed, not at the start.
    void rows(RowSink& sink) override;
    bool givesEveryRow() const override { return false; }
    void clearRows() override;
    void restoreRow(const std::string& key, const std::string& value) override;
    void restored() override;
    std::vector<std::string> lazyPrefixes() const override { return {"m/", "x/", "d/", "r/", "i/"}; }
    std::vector<std::string> appendedPrefixes() const override { return {"i/"}; }
    void setSource(RowSource* source) override { state_.source = source; }

private:
    friend class RelaySeeding; // what tests seed without a request (tests/support)
    void installMessages(RelayCore& core);
    void installSmallPaths(RelayCore& core);
    void installScheduled(RelayCore& core);

    RelayCore& core_;
    State state_;
};

} // namespace parlume::relay
