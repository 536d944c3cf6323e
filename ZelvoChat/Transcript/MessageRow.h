#pragma once

// One row of the transcript as the row builder fixes it: what a bubble or an event row is given.
// Built afresh from the model at every change; the list model compares rows by value and tells the
// view only what changed.

#include "ParlumeCore/Messages/MessageLifetime.h"
#include "ZelvoChat/Conversation/ConversationMessage.h"
#include "ZelvoChat/Conversation/TranscriptItem.h"
#include "ZelvoChat/Transcript/CallbackCardRow.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace zelvo {

// The photo a quote shows: the answered message's image, downloaded by the bubble.
struct QuotedPhoto {
    QUuid id;
    parlume::MessageFile file;
    std::optional<QDateTime> expiresAt;

    bool operator==(const QuotedPhoto&) const = default;
};

// The operations a message row lets its bubble offer.
struct MessageRowActions {
    bool reply = false;
    // Edits, reactions and sticker extras.
    bool decorate = false;
    // Inline editing of the text or of a voice transcript.
    bool edit = false;
    bool forward = false;
    // Deletion for everyone and a new lifetime: this account's own messages only.
    bool remove = false;
    bool changeLifetime = false;

    bool operator==(const MessageRowActions&) const = default;
};

struct MessageRow {
    enum class Kind {
        message,
        wizz,
        missedCall,
        visit,
        callback
    };

    TranscriptItem::ID id;
    Kind kind = Kind::message;
    // Unix seconds: the send time, the missed call's, the visit's or the request's.
    std::optional<std::int64_t> time;
    // 10 points above every row but the page's first.
    bool spaced = false;
    // The row reports its place for keeping the reading position while an earlier page loads.
    bool reportsHistory = false;

    // Of a message row (for an album, of the message heading it).
    std::optional<ConversationMessage> message;
    // The messages the row shows together: an album's photos, else the message alone.
    std::vector<ConversationMessage> group;
    bool outgoing = false;
    // The text as its author last edited it, else as sent.
    QString text;
    // Its author edited it: the « Modifié » mark shows under the bubble.
    bool edited = false;
    // A text that is one emoji, drawn large outside the fill: a message without file and without
    // inline sticker whose trimmed text is exactly one emoji.
    std::optional<QString> singleEmoji;
    // The first author of a forwarded message.
    std::optional<QString> forwardedAuthor;
    // The quote of the message it answers, when the transcript holds that one.
    std::optional<QString> quote;
    std::optional<QString> quoteAuthor;
    // The row that shows the answered message: where a click on the quote jumps.
    std::optional<TranscriptItem::ID> quoteTarget;
    // The answered message's image, unless the message carries its own excerpt.
    std::optional<QuotedPhoto> quotePhoto;
    // The lifetime shown beside the message where it differs from the conversation's timer.
    std::optional<parlume::ConversationTimer> lifetimeBadge;
    // When the incoming batch holding the message began to arrive.
    std::optional<QDateTime> incomingStarted;
    MessageRowActions actions;
    // Every message of the group is delivered / read by the peer.
    bool delivered = false;
    bool read = false;
    // Still being sent: its preview waits for the relay, since this time.
    bool sending = false;
    std::optional<QDateTime> previewStarted;
    // The relay sequence an incoming row reports as seen; none for an outgoing one.
    std::optional<std::int64_t> seenSequence;

    // A received group message names its author in the author's colour; none elsewhere.
    std::optional<QString> authorName;
    QColor authorColor;
    // A group message that mentions this account.
    bool mentionsYou = false;

    // Of an event row: its line, shown as plain text.
    QString eventText;
    // Of a call-back row whose request the model holds: its card.
    CallbackCardRow callback;

    bool operator==(const MessageRow&) const = default;
};

} // namespace zelvo
