#pragma once

// One page of a group conversation as the relay's thread poll returns it, and the receipts that
// members report for its messages. Read only: the relay produces them.

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Direct/ConversationRecords.h"
#include "ParlumeCore/Messages/GroupChat.h"
#include "ParlumeCore/Messages/MessageExtra.h"
#include "ParlumeCore/Messages/MessageLifetime.h"
#include "ParlumeCore/Messages/PreviewReceipt.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace parlume {

// One acknowledgement in a group's stream of receipts. Not sealed: it names only relay numbers.
struct GroupReceipt {
    // The receipt's place in the stream: the cursor of the next read.
    std::int64_t serial = 0;
    // The relay sequence of the message it is about.
    std::int64_t sequence = 0;
    // Absent flags read as absent, not as false.
    std::optional<bool> received;
    std::optional<bool> read;

    bool operator==(const GroupReceipt&) const = default;
};

void to_json(Json& j, const GroupReceipt& receipt);
void from_json(const Json& j, GroupReceipt& receipt);

struct GroupThread {
    std::vector<GroupMessage> messages;
    // Messages changed since the change cursor, in the same record form.
    std::vector<GroupMessage> changes;
    // The group's current lifetime of new messages.
    MessageLifetime seconds = MessageLifetime::permanent;
    // The member ids the relay reports for the group.
    std::vector<QUuid> members;
    std::optional<GroupCall> call;
    std::optional<std::vector<HippieVisit>> hippieVisits;
    std::optional<std::vector<MessageExtra>> extras;
    std::optional<std::vector<GroupReceipt>> receipts;
    std::optional<PreviewReceipt> previewReceipt;

    bool operator==(const GroupThread&) const = default;
};

void from_json(const Json& j, GroupThread& thread);

// Opens this device's (`recipient`) box of an extra of a group message: its sender must be a member
// of `group`, else MessagingError::unexpectedParticipants before any key is chosen; then as
// MessageExtra::open with that member's key.
QString openGroupExtra(const MessageExtra& extra, const GroupChat& group, const QUuid& recipient,
                       const DeviceIdentity& identity);

} // namespace parlume
