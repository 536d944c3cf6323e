/*
 * Seals and opens the box of a packet for one recipient, and maps each purpose to its text and
 * size limit. Sealing and opening both build the additional data from the packet's ids, the
 * purpose and the group's scope, so a box opens only if all of these are the same as when it was
 * sealed. The purpose and the scope are not stored in the packet; the caller has to supply them. A
 * packet may carry a second box, the reaction list, which is added after the first.
 */
#include "ParlumeCore/Messages/GroupPacket.h"

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Errors/MessagingError.h"

namespace parlume {

namespace {

// Limits in bytes of plaintext, before sealing; maximumPlaintextBytes picks one by purpose.
constexpr qsizetype standardLimit = 8'192;
constexpr qsizetype historyLimit = 65'536;
constexpr qsizetype appearanceLimit = 1'050'000;

} // namespace

// The reading direction searches this list, so a purpose left out of it could be written by
// rawValue but not recognised again. The vector is built once, on the first call.
const std::vector<GroupPacket::Purpose>& GroupPacket::allPurposes()
{
    static const std::vector<Purpose> purposes = {
        Purpose::invitation, Purpose::message,          Purpose::call,         Purpose::member,       Purpose::icon,
        Purpose::edit,       Purpose::reaction,         Purpose::sticker,      Purpose::history,      Purpose::guest,
        Purpose::appearance, Purpose::directAppearance, Purpose::accountTitle, Purpose::reactionList,
    };
    return purposes;
}

// These texts go into the additional data, so changing one makes boxes sealed under the old text
// impossible to open.
QString rawValue(GroupPacket::Purpose purpose)
{
    using Purpose = GroupPacket::Purpose;
    // There is no default label, so a compiler can warn when a new purpose has no text.
    switch (purpose) {
    case Purpose::invitation:
        return QStringLiteral("invitation");
    case Purpose::message:
        return QStringLiteral("message");
    case Purpose::call:
        return QStringLiteral("call");
    case Purpose::member:
        return QStringLiteral("member");
    case Purpose::icon:
        return QStringLiteral("icon");
    case Purpose::edit:
        return QStringLiteral("edit");
    case Purpose::reaction:
        return QStringLiteral("reaction");
    case Purpose::sticker:
        return QStringLiteral("sticker");
    case Purpose::history:
        return QStringLiteral("history");
    case Purpose::guest:
        return QStringLiteral("guest");
    case Purpose::appearance:
        return QStringLiteral("appearance");
    case Purpose::directAppearance:
        return QStringLiteral("directAppearance");
    case Purpose::accountTitle:
        return QStringLiteral("accountTitle");
    // The one text that differs from its enumerator's name.
    case Purpose::reactionList:
        return QStringLiteral("reaction-list");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

// Compares exactly, case included: "member" is found, "Member" gives none.
std::optional<GroupPacket::Purpose> groupPacketPurposeFromRawValue(QStringView text)
{
    for (const auto purpose : GroupPacket::allPurposes()) {
        if (text == rawValue(purpose)) return purpose;
    }
    return std::nullopt;
}

qsizetype GroupPacket::maximumPlaintextBytes(Purpose purpose)
{
    switch (purpose) {
    case Purpose::history:
        return historyLimit;
    case Purpose::appearance:
    case Purpose::directAppearance:
        return appearanceLimit;
    // A new purpose gets the standard limit unless it is given a case above.
    default:
        return standardLimit;
    }
}

// For a message, 1 to 8,192 bytes pass, while 0 and 8,193 throw. Only the sealing methods call
// this; opening does not measure the plaintext.
void GroupPacket::checkPlaintext(const QByteArray& plaintext, Purpose purpose)
{
    if (plaintext.isEmpty() || plaintext.size() > maximumPlaintextBytes(purpose))
        throw MessagingError(MessagingError::Case::invalidMessage);
}

QByteArray GroupPacket::additionalData(const QUuid& scope, const QUuid& id, const QUuid& sender, const QUuid& recipient,
                                       Purpose purpose, const std::optional<QUuid>& forwardedFrom)
{
    // Gives the label, then scope|id|sender|recipient|purpose. The order and the separators are
    // part of what is sealed, so both sides must build exactly the same bytes.
    QString text = QString::fromLatin1(build::groupPacketLabel) + uuidText(scope) + u'|' + uuidText(id) + u'|' +
                   uuidText(sender) + u'|' + uuidText(recipient) + u'|' + rawValue(purpose);
    // Without a forwarded author nothing is added, not even a separator, so adding or removing
    // that field changes the bytes and the box no longer opens.
    if (forwardedFrom) text += u'|' + uuidText(*forwardedFrom);
    return text.toUtf8();
}

QByteArray GroupPacket::additionalData(const QUuid& scope, Purpose purpose) const
{
    // The reaction list rides beside the main box of a reaction and is sealed over the packet's
    // ids alone; only the main box names a forwarded author.
    const auto suffix = purpose == Purpose::reactionList ? std::nullopt : forwardedFrom;
    return additionalData(scope, id, sender, recipient, purpose, suffix);
}

GroupPacket GroupPacket::seal(const QByteArray& plaintext, const QUuid& scope, const QUuid& id, const QUuid& sender,
                              const QUuid& recipient, const QString& recipientKey, Purpose purpose,
                              const DeviceIdentity& identity, const std::optional<QUuid>& forwardedFrom)
{
    // Checked first, so a plaintext of the wrong size never reaches the key.
    checkPlaintext(plaintext, purpose);
    GroupPacket packet;
    packet.id = id;
    packet.sender = sender;
    packet.recipient = recipient;
    packet.forwardedFrom = forwardedFrom;
    // Comes last because additionalData reads the fields set above. Changing an id afterwards
    // would leave a box that does not open.
    packet.box = identity.seal(plaintext, recipientKey, packet.additionalData(scope, purpose));
    return packet;
}

// Uses the packet's id, sender and recipient, so the packet must already be filled, as seal leaves
// it. A list of the wrong size throws before reactionBox is touched; a second call replaces the
// first list.
void GroupPacket::sealReactionList(const QByteArray& selection, const QUuid& scope, const QString& recipientKey,
                                   const DeviceIdentity& identity)
{
    checkPlaintext(selection, Purpose::reactionList);
    reactionBox = identity.seal(selection, recipientKey, additionalData(scope, Purpose::reactionList));
}

QByteArray GroupPacket::open(const QUuid& scope, Purpose purpose, const QUuid& device, const QString& senderKey,
                             const DeviceIdentity& identity) const
{
    // Gives a wrong recipient an error of its own, before any key is used, instead of a failure to
    // open the box.
    if (recipient != device) throw MessagingError(MessagingError::Case::unexpectedParticipants);
    return identity.open(box, senderKey, additionalData(scope, purpose));
}

QByteArray GroupPacket::openReactionList(const QUuid& scope, const QUuid& device, const QString& senderKey,
                                         const DeviceIdentity& identity) const
{
    if (recipient != device) throw MessagingError(MessagingError::Case::unexpectedParticipants);
    // The second box is optional, so it must be tested before it is dereferenced below.
    if (!reactionBox) throw MessagingError(MessagingError::Case::invalidMessage);
    return identity.open(*reactionBox, senderKey, additionalData(scope, Purpose::reactionList));
}

void to_json(Json& j, const GroupPacket& packet)
{
    put(j, "id", packet.id);
    put(j, "sender", packet.sender);
    put(j, "recipient", packet.recipient);
    put(j, "box", packet.box);
    putOptional(j, "forwardedFrom", packet.forwardedFrom);
    putOptional(j, "silent", packet.silent);
    putOptional(j, "reactionBox", packet.reactionBox);
}

// Opening rebuilds the additional data from the ids read here, so they must come back exactly as
// they were sealed. Whether the packet is meant for this device is not looked at until open.
void from_json(const Json& j, GroupPacket& packet)
{
    packet.id = required<QUuid>(j, "id");
    packet.sender = required<QUuid>(j, "sender");
    packet.recipient = required<QUuid>(j, "recipient");
    packet.box = required<SealedMessage>(j, "box");
    packet.forwardedFrom = optional<QUuid>(j, "forwardedFrom");
    packet.silent = optional<bool>(j, "silent");
    packet.reactionBox = optional<SealedMessage>(j, "reactionBox");
}

} // namespace parlume
