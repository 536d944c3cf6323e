/*
 * Decodes the relay's description of an account's friendships and derives the code two people
 * compare to verify each other's keys. Decoding goes from the outer status down through its nested
 * lists. Fields read as required make the decoding fail when absent, while optional ones stay
 * unset, which keeps "not reported" distinct from false or an empty list.
 */
#include "ParlumeCore/Friends/FriendStatus.h"

#include "ParlumeCore/Build/BuildConstants.h"

#include <QCryptographicHash>

namespace parlume {

std::optional<QString> FriendInvitation::confirmationCode(const QString& ownKey) const
{
    const auto theirs = decodeBase64Strict(QStringView(publicKey));
    const auto mine = decodeBase64Strict(QStringView(ownKey));
    // Keys are compared as decoded bytes. Equal keys give no code, since it would only confirm
    // this device's key against itself.
    if (!theirs || !mine || theirs->size() != 32 || mine->size() != 32 || *theirs == *mine) return std::nullopt;

    // Both devices hash the same bytes: the inviter's key always comes first.
    QByteArray input = QByteArray(build::friendInvitationLabel) + uuidText(id).toUtf8() + '|';
    // If A invited B, A has outgoing set and hashes A then B; B has it unset and also hashes A
    // then B. The invitation id in front gives the same pair another code for another invitation.
    input += outgoing ? *mine + *theirs : *theirs + *mine;
    // Half of the 32-byte SHA-256 digest is kept: 16 bytes, enough for eight groups.
    const QByteArray digest = QCryptographicHash::hash(input, QCryptographicHash::Sha256).left(16);

    QStringList groups;
    // Each step takes two bytes, so the bytes 0a and ff become the group "0AFF". Hexadecimal keeps
    // leading zeros, so each group has four digits.
    for (qsizetype i = 0; i < digest.size(); i += 2)
        groups.append(QString::fromLatin1(digest.mid(i, 2).toHex().toUpper()));
    return groups.join(QLatin1Char(' '));
}

void from_json(const Json& j, FriendInvitation& invitation)
{
    invitation.id = required<QUuid>(j, "id");
    invitation.peer = required<QString>(j, "peer");
    invitation.name = required<QString>(j, "name");
    invitation.publicKey = required<QString>(j, "publicKey");
    invitation.accepted = required<bool>(j, "accepted");
    invitation.complete = required<bool>(j, "complete");
    invitation.outgoing = required<bool>(j, "outgoing");
    invitation.direct = optional<bool>(j, "direct");
    invitation.displayName = optional<QString>(j, "displayName");
}

void from_json(const Json& j, FriendStatus& status)
{
    // One unreadable entry in a list fails the whole status; entries are not skipped.
    status.invites = required<std::vector<FriendInvitation>>(j, "invites");
    status.stopped = required<std::vector<FriendStatus::Stopped>>(j, "stopped");
    status.canInvite = required<bool>(j, "canInvite");
    status.pseudo = optional<QString>(j, "pseudo");
    status.calls = optional<std::vector<FriendStatus::ActiveCall>>(j, "calls");
    status.callPresenceRecipients = optional<std::vector<QUuid>>(j, "callPresenceRecipients");
    status.externalMediaExclusions = optional<std::vector<QUuid>>(j, "externalMediaExclusions");
}

void to_json(Json& j, const FriendStatus::Stopped& stopped)
{
    // Writes the same two keys that from_json() below requires, so a stored entry can be read
    // back.
    put(j, "peer", stopped.peer);
    put(j, "ownedBlock", stopped.ownedBlock);
}

void from_json(const Json& j, FriendStatus::Stopped& stopped)
{
    stopped.peer = required<QUuid>(j, "peer");
    stopped.ownedBlock = required<bool>(j, "ownedBlock");
}

void from_json(const Json& j, FriendStatus::ActiveCall& call)
{
    call.peer = required<QUuid>(j, "peer");
    call.camera = required<bool>(j, "camera");
    call.with = optional<std::vector<FriendStatus::ActiveCall::Person>>(j, "with");
    call.canRequestJoin = optional<bool>(j, "canRequestJoin");
    call.joinRequested = optional<bool>(j, "joinRequested");
}

void from_json(const Json& j, FriendStatus::ActiveCall::Person& person)
{
    person.peer = required<QUuid>(j, "peer");
    person.name = required<QString>(j, "name");
}

void from_json(const Json& j, FriendSearchResult& result)
{
    result.id = required<QUuid>(j, "id");
    result.pseudo = required<QString>(j, "pseudo");
    result.publicKey = required<QString>(j, "publicKey");
    result.avatar = optional<QByteArray>(j, "avatar");
}

} // namespace parlume
