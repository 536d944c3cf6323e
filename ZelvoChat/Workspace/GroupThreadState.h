#pragma once

// The live state of one shown group's thread and the rules that move it: a stored message applied
// or dropped, the stored thread merged under the live copies, the receipts merged, a page judged
// full, the back-off after a failure, and the checkpoint written back with the rows. Plain values,
// no relay and no clock, so every rule is decided and tested without a window.

#include "ParlumeCore/Groups/GroupThread.h"
#include "ParlumeCore/Messages/MessageExtra.h"
#include "ParlumeCore/Messages/MessageLifetime.h"
#include "ZelvoChat/Conversation/MessageDecorations.h"
#include "ZelvoChat/Conversation/OfflineHistoryRecords.h"

#include <QColor>
#include <QDateTime>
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

    // Takes messages out for good: they leave the rows and never come back.
    void purge(const std::set<QUuid>& ids);

    // Empties the screen once access is lost.
    void revoke();

    OfflineHistoryCheckpoint checkpoint() const;
    // The rows ascending by sequence.
    std::vector<ConversationMessage> orderedMessages() const;

    static bool pageIsFull(const parlume::GroupThread& page);
    // This device's temporary membership has come to its end: the screen stops asking the relay.
    static bool membershipEnded(const std::map<QUuid, QDateTime>& temporaryMembers, const QUuid& device,
                                const QDateTime& now);
    // The next back-off after a failure: doubled, at most the ceiling.
    static int backOff(int delay);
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
