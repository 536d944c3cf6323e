#pragma once

// The devices of the fuzz programs, from the tests' own set: keys made from constant bytes, so
// seeds sealed between them once still open in every later run, and a mutated record reaches the
// checks that come after (or instead of) the opening of its box.

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Messages/GroupChat.h"
#include "ParlumeCore/Messages/GroupPacket.h"
#include "ParlumeCore/Messages/MessageExtra.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

#include <QString>
#include <QUuid>

#include <vector>

#include "support/TestDevices.h"

namespace parlume::fuzzing {

using FixedDevice = testing::TestDevice;

// A device as a contact that was added at a fixed date and verified.
ConversationSettings::Contact verifiedContact(const FixedDevice& device);

// The device that reads every record.
const FixedDevice& thisDevice();
// Its peer in direct conversations, and the owner of the fixed group.
const FixedDevice& peerDevice();
// A third member of the fixed group.
const FixedDevice& memberDevice();

// The group of the three devices, owned by the peer.
const GroupChat& fixedGroup();
// This device's contacts: the peer and the member.
const std::vector<ConversationSettings::Contact>& fixedContacts();
// This device's configuration for a conversation with the peer, on a loopback relay.
RelayConfiguration fixedConfiguration();

// A UUID from a small number, for seeds (its text is stable across runs).
QUuid seedUuid(int n);

// A packet sealed by `from` to this device over any plaintext, empty or oversized included (the
// sealing side's own limits are what a modified peer would skip): its box opens under `scope`
// and `purpose`.
GroupPacket packetToThisDevice(QByteArrayView plaintext, const QUuid& scope, const QUuid& id,
                               GroupPacket::Purpose purpose, const FixedDevice& from,
                               const std::optional<QUuid>& forwardedFrom = std::nullopt);

// An extra as the relay lists it, sealed by `from` to this device; a reaction may carry the
// sender's selection in its second box.
Json extraJson(std::int64_t sequence, const QUuid& message, MessageExtra::Kind kind, const QByteArray& payload,
               const FixedDevice& from, const std::optional<QByteArray>& selection = std::nullopt);

} // namespace parlume::fuzzing
