#pragma once

// The live state of one shown group's thread and the rules that move it: a stored message applied
// or dropped, the stored thread merged under the live copies, the receipts merged, a page judged
// full, the back-off after a failure, and the checkpoint written back with the rows. Plain values,
// no relay and no clock, so every rule is decided and tested without a window.

#include "ParlumeCore/Groups/GroupThread.h"
#include "ParlumeCore/Messages/MessageExtra.h"
#include "ParlumeCore/Messages/MessageLifetime.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Conversation/MessageDecorations.h"
#include "ZelvoChat/Conversation/OfflineHistoryRecords.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace zelvo {

struct GroupThreadState {
    using Row = OfflineHistoryRow;

    // Pages of this many messages or changes, or of this many extras or receipts, are followed by
    // the next one at once.
    static constexpr std::size_t fullMessages = 50;
    static constexpr std::size_t fullExtras = 100;
    // The wait after a merged cycle, and the ceiling of the back-off after failures (seconds).
    static constexpr int restingDelay = 4;
    static constexpr int longestDelay = 60;
    // At most this many sequences go in one delivery report.
    static constexpr std::size_t receiptBatch = 100;
    // A page of at most this many messages, after a merged cycle, may show them as arriving live:
    // those sent within this many seconds of the cycle's start.
    static constexpr std::size_t liveMessages = 8;
    static constexpr std::int64_t liveSeconds = 8;

    std::map<QUuid, Row> messages;
    std::int64_t messageRevision = 0;
    // Messages that must not show again, whatever a page or the archive brings.
    std::set<QUuid> unavailableMessages;
    std::map<QUuid, MessageDecorations> decorations;
    std::int64_t sequence = 0;
    std::int64_t changed = 0;
    std::int64_t extraCursor = 0;
    std::int64_t receiptSerial = 0;
    // Sequences of own messages some member received, or read.
    std::set<std::int64_t> delivered;
    std::set<std::int64_t> read;
    // Incoming sequences whose delivery is not reported yet.
    std::set<std::int64_t> pendingDelivery;
    std::vector<QUuid> members;
    bool receivedThread = false;
    parlume::MessageLifetime timer = parlume::MessageLifetime::oneWeek;
    bool groupAccessRevoked = false;
    // Raised by a lifetime change made on this screen: a page asked for before it, or while one
    // runs, leaves the timer as the change set it.
    bool updatingTimer = false;
    std::int64_t timerRevision = 0;
    // The visits of the group, ascending; the cursor is the last one received.
    std::vector<parlume::HippieVisit> hippieVisits;
    std::int64_t hippieCursor = 0;
    std::int64_t visitsRevision = 0;
    std::optional<parlume::GroupCall> groupCall;
    // The messages that came in live with the last merged page that had any.
    std::optional<IncomingMessageBatch> incomingBatch;
    // What waits to go to the archive: rows kept since the last write that took them, and
    // changes by message (the newest version).
    std::map<QUuid, Row> pendingHistoryRows;
    std::map<QUuid, OfflineHistoryChange> pendingHistoryChanges;

    // Keeps a message's row, or drops it: a row shows only when the message is not unavailable,
    // lies above the removal mark and opened into a row that has not expired by `now`. A message
    // the relay deleted (no packet) loses its decorations too. Raises the revision either way.
    void applyGroupMessage(const parlume::GroupMessage& message, const std::optional<Row>& row,
                           std::int64_t removedThrough, const QDateTime& now);

    // Merges the stored thread: its rows fill what the live state lacks (a live copy stays), its
    // checkpoint moves each cursor only forward, decorations fill in. True when a row came in.
    bool restore(const OfflineHistoryThread& thread, std::int64_t removedThrough, const QDateTime& now);

    // Receipts of own messages: each one's flags join the delivered and read sets (a read one is
    // delivered too); the cursor is the largest serial seen and never goes down.
    void applyReceipts(const std::vector<parlume::GroupReceipt>& receipts);

