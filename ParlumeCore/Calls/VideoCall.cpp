/*
 * Creates and recovers the secret key of a two-person call, and decodes the relay's call records.
 * sealNewCallKey puts a random key, as base64 text, into an envelope for the peer; openCallKey
 * checks that the envelope belongs to the call and that the two accounts are its two ends before
 * opening it. The from_json functions fill the records field by field, and VideoCallStatus gathers
 * the others.
 */
#include "ParlumeCore/Calls/VideoCall.h"

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Errors/MessagingError.h"

#include <QRandomGenerator>

namespace parlume {

namespace {

// Sealing and opening both take their prefix from here, and must keep using the same one for
// envelopes to open.
QString videoKeyPrefix()
{
    return QString::fromLatin1(build::videoKeyLabel);
}

} // namespace

MessageEnvelope VideoCall::sealNewCallKey(const QUuid& account, const DeviceIdentity& identity, const QUuid& peer,
                                          const QString& peerKey)
{
    QByteArray key(keySize, Qt::Uninitialized);
    QRandomGenerator::system()->generate(key.begin(), key.end());
    const QString text = encodeBase64(key);
    // Overwrites the raw key bytes as soon as the text form exists.
    key.fill('\0');
    return MessageEnvelope::fromText(text, QUuid::createUuid(), account, peer, peerKey, identity, videoKeyPrefix());
}

// Works for either end of the call: account is the one opening, peer the other. A mismatch between
// envelope and call, or a wrong pair of accounts, throws before any decryption.
QByteArray VideoCall::openCallKey(const QUuid& account, const DeviceIdentity& identity, const QUuid& peer,
                                  const QString& peerKey) const
{
    // Ties the envelope to this call, so one sealed for another call or in the other direction is
    // refused. It also means a call must carry the same id as its envelope.
    if (envelope.id != id || envelope.sender != caller || envelope.recipient != callee)
        throw MessagingError(MessagingError::Case::invalidResponse);
    const bool placed = account == caller && peer == callee;
    const bool called = account == callee && peer == caller;
    if (!placed && !called) throw MessagingError(MessagingError::Case::unexpectedParticipants);
    const QString text = envelope.openContentText(account, identity, peer, peerKey, videoKeyPrefix());
    // Strict base64: no white space, no line break, exactly the 32 bytes.
    const std::optional<QByteArray> key = decodeBase64Strict(QStringView(text));
    // Text that is valid base64 but of another length is refused as well, so callers get exactly
    // keySize bytes or an exception.
    if (!key || key->size() != keySize) throw MessagingError(MessagingError::Case::invalidResponse);
    return *key;
}

// Everything but ringing reads as accepted, so a state added to the enum needs its own branch here
// and in decode.
QString rawValue(VideoCall::State state)
{
    return state == VideoCall::State::ringing ? QStringLiteral("ringing") : QStringLiteral("accepted");
}

VideoCall::State Codec<VideoCall::State>::decode(const Json& j)
{
    const QString text = Codec<QString>::decode(j);
    if (text == QLatin1String("ringing")) return VideoCall::State::ringing;
    if (text == QLatin1String("accepted")) return VideoCall::State::accepted;
    // An unknown state is an error and not a default, so a call is not taken for ringing or
    // accepted by mistake.
    throw DecodingError::invalid("unknown call state");
}

// startedAt and camera may be missing; a call without its envelope is not decoded, since
// openCallKey would have no key to recover.
void from_json(const Json& j, VideoCall& call)
{
    call.startedAt = optional<std::int64_t>(j, "startedAt");
    call.id = required<QUuid>(j, "id");
    call.caller = required<QUuid>(j, "caller");
    call.callee = required<QUuid>(j, "callee");
    call.state = required<VideoCall::State>(j, "state");
    call.envelope = required<MessageEnvelope>(j, "envelope");
    call.camera = optional<bool>(j, "camera");
}

void from_json(const Json& j, GroupRing& ring)
{
    ring.startedAt = optional<std::int64_t>(j, "startedAt");
    ring.id = required<QUuid>(j, "id");
    ring.group = required<QUuid>(j, "group");
    ring.camera = required<bool>(j, "camera");
}

void from_json(const Json& j, CallMergeProposal& proposal)
{
    proposal.waiting = required<QUuid>(j, "waiting");
    proposal.caller = required<QUuid>(j, "caller");
    proposal.askedBy = required<QUuid>(j, "askedBy");
}

void from_json(const Json& j, CallJoinRequest& request)
{
    request.id = required<QUuid>(j, "id");
    request.requester = required<QUuid>(j, "requester");
    request.expires = required<std::int64_t>(j, "expires");
}

// Only available is required, so a status that carries no call, ring or request still decodes.
void from_json(const Json& j, VideoCallStatus& status)
{
    status.available = required<bool>(j, "available");
    status.call = optional<VideoCall>(j, "call");
    status.waiting = optional<bool>(j, "waiting");
    status.ongoing = optional<VideoCall>(j, "ongoing");
    status.ongoingGroup = optional<GroupRing>(j, "ongoingGroup");
    status.groupRings = optional<std::vector<GroupRing>>(j, "groupRings");
    status.guests = optional<std::vector<CallGuestInvitation>>(j, "guests");
    status.incoming = optional<VideoCall>(j, "incoming");
    status.proposals = optional<std::vector<CallMergeProposal>>(j, "proposals");
    status.joinRequests = optional<std::vector<CallJoinRequest>>(j, "joinRequests");
    status.guestRings = optional<std::vector<CallGuestInvitation>>(j, "guestRings");
}

} // namespace parlume
