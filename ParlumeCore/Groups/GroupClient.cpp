// The group client's frames, its fan-out, the directory, creation and invitations.

#include "ParlumeCore/Groups/GroupClient.h"

#include "ParlumeCore/Errors/MessagingError.h"

#include <set>

namespace parlume {

namespace {

// Marked noreturn because callers go on after a failed check as if it had passed: sealPackets()
// uses a member pointer with no second test.
[[noreturn]] void invalidGroup()
{
    throw MessagingError(MessagingError::Case::invalidGroup);
}

} // namespace

// Both members come from the same configuration, so the cache account and the door's device belong
// together.
GroupClient::GroupClient(const RelayConfiguration& configuration, ContinuousClock& clock)
    : door(configuration, clock), imageAccount(configuration)
{}

// The common start of both frames: the door's request with the ten-second limit. The frame
// builders then turn it into a POST when there is a command.
RelayRequest GroupClient::authorized(const QUrl& url) const
{
    RelayRequest request = door.request(url);
    request.timeout = requestTimeout;
    return request;
}

// ----- Frames ---------------------------------------------------------------------------------

RelayRequest GroupClient::frameRequest(const std::optional<QUuid>& group, const FrameOptions& options) const
{
    QUrl url;
    if (group) {
        QueryItems items{{QStringLiteral("group"), uuidText(*group)}};
        items.insert(items.end(), options.query.begin(), options.query.end());
        url = door.url(QStringLiteral("v1/group-thread"), items);
    } else {
        url = door.url(QStringLiteral("v1/groups"));
    }
    RelayRequest request = authorized(url);
    // Tells the relay this device reads sticker placements, on reads as well as on commands.
    request.setHeader("X-Zelvochat-Sticker-Placement", "1");
    // Tested for presence, not for value: a given 0 is still sent, as "0".
    if (options.hippieAfter)
        request.setHeader("X-Parlume-Zavidi-After", QByteArray::number(static_cast<qlonglong>(*options.hippieAfter)));
    if (options.wizz) request.setHeader("X-ZelvoChat-Wizz", "1");
    if (options.command) {
        request.method = "POST";
        request.setHeader("Content-Type", "application/json");
        request.body = encodeJson(*options.command);
    }
    return request;
}

RelayRequest GroupClient::detailsRequest(const std::optional<DetailsCommand>& command) const
{
    RelayRequest request = authorized(door.url(QStringLiteral("v1/group-details")));
    if (command) {
        request.method = "POST";
        request.setHeader("Content-Type", "application/json");
        request.body = encodeJson(*command);
    }
    return request;
}

// The parameters are taken by value because a coroutine keeps its own copies of them; references
// could dangle once the caller has gone on.
QCoro::Task<QByteArray> GroupClient::request(std::optional<QUuid> group, FrameOptions options,
                                             CancellationToken cancellation) const
{
    // Built in full before the first suspension, so the options are no longer needed while the
    // request is under way.
    RelayRequest built = frameRequest(group, options);
    // A message is worth a second attempt: the relay files a resent "send" under the same id.
    const bool resendable = options.command && options.command->action == QLatin1String("send");
    if (!resendable) {
        QByteArray body = co_await door.send(std::move(built), std::move(cancellation));
        co_return body;
    }
    QByteArray body = co_await door.sendResending(std::move(built), std::move(cancellation));
    co_return body;
}

QCoro::Task<QByteArray> GroupClient::details(std::optional<DetailsCommand> command,
                                             CancellationToken cancellation) const
{
    QByteArray body = co_await door.send(detailsRequest(command), std::move(cancellation));
    co_return body;
}

// ----- Fan-out --------------------------------------------------------------------------------

std::vector<GroupPacket> GroupClient::sealPackets(const QByteArray& plaintext, const GroupChat& group, const QUuid& id,
                                                  const std::vector<QUuid>& recipients, const DeviceIdentity& identity,
                                                  GroupPacket::Purpose purpose) const
{
    if (recipients.empty()) invalidGroup();
    bool includesThisDevice = false;
    // insert().second is false for an id already seen. On device A, the list B, A passes this
    // first loop, B, A, B fails at its third id, and B alone fails after the loop.
    std::set<QUuid> seen;
    for (const auto& recipient : recipients) {
        if (!seen.insert(recipient).second) invalidGroup();
        includesThisDevice = includesThisDevice || recipient == door.device();
    }
    if (!includesThisDevice) invalidGroup();

    // Every check before the first box, so a refused list costs no sealing.
    std::vector<const GroupChat::Member*> members;
    // Only pointers are kept, so the members they lead to must stay in place until the last packet
    // is sealed.
    members.reserve(recipients.size());
    for (const auto& recipient : recipients) {
        const GroupChat::Member* member = group.findMember(recipient);
        if (!member) invalidGroup();
        // Comes after the lookup: if the first recipient is no member and the plaintext is too
        // large as well, the error is invalidGroup.
        GroupPacket::checkPlaintext(plaintext, purpose);
        members.push_back(member);
    }

    // Collected locally, in the order of the recipients: an exception from one seal() drops the
    // packets made before it, and the caller gets none.
    std::vector<GroupPacket> packets;
    packets.reserve(members.size());
    for (const GroupChat::Member* member : members)
        packets.push_back(
            GroupPacket::seal(plaintext, group.id, id, door.device(), member->id, member->key, purpose, identity));
    return packets;
}

// Does none of the list checks of sealPackets(): whether the recipient is a member, and whether
// this device is one, is for the caller to settle beforehand.
GroupPacket GroupClient::sealFor(const QByteArray& plaintext, const QUuid& group, const QUuid& id,
                                 const GroupChat::Member& recipient, const DeviceIdentity& identity,
                                 GroupPacket::Purpose purpose) const
{
    return GroupPacket::seal(plaintext, group, id, door.device(), recipient.id, recipient.key, purpose, identity);
}

// ----- Directory, creation, invitations -------------------------------------------------------

QCoro::Task<std::vector<GroupDirectoryEntry>> GroupClient::directory(CancellationToken cancellation) const
{
    // The coroutine's own copy: a temporary client may be gone after the first suspension, and the
    // fallback below still needs one for its second request.
    const GroupClient client = *this;
    QByteArray body;
    // A flag, because C++ does not allow co_await inside a catch handler; the second request has
    // to wait until the handler is left.
    bool olderRelay = false;
    try {
        // The token is copied here and moved only into the fallback, which would otherwise receive
        // a moved-from one.
        body = co_await client.details(std::nullopt, cancellation);
    } catch (const MessagingError& error) {
        // Only a 404 means that the endpoint is absent. Other errors, a cancelled or failed
        // request among them, must reach the caller instead of starting a second request.
        if (!error.isRelayStatus(404)) throw;
        olderRelay = true;
    }
    if (olderRelay) {
        FrameOptions list;
        body = co_await client.request(std::nullopt, std::move(list), std::move(cancellation));
    }
    // Both endpoints' answers pass through this one decoder, so they have to share the same array
    // form.
    co_return decodeJson<std::vector<GroupDirectoryEntry>>(body);
}

QCoro::Task<void> GroupClient::create(GroupChat group, DeviceIdentity identity, CancellationToken cancellation) const
{
    // Every member becomes a recipient, so the checks of sealPackets() apply to the member list
    // itself: an empty list, a repeated id or a list without this device ends the creation.
    std::vector<QUuid> recipients;
    recipients.reserve(group.members.size());
    for (const auto& member : group.members)
        recipients.push_back(member.id);
    Command command;
    command.action = QStringLiteral("create");
    command.id = group.id;
    // The plaintext is the group's own JSON, with all members and their keys. The group id serves
    // three times: as the scope of the sealing, as the id of the packets and as the id of the
    // command. Sealing comes before the request, so its failure leaves the relay untouched.
    command.packets =
        sealPackets(encodeJson(group), group, group.id, recipients, identity, GroupPacket::Purpose::invitation);
    FrameOptions frame{.command = std::move(command)};
    // The group is passed as none although its id is known: that is what selects "v1/groups"
    // instead of the thread endpoint. The answer's body is dropped; success is the absence of an
    // exception.
    co_await request(std::nullopt, std::move(frame), std::move(cancellation));
}

QCoro::Task<void> GroupClient::respondToInvitation(QUuid group, bool accept, CancellationToken cancellation) const
{
    Command command;
    command.action = accept ? QStringLiteral("accept") : QStringLiteral("decline");
    // The invitation's group travels as the command's id, since the frame itself is sent without a
    // group.
    command.id = group;
    FrameOptions frame{.command = std::move(command)};
    co_await request(std::nullopt, std::move(frame), std::move(cancellation));
}

// ----- Records --------------------------------------------------------------------------------

QString label(GroupClient::TemporaryMembership membership)
{
    // Without a default case, a compiler that warns about unhandled enumerators can point here
    // when a length is added.
    switch (membership) {
    case GroupClient::TemporaryMembership::oneHour:
        return QStringLiteral("1 heure");
    case GroupClient::TemporaryMembership::oneDay:
        return QStringLiteral("1 jour");
    case GroupClient::TemporaryMembership::oneWeek:
        return QStringLiteral("7 jours");
    }
    // Reached only by a value outside the enumerators, such as one cast from an arbitrary number;
    // the label is then a null string.
    return {};
}

std::optional<GroupClient::TemporaryMembership> temporaryMembershipFromRawValue(std::int64_t seconds)
{
    using M = GroupClient::TemporaryMembership;
    // Compares with the known lengths instead of casting, since a cast would accept any number:
    // 86400 gives oneDay, 7200 gives none. A new length must be added to this list as well, or its
    // seconds are not recognised.
    for (const auto membership : {M::oneHour, M::oneDay, M::oneWeek}) {
        if (rawValue(membership) == seconds) return membership;
    }
    return std::nullopt;
}

// The key names are what the relay reads, so they must stay even if a field is renamed. The action
// and the id are written unconditionally.
void to_json(Json& j, const GroupClient::Command& command)
{
    putOptional(j, "silent", command.silent);
    put(j, "action", command.action);
    put(j, "id", command.id);
    putOptional(j, "seconds", command.seconds);
    putOptional(j, "packets", command.packets);
    putOptional(j, "attachment", command.attachment);
    putOptional(j, "camera", command.camera);
    putOptional(j, "voiceNotifications", command.voiceNotifications);
}

// One body serves the different details actions: the action and the group are written
// unconditionally, the rest depends on what the caller filled in.
void to_json(Json& j, const GroupClient::DetailsCommand& command)
{
    put(j, "action", command.action);
    put(j, "group", command.group);
    putOptional(j, "target", command.target);
    putOptional(j, "invitation", command.invitation);
    putOptional(j, "packets", command.packets);
    putOptional(j, "icon", command.icon);
    putOptional(j, "appearance", command.appearance);
    putOptional(j, "known", command.known);
    putOptional(j, "history", command.history);
    putOptional(j, "through", command.through);
    putOptional(j, "temporarySeconds", command.temporarySeconds);
    putOptional(j, "accountTitle", command.accountTitle);
    putOptional(j, "onlyIfMissing", command.onlyIfMissing);
}

// All three keys are required, so a conversation without messages still needs its "messages"
// array, an empty one.
void from_json(const Json& j, GroupClient::Snapshot& snapshot)
{
    snapshot.sequence = required<std::int64_t>(j, "sequence");
    snapshot.change = required<std::int64_t>(j, "change");
    snapshot.messages = required<std::vector<GroupMessage>>(j, "messages");
}

} // namespace parlume
