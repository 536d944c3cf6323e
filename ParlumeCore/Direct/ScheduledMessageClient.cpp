/*
 * Builds and sends the requests that manage messages the relay holds for later: a JSON POST to
 * submit, a plain request to list and a DELETE to cancel. The two factories fix the conversation
 * in the endpoint's query, and each request starts from that endpoint, so no operation has to name
 * the conversation again. Submissions are only written to JSON here and list entries only read
 * from it, while a state is spelled by rawValue in both directions.
 */
#include "ParlumeCore/Direct/ScheduledMessageClient.h"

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
    // Reached only by a value outside the enumeration, such as one made by a cast. The switch has
    // no default, so a compiler can warn when a new state has no case.
    return {};
}

std::optional<ScheduledMessage::State> scheduledMessageStateFromRawValue(QStringView text)
{
    // Parsing compares against rawValue, so each spelling exists once. A state added to the
    // enumeration must also join this list, or its text is refused. The match is exact: "Pending"
    // gives nullopt.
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
    // Zero is a value of its own here, a permanent message, so test this field for presence and
    // not for being non-zero.
    putOptional(j, "seconds", submission.seconds);
    putOptional(j, "envelope", submission.envelope);
    putOptional(j, "packets", submission.packets);
    putOptional(j, "attachment", submission.attachment);
    putOptional(j, "voiceNotifications", submission.voiceNotifications);
}

namespace {

const QString scheduledPath = QStringLiteral("v1/scheduled-messages");

} // namespace

ScheduledMessageClient ScheduledMessageClient::direct(const RelayDoor& door, const QUuid& peer)
{
    return {door, door.url(scheduledPath, {{QStringLiteral("peer"), uuidText(peer)}})};
}

ScheduledMessageClient ScheduledMessageClient::group(const RelayDoor& door, const QUuid& group)
{
    return {door, door.url(scheduledPath, {{QStringLiteral("group"), uuidText(group)}})};
}

RelayRequest ScheduledMessageClient::scheduleRequest(const Submission& submission) const
{
    return door.jsonRequest(endpoint, encodeJson(submission));
}

RelayRequest ScheduledMessageClient::listRequest() const
{
    return door.request(endpoint);
}

RelayRequest ScheduledMessageClient::cancelRequest(const QUuid& id) const
{
    // The endpoint already carries the conversation's item, and the id goes after it: "?peer=A"
    // becomes "?peer=A&id=B".
    return door.request(appendingQueryItems(endpoint, {{QStringLiteral("id"), uuidText(id)}}), "DELETE");
}

// Each operation builds its whole request before it first suspends and never reads the client
// afterwards, so a temporary client may be gone before the relay answers.
QCoro::Task<void> ScheduledMessageClient::schedule(Submission submission, CancellationToken cancellation) const
{
    co_await door.send(scheduleRequest(submission), std::move(cancellation));
}

QCoro::Task<std::vector<ScheduledMessage>> ScheduledMessageClient::list(CancellationToken cancellation) const
{
    const QByteArray body = co_await door.send(listRequest(), std::move(cancellation));
    co_return decodeJson<std::vector<ScheduledMessage>>(body);
}

QCoro::Task<void> ScheduledMessageClient::cancel(QUuid id, CancellationToken cancellation) const
{
    co_await door.send(cancelRequest(id), std::move(cancellation));
}

} // namespace parlume
