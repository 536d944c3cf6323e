#pragma once

// The account's private name for a group: sealed by a device of the account to itself, kept by the
// relay with a revision number and carried in the group's directory entry. Only the account's own
// devices can read it; the other members never see it.

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Messages/GroupPacket.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace parlume {

struct AccountGroupTitle {
    // The sealed plaintext. A cleared title is written as {}.
    struct Value {
        std::optional<QString> title;

        bool operator==(const Value&) const = default;
    };

    // 1 or more for a usable title.
    std::int64_t revision = 0;
    // The sealed Value, purpose accountTitle.
    std::optional<GroupPacket> packet;

    bool operator==(const AccountGroupTitle&) const = default;

    static constexpr qsizetype maximumTitleBytes = 120;

    // Absent, or 1 to 120 UTF-8 bytes with no white space or line break at either end.
    static bool isValidTitle(const std::optional<QString>& title);

    // The title of the group `group` for this device (`device`); absent when the account cleared
    // it. MessagingError::invalidResponse for a revision below 1, no packet, a packet this device
    // did not seal, one carrying forwardedFrom or an invalid title; unexpectedParticipants for a
    // packet addressed to another device; CryptoError when the box does not open; DecodingError
    // for a plaintext that is no Value.
    std::optional<QString> openTitle(const QUuid& group, const QUuid& device, const DeviceIdentity& identity) const;
};

void to_json(Json& j, const AccountGroupTitle::Value& value);
void from_json(const Json& j, AccountGroupTitle::Value& value);
void to_json(Json& j, const AccountGroupTitle& title);
void from_json(const Json& j, AccountGroupTitle& title);

} // namespace parlume
