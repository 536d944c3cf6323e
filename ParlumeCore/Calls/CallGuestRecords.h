#pragma once

// What the relay says about the guests of a call (people brought in who are not its members), and
// the guest key packet: the call's media key and the host's camera wish, sealed for one invited
// device in the group-packet form with the call id as its scope.

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Messages/GroupPacket.h"

#include <QByteArray>
#include <QUuid>

#include <optional>
#include <vector>

namespace parlume {

struct CallGuestInvitation {
    QUuid id; // the id of its packet too
    QUuid call;
    GroupPacket packet; // addressed to the invited device
    bool camera = false;

    bool operator==(const CallGuestInvitation&) const = default;

    static constexpr qsizetype callKeySize = 32;

    // The call key, opened on the invited device `device` from the packet `inviter` sealed.
    // MessagingError::invalidResponse when the packet's id is not the invitation's, its sender is
    // not the inviter, it carries a forwarding author, its plaintext is not 33 bytes or its last
    // byte disagrees with `camera`; unexpectedParticipants when it is addressed to another device;
    // the opening's own error when the box does not authenticate.
    QByteArray callKey(const QUuid& device, const DeviceIdentity& identity,
                       const ConversationSettings::Contact& inviter) const;

    // The packet that carries `callKey` and `camera` for `guest`, sealed by this device `device`.
    // MessagingError::invalidResponse for a key that is not 32 bytes; the sealing's own errors.
    static GroupPacket sealKeyPacket(const ConversationSettings::Contact& guest, const QUuid& call,
                                     const QByteArray& callKey, bool camera, const QUuid& device,
                                     const DeviceIdentity& identity);
};

struct CallGuest {
    QUuid id;      // the entry, by which the guest is withdrawn
    QUuid inviter; // the device that invited the guest
    QUuid guest;   // the invited contact
    bool joined = false;

    bool operator==(const CallGuest&) const = default;
};

struct CallGuestRoster {
    std::vector<CallGuest> guests; // in the relay's order
    std::vector<QUuid> members;
    std::optional<bool> canExclude;

    bool operator==(const CallGuestRoster&) const = default;
};

void from_json(const Json& j, CallGuestInvitation& invitation);
void from_json(const Json& j, CallGuest& guest);
void from_json(const Json& j, CallGuestRoster& roster);

} // namespace parlume