    // Folds the page's extras in, each with the text its box opened to (none: it did not open and
    // only moves the cursor). The cursor is the largest sequence seen.
    void applyExtras(const std::vector<parlume::MessageExtra>& extras,
                     const std::vector<std::optional<QString>>& texts);

    // The screen opens past the removal mark: neither messages nor visits at or below it.
    void startAt(std::int64_t removedThrough);
    // Drops the visits expired by `now`; true when any went.
    bool expireVisits(const QDateTime& now);
    // Appends a page's visits; the cursor becomes the last one's sequence.
    void applyVisits(const std::vector<parlume::HippieVisit>& visits);
    // Takes the page's call when it is another one (or one side has none); true when it changed.
    bool applyCall(const std::optional<parlume::GroupCall>& call);
    // Takes the page's lifetime unless a change made here runs or ran since `noted`, the
    // revision read before the page was asked for; true when the timer changed.
    bool applyTimer(parlume::MessageLifetime lifetime, std::int64_t noted);
    // Whether a message just applied joins the live batch started at `started`: it was not held
    // before, is kept now, is received (not this account's), is no wizz and was sent within the
    // live window of the start.
    bool arrivesLive(const QUuid& id, bool heldBefore, const QDateTime& started) const;
    // Whether a page may mark messages live: only after a merged cycle, and only a small page.
    static bool mayArriveLive(const parlume::GroupThread& page, bool afterSuccess);

    // Takes out the rows expired by `now` with their decorations; the ids that went.
    std::set<QUuid> expireMessages(const QDateTime& now);

    // Takes messages out for good: they leave the rows and never come back.
    void purge(const std::set<QUuid>& ids);

    // Empties the screen once access is lost.
    void revoke();

    // Adds a cycle's rows and changes to what waits for the archive; a change older than the one
    // waiting for its message is left out.
    void queueHistory(const std::vector<Row>& rows, const std::vector<OfflineHistoryChange>& changes);
    // A write took these: they leave the queue, but a row or change that moved on meanwhile stays.
    void historyWritten(const std::vector<Row>& rows, const std::vector<OfflineHistoryChange>& changes);

    OfflineHistoryCheckpoint checkpoint() const;
    // The rows ascending by sequence.
    std::vector<ConversationMessage> orderedMessages() const;

    static bool pageIsFull(const parlume::GroupThread& page);
    // The authors in the order that numbers their colours: the current members, then the other
    // authors (former members), each list by the ids' upper-case text, each id once.
    static std::vector<QUuid> senderOrder(const std::vector<QUuid>& members, const std::vector<QUuid>& authors);
    // This device's temporary membership has come to its end: the screen stops asking the relay.
    static bool membershipEnded(const std::map<QUuid, QDateTime>& temporaryMembers, const QUuid& device,
                                const QDateTime& now);
    // The next back-off after a failure: doubled, at most the ceiling.
    static int backOff(int delay);
    // The validity requests of a reconciliation: the ids in slices of at most 100, in order.
    static constexpr std::size_t validitySlice = 100;
    static std::vector<QList<QUuid>> validitySlices(const std::vector<QUuid>& ids);
    // The delivery reports to send, in batches of at most 100 ascending sequences.
    static std::vector<std::vector<std::int64_t>> deliveryBatches(const std::set<std::int64_t>& pending);
};

// How a received message names its author, from what the directory knows of that person.
struct GroupAuthorKnowledge {
    // The title the user gave the author's conversation.
    std::optional<QString> customTitle;
    // The author's profile, unless the relationship is stopped.
    std::optional<QString> profileName;
    std::optional<QString> profilePseudo;
};

// The author's label: the custom title, else the profile's trimmed name, else the stored sender
// ("Ancien membre" when none), shown as "Participant" when empty, a handle ("@…") or the profile's
// own pseudo.
QString authorLabel(const std::optional<QString>& storedSender, const GroupAuthorKnowledge& knowledge);

// The colour of the sender numbered `number` (from 0), cycling through eight.
QColor senderColor(std::size_t number);

} // namespace zelvo
