#include "ParlumeCore/Direct/RelayClient.h"

#include "ParlumeCore/Crypto/Hpke.h"
#include "ParlumeCore/Direct/RelayHealth.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Relay/RelayURLs.h"

namespace parlume {

using namespace std::chrono_literals;

namespace {

QString decimal(std::int64_t value)
{
    return QString::number(value);
}

QByteArray decimalBytes(std::int64_t value)
{
    return QByteArray::number(static_cast<qlonglong>(value));
}

} // namespace

RelayClient::RelayClient(const RelayConfiguration& configuration, ContinuousClock& clock) : clock(&clock)
{
    const RelayPeerConnection connection(configuration);

    device = connection.device;
    peer = connection.peer;
    peerKey = configuration.peerKey;
    token = configuration.token;
    imageAccount = EncryptedImageCache::Account(configuration);

    const QUrl& base = connection.base;
    endpoint = relayURL(base, QStringLiteral("v1/messages"));
    threadEndpoint = relayURL(base, QStringLiteral("v1/thread-poll"));
    const QString scope = QStringLiteral("peer");
    scheduled = ScheduledMessageClient::direct(base, peer, token);
    conversationEndpoint = scopedRelayURL(base, QStringLiteral("v1/conversation"), scope, peer);
    attachmentsEndpoint = scopedRelayURL(base, QStringLiteral("v1/attachments"), scope, peer);
    receiptEndpoint = scopedRelayURL(base, QStringLiteral("v1/receipt"), scope, peer);
    readEndpoint = scopedRelayURL(base, QStringLiteral("v1/read-receipt"), scope, peer);
    validityEndpoint = scopedRelayURL(base, QStringLiteral("v1/message-validity"), scope, peer);
    changesEndpoint = scopedRelayURL(base, QStringLiteral("v1/message-changes"), scope, peer);
    missedCallsEndpoint = scopedRelayURL(base, QStringLiteral("v1/missed-calls"), scope, peer);
}

RelayRequest RelayClient::authorized(const QUrl& url, const QByteArray& method) const
{
    RelayRequest request;
    request.url = url;
    request.method = method;
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    return request;
}

// ----- Requests -------------------------------------------------------------------------------

RelayRequest RelayClient::postRequest(const MessageEnvelope& envelope, std::optional<MessageLifetime> lifetime,
                                      bool wizz) const
{
    auto request = authorized(endpoint, "POST");
    request.setHeader("Content-Type", "application/json");
    request.setHeader("X-Parlume-Expiring", "1");
    if (lifetime) request.setHeader("X-Parlume-Lifetime", decimalBytes(rawValue(*lifetime)));
    if (wizz) request.setHeader("X-ZelvoChat-Wizz", "1");
    request.body = encodeJson(envelope);
    return request;
}

ScheduledMessageClient::Submission RelayClient::submission(const MessageEnvelope& envelope,
                                                           std::optional<MessageLifetime> lifetime,
                                                           const QDateTime& sendAt) const
{
    ScheduledMessageClient::Submission submission;
    submission.id = envelope.id;
    // Whole seconds, the fraction cut off towards zero (C++ division truncates).
    submission.sendAt = sendAt.toMSecsSinceEpoch() / 1000;
    if (lifetime) submission.seconds = rawValue(*lifetime);
    submission.envelope = envelope;
    return submission;
}

RelayRequest RelayClient::threadPageRequest(const ThreadCursors& cursors, std::optional<ConversationTimer> timer,
                                            bool wait) const
{
    QueryItems items = {
        {QStringLiteral("peer"), uuidText(peer)},
        {QStringLiteral("after"), decimal(cursors.messages)},
        {QStringLiteral("changes"), decimal(cursors.changes)},
        {QStringLiteral("extras"), decimal(cursors.extras)},
        {QStringLiteral("delivered"), decimal(cursors.delivered)},
        {QStringLiteral("read"), decimal(cursors.read)},
    };
    items.emplace_back(wait ? QStringLiteral("wait") : QStringLiteral("snapshot"), QStringLiteral("1"));
    if (wait && timer) items.emplace_back(QStringLiteral("seconds"), decimal(rawValue(*timer)));

    auto request = authorized(withQueryItems(threadEndpoint, items));
    request.setHeader("X-Zelvochat-Sticker-Placement", "1");
    request.setHeader("X-Parlume-Expiring", "1");
    request.setHeader("X-Parlume-Zavidi-After", decimalBytes(cursors.hippieVisits));
    request.timeout = 33s;
    return request;
}

RelayRequest RelayClient::pageRequest(std::int64_t after, std::optional<std::int64_t> hippiesAfter) const
{
    auto request = authorized(withQueryItems(
        endpoint, {{QStringLiteral("peer"), uuidText(peer)}, {QStringLiteral("after"), decimal(after)}}));
    request.setHeader("X-Parlume-Expiring", "1");
    if (hippiesAfter) request.setHeader("X-Parlume-Zavidi-After", decimalBytes(*hippiesAfter));
    return request;
}

RelayRequest RelayClient::changesRequest(std::int64_t after) const
{
    return authorized(appendingQueryItems(changesEndpoint, {{QStringLiteral("after"), decimal(after)}}));
}

RelayRequest RelayClient::changeMessageRequest(const QUuid& id, std::optional<MessageLifetime> lifetime) const
{
    auto request = authorized(changesEndpoint, "POST");
    request.setHeader("Content-Type", "application/json");
    request.body = encodeJson(Action{id, !lifetime.has_value(), lifetime});
    return request;
}

RelayRequest RelayClient::conversationTimerRequest(std::optional<ConversationTimer> newTimer) const
{
    if (!newTimer) return authorized(conversationEndpoint);
    auto request = authorized(conversationEndpoint, "PUT");
    request.setHeader("Content-Type", "application/json");
    request.body = encodeJson(Settings{*newTimer});
    return request;
}

// ----- Operations -----------------------------------------------------------------------------
//
// Every operation builds all its requests before its first suspension and reads nothing of the
// client afterwards, so a client made for a single call may be gone before the relay answers.

namespace {

QCoro::Task<void> postOnceMore(RelayRequest request, ContinuousClock* clock, CancellationToken cancellation)
{
    std::exception_ptr failure;
    try {
        co_await sendRelayRequest(request, cancellation);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isRetryableRelayError(failure)) std::rethrow_exception(failure);
    // A cancelled wait ends the send with the cancellation error, and nothing is posted again.
    co_await clock->sleep(RelayClient::retryDelay, cancellation);
    cancellation.throwIfCancelled();
    co_await sendRelayRequest(std::move(request), std::move(cancellation));
}

} // namespace

QCoro::Task<void> RelayClient::send(MessageEnvelope envelope, std::optional<MessageLifetime> lifetime,
                                    std::optional<QDateTime> sendAt, bool wizz, bool silent,
                                    CancellationToken cancellation) const
{
    const MessageEnvelope body = silent ? envelope.silenced() : envelope;

    if (sendAt) {
        // A scheduled message is the relay's to send later: no probe, no capability header, no
        // resend, and a nudge cannot be scheduled as one.
        const auto client = scheduled;
        co_await client.schedule(submission(body, lifetime, *sendAt), std::move(cancellation));
        co_return;
    }

    const bool probe = lifetime.has_value() || body.replyTo.has_value();
    const RelayRequest probeRequest = changesRequest(probeCursor);
    RelayRequest post = postRequest(body, lifetime, wizz);
    ContinuousClock* const retryClock = clock;

    // A relay that does not understand changes would drop the lifetime or the reply: nothing is
    // posted then, and the probe's error tells why.
    if (probe) co_await sendRelayRequest(probeRequest, cancellation);
    co_await postOnceMore(std::move(post), retryClock, std::move(cancellation));
}

QCoro::Task<ThreadPage> RelayClient::threadPage(std::int64_t after, std::int64_t changes, std::int64_t extras,
                                                std::int64_t delivered, std::int64_t read, std::int64_t hippiesAfter,
                                                std::optional<ConversationTimer> timer, bool wait,
                                                CancellationToken cancellation) const
{
    return threadPage(ThreadCursors{after, changes, extras, delivered, read, hippiesAfter}, timer, wait,
                      std::move(cancellation));
}

QCoro::Task<ThreadPage> RelayClient::threadPage(const ThreadCursors& cursors, std::optional<ConversationTimer> timer,
                                                bool wait, CancellationToken cancellation) const
{
    const QByteArray body = co_await sendRelayRequest(threadPageRequest(cursors, timer, wait), std::move(cancellation));
    co_return decodeJson<ThreadPage>(body);
}

QCoro::Task<ConversationPage> RelayClient::page(std::int64_t after, std::int64_t hippiesAfter,
                                                CancellationToken cancellation) const
{
    const QByteArray body = co_await sendRelayRequest(pageRequest(after, hippiesAfter), std::move(cancellation));
    co_return decodeJson<ConversationPage>(body);
}

QCoro::Task<std::vector<StoredMessage>> RelayClient::messages(std::int64_t after, CancellationToken cancellation) const
{
    const QByteArray body = co_await sendRelayRequest(pageRequest(after, std::nullopt), std::move(cancellation));
    co_return decodeJson<std::vector<StoredMessage>>(body);
}

QCoro::Task<std::vector<MessageChange>> RelayClient::changes(std::int64_t after, CancellationToken cancellation) const
{
    const QByteArray body = co_await sendRelayRequest(changesRequest(after), std::move(cancellation));
    co_return decodeJson<std::vector<MessageChange>>(body);
}

QCoro::Task<void> RelayClient::changeMessage(QUuid id, std::optional<MessageLifetime> lifetime,
                                             CancellationToken cancellation) const
{
    co_await sendRelayRequest(changeMessageRequest(id, lifetime), std::move(cancellation));
}

QCoro::Task<std::optional<QSet<QUuid>>> RelayClient::unavailableMessagesIn(QList<QUuid> ids,
                                                                           CancellationToken cancellation) const
{
    return parlume::unavailableMessagesIn(std::move(ids), validityEndpoint, token, std::move(cancellation));
}

QCoro::Task<QSet<QUuid>> RelayClient::unavailableMessages(QSet<QUuid> ids, CancellationToken cancellation) const
{
    return unavailableMessagesAmong(std::move(ids), validityEndpoint, token, std::move(cancellation));
}

QCoro::Task<ConversationTimer> RelayClient::conversationTimer(CancellationToken cancellation) const
{
    const QByteArray body = co_await sendRelayRequest(conversationTimerRequest(std::nullopt), std::move(cancellation));
    co_return decodeJson<Settings>(body).seconds;
}

QCoro::Task<ConversationTimer> RelayClient::setConversationTimer(ConversationTimer timer,
                                                                 CancellationToken cancellation) const
{
    const QByteArray body = co_await sendRelayRequest(conversationTimerRequest(timer), std::move(cancellation));
    co_return decodeJson<Settings>(body).seconds;
}

} // namespace parlume
