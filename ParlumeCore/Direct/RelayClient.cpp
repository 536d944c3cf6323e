#include "ParlumeCore/Direct/RelayClient.h"

#include "ParlumeCore/Crypto/Hpke.h"
#include "ParlumeCore/Direct/RelayAvailability.h"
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

RelayClient::RelayClient(const RelayConfiguration& configuration, ContinuousClock& clock)
    : door(configuration, clock), peer(RelayPeerConnection(configuration).peer), peerKey(configuration.peerKey),
      scheduled(ScheduledMessageClient::direct(door, peer)), endpoint(door.url(QStringLiteral("v1/messages"))),
      threadEndpoint(door.url(QStringLiteral("v1/thread-poll"))), imageAccount(configuration)
{
    const QueryItems scope{{QStringLiteral("peer"), uuidText(peer)}};
    conversationEndpoint = door.url(QStringLiteral("v1/conversation"), scope);
    attachmentsEndpoint = door.url(QStringLiteral("v1/attachments"), scope);
    receiptEndpoint = door.url(QStringLiteral("v1/receipt"), scope);
    readEndpoint = door.url(QStringLiteral("v1/read-receipt"), scope);
    validityEndpoint = door.url(QStringLiteral("v1/message-validity"), scope);
    changesEndpoint = door.url(QStringLiteral("v1/message-changes"), scope);
    missedCallsEndpoint = door.url(QStringLiteral("v1/missed-calls"), scope);
}

// ----- Requests -------------------------------------------------------------------------------

