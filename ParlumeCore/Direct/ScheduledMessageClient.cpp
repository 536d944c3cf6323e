#include "ParlumeCore/Direct/ScheduledMessageClient.h"

#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Relay/RelayURLs.h"

namespace parlume {

QDateTime ScheduledMessage::sendDate() const
{
    return dateFromUnixSeconds(sendAt);
}

QString rawValue(ScheduledMessage::State state)
{
    switch (state) {
    case ScheduledMessage::State::pending:
        return QStringLiteral("pending");
    case ScheduledMessage::State::failed:
        return QStringLiteral("failed");
    }
    return {};
}

std::optional<ScheduledMessage::State> scheduledMessageStateFromRawValue(QStringView text)
{
    for (auto state : {ScheduledMessage::State::pending, ScheduledMessage::State::failed}) {
        if (text == rawValue(state)) return state;
    }
    return std::nullopt;
}

ScheduledMessage::State Codec<ScheduledMessage::State>::decode(const Json& j)
{
    const QString text = Codec<QString>::decode(j);
    if (const auto state = scheduledMessageStateFromRawValue(text)) return *state;
    throw DecodingError::invalid("unknown scheduled message state \"" + text.toStdString() + "\"");
}

Json Codec<ScheduledMessage::State>::encode(ScheduledMessage::State state)
{
    return Codec<QString>::encode(rawValue(state));
}

void from_json(const Json& j, ScheduledMessage& message)
{
    message.id = required<QUuid>(j, "id");
    message.sendAt = required<std::int64_t>(j, "sendAt");
    message.state = required<ScheduledMessage::State>(j, "state");
}

void to_json(Json& j, const ScheduledMessageClient::Submission& submission)
{
    put(j, "id", submission.id);
    put(j, "sendAt", submission.sendAt);
    putOptional(j, "seconds", submission.seconds);
    putOptional(j, "envelope", submission.envelope);
    putOptional(j, "packets", submission.packets);
    putOptional(j, "attachment", submission.attachment);
    putOptional(j, "voiceNotifications", submission.voiceNotifications);
}

ScheduledMessageClient ScheduledMessageClient::direct(const QUrl& base, const QUuid& peer, const QString& token)
{
    return {scopedRelayURL(base, QStringLiteral("v1/scheduled-messages"), QStringLiteral("peer"), peer), token};
}

ScheduledMessageClient ScheduledMessageClient::group(const QUrl& base, const QUuid& group, const QString& token)
{
    return {scopedRelayURL(base, QStringLiteral("v1/scheduled-messages"), QStringLiteral("group"), group), token};
}

namespace {

RelayRequest authorized(const QUrl& url, const QByteArray& method, const QString& token)
{
    RelayRequest request;
    request.url = url;
    request.method = method;
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    return request;
}

} // namespace

RelayRequest ScheduledMessageClient::scheduleRequest(const Submission& submission) const
{
    auto request = authorized(endpoint, "POST", token);
    request.setHeader("Content-Type", "application/json");
    request.body = encodeJson(submission);
    return request;
}

RelayRequest ScheduledMessageClient::listRequest() const
{
    return authorized(endpoint, "GET", token);
}

RelayRequest ScheduledMessageClient::cancelRequest(const QUuid& id) const
{
    return authorized(appendingQueryItems(endpoint, {{QStringLiteral("id"), uuidText(id)}}), "DELETE", token);
}

// Each operation builds its whole request before it first suspends and never reads the client
// afterwards, so a temporary client may be gone before the relay answers.
QCoro::Task<void> ScheduledMessageClient::schedule(Submission submission, CancellationToken cancellation) const
{
    co_await sendRelayRequest(scheduleRequest(submission), std::move(cancellation));
}

QCoro::Task<std::vector<ScheduledMessage>> ScheduledMessageClient::list(CancellationToken cancellation) const
{
    const QByteArray body = co_await sendRelayRequest(listRequest(), std::move(cancellation));
    co_return decodeJson<std::vector<ScheduledMessage>>(body);
}

QCoro::Task<void> ScheduledMessageClient::cancel(QUuid id, CancellationToken cancellation) const
{
    co_await sendRelayRequest(cancelRequest(id), std::move(cancellation));
}

} // namespace parlume
