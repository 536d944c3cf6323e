#include "ParlumeCore/Calls/CallGuestRecords.h"

#include "ParlumeCore/Errors/MessagingError.h"

namespace parlume {

namespace {

[[noreturn]] void throwInvalidResponse()
{
    throw MessagingError(MessagingError::Case::invalidResponse);
}

} // namespace

QByteArray CallGuestInvitation::callKey(const QUuid& device, const DeviceIdentity& identity,
                                        const ConversationSettings::Contact& inviter) const
{
    // Everything that can be refused without a decryption is refused first.
    if (packet.id != id || packet.sender != inviter.id || packet.forwardedFrom) throwInvalidResponse();
    // The call id is the packet's scope: a packet moved to another call no longer opens.
    const QByteArray plaintext = packet.open(call, GroupPacket::Purpose::guest, device, inviter.publicKey, identity);
    if (plaintext.size() != callKeySize + 1) throwInvalidResponse();
    // The camera wish is authenticated with the key: a flag changed on the way is refused.
    if (plaintext.back() != static_cast<char>(camera ? 1 : 0)) throwInvalidResponse();
    return QByteArray(plaintext.constData(), callKeySize);
}

GroupPacket CallGuestInvitation::sealKeyPacket(const ConversationSettings::Contact& guest, const QUuid& call,
                                               const QByteArray& callKey, bool camera, const QUuid& device,
                                               const DeviceIdentity& identity)
{
    if (callKey.size() != callKeySize) throwInvalidResponse();
    QByteArray plaintext = callKey;
    plaintext.append(static_cast<char>(camera ? 1 : 0));
    return GroupPacket::seal(plaintext, call, QUuid::createUuid(), device, guest.id, guest.publicKey,
                             GroupPacket::Purpose::guest, identity);
}

void from_json(const Json& j, CallGuestInvitation& invitation)
{
    invitation.id = required<QUuid>(j, "id");
    invitation.call = required<QUuid>(j, "call");
    invitation.packet = required<GroupPacket>(j, "packet");
    invitation.camera = required<bool>(j, "camera");
}

void from_json(const Json& j, CallGuest& guest)
{
    guest.id = required<QUuid>(j, "id");
    guest.inviter = required<QUuid>(j, "inviter");
    guest.guest = required<QUuid>(j, "guest");
    guest.joined = required<bool>(j, "joined");
}

void from_json(const Json& j, CallGuestRoster& roster)
{
    roster.guests = required<std::vector<CallGuest>>(j, "guests");
    roster.members = required<std::vector<QUuid>>(j, "members");
    roster.canExclude = optional<bool>(j, "canExclude");
}

} // namespace parlume
