#pragma once

// The records in which the relay hands a direct conversation to the client, and the two small
// bodies the client sends back. Relay times stay what the relay sent, Unix seconds as 64-bit
// integers: the records are compared, stored and re-sent without ever losing or rounding one.
//
// Reading is strict (see Codec/Json.h): a required key that is missing, null or of the wrong type
// fails the record and every list or page that holds it, so a half-read page never moves a
// caller's cursors.

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Messages/MessageEnvelope.h"
#include "ParlumeCore/Messages/MessageExtra.h"
#include "ParlumeCore/Messages/MessageLifetime.h"

#include <QDateTime>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace parlume {

// One message as the relay keeps it, with its place in the conversation.
struct StoredMessage {
    std::int64_t sequence = 0;
    MessageEnvelope envelope;
    std::optional<std::int64_t> expiresAt; // Unix seconds; absent for a message without lifetime
    std::optional<std::int64_t> sentAt;    // Unix seconds, as the relay recorded the send

    bool operator==(const StoredMessage&) const = default;
};

void to_json(Json& j, const StoredMessage& message);
void from_json(const Json& j, StoredMessage& message);

// A visit note listed with the conversation, numbered in the same sequence as its messages, so the
// transcript shows it as a row among them.
struct HippieVisit {
    std::int64_t sequence = 0;
    QString phrase;
    std::int64_t sentAt = 0;
    std::optional<std::int64_t> expiresAt;

    bool operator==(const HippieVisit&) const = default;

    // The date of expiresAt, in UTC; none without one.
    std::optional<QDateTime> expiryDate() const;
};

void to_json(Json& j, const HippieVisit& visit);
void from_json(const Json& j, HippieVisit& visit);

// One page of a conversation's messages. Older relays answer with a bare array of messages (and
// no visits); an element of that array that does not decode fails the page and is never re-read
// as an object.
struct ConversationPage {
    std::vector<StoredMessage> messages;
    std::vector<HippieVisit> hippieVisits;

    bool operator==(const ConversationPage&) const = default;
};

void from_json(const Json& j, ConversationPage& page);

// A change the relay applied to a stored message: its deletion (no message) or a new lifetime (the
// message as it is now).
struct MessageChange {
    std::int64_t sequence = 0;
    QUuid id; // the envelope's id
    std::optional<StoredMessage> message;

    bool operator==(const MessageChange&) const = default;
};

void from_json(const Json& j, MessageChange& change);

struct MissedCall {
    QUuid id;
    std::optional<QUuid> peer;
    std::int64_t missedAt = 0;
    std::int64_t expiresAt = 0;

    bool operator==(const MissedCall&) const = default;
};

void to_json(Json& j, const MissedCall& call);
void from_json(const Json& j, MissedCall& call);

// The peer device's receipt for one of this device's messages: `serial` is the receipt's own
// number (the receipt cursor), `sequence` the acknowledged message's.
struct DeliveryReceipt {
    std::int64_t serial = 0;
    std::int64_t sequence = 0;

    bool operator==(const DeliveryReceipt&) const = default;
};

void to_json(Json& j, const DeliveryReceipt& receipt);
void from_json(const Json& j, DeliveryReceipt& receipt);

// Everything new in a conversation, in one answer of the thread poll. All eight keys are required.
struct ThreadPage {
    std::vector<StoredMessage> messages;
    std::vector<HippieVisit> hippieVisits;
    std::vector<MessageChange> changes;
    std::vector<MessageExtra> extras;
    std::vector<DeliveryReceipt> delivered;
    std::vector<DeliveryReceipt> read;
    ConversationTimer seconds = ConversationTimer::off;
    std::vector<MissedCall> missedCalls;

    bool operator==(const ThreadPage&) const = default;
};

void from_json(const Json& j, ThreadPage& page);

// The body that deletes one of this device's sent messages (no seconds, delete true) or gives it a
// new lifetime (seconds, delete false).
struct MessageAction {
    QUuid id;
    bool remove = false; // "delete" on the wire
    std::optional<MessageLifetime> seconds;

    bool operator==(const MessageAction&) const = default;
};

void to_json(Json& j, const MessageAction& action);

// The relay's answer that carries the conversation's timer.
struct ConversationTimerSettings {
    ConversationTimer seconds = ConversationTimer::off;

    bool operator==(const ConversationTimerSettings&) const = default;
};

void to_json(Json& j, const ConversationTimerSettings& settings);
void from_json(const Json& j, ConversationTimerSettings& settings);

// The cursors a poller keeps from one thread poll to the next: the highest number it has seen of
// each kind of record. A relay that hands back records without moving a cursor forward would make
// the poller ask for the same records for ever, so such a page is refused.
struct ThreadCursors {
    std::int64_t messages = 0;
    std::int64_t changes = 0;
    std::int64_t extras = 0;
    std::int64_t delivered = 0;
    std::int64_t read = 0;
    std::int64_t hippieVisits = 0;

    bool operator==(const ThreadCursors&) const = default;

    // The cursors after `page`. MessagingError::invalidResponse when a non-empty list of the page
    // holds no record past its cursor; the cursors are then left as they were.
    ThreadCursors advanced(const ThreadPage& page) const;
    // The same rule for the separate reads of messages, changes and receipts: the highest of
    // `numbers`, which must be past `cursor` when there are any.
    static std::int64_t advance(std::int64_t cursor, const std::vector<std::int64_t>& numbers);
};

} // namespace parlume
