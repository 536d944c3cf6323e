#include "ParlumeCore/Devices/DeviceLink.h"

#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Relay/RelayDoor.h"

#include <array>
#include <utility>

namespace parlume {

namespace {

constexpr auto host = QLatin1StringView("associer");

constexpr std::array<std::pair<DeviceLink::Action, const char*>, 10> actionNames{{
    {DeviceLink::Action::watch, "watch"},
    {DeviceLink::Action::claim, "claim"},
    {DeviceLink::Action::verify, "verify"},
    {DeviceLink::Action::approve, "approve"},
    {DeviceLink::Action::receive, "receive"},
    {DeviceLink::Action::finish, "finish"},
    {DeviceLink::Action::cancel, "cancel"},
    {DeviceLink::Action::createCode, "create-code"},
    {DeviceLink::Action::createPair, "create-pair"},
    {DeviceLink::Action::claimPair, "claim-pair"},
}};

} // namespace

QString rawValue(DeviceLink::Action action)
{
    for (const auto& [candidate, name] : actionNames) {
        if (candidate == action) return QString::fromLatin1(name);
    }
    return {};
}

std::optional<DeviceLink::Action> deviceLinkActionFromRawValue(const QString& raw)
{
    for (const auto& [action, name] : actionNames) {
        if (raw == QLatin1StringView(name)) return action;
    }
    return std::nullopt;
}

DeviceLink DeviceLink::fromURL(const QUrl& url)
{
    return fromURL(url.toString(QUrl::FullyEncoded));
}

DeviceLink DeviceLink::fromURL(const QString& text)
{
    const auto items = parlumeLinkItems(text, host);
    if (items.size() != 4) throw MessagingError(MessagingError::Case::invalidInvitation);
    const auto valueOf = [&](const char* name) { return parlumeLinkItem(items, QLatin1StringView(name)); };
    const QString idText = valueOf("id");
    const QString code = valueOf("code");
    const QString relay = valueOf("relais");
    const QString key = valueOf("cle");
    const auto id = parseUuidStrict(QStringView(idText));
    if (!id) throw MessagingError(MessagingError::Case::invalidInvitation);

    DeviceLink link;
    link.id = *id;
    link.secret = code;
    link.address = relayBaseURL(relay).toString(QUrl::FullyEncoded);
    // The relay must make a connection for a device of its own before the key is looked at.
    (void)RelayConnection(link.makeRelayConfiguration());
    DeviceIdentity::validatePublicKey(key);
    link.primaryKey = key;
    return link;
}

QUrl DeviceLink::url() const
{
    return parlumeLinkURL(host, {{QStringLiteral("id"), uuidText(id)},
                                 {QStringLiteral("relais"), address},
                                 {QStringLiteral("code"), secret},
                                 {QStringLiteral("cle"), primaryKey}});
}

RelayConfiguration DeviceLink::makeRelayConfiguration() const
{
    return freshRelayConfiguration(address);
}

QCoro::Task<DeviceLink::Status> DeviceLink::send(Action action, RelayConfiguration configuration, CommandFields fields,
                                                 CancellationToken cancellation) const
{
    const RelayDoor door(configuration);
    if (door.base().toString(QUrl::FullyEncoded) != address)
        throw MessagingError(MessagingError::Case::invitationRelayMismatch);

    Json command = Json::object();
    put(command, "action", rawValue(action));
    put(command, "id", uuidText(id));
    put(command, "secret", secret);
    putOptional(command, "key", fields.key);
    putOptional(command, "packet", fields.packet);
    putOptional(command, "code", fields.code);
    putOptional(command, "proof", fields.proof);
    RelayRequest request = door.jsonRequest(door.url(QStringLiteral("v1/device-links")), dumpJson(command));
    request.timeout = commandTimeout;
    const QByteArray reply = co_await door.send(std::move(request), std::move(cancellation));
    co_return decodeJson<Status>(reply);
}

void from_json(const Json& j, DeviceLink::Status& status)
{
    status.key = optional<QString>(j, "key");
    status.packet = optional<QString>(j, "packet");
    status.owner = optional<QUuid>(j, "owner");
    status.finished = optional<bool>(j, "finished");
    status.code = optional<QString>(j, "code");
    status.requiresCode = optional<bool>(j, "requiresCode");
    status.verified = optional<bool>(j, "verified");
    status.proof = optional<QString>(j, "proof");
}

} // namespace parlume