RelayRequest RelayClient::postRequest(const MessageEnvelope& envelope, std::optional<MessageLifetime> lifetime,
                                      bool wizz) const
{
    auto request = door.jsonRequest(endpoint, encodeJson(envelope));
    request.setHeader("X-Parlume-Expiring", "1");
    if (lifetime) request.setHeader("X-Parlume-Lifetime", decimalBytes(rawValue(*lifetime)));
    if (wizz) request.setHeader("X-ZelvoChat-Wizz", "1");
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

RelayRequest RelayClient::threadPageRequest(const ThreadCursors& cursors, const ThreadPageOptions& options) const
{
    const bool wait = options.wait;
    QueryItems items = {
        {QStringLiteral("peer"), uuidText(peer)},
        {QStringLiteral("after"), decimal(cursors.messages)},
        {QStringLiteral("changes"), decimal(cursors.changes)},
        {QStringLiteral("extras"), decimal(cursors.extras)},
        {QStringLiteral("delivered"), decimal(cursors.delivered)},
        {QStringLiteral("read"), decimal(cursors.read)},
    };
    items.emplace_back(wait ? QStringLiteral("wait") : QStringLiteral("snapshot"), QStringLiteral("1"));
    if (wait && options.timer) items.emplace_back(QStringLiteral("seconds"), decimal(rawValue(*options.timer)));

    auto request = door.request(withQueryItems(threadEndpoint, items));
    request.setHeader("X-Zelvochat-Sticker-Placement", "1");
    request.setHeader("X-Parlume-Expiring", "1");
    request.setHeader("X-Parlume-Zavidi-After", decimalBytes(cursors.hippieVisits));
    request.timeout = 33s;
    request.held = wait;
    return request;
}

RelayRequest RelayClient::pageRequest(std::int64_t after, std::optional<std::int64_t> hippiesAfter) const
{
    auto request = door.request(withQueryItems(
        endpoint, {{QStringLiteral("peer"), uuidText(peer)}, {QStringLiteral("after"), decimal(after)}}));
    request.setHeader("X-Parlume-Expiring", "1");
    if (hippiesAfter) request.setHeader("X-Parlume-Zavidi-After", decimalBytes(*hippiesAfter));
    return request;
}

RelayRequest RelayClient::changesRequest(std::int64_t after) const
{
    return door.request(appendingQueryItems(changesEndpoint, {{QStringLiteral("after"), decimal(after)}}));
}

RelayRequest RelayClient::changeMessageRequest(const QUuid& id, std::optional<MessageLifetime> lifetime) const
{
    return door.jsonRequest(changesEndpoint, encodeJson(Action{id, !lifetime.has_value(), lifetime}));
}

RelayRequest RelayClient::conversationTimerRequest(std::optional<ConversationTimer> newTimer) const
{
    if (!newTimer) return door.request(conversationEndpoint);
    return door.jsonRequest(conversationEndpoint, encodeJson(Settings{*newTimer}), "PUT");
}

// ----- Operations -----------------------------------------------------------------------------
//
// Every operation builds all its requests before its first suspension and reads nothing of the
// client afterwards, so a client made for a single call may be gone before the relay answers.

QCoro::Task<void> RelayClient::send(MessageEnvelope envelope, SendOptions options, CancellationToken cancellation) const
{
    const MessageEnvelope body = options.silent ? envelope.silenced() : envelope;

    if (options.sendAt) {
        // A scheduled message is the relay's to send later: no probe, no capability header, no
        // resend, and a nudge cannot be scheduled as one.
        const auto client = scheduled;
        co_await client.schedule(submission(body, options.lifetime, *options.sendAt), std::move(cancellation));
        co_return;
    }

    const bool probe = options.lifetime.has_value() || body.replyTo.has_value();
    const RelayRequest probeRequest = changesRequest(probeCursor);
    RelayRequest post = postRequest(body, options.lifetime, options.wizz);
    // A copy: the client may be gone once the probe has been answered.
    const RelayDoor relay = door;

    // A relay that does not understand changes would drop the lifetime or the reply: nothing is
    // posted then, and the probe's error tells why.
    if (probe) {
        co_await relay.send(probeRequest, cancellation);
    }
    co_await relay.sendResending(std::move(post), std::move(cancellation));
}

QCoro::Task<ThreadPage> RelayClient::threadPage(ThreadCursors cursors, ThreadPageOptions options,
                                                CancellationToken cancellation) const
{
    const QByteArray body = co_await door.send(threadPageRequest(cursors, options), std::move(cancellation));
    co_return decodeJson<ThreadPage>(body);
}

QCoro::Task<ConversationPage> RelayClient::page(std::int64_t after, std::int64_t hippiesAfter,
                                                CancellationToken cancellation) const
{
    const QByteArray body = co_await door.send(pageRequest(after, hippiesAfter), std::move(cancellation));
    co_return decodeJson<ConversationPage>(body);
}

QCoro::Task<std::vector<StoredMessage>> RelayClient::messages(std::int64_t after, CancellationToken cancellation) const
{
    const QByteArray body = co_await door.send(pageRequest(after, std::nullopt), std::move(cancellation));
    co_return decodeJson<std::vector<StoredMessage>>(body);
}

QCoro::Task<std::vector<MessageChange>> RelayClient::changes(std::int64_t after, CancellationToken cancellation) const
{
    const QByteArray body = co_await door.send(changesRequest(after), std::move(cancellation));
    co_return decodeJson<std::vector<MessageChange>>(body);
}

QCoro::Task<void> RelayClient::changeMessage(QUuid id, std::optional<MessageLifetime> lifetime,
                                             CancellationToken cancellation) const
{
    co_await door.send(changeMessageRequest(id, lifetime), std::move(cancellation));
}

QCoro::Task<std::optional<QSet<QUuid>>> RelayClient::unavailableMessagesIn(QList<QUuid> ids,
                                                                           CancellationToken cancellation) const
{
    return parlume::unavailableMessagesIn(std::move(ids), validityEndpoint, door, std::move(cancellation));
}

QCoro::Task<QSet<QUuid>> RelayClient::unavailableMessages(QSet<QUuid> ids, CancellationToken cancellation) const
{
    return unavailableMessagesAmong(std::move(ids), validityEndpoint, door, std::move(cancellation));
}

QCoro::Task<ConversationTimer> RelayClient::conversationTimer(CancellationToken cancellation) const
{
    const QByteArray body = co_await door.send(conversationTimerRequest(std::nullopt), std::move(cancellation));
    co_return decodeJson<Settings>(body).seconds;
}

QCoro::Task<ConversationTimer> RelayClient::setConversationTimer(ConversationTimer timer,
                                                                 CancellationToken cancellation) const
{
    const QByteArray body = co_await door.send(conversationTimerRequest(timer), std::move(cancellation));
    co_return decodeJson<Settings>(body).seconds;
}

} // namespace parlume
