/*
 * Stores and fetches the shared appearance of one conversation as packets sealed separately for
 * each recipient. forGroup() and forContact() fix the relay target, scope, purpose and
 * participants, and the rest of the code works the same for both kinds. Writing goes from store()
 * through seal() and send(); reading goes through fetchData(), which checks sender and recipient
 * before opening the packet, and fetch() or packet() then decode or re-seal the result. The
 * coroutines with several steps work on their own copy of the client.
 */
#include "ParlumeCore/Appearance/ConversationAppearanceClient.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"

namespace parlume {

void from_json(const Json& j, ConversationAppearanceClient::Response& response)
{
    // An answer without a packet is valid; fetchData() turns it into an empty result.
    response.packet = optional<GroupPacket>(j, "packet");
}

ConversationAppearanceClient ConversationAppearanceClient::forGroup(const RelayConfiguration& configuration,
                                                                    const GroupDirectoryEntry::Details& group)
{
    const QUuid id = group.group.id;
    // `known` covers all members so that a packet from someone no longer active can still be
    // opened, while `active` limits whom store() seals for.
    return ConversationAppearanceClient{
        .door = RelayDoor(configuration),
        .target = {QStringLiteral("group"), uuidText(id)},
        .scope = id,
        .purpose = GroupPacket::Purpose::appearance,
        .known = group.group.members,
        .active = QSet<QUuid>(group.active.begin(), group.active.end()),
    };
}

// Both ends must derive one scope without talking to each other, so the smaller id text is taken:
// if this device's id starts with "1A" and the contact's with "7F", both sides choose the "1A" id.
// Only the contact is listed in `known`; this device's own key comes from the identity passed to
// each call.
ConversationAppearanceClient ConversationAppearanceClient::forContact(const RelayConfiguration& configuration,
                                                                      const ConversationSettings::Contact& contact)
{
    RelayDoor door(configuration);
    const QUuid device = door.device();
    // Compared as the text both sides write, so each arrives at the same scope.
    const QUuid scope = uuidText(device) < uuidText(contact.id) ? device : contact.id;
    return ConversationAppearanceClient{
        .door = std::move(door),
        .target = {QStringLiteral("peer"), uuidText(contact.id)},
        .scope = scope,
        .purpose = GroupPacket::Purpose::directAppearance,
        .known = {GroupChat::Member{contact.id, contact.displayName(), contact.publicKey}},
        .active = {device, contact.id},
    };
}

RelayRequest ConversationAppearanceClient::request(const std::optional<QUuid>& after,
                                                   const std::optional<std::vector<GroupPacket>>& packets) const
{
    QueryItems items{target};
    if (after) items.emplace_back(QStringLiteral("after"), uuidText(*after));
    const QUrl url = door.url(QStringLiteral("v1/chat-appearance"), items);
    // The presence of the optional decides, not its content: an empty vector would still be sent
    // as a PUT.
    RelayRequest built = packets ? door.jsonRequest(url, encodeJson(*packets), "PUT") : door.request(url);
    built.timeout = timeout;
    return built;
}

QCoro::Task<QByteArray> ConversationAppearanceClient::send(std::optional<QUuid> after,
                                                           std::optional<std::vector<GroupPacket>> packets,
                                                           CancellationToken cancellation) const
{
    // Built before the first suspension: nothing of the client is read after it.
    RelayRequest built = request(after, packets);
    QByteArray body = co_await door.send(std::move(built), std::move(cancellation));
    co_return body;
}

GroupPacket ConversationAppearanceClient::seal(const QByteArray& json, const QUuid& revision,
                                               const GroupChat::Member& member, const DeviceIdentity& identity) const
{
    // The packet checks the size limit of the purpose before it seals anything.
    return GroupPacket::seal(json, scope, revision, door.device(), member.id, member.key, purpose, identity);
}

QCoro::Task<QUuid> ConversationAppearanceClient::store(SharedAppearance appearance, DeviceIdentity identity,
                                                       CancellationToken cancellation) const
{
    // A coroutine keeps only the `this` pointer, so the copy in its frame lets the caller's client
    // go away while the request is pending.
    const ConversationAppearanceClient client = *this;
    // One id is shared by all packets of this store, so every recipient knows the appearance by
    // the same revision, which is also what the caller gets back.
    const QUuid revision = QUuid::createUuid();
    const QByteArray json = encodeJson(appearance);

    std::vector<GroupChat::Member> recipients;
    for (const auto& member : client.known) {
        // This device is skipped here because it is appended below; otherwise it would get two
        // packets. With members A, B and C, of whom A and C are active, and A as this device, the
        // recipients are C and then A.
        if (member.id != client.door.device() && client.active.contains(member.id)) recipients.push_back(member);
    }
    // This device reads the appearance back on its other sessions like everyone else.
    recipients.push_back(GroupChat::Member{client.door.device(), QString(), identity.publicKeyText()});

    std::vector<GroupPacket> packets;
    packets.reserve(recipients.size());
    for (const auto& recipient : recipients)
        packets.push_back(client.seal(json, revision, recipient, identity));

    co_await client.send(std::nullopt, std::move(packets), std::move(cancellation));
    co_return revision;
}

QCoro::Task<std::optional<ConversationAppearanceClient::Revision>>
ConversationAppearanceClient::fetchData(std::optional<QUuid> after, DeviceIdentity identity,
                                        CancellationToken cancellation) const
{
    const ConversationAppearanceClient client = *this;
    QByteArray body;
    bool stored = true;
    try {
        body = co_await client.send(after, std::nullopt, std::move(cancellation));
    } catch (const MessagingError& error) {
        // A 404 counts as nothing stored yet and ends in an empty result; every other error goes
        // on to the caller.
        if (!error.isRelayStatus(404)) throw;
        stored = false;
    }
    if (!stored) co_return std::nullopt;

    const auto packet = decodeJson<Response>(body).packet;
    if (!packet) co_return std::nullopt;

    const QUuid device = client.door.device();
    QString senderKey;
    // The own key is taken from the identity because `known` need not contain this device, as in a
    // client made by forContact().
    if (packet->sender == device) {
        senderKey = identity.publicKeyText();
    } else {
        const GroupChat::Member* sender = nullptr;
        for (const auto& member : client.known) {
            if (member.id == packet->sender) {
                sender = &member;
                break;
            }
        }
        // A sender outside `known` has no key to open the packet with, so it is refused rather
        // than reported as an empty result.
        if (!sender) throw MessagingError(MessagingError::Case::unexpectedParticipants);
        senderKey = sender->key;
    }
    if (packet->recipient != device) throw MessagingError(MessagingError::Case::unexpectedParticipants);

    // Bound to the client's own purpose and scope: a box moved from another conversation or
    // record does not open.
    QByteArray data = packet->open(client.scope, client.purpose, device, senderKey, identity);
    co_return Revision{packet->id, std::move(data)};
}

QCoro::Task<std::optional<ConversationAppearanceClient::Fetched>>
ConversationAppearanceClient::fetch(std::optional<QUuid> after, DeviceIdentity identity,
                                    CancellationToken cancellation) const
{
    const ConversationAppearanceClient client = *this;
    const auto revision = co_await client.fetchData(after, std::move(identity), std::move(cancellation));
    if (!revision) co_return std::nullopt;
    // Decoding comes after opening, so a packet that opens but does not hold a readable appearance
    // fails with a decoding error instead of looking absent.
    co_return Fetched{revision->id, decodeJson<SharedAppearance>(revision->data)};
}

QCoro::Task<std::optional<GroupPacket>> ConversationAppearanceClient::packet(GroupChat::Member member,
                                                                             DeviceIdentity identity,
                                                                             CancellationToken cancellation) const
{
    const ConversationAppearanceClient client = *this;
    // The identity is copied here, not moved as in fetch(), because sealing needs it again
    // afterwards.
    const auto revision = co_await client.fetchData(std::nullopt, identity, std::move(cancellation));
    if (!revision) co_return std::nullopt;
    // Keeps the revision id and the opened bytes unchanged, so the member receives the same
    // revision. The sender becomes this device, whoever stored the appearance, so the member opens
    // it with this device's key.
    co_return client.seal(revision->data, revision->id, member, identity);
}

} // namespace parlume
