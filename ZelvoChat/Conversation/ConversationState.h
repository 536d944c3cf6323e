#pragma once

// What a direct conversation's model publishes: the transcript's messages and what shows around
// them (previews of texts being sent, decorations, missed calls, visits), the composer's reply and
// lifetime, and the relay cursors with the bookkeeping of the polls. The model hands it out
// read-only; the model and its parts change it and announce each change with the model's signals.

#include "ParlumeCore/Direct/ConversationRecords.h"
#include "ParlumeCore/Messages/MessageLifetime.h"
#include "ZelvoChat/Conversation/ConversationMessage.h"
#include "ZelvoChat/Conversation/MessageDecorations.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace zelvo {

// The optimistic copy of a text being sent, shown until its stored copy arrives, its send fails or
// it expires. Kept in memory only.
struct OutgoingTextPreview {
    ConversationMessage message;
    QDateTime started;
    // The relay accepted the send.
    bool accepted = false;

    bool operator==(const OutgoingTextPreview&) const = default;
};

// The incoming messages of one poll that arrived close to the time they were sent.
struct IncomingMessageBatch {
    QDateTime started;
    std::set<QUuid> ids;

    bool operator==(const IncomingMessageBatch&) const = default;
};

struct ConversationState {
    // Ascending sequence.
    std::vector<ConversationMessage> messages;
    // One per assignment of `messages`, also when the value is equal, wrapping at the end of the
    // signed 64-bit range.
    std::int64_t messageRevision = 0;
    std::optional<IncomingMessageBatch> incomingBatch;
    std::vector<OutgoingTextPreview> outgoingText;
    std::optional<QUuid> transcriptLocalSend;
    std::map<QUuid, MessageDecorations> decorations;
    std::int64_t extraCursor = 0;
    // One per assignment of `hippieVisits`, as `messageRevision` counts `messages`.
    std::int64_t transcriptEventsRevision = 0;
    std::vector<parlume::MissedCall> missedCalls;
    std::vector<parlume::HippieVisit> hippieVisits;
    std::int64_t hippieCursor = 0;
    bool receiving = false;
    std::int64_t unreadable = 0;
    std::optional<parlume::ConversationTimer> timer;
    std::optional<parlume::MessageLifetime> draftLifetime;
    std::set<std::int64_t> pendingReceipts;
    std::int64_t sequence = 0;
    std::optional<QUuid> replyTo;
    std::optional<QString> replyExcerpt;
    std::int64_t changeSequence = 0;
    std::set<QUuid> deletedMessages;

    bool hasMissedCallsOrVisits() const { return !missedCalls.empty() || !hippieVisits.empty(); }
    // The cursors a thread poll sends (receipt cursors belong to the receipts).
    parlume::ThreadCursors threadCursors() const
    {
        parlume::ThreadCursors cursors;
        cursors.messages = sequence;
        cursors.changes = changeSequence;
        cursors.extras = extraCursor;
        cursors.hippieVisits = hippieCursor;
        return cursors;
    }
};

// Ascending sequence; equal sequences keep their order.
void sortBySequence(std::vector<ConversationMessage>& messages);
// One more, wrapping from the largest signed 64-bit value to the smallest.
std::int64_t nextRevision(std::int64_t revision);

} // namespace zelvo
