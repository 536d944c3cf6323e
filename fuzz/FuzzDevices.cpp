/*
 * Builds the constant devices, group, contacts and configuration that the fuzz programs share, and
 * seals packets between those devices. The accessors returning references keep function-local
 * statics, made on first call and built from one another, so they can be called in any order.
 * Sealing goes through packetToThisDevice, which extraJson wraps in the record a relay lists.
 */
#include "FuzzDevices.h"

namespace parlume::fuzzing {

ConversationSettings::Contact verifiedContact(const FixedDevice& device)
{
    // A constant date instead of the clock keeps the contact identical from one run to the next.
    return {device.id, device.key(), device.name, 1'700'000'000, true};
}

const FixedDevice& thisDevice()
{
    static const FixedDevice device = testing::odile();
    return device;
}

const FixedDevice& peerDevice()
{
    static const FixedDevice device = testing::bastien();
    return device;
}

const FixedDevice& memberDevice()
{
    static const FixedDevice device = testing::capucine();
    return device;
}

const GroupChat& fixedGroup()
{
    static const GroupChat group = GroupChat::make(
        QUuid::fromString(u"5E1F0000-0000-4000-8000-00000000C4A7"), peerDevice().id, QStringLiteral("Randonnée"),
        {peerDevice().member(), thisDevice().member(), memberDevice().member()});
    return group;
}

const std::vector<ConversationSettings::Contact>& fixedContacts()
{
    static const std::vector<ConversationSettings::Contact> contacts{verifiedContact(peerDevice()),
                                                                     verifiedContact(memberDevice())};
    return contacts;
}

RelayConfiguration fixedConfiguration()
{
    RelayConfiguration configuration;
    configuration.address = QStringLiteral("http://127.0.0.1:8765");
    // QUuid writes lowercase hexadecimal in braces; the configuration gets the bare uppercase
    // form, as in 5E1F0000-….
    configuration.deviceID = thisDevice().id.toString(QUuid::WithoutBraces).toUpper();
    configuration.token = QStringLiteral("fuzzTokenAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    configuration.peerID = peerDevice().id.toString(QUuid::WithoutBraces).toUpper();
    configuration.peerKey = peerDevice().key();
    configuration.peerName = peerDevice().name;
    return configuration;
}

QUuid seedUuid(int n)
{
    // Pads n in decimal to the 12 digits of the last group: 907 ends in 000000000907. n must not
    // be negative, since a minus sign makes the text no valid UUID.
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

GroupPacket packetToThisDevice(QByteArrayView plaintext, const QUuid& scope, const QUuid& id,
                               GroupPacket::Purpose purpose, const FixedDevice& from,
                               const std::optional<QUuid>& forwardedFrom)
{
    GroupPacket packet;
    packet.id = id;
    packet.sender = from.id;
    packet.recipient = thisDevice().id;
    packet.forwardedFrom = forwardedFrom;
    // Sealed last: additionalData is called on the packet itself, so its identifiers have to be
    // final by then.
    packet.box = from.identity.seal(plaintext.toByteArray(), thisDevice().key(), packet.additionalData(scope, purpose));
    return packet;
}

Json extraJson(std::int64_t sequence, const QUuid& message, MessageExtra::Kind kind, const QByteArray& payload,
               const FixedDevice& from, const std::optional<QByteArray>& selection)
{
    // The packet's id repeats every hundred sequences: 5 and 105 both give seedUuid(905).
    GroupPacket packet = packetToThisDevice(payload, message, seedUuid(900 + static_cast<int>(sequence % 100)),
                                            groupPacketPurpose(kind), from);
    // The second box is sealed under the same message but another purpose; without a selection it
    // keeps its default.
    if (selection)
        packet.reactionBox = from.identity.seal(*selection, thisDevice().key(),
                                                packet.additionalData(message, GroupPacket::Purpose::reactionList));
    Json j = Json::object();
    put(j, "sequence", sequence);
    put(j, "message", message);
    put(j, "kind", kind);
    put(j, "packet", packet);
    return j;
}

} // namespace parlume::fuzzing
