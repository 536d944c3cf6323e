#pragma once

// The records of a group as the sealing and reading sides need them: the group and its members,
// one stored group message, and the verified details of a group of the account's directory.
//
// They are plain values copied freely; none holds a client or a key. A group read from JSON is
// not validated by the reading: where one is accepted from outside, it is checked before use.

#include "Codec/Json.h"
#include "Groups/GroupPacket.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace parlume {

struct GroupChat {
    // One member: the device a packet names as recipient, and the key its boxes are sealed to.
    struct Member {
        QUuid id;
        // The name whoever added the member gave it; sealing never reads it.
        QString name;
        // Standard base64 of the member's 32-byte public key.
        QString key;

        bool operator==(const Member&) const = default;
    };

    QUuid id;
    QUuid owner;
    QString title;
    // In the order the producer gave them.
    std::vector<Member> members;

    bool operator==(const GroupChat&) const = default;

    // The first member with this id, or none.
    std::optional<Member> member(const QUuid& memberID) const;
};

void to_json(Json& j, const GroupChat::Member& member);
void from_json(const Json& j, GroupChat::Member& member);
void to_json(Json& j, const GroupChat& group);
void from_json(const Json& j, GroupChat& group);

// One stored group message as the relay lists it; read only.
struct GroupMessage {
    // Equal to the id of every packet of the message.
    QUuid id;
    std::int64_t sequence = 0;
    // Set on a message changed after it was stored.
    std::optional<std::int64_t> change;
    // Unix seconds on the relay's clock.
    std::int64_t sentAt = 0;
    std::optional<std::int64_t> expiresAt;
    // This device's sealed copy; absent when the relay holds none for it.
    std::optional<GroupPacket> packet;

    bool operator==(const GroupMessage&) const = default;

    // Who wrote the message: the forwarded-from author of a post re-sealed from the history, else
    // the sender; none without a packet.
    std::optional<QUuid> author() const;
    // True when the message was re-sealed from the group history for a member who joined later.
    bool isFromHistory() const;
};

void from_json(const Json& j, GroupMessage& message);

// A group of the account's directory.
struct GroupDirectoryEntry {
    // The trusted result of opening an entry.
    struct Details {
        // Every admitted member, former members included so that their older messages still open.
        GroupChat group;
        // The members currently in the group, in the relay's order.
        std::vector<QUuid> active;

        bool operator==(const Details&) const = default;
    };
};

} // namespace parlume
