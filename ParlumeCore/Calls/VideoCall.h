#pragma once

// What the relay's call endpoint reports about calls: a direct call with its sealed media key, the
// group calls that ring, merge proposals, join requests, and the status answer that carries them
// all. Decoded only; this system never writes them.
//
// The media key of a direct call is 32 random bytes sealed in an ordinary direct envelope, once
// for the callee and once for the caller, under the video-key label. The envelope's id is the
// call's id on the relay, so a key copied from another call is refused.

#include "ParlumeCore/Calls/CallGuestRecords.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Messages/MessageEnvelope.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace parlume {

struct VideoCall {
    enum class State {
        ringing,
        accepted,
    };

    std::optional<std::int64_t> startedAt; // whole seconds since 1970
    QUuid id;
    QUuid caller;
    QUuid callee;
    State state = State::ringing;
    MessageEnvelope envelope;
    std::optional<bool> camera;

    static constexpr qsizetype keySize = 32;

    // A fresh media key sealed from `account` (the caller, this device) to `peer`, whose public key
    // text is `peerKey`, under a fresh envelope id; the key itself leaves only inside the envelope.
    // MessagingError::invalidMessage when the peer is the account itself; the sealing's errors.
    static MessageEnvelope sealNewCallKey(const QUuid& account, const DeviceIdentity& identity, const QUuid& peer,
                                          const QString& peerKey);

    // The 32 key bytes of this call for `account` talking with `peer`: the caller's own copy when
    // the account placed the call, the callee's copy when the peer did.
    // MessagingError::invalidResponse when the envelope is not this call's (id, sender, recipient)
    // or its text is not the standard base64 of exactly 32 bytes; unexpectedParticipants when the
    // two are not the call's parties; invalidMessage for a text that is not UTF-8;
    // invalidPublicKey; the opening's own error when a box does not authenticate.
    QByteArray openCallKey(const QUuid& account, const DeviceIdentity& identity, const QUuid& peer,
                           const QString& peerKey) const;
};

// "ringing", "accepted".
QString rawValue(VideoCall::State state);

template <>
struct Codec<VideoCall::State> {
    static VideoCall::State decode(const Json& j);
    static Json encode(VideoCall::State state) { return Json(rawValue(state).toStdString()); }
};

struct GroupRing {
    std::optional<std::int64_t> startedAt;
    QUuid id;
    QUuid group;
    bool camera = false;

    bool operator==(const GroupRing&) const = default;
};

struct CallMergeProposal {
    QUuid waiting;
    QUuid caller;
    QUuid askedBy;

    bool operator==(const CallMergeProposal&) const = default;
};

struct CallJoinRequest {
    QUuid id;
    QUuid requester;
    std::int64_t expires = 0;

    bool operator==(const CallJoinRequest&) const = default;
};

struct VideoCallStatus {
    bool available = false;
    std::optional<VideoCall> call;
    std::optional<bool> waiting;
    std::optional<VideoCall> ongoing;
    std::optional<GroupRing> ongoingGroup;
    std::optional<std::vector<GroupRing>> groupRings;
    std::optional<std::vector<CallGuestInvitation>> guests;
    std::optional<VideoCall> incoming;
    std::optional<std::vector<CallMergeProposal>> proposals;
    std::optional<std::vector<CallJoinRequest>> joinRequests;
    std::optional<std::vector<CallGuestInvitation>> guestRings;
};

void from_json(const Json& j, VideoCall& call);
void from_json(const Json& j, GroupRing& ring);
void from_json(const Json& j, CallMergeProposal& proposal);
void from_json(const Json& j, CallJoinRequest& request);
void from_json(const Json& j, VideoCallStatus& status);

} // namespace parlume
