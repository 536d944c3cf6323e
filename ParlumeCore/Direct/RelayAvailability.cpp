#include "ParlumeCore/Direct/RelayAvailability.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

namespace parlume {

using namespace std::chrono_literals;

namespace {

[[noreturn]] void invalidResponse()
{
    throw MessagingError(MessagingError::Case::invalidResponse);
}

// The answers are decoded here and nowhere else: any shape other than the expected one is the
// relay's fault, reported as one error the user can read.
template <typename F>
auto decodeOrInvalid(F decode) -> decltype(decode())
{
    try {
        return decode();
    } catch (const DecodingError&) {
        invalidResponse();
    }
}

} // namespace

RelayRequest RelayAvailability::request(const QString& normalizedAddress)
{
    RelayRequest request;
    request.url = relayURL(relayBaseURL(normalizedAddress), QStringLiteral("healthz"));
    request.method = "GET";
    request.timeout = 6s;
    request.reloadIgnoringCache = true;
    return request;
}

QCoro::Task<QString> RelayAvailability::check(QString typed, CancellationToken cancellation)
{
    const QString normalized = normalizedRelayAddress(typed);
    const QByteArray body = co_await sendRelayRequest(request(normalized), std::move(cancellation));
    const QString status = decodeOrInvalid([&] { return required<QString>(parseJson(body), "status"); });
    if (status != QLatin1String("ok")) invalidResponse();
    co_return normalized;
}

QCoro::Task<std::optional<QSet<QUuid>>> unavailableMessagesIn(QList<QUuid> ids, QUrl endpoint, RelayDoor door,
                                                              CancellationToken cancellation)
{
    cancellation.throwIfCancelled();

    RelayRequest request = door.jsonRequest(endpoint, encodeJson(std::vector<QUuid>(ids.begin(), ids.end())));
    request.timeout = 12s;

    QByteArray body;
    try {
        body = co_await door.send(std::move(request), std::move(cancellation));
    } catch (const MessagingError& error) {
        if (error.isRelayStatus(404) || error.isRelayStatus(405)) co_return std::nullopt;
        throw;
    }

    const auto reported = decodeOrInvalid([&] { return required<std::vector<QUuid>>(parseJson(body), "unavailable"); });
    const QSet<QUuid> asked(ids.begin(), ids.end());
    QSet<QUuid> unavailable;
    for (const QUuid& id : reported) {
        // A relay naming messages it was not asked about is answering some other question.
        if (!asked.contains(id)) invalidResponse();
        unavailable.insert(id);
    }
    co_return unavailable;
}

QCoro::Task<QSet<QUuid>> unavailableMessagesAmong(QSet<QUuid> ids, QUrl endpoint, RelayDoor door,
                                                  CancellationToken cancellation)
{
    const QList<QUuid> all(ids.begin(), ids.end());
    QSet<QUuid> unavailable;
    for (qsizetype start = 0; start < all.size(); start += qsizetype(unavailableMessagesBatchSize)) {
        const auto batch = all.mid(start, qsizetype(unavailableMessagesBatchSize));
        const auto found = co_await unavailableMessagesIn(batch, endpoint, door, cancellation);
        // Without the endpoint nothing can be known; a partial answer would read as "the others
        // are all there".
        if (!found) co_return QSet<QUuid>();
        unavailable.unite(*found);
    }
    co_return unavailable;
}

} // namespace parlume
