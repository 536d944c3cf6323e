#include "ParlumeCore/Relay/RelayDoor.h"

#include "ParlumeCore/Build/Logging.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Errors/TransportError.h"
#include "ParlumeCore/Relay/RelayAnswers.h"

#include <exception>
#include <memory>

namespace parlume {

namespace {

// One line for a failed exchange: its method and path, and the status or the kind of transport
// failure. The query (ids), the headers (the bearer token), the bodies and the transport's own text
// (it may quote the whole URL) stay out. A cancellation (a transport kind of its own) is no failure.
void logFailure(const QByteArray& method, const QString& path, const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const MessagingError& error) {
        const std::int64_t status = error.statusCode();
        // A refusal of the relay (4xx, the account's address list and this device's suspension
        // among them) is an answer some callers expect; the rest is the relay's fault.
        const bool refused = (status >= 400 && status < 500) || error.is(MessagingError::Case::accountIPDenied) ||
                             error.is(MessagingError::Case::deviceSuspended);
        if (refused)
            qCInfo(lcRelay, "%s %s refused: %s %lld", method.constData(), qUtf8Printable(path),
                   MessagingError::caseName(error.errorCase()), static_cast<long long>(status));
        else
            qCWarning(lcRelay, "%s %s failed: %s %lld", method.constData(), qUtf8Printable(path),
                      MessagingError::caseName(error.errorCase()), static_cast<long long>(status));
    } catch (const TransportError& error) {
        // A desktop off the network fails every exchange until it is back: worth a line, not a warning.
        if (error.kind() != TransportError::Kind::cancelled)
            qCInfo(lcRelay, "%s %s failed: transport %s", method.constData(), qUtf8Printable(path),
                   TransportError::kindName(error.kind()));
    } catch (const std::exception&) {
        qCWarning(lcRelay, "%s %s failed", method.constData(), qUtf8Printable(path));
    }
}

// The door's every exchange goes through here, so that each failure is logged once, where it
// happened.
QCoro::Task<QByteArray> sendLogged(QUuid device, RelayRequest request, CancellationToken cancellation)
{
    const RelayAnswers::Exchange exchange(device);
    const QByteArray method = request.method;
    const QString path = request.url.path();
    std::exception_ptr failure;
    try {
        auto sending = sendRelayRequest(std::move(request), std::move(cancellation));
        QByteArray body = co_await std::move(sending);
        co_return body;
    } catch (...) {
        failure = std::current_exception();
    }
    logFailure(method, path, failure);
    std::rethrow_exception(failure);
}

} // namespace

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

bool RelayDoor::isLoopback() const
{
    return base_.scheme() == QLatin1String("http") && base_.host() == QLatin1String("127.0.0.1");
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
    request.device = device_;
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
    QByteArray body = co_await sendLogged(device, std::move(request), std::move(cancellation));
    RelayAnswers::shared().noteAnswered(base, device);
    co_return body;
}

QCoro::Task<QByteArray> RelayDoor::sendResending(RelayRequest request, CancellationToken cancellation) const
{
    // The frame keeps its own copy of the clock pointer: the door may be gone by the resend. The
    // clock may be gone too, when its owner closed while nobody awaited this request (a withdrawal
    // sent on the way out): then the failure stands, and nothing waits on a clock that no longer is.
    ContinuousClock& clock = *clock_;
    const std::weak_ptr<const void> clockAlive = clock.lifetime();
    const QUrl base = base_;
    const QUuid device = device_;
    std::exception_ptr failure;
    try {
        QByteArray body = co_await sendLogged(device, request, cancellation);
        RelayAnswers::shared().noteAnswered(base, device);
        co_return body;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isRetryableRelayError(failure) || clockAlive.expired()) std::rethrow_exception(failure);
    // A cancelled wait ends the request with the cancellation error, and nothing is sent again.
    co_await clock.sleep(resendDelay, cancellation);
    cancellation.throwIfCancelled();
    QByteArray body = co_await sendLogged(device, std::move(request), std::move(cancellation));
    RelayAnswers::shared().noteAnswered(base, device);
    co_return body;
}

std::int64_t RelayDoor::advancedCursor(std::int64_t current, std::int64_t next)
{
    if (next <= current) throw MessagingError(MessagingError::Case::invalidResponse);
    return next;
}

} // namespace parlume
