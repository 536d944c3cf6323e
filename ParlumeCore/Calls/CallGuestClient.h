#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <vector>

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Calls/CallGuestRecords.h"
#include "ParlumeCore/Calls/VideoRoomAccess.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Messages/GroupPacket.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Relay/RelayDoor.h"

namespace parlume {

// The relay's client for the guests of a call ("v1/call-guests") and its meeting links
// ("v1/meeting-links"): the invitations addressed to this device, inviting a contact, the roster,
// join requests, a guest's place in a call (join, keep, leave), the call-wide commands of a call
// with guests, and links through which someone joins from a web page. A value built from a
// configuration; it keeps nothing between requests.
//
// Relay statuses 404 and 503 become VideoCallError::unavailable, 409 busy and 410 ended, on every
// operation; every other failure stays as the door reports it. Every request times out after 5 s.
struct CallGuestClient {
    // The body of one command; a field without a value is left out.
    struct Command {
        QString action;
        std::optional<QUuid> call;
        std::optional<QUuid> id;
        std::optional<GroupPacket> packet;
        std::optional<bool> camera;
        std::optional<QString> secret;
        std::optional<QString> participant;
        std::optional<QUuid> waiting;
        std::optional<QUuid> joinRequest;

        bool operator==(const Command&) const = default;
    };

    // What an invitation answers besides the contact: the waiting call whose caller is brought in
    // and the join request being accepted.
    struct InviteReasons {
        std::optional<QUuid> waiting;
        std::optional<QUuid> joinRequest;
    };

    RelayDoor door;
    QUrl endpoint; // the relay base URL with "v1/call-guests"
    // The relay is reached in plain HTTP on this machine's loopback address.
    bool loopback = false;

    // Throws what RelayConnection throws for a bad address, device id or token.
    explicit CallGuestClient(const RelayConfiguration& configuration);

    const QUuid& device() const { return door.device(); }

    // The request of one command (POST with the JSON body) or, without one, a GET; `call` adds the
    // query item "call"; `meetingLinks` aims at "v1/meeting-links".
    RelayRequest request(const std::optional<Command>& command, std::optional<QUuid> call = std::nullopt,
                         bool meetingLinks = false) const;

    QCoro::Task<std::vector<CallGuestInvitation>> invitations(CancellationToken cancellation = {}) const;
    QCoro::Task<CallGuestRoster> roster(QUuid call, CancellationToken cancellation = {}) const;
    // Seals `callKey` and `camera` for `contact` and invites it; the invitation's id is the packet's.
    // MessagingError::invalidResponse for a key that is not 32 bytes, before anything is sent.
    QCoro::Task<void> invite(ConversationSettings::Contact contact, QUuid call, QByteArray callKey, bool camera,
                             DeviceIdentity identity, InviteReasons reasons = {},
                             CancellationToken cancellation = {}) const;
    // Asks the contact `participant`, who is in a call, to let this account in, under a fresh id.
    QCoro::Task<void> requestJoin(QUuid participant, CancellationToken cancellation = {}) const;
    QCoro::Task<void> declineJoinRequest(QUuid id, QUuid call, CancellationToken cancellation = {}) const;
    // The media room of the invitation `id`, checked (a "ws" room only from a loopback relay).
    QCoro::Task<VideoRoomAccess> join(QUuid id, CancellationToken cancellation = {}) const;
    // The guest's heartbeat.
    QCoro::Task<void> keep(QUuid id, bool camera, CancellationToken cancellation = {}) const;
    QCoro::Task<void> leave(QUuid id, CancellationToken cancellation = {}) const;
    QCoro::Task<void> takeOver(QUuid call, CancellationToken cancellation = {}) const;
    QCoro::Task<void> allowNotesExport(QUuid call, CancellationToken cancellation = {}) const;
    QCoro::Task<void> endCall(QUuid call, CancellationToken cancellation = {}) const;
    QCoro::Task<void> leaveCall(QUuid call, CancellationToken cancellation = {}) const;
    // Withdraws the roster entry `id`.
    QCoro::Task<void> remove(QUuid id, CancellationToken cancellation = {}) const;
    // Disconnects the participant whose account key is `participant` from `call`.
    QCoro::Task<void> exclude(QString participant, QUuid call, CancellationToken cancellation = {}) const;
    // Creates the meeting link `id` of `call` under a fresh secret and answers the link, whose
    // fragment alone carries the key. MessagingError::invalidConfiguration for a key that is not
    // 32 bytes, before anything is sent.
    QCoro::Task<QUrl> createMeetingLink(QUuid call, QByteArray key, QUuid id,
                                        CancellationToken cancellation = {}) const;
    QCoro::Task<void> revoke(QUuid id, CancellationToken cancellation = {}) const;

    // The link of meeting `id`: "web/" at the relay base of `endpoint`, with the fragment
    // "reunion=<id>&invitation=<secret>&key=<key in base64url>". MessagingError::invalidConfiguration
    // for a key that is not 32 bytes.
    static QUrl meetingLink(const QUrl& endpoint, const QUuid& id, const QString& secret, const QByteArray& key);

    bool operator==(const CallGuestClient&) const = default;

private:
    // Sends and maps the relay's call refusals to VideoCallError.
    QCoro::Task<QByteArray> send(RelayRequest request, CancellationToken cancellation) const;
    QCoro::Task<void> command(Command command, CancellationToken cancellation, bool meetingLinks = false) const;
};

void to_json(Json& j, const CallGuestClient::Command& command);

} // namespace parlume
