#pragma once

// One device's way in to the relay. Every client holds a door instead of loose base, token, device
// and clock fields: the door builds each request (URL from the one URL builder, the bearer header
// written once), sends it through the shared request sender, and owns the one resend.
//
// A plain value, cheap to copy: clients copy it into their coroutine frames.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "ParlumeCore/Relay/RelayURLs.h"

namespace parlume {

class RelayDoor {
public:
    // Throws MessagingError invalidServer (address) or invalidConfiguration (device id, token), as
    // RelayConnection does; a token is never sent unless it passed that check.
    explicit RelayDoor(const RelayConfiguration& configuration, ContinuousClock& clock = ContinuousClock::system());

    const QUuid& device() const { return connection_.device; }
    const QUrl& base() const { return connection_.base; }
    ContinuousClock& clock() const { return *clock_; }

    // A relay path under the base URL with these query items, in this order.
    QUrl url(const QString& path, const QueryItems& items = {}) const;

    // A request to `url` (or to a path under the base) carrying this device's bearer token.
    RelayRequest request(const QUrl& url, const QByteArray& method = "GET") const;
    RelayRequest request(const QString& path, const QueryItems& items = {}, const QByteArray& method = "GET") const;
    // The same with a JSON body and its content type.
    RelayRequest jsonRequest(const QUrl& url, QByteArray body, const QByteArray& method = "POST") const;

    // Sends once; see sendRelayRequest.
    QCoro::Task<QByteArray> send(RelayRequest request, CancellationToken cancellation = {}) const;

    // Sends, and once more `resendDelay` later on the door's clock when the first attempt failed in
    // a way isRetryableRelayError accepts and the token has not fired by then. For requests the
    // relay files under an id of their own, so that a second copy cannot be stored twice.
    QCoro::Task<QByteArray> sendResending(RelayRequest request, CancellationToken cancellation = {}) const;

    static constexpr std::chrono::milliseconds resendDelay{350};

private:
    RelayConnection connection_;
    QByteArray authorization_;
    ContinuousClock* clock_;
};

} // namespace parlume
