#pragma once

// Messages handed to the relay ahead of time: the relay keeps each one and sends it at its time.
// One client serves one conversation, a direct one ("peer") or a group ("group"); the message is
// already sealed when it gets here, and the client only carries it.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Messages/GroupPacket.h"
#include "ParlumeCore/Messages/MessageEnvelope.h"
#include "ParlumeCore/Relay/RelayDoor.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace parlume {

// One entry of the relay's list of messages still held.
struct ScheduledMessage {
    enum class State {
        pending,
        failed
    };

    QUuid id;
    std::int64_t sendAt = 0; // Unix seconds
    State state = State::pending;

    bool operator==(const ScheduledMessage&) const = default;

    // Exactly sendAt seconds after 1970-01-01 00:00 UTC.
    QDateTime sendDate() const;
};

// "pending", "failed".
QString rawValue(ScheduledMessage::State state);
std::optional<ScheduledMessage::State> scheduledMessageStateFromRawValue(QStringView text);

template <>
struct Codec<ScheduledMessage::State> {
    static ScheduledMessage::State decode(const Json& j);
    static Json encode(ScheduledMessage::State state);
};

void from_json(const Json& j, ScheduledMessage& message);

struct ScheduledMessageClient {
    // The body of a submission. A direct message carries its envelope; a group message its
    // packets, one per member, and what the group client adds to them.
    struct Submission {
        QUuid id;                            // for a direct message, the envelope's id
        std::int64_t sendAt = 0;             // Unix seconds
        std::optional<std::int64_t> seconds; // the lifetime once sent, 0 for permanent
        std::optional<MessageEnvelope> envelope;
        std::optional<std::vector<GroupPacket>> packets;
        std::optional<bool> attachment;
        std::optional<std::map<QString, QString>> voiceNotifications;

        bool operator==(const Submission&) const = default;
    };

    RelayDoor door;
    // The relay base URL, "v1/scheduled-messages" and exactly one query item, "peer" or "group".
    QUrl endpoint;

    bool operator==(const ScheduledMessageClient&) const = default;

    // The client of a direct conversation with `peer`, or of the group `group`, through `door`.
    static ScheduledMessageClient direct(const RelayDoor& door, const QUuid& peer);
    static ScheduledMessageClient group(const RelayDoor& door, const QUuid& group);

    // POST of the submission; the answer is not read.
    QCoro::Task<void> schedule(Submission submission, CancellationToken cancellation = {}) const;
    // The messages the relay still holds for this conversation, in its order. A DecodingError for
    // a list with an entry it cannot read: nothing partial is returned.
    QCoro::Task<std::vector<ScheduledMessage>> list(CancellationToken cancellation = {}) const;
    // DELETE with the further item "id".
    QCoro::Task<void> cancel(QUuid id, CancellationToken cancellation = {}) const;

    // The requests, built in full before anything is sent.
    RelayRequest scheduleRequest(const Submission& submission) const;
    RelayRequest listRequest() const;
    RelayRequest cancelRequest(const QUuid& id) const;
};

void to_json(Json& j, const ScheduledMessageClient::Submission& submission);

} // namespace parlume
