#pragma once

// One device's way in to the relay. Every client holds a door instead of loose base, token, device
// and clock fields: the door builds each request (URL from the one URL builder, the bearer header
// written once), sends it through the shared request sender, owns the one resend, and runs the
// loop of a list the relay hands out in pages.
//
// A plain value, cheap to copy: clients copy it into their coroutine frames.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <optional>
#include <type_traits>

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

    // A door whose bearer stands in for a device's token (the account recovery verifier) at the
    // relay at `address`, as stored or typed. Throws MessagingError invalidServer (address) or
    // invalidConfiguration (a bearer that is not a token). It names no device: its answers are
    // reported under the null id, which no event stream follows.
    static RelayDoor forBearer(const QString& address, const QString& bearer,
                               ContinuousClock& clock = ContinuousClock::system());

    const QUuid& device() const { return device_; }
    const QUrl& base() const { return base_; }
    ContinuousClock& clock() const { return *clock_; }
    // The relay is reached in plain HTTP on this machine's loopback address (scheme "http", host
    // exactly "127.0.0.1"); only such a relay may hand out a media room on this machine.
    bool isLoopback() const;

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
    // a way isRetryableRelayError accepts and the token has not fired by then; when the clock is
    // gone by then, the first failure stands. For requests the relay files under an id of their
    // own, so that a second copy cannot be stored twice.
    QCoro::Task<QByteArray> sendResending(RelayRequest request, CancellationToken cancellation = {}) const;

    static constexpr std::chrono::milliseconds resendDelay{350};

    // Reads a list the relay hands out in pages after a cursor, from the page after `after` on.
    // `read(after)` fetches one page (it returns a QCoro::Task of the page); `take(page)` handles
    // it and returns the cursor the next page starts after, or none when this page was the last
    // (typically a short one). `take` may itself be a coroutine, returning
    // QCoro::Task<std::optional<std::int64_t>>. Both callables live in the loop's own frame until
    // it ends, so they may capture the caller's locals by reference when the caller awaits the
    // loop at once. Fails with the first failure of a step, and with
    // MessagingError::invalidResponse when a cursor does not move forward: a relay handing the
    // same page back would otherwise be asked for it for ever.
    template <typename Read, typename Take>
    static QCoro::Task<void> readPages(std::int64_t after, Read read, Take take);

    bool operator==(const RelayDoor&) const = default;

private:
    // `next` when it lies past `current`; otherwise MessagingError::invalidResponse.
    static std::int64_t advancedCursor(std::int64_t current, std::int64_t next);

    RelayDoor(QUrl base, QUuid device, const QString& token, ContinuousClock& clock);

    QUrl base_;
    QUuid device_;
    QByteArray authorization_;
    ContinuousClock* clock_;
};

template <typename Read, typename Take>
QCoro::Task<void> RelayDoor::readPages(std::int64_t after, Read read, Take take)
{
    for (;;) {
        // Each task is a named local: g++ 12 mishandles temporaries held across a co_await.
        auto reading = read(after);
        auto page = co_await std::move(reading);
        std::optional<std::int64_t> next;
        if constexpr (std::is_same_v<std::invoke_result_t<Take&, decltype(page)&>, std::optional<std::int64_t>>) {
            next = take(page);
        } else {
            auto taking = take(page);
            next = co_await std::move(taking);
        }
        if (!next) co_return;
        after = advancedCursor(after, *next);
    }
}

} // namespace parlume
