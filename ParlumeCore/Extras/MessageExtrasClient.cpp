/*
 * Builds, seals and sends the relay requests for the extras of one conversation. The constructors
 * fix the scope, a group or a peer, and request() puts it first in every query, so the list,
 * recipients and send requests share the same base. Sending runs in one direction: seal() checks
 * the payload and makes one packet per recipient, sendRequest() turns the command into a JSON
 * post, and the door sends it. Reading goes through the same door and decodes the JSON body.
 */
#include "ParlumeCore/Extras/MessageExtrasClient.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Messages/MessageReactions.h"
#include "ParlumeCore/Messages/SingleEmoji.h"

namespace parlume {

namespace {

const QString extrasPath = QStringLiteral("v1/message-extras");

// A group takes precedence, and the peer id is then not even parsed. Without a group the peer id
// is parsed and written out again through uuidText, so the query holds one spelling whatever the
// configuration used. A peer id that does not parse makes the constructor throw.
MessageExtrasClient::QueryItem scopeOf(const RelayConfiguration& configuration, const std::optional<QUuid>& group)
{
    if (group) return {QStringLiteral("group"), uuidText(*group)};
    const auto peer = parseUuidStrict(QStringView(configuration.peerID));
    if (!peer) throw MessagingError(MessagingError::Case::invalidConfiguration);
    return {QStringLiteral("peer"), uuidText(*peer)};
}

} // namespace

MessageExtrasClient::MessageExtrasClient(const RelayConfiguration& configuration, const std::optional<QUuid>& group)
    : door_(configuration), scope_(scopeOf(configuration, group))
{}

MessageExtrasClient::MessageExtrasClient(RelayDoor door, const QUuid& group)
    : door_(std::move(door)), scope_(QStringLiteral("group"), uuidText(group))
{}

RelayRequest MessageExtrasClient::request(const std::optional<QueryItem>& item) const
{
    QueryItems items{scope_};
    if (item) items.push_back(*item);
    RelayRequest request = door_.request(extrasPath, items);
    // Tells the relay this device reads sticker placements, on reads as well as on posts.
    request.setHeader("X-Zelvochat-Sticker-Placement", "1");
    return request;
}

RelayRequest MessageExtrasClient::listRequest(std::int64_t after) const
{
    // For after = 42 the query holds the scope item, then after=42.
    return request(QueryItem{QStringLiteral("after"), QString::number(after)});
}

RelayRequest MessageExtrasClient::recipientsRequest(const QUuid& message) const
{
    return request(QueryItem{QStringLiteral("message"), uuidText(message)});
}

RelayRequest MessageExtrasClient::sendRequest(const Command& command) const
{
    // Starts from the shared request so that the post keeps its scope and headers; only the
    // method, content type and body are added.
    RelayRequest post = request(std::nullopt);
    post.method = "POST";
    post.setHeader("Content-Type", "application/json");
    post.body = encodeJson(command);
    return post;
}

// Works in three steps: choose the text of the main box, check it against the kind, then seal it
// once per recipient. An exception at any step leaves no command, so a partly sealed one is never
// returned.
MessageExtrasClient::Command MessageExtrasClient::seal(const QString& payload, MessageExtra::Kind kind,
                                                       const QUuid& message,
                                                       const std::vector<GroupChat::Member>& recipients,
                                                       const DeviceIdentity& identity) const
{
    QString text;
    std::optional<MessageReactions::Selection> selection;
    switch (kind) {
    case MessageExtra::Kind::edit:
        text = SingleEmoji::withDarkSkinTone(payload);
        break;
    case MessageExtra::Kind::sticker:
        text = payload;
        break;
    case MessageExtra::Kind::reaction:
        // A reaction payload is first tried as a selection's JSON and treated as a plain emoji
        // only if that fails.
        selection = MessageReactions::Selection::fromJson(payload);
        if (selection) {
            // The emoji just added wins; otherwise the last of the list is used. With no added
            // emoji and the list A, B, the main box gets B; with an empty list the text stays
            // empty.
            if (selection->added)
                text = *selection->added;
            else if (!selection->emojis.empty())
                text = selection->emojis.back();
        } else {
            text = SingleEmoji::withDarkSkinTone(payload);
        }
        break;
    }
    // Checked after the conversion above, so the rule applies to the very text that goes into the
    // main box.
    if (!MessageExtra::accepts(kind, text)) throw MessagingError(MessagingError::Case::invalidMessage);

    // The id is drawn before the loop because every packet is sealed with it. The braces fill the
    // members by position, so their order in Command matters.
    Command command{QUuid::createUuid(), message, kind, {}};
    // Built once for every recipient.
    const QByteArray main = kind == MessageExtra::Kind::reaction && text.isEmpty()
                                ? QByteArray(1, MessageExtra::withdrawnReactionByte)
                                : text.toUtf8();
    // The list box takes the payload as received, not a re-encoded selection.
    const QByteArray selectionBytes = selection ? payload.toUtf8() : QByteArray();
    const auto purpose = groupPacketPurpose(kind);
    command.packets.reserve(recipients.size());
    for (const auto& recipient : recipients) {
        auto packet =
            GroupPacket::seal(main, message, command.id, device(), recipient.id, recipient.key, purpose, identity);
        // A plain emoji reaction has no selection, so its packets get no reaction list.
        if (selection) packet.sealReactionList(selectionBytes, message, recipient.key, identity);
        command.packets.push_back(std::move(packet));
    }
    return command;
}

// Each operation builds (and seals) its whole request before its first suspension and never reads
// the client or its reference arguments after it, so a temporary client may be gone by the time
// the relay answers. A refused payload fails the task with nothing sent.
QCoro::Task<std::vector<MessageExtra>> MessageExtrasClient::extras(std::int64_t after,
                                                                   CancellationToken cancellation) const
{
    const QByteArray body = co_await door_.send(listRequest(after), std::move(cancellation));
    co_return decodeJson<std::vector<MessageExtra>>(body);
}

QCoro::Task<std::vector<QUuid>> MessageExtrasClient::recipients(const QUuid& message,
                                                                CancellationToken cancellation) const
{
    const QByteArray body = co_await door_.send(recipientsRequest(message), std::move(cancellation));
    co_return decodeJson<std::vector<QUuid>>(body);
}

QCoro::Task<void> MessageExtrasClient::send(const QString& payload, MessageExtra::Kind kind, const QUuid& message,
                                            const std::vector<GroupChat::Member>& recipients,
                                            const DeviceIdentity& identity, CancellationToken cancellation) const
{
    // Sealing comes first, so a payload or key that is refused throws before the door is used.
    RelayRequest post = sendRequest(seal(payload, kind, message, recipients, identity));
    co_await door_.send(std::move(post), std::move(cancellation));
}

// These keys are the body of the post; renaming one changes what the relay receives.
void to_json(Json& j, const MessageExtrasClient::Command& command)
{
    put(j, "id", command.id);
    put(j, "message", command.message);
    put(j, "kind", command.kind);
    put(j, "packets", command.packets);
}

} // namespace parlume
