/*
 * Puts one short question to the assistant service under a token fetched for it. `make` is the way
 * in: the constructor is private and checks nothing, so the rules on relay and origin hold because
 * `make` tests them first. `ask` then runs in two steps, a token request to the relay and the
 * question to the endpoint, and keeps no token between calls. It reads `endpoint_` after the first
 * wait, so the client must outlive the task.
 */
#include "ParlumeCore/Reports/LocalAssistantClient.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Relay/RelayDoor.h"

namespace parlume {

using namespace std::chrono_literals;

LocalAssistantClient::LocalAssistantClient(RelayConfiguration configuration, QUrl endpoint)
    : configuration_(std::move(configuration)), endpoint_(std::move(endpoint))
{}

std::optional<LocalAssistantClient> LocalAssistantClient::make(const RelayConfiguration& configuration,
                                                               const QString& origin, const QString& defaultRelay)
{
    std::optional<RelayConnection> connection;
    try {
        // Building the connection is the validity test: a configuration it refuses with a
        // MessagingError gives no client.
        connection.emplace(configuration);
    } catch (const MessagingError&) {
        return std::nullopt;
    }
    const QUrl relay = QUrl(defaultRelay).adjusted(QUrl::StripTrailingSlash);
    if (connection->base.adjusted(QUrl::StripTrailingSlash) != relay) return std::nullopt;
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty()) return std::nullopt;
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    if (!url.path().isEmpty() && url.path() != u"/") return std::nullopt;
    // Hosts alone are compared, so another port on the relay's host is refused too.
    if (url.host() == connection->base.host()) return std::nullopt;
    QUrl endpoint = url;
    endpoint.setPath(QStringLiteral("/v1/assistant"));
    return LocalAssistantClient(configuration, endpoint);
}

qsizetype LocalAssistantClient::promptLength(const QString& prompt)
{
    return prompt.trimmed().toUtf8().size();
}

QCoro::Task<QString> LocalAssistantClient::ask(QString prompt, CancellationToken cancellation) const
{
    const QString question = prompt.trimmed();
    // Counted in bytes, so 1024 letters "é" (2048 bytes) pass and 1025 do not.
    const qsizetype length = question.toUtf8().size();
    if (length == 0 || length > maximumPromptBytes) throw MessagingError(MessagingError::Case::invalidMessage);

    // The service's credential, from the relay: short-lived and good for the assistant alone.
    const RelayDoor door(configuration_);
    RelayRequest tokenRequest = door.jsonRequest(door.url(QStringLiteral("v1/assistant-token")), "{}");
    tokenRequest.timeout = 10s;
    tokenRequest.reloadIgnoringCache = true;
    auto fetching = door.send(std::move(tokenRequest), cancellation);
    const Json granted = parseJson(co_await std::move(fetching));
    if (!granted.is_object()) throw MessagingError(MessagingError::Case::invalidResponse);
    const QString token = required<QString>(granted, "token");
    if (token.isEmpty()) throw MessagingError(MessagingError::Case::invalidResponse);

    // Filled in by hand, not by the door, so that the Authorization header carries the granted
    // token.
    RelayRequest request;
    request.url = endpoint_;
    request.method = "POST";
    request.device = door.device();
    request.timeout = 36s;
    request.reloadIgnoringCache = true;
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    request.setHeader("Content-Type", "application/json");
    Json body = Json::object();
    put(body, "prompt", question);
    request.body = dumpJson(body);
    auto asking = sendRelayRequest(std::move(request), std::move(cancellation));
    const Json reply = parseJson(co_await std::move(asking));
    // A reply that is not an object is a DecodingError here, whereas the token step reports the
    // same thing as invalidResponse.
    if (!reply.is_object()) throw DecodingError::invalid("expected an object");
    co_return required<QString>(reply, "text");
}

} // namespace parlume
