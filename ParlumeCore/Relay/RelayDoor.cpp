#include "ParlumeCore/Relay/RelayDoor.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Relay/RelayAnswers.h"

#include <exception>

namespace parlume {

RelayDoor::RelayDoor(const RelayConfiguration& configuration, ContinuousClock& clock)
    : authorization_("Bearer " + configuration.token.toUtf8()), clock_(&clock)
{
    const RelayConnection connection(configuration);
    base_ = connection.base;
    device_ = connection.device;
}

RelayDoor::RelayDoor(QUrl base, QUuid device, const QString& token, ContinuousClock& clock)
    : base_(std::move(base)), device_(device), authorization_("Bearer " + token.toUtf8()), clock_(&clock)
{}

RelayDoor RelayDoor::forBearer(const QString& address, const QString& bearer, ContinuousClock& clock)
{
    QUrl base = relayBaseURL(address);
    if (!isValidRelayToken(bearer)) throw MessagingError(MessagingError::Case::invalidConfiguration);
    return RelayDoor(std::move(base), QUuid(), bearer, clock);
}

QUrl RelayDoor::url(const QString& path, const QueryItems& items) const
{
    return withQueryItems(relayURL(base_, path), items);
}

RelayRequest RelayDoor::request(const QUrl& url, const QByteArray& method) const
{
    RelayRequest request;
    request.url = url;
    request.method = method;
    request.setHeader("Authorization", authorization_);
    return request;
}

RelayRequest RelayDoor::request(const QString& path, const QueryItems& items, const QByteArray& method) const
{
    return request(url(path, items), method);
}

RelayRequest RelayDoor::jsonRequest(const QUrl& url, QByteArray body, const QByteArray& method) const
{
    RelayRequest built = request(url, method);
    built.setHeader("Content-Type", "application/json");
    built.body = std::move(body);
    return built;
}

QCoro::Task<QByteArray> RelayDoor::send(RelayRequest request, CancellationToken cancellation) const
{
    // The frame keeps its own copies: the door may be gone by the answer.
    const QUrl base = base_;
    const QUuid device = device_;
    QByteArray body = co_await sendRelayRequest(std::move(request), std::move(cancellation));
    RelayAnswers::shared().noteAnswered(base, device);
    co_return body;
}

QCoro::Task<QByteArray> RelayDoor::sendResending(RelayRequest request, CancellationToken cancellation) const
{
    // The frame keeps its own copy of the clock pointer: the door may be gone by the resend.
    ContinuousClock& clock = *clock_;
    const QUrl base = base_;
    const QUuid device = device_;
    std::exception_ptr failure;
    try {
        QByteArray body = co_await sendRelayRequest(request, cancellation);
        RelayAnswers::shared().noteAnswered(base, device);
        co_return body;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isRetryableRelayError(failure)) std::rethrow_exception(failure);
    // A cancelled wait ends the request with the cancellation error, and nothing is sent again.
    co_await clock.sleep(resendDelay, cancellation);
    cancellation.throwIfCancelled();
    QByteArray body = co_await sendRelayRequest(std::move(request), std::move(cancellation));
    RelayAnswers::shared().noteAnswered(base, device);
    co_return body;
}

std::int64_t RelayDoor::advancedCursor(std::int64_t current, std::int64_t next)
{
    if (next <= current) throw MessagingError(MessagingError::Case::invalidResponse);
    return next;
}

} // namespace parlume
