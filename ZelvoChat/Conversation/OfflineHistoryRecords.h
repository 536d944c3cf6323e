#pragma once

// The values the offline history keeps: a stored conversation (thread) with its rows, decorations
// and change versions, the changes and polling positions handed to it, what is remembered of the
// people met, and the snapshot of the account's own directory entry. OfflineHistory names them
// OfflineHistory::Thread, ::Row and so on.
//
// JSON forms (each record sealed by the archive under its record name):
//     thread    {"rows": [ID, row, ...], "sequence": n, "changed": n, "extraCursor": n,
//                "decorations": [ID, decorations, ...], "cutoff": n, "accessUntil": date,
//                "versions": [ID, n, ...]}
//     row       {"message": {...}, "sender": "name", "mentionsYou": false}
//     identity  {"name": "...", "pseudo": "...", "avatar": base64, "avatarDigest": base64}
//     directory {"pseudo": "...", "stopped": [{"peer": ID, "ownedBlock": b}, ...],
//                "groups": [{"details": {...}, "accepted": b}, ...]}
// Maps keyed by UUID alternate the upper-case UUID text and the value; dates are seconds since
// 2001-01-01 with fraction; "accessUntil", "sender" and the four identity keys are left out when
// absent; every other key is required.

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Friends/FriendStatus.h"
#include "ParlumeCore/Messages/GroupChat.h"
#include "ZelvoChat/Conversation/ConversationMessage.h"
#include "ZelvoChat/Conversation/MessageDecorations.h"
#include "ZelvoChat/Groups/VerifiedGroup.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace zelvo {

// One stored message.
struct OfflineHistoryRow {
    ConversationMessage message;
    // The name shown for the author of a group message; absent for direct messages.
    std::optional<QString> sender;
    // A group message that mentions this account.
    bool mentionsYou = false;

    bool operator==(const OfflineHistoryRow&) const = default;

    // The name shown for an author who is no longer a member of the group.
    static QString formerMemberName() { return QStringLiteral("Ancien membre"); }

    // The row of one stored group message, opened with this device's key (`recipient` is this
    // device's member id). None when the message has expired by `now`, has no author or does not
    // open. Touches no state; runs on any thread.
    static std::optional<OfflineHistoryRow> fromGroupMessage(const parlume::GroupMessage& message,
                                                             const parlume::GroupChat& group, const QUuid& recipient,
                                                             const parlume::DeviceIdentity& identity,
                                                             const QDateTime& now);
};

// One change of a stored message; never stored by itself.
struct OfflineHistoryChange {
    QUuid id;
    // Higher is newer; for direct messages the relay's change sequence number.
    std::int64_t version = 0;
    // The message's new content, replacing the stored row whole.
    std::optional<OfflineHistoryRow> row;
    // The message's new expiry, used when `row` is absent (absent: no expiry any more).
    std::optional<QDateTime> expiresAt;
    bool removed = false;

    bool operator==(const OfflineHistoryChange&) const = default;
};

// One stored conversation.
struct OfflineHistoryThread {
    // The version that marks a message deleted for good: no change can be newer.
    static constexpr std::int64_t deletionMark = std::numeric_limits<std::int64_t>::max();

    std::map<QUuid, OfflineHistoryRow> rows;
    // The highest message sequence the stored copy is complete up to.
    std::int64_t sequence = 0;
    // The highest message-change sequence taken into account.
    std::int64_t changed = 0;
    // The extras cursor that `decorations` reflects.
    std::int64_t extraCursor = 0;
    std::map<QUuid, MessageDecorations> decorations;
    // No message at or below this sequence remains.
    std::int64_t cutoff = 0;
    // The end of this account's access (a temporary group membership); the whole thread goes then.
    std::optional<QDateTime> accessUntil;
    // The version of the last change applied to each message.
    std::map<QUuid, std::int64_t> versions;

    bool operator==(const OfflineHistoryThread&) const = default;

    // Applies one versioned change, only when it is newer than the version recorded for its
    // message. A removal records its version and drops the row; a change without a row
    // re-dates the stored one and is refused (no version recorded) when there is none; a row that
    // ends at or below the cut-off or expired by `now` is dropped with its decorations. Returns
    // whether the change was applied.
    bool apply(const OfflineHistoryChange& change, const QDateTime& now);

    // Drops the rows at or below the cut-off and those expired by `now`, with their decorations;
    // versions stay. Returns whether a row went.
    bool prune(const QDateTime& now);

    // The earliest of the access end and the messages' expiry dates; none when nothing expires.
    std::optional<QDateTime> nextExpiry() const;

    // The messages of the rows, ascending by sequence (stable for equal sequences).
    std::vector<ConversationMessage> orderedMessages() const;
};

// The polling position of a conversation model handed over with its rows; never stored.
struct OfflineHistoryCheckpoint {
    std::int64_t sequence = 0;
    std::int64_t changed = 0;
    std::int64_t extraCursor = 0;
    // Every decoration the model holds.
    std::map<QUuid, MessageDecorations> decorations;

    bool operator==(const OfflineHistoryCheckpoint&) const = default;
};

// What is remembered of one person.
struct ProfileIdentity {
    std::optional<QString> name;
    std::optional<QString> pseudo;
    std::optional<QByteArray> avatar;
    std::optional<QByteArray> avatarDigest;

    bool operator==(const ProfileIdentity&) const = default;
};

// The profile identities as last read or written, with the revision that orders answers: 0 when
// read from disk, one more after each write.
struct ProfileIdentities {
    std::map<QUuid, ProfileIdentity> values;
    std::int64_t revision = 0;

    bool operator==(const ProfileIdentities&) const = default;
};

// The snapshot of the account's own directory entry.
struct OfflineHistoryDirectory {
    QString pseudo;
    std::vector<parlume::FriendStatus::Stopped> stopped;
    std::vector<VerifiedGroup> groups;

    bool operator==(const OfflineHistoryDirectory&) const = default;
};

void to_json(parlume::Json& j, const OfflineHistoryRow& row);
void from_json(const parlume::Json& j, OfflineHistoryRow& row);
// A row's compact JSON text, given its message id.
using RowEncoder = std::function<QByteArray(const QUuid&, const OfflineHistoryRow&)>;
// The compact JSON text of a thread, exactly as the codec would write it: a thread is written
// whole at every change, so its owner may hand in the text of rows it encoded before (by
// default each row is encoded afresh).
// `journal`, when not 0, is written as the "journal" key: the last journal entry folded in
// (OfflineHistoryJournal.h).
QByteArray encodeThread(const OfflineHistoryThread& thread, const RowEncoder& encodeRow = {}, std::int64_t journal = 0);
void from_json(const parlume::Json& j, OfflineHistoryThread& thread);
void to_json(parlume::Json& j, const ProfileIdentity& identity);
void from_json(const parlume::Json& j, ProfileIdentity& identity);
void to_json(parlume::Json& j, const OfflineHistoryDirectory& directory);
void from_json(const parlume::Json& j, OfflineHistoryDirectory& directory);

} // namespace zelvo
