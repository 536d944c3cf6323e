#pragma once

// The relay's client for direct calls ("v1/video"): the status poll (a long poll while nothing is
// current), placing, accepting, declining and ending a call, the in-call presence, merge
// proposals, the media-room access, the phase of a ringing call and the other side's activity.
// A value built from a configuration; it keeps nothing between requests.
//
// Relay statuses 404 and 503 become VideoCallError::unavailable, 409 busy and 410 ended; every
// other failure stays as the door reports it. The phase watch and the static decline map nothing.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Calls/VideoCall.h"
#include "ParlumeCore/Calls/VideoRoomAccess.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Relay/RelayDoor.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace parlume {

struct VideoCallClient {
    // The body of every command; a field without a value is left out.
    struct Command {
        QString action;
        std::optional<QUuid> id;
        std::optional<MessageEnvelope> envelope;
        std::optional<bool> camera;
        std::optional<QUuid> previous;
        std::optional<bool> waiting;

        bool operator==(const Command&) const = default;
    };

    enum class IncomingPhase {
        ringing,
        answered,
        ended,
    };

    RelayDoor door;
    QUrl endpoint; // the relay base URL with "v1/video"
    bool loopback = false;

    // Throws what RelayDoor throws for a bad address, device id or token.
    explicit VideoCallClient(const RelayConfiguration& configuration);

    const QUuid& device() const { return door.device(); }

    // The relay's view of this account's calls. `current` names the call this device is busy
    // with; `wait` makes it a long poll the relay may hold 25 s ("wait", "guests", "hold"; 32 s);
    // `guests` alone asks for the guest invitations (5 s). A long poll the relay refuses with 400
    // is sent once more without "hold" and without "current" (14 s).
    QCoro::Task<VideoCallStatus> status(std::optional<QUuid> current, bool wait, bool guests,
                                        CancellationToken cancellation = {}) const;
    QCoro::Task<VideoCall> start(MessageEnvelope envelope, bool camera, CancellationToken cancellation = {}) const;
    // `previous`: the call this device leaves for the accepted one.
    QCoro::Task<VideoCall> accept(QUuid id, std::optional<QUuid> previous = std::nullopt,
                                  CancellationToken cancellation = {}) const;
    QCoro::Task<void> decline(QUuid id, CancellationToken cancellation = {}) const;
    // Ends the call for both sides; a call the relay reports gone already (410) counts as ended.
    QCoro::Task<void> end(QUuid id, CancellationToken cancellation = {}) const;
    QCoro::Task<void> presence(QUuid id, bool camera, CancellationToken cancellation = {}) const;
    QCoro::Task<void> proposeMerge(QUuid waiting, QUuid ongoing, CancellationToken cancellation = {}) const;
    QCoro::Task<void> dismissMerge(QUuid waiting, QUuid ongoing, CancellationToken cancellation = {}) const;
    // The media room of the call, checked (a "ws" room only from a loopback relay). "join-extra"
    // when this account already takes part on another device.
    QCoro::Task<VideoRoomAccess> join(QUuid id, bool additionalDevice, CancellationToken cancellation = {}) const;
    // Whether the other side is still active; none when the relay does not say.
    QCoro::Task<std::optional<bool>> peerActivity(QUuid id, CancellationToken cancellation = {}) const;
    // The phase of a ringing call; the relay holds the request until it changes (31 s; 4 s instant).
    QCoro::Task<IncomingPhase> watchIncoming(QUuid id, bool instant, CancellationToken cancellation = {}) const;

    // The same watch and a decline from a stored relay address and token, without a client value
    // (a notification's action). Throw relayBaseURL's error for a bad address.
    static QCoro::Task<IncomingPhase> watchIncoming(QUuid id, QString relay, QString token, bool instant,
                                                    CancellationToken cancellation = {});
    static QCoro::Task<void> decline(QUuid id, QString relay, QString token, CancellationToken cancellation = {});

    bool operator==(const VideoCallClient&) const = default;

    struct Query {
        bool wait = false;
        bool hold = false;
        bool guests = false;
        std::optional<QUuid> current;
        std::optional<QUuid> peerActivity;
    };
    // The request of the endpoint: its query items ("wait" and "guests" together, "hold",
    // "current", "peerActivity", in this order), its timeout (32 s holding, 14 s waiting, else
    // 5 s), the bearer and, with a command, the JSON body.
    RelayRequest request(const std::optional<Command>& command, const Query& query) const;

private:
    // Sends and maps the relay's call refusals to VideoCallError.
    QCoro::Task<QByteArray> send(RelayRequest request, CancellationToken cancellation) const;
    QCoro::Task<QByteArray> command(Command command, CancellationToken cancellation) const;
};

QString rawValue(VideoCallClient::IncomingPhase phase);

template <>
struct Codec<VideoCallClient::IncomingPhase> {
    static VideoCallClient::IncomingPhase decode(const Json& j);
    static Json encode(VideoCallClient::IncomingPhase phase) { return Json(rawValue(phase).toStdString()); }
};

void to_json(Json& j, const VideoCallClient::Command& command);

} // namespace parlume
