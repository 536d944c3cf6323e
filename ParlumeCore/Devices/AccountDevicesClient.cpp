#include "ParlumeCore/Devices/AccountDevicesClient.h"

#include "ParlumeCore/Relay/RelayDoor.h"

namespace parlume {

QString AccountDevice::displayName() const
{
    // A name the user gave counts even when empty: they chose to show none.
    if (customName) return *customName;
    if (name) return *name;
    if (platform) {
        // The kinds are named without a maker's products; this system reports itself as "linux",
        // a computer like the other desktop kind. The comparisons are exact.
        if (*platform == QLatin1String("mac") || *platform == AccountDevicesClient::platform)
            return QStringLiteral("Ordinateur");
        if (*platform == QLatin1String("ios")) return QStringLiteral("Téléphone ou tablette");
        if (*platform == QLatin1String("web")) return QStringLiteral("Navigateur");
    }
    if (client) return client->device;
    return original ? QStringLiteral("Appareil d’origine") : QStringLiteral("Appareil associé");
}

namespace {

const QString devicesPath = QStringLiteral("v1/account-devices");

const QString networksPath = QStringLiteral("v1/account-networks");

QCoro::Task<QByteArray> sendDevicesRequest(RelayConfiguration configuration, QByteArray method, QueryItems items,
                                           CancellationToken cancellation, std::optional<Json> body = std::nullopt,
                                           QString path = devicesPath)
{
    const RelayDoor door(configuration);
    RelayRequest request = body ? door.jsonRequest(door.url(path, items), dumpJson(*body), method)
                                : door.request(door.url(path, items), method);
    request.timeout = AccountDevicesClient::requestTimeout;
    QByteArray reply = co_await door.send(std::move(request), std::move(cancellation));
    co_return reply;
}

} // namespace

QCoro::Task<std::vector<AccountDevice>> AccountDevicesClient::devices(CancellationToken cancellation) const
{
    const QByteArray reply = co_await sendDevicesRequest(configuration, "GET", {}, std::move(cancellation));
    co_return decodeJson<std::vector<AccountDevice>>(reply);
}

QCoro::Task<void> AccountDevicesClient::remove(QString id, CancellationToken cancellation) const
{
    co_await sendDevicesRequest(configuration, "DELETE", {{QStringLiteral("id"), id}}, std::move(cancellation));
}

QCoro::Task<std::vector<AccountDevice>> AccountDevicesClient::report(QString platform, std::optional<QString> name,
                                                                     CancellationToken cancellation) const
{
    Json body = Json::object();
    put(body, "platform", platform);
    putOptional(body, "name", name);
    const QByteArray reply = co_await sendDevicesRequest(configuration, "PUT", {}, std::move(cancellation), body);
    co_return decodeJson<std::vector<AccountDevice>>(reply);
}

QCoro::Task<std::vector<AccountDevice>> AccountDevicesClient::rename(QString id, QString name,
                                                                     CancellationToken cancellation) const
{
    Json body = Json::object();
    put(body, "customName", name);
    const QByteArray reply =
        co_await sendDevicesRequest(configuration, "PUT", {{QStringLiteral("id"), id}}, std::move(cancellation), body);
    co_return decodeJson<std::vector<AccountDevice>>(reply);
}

QCoro::Task<std::vector<AccountDevice>> AccountDevicesClient::setSuspended(bool suspended, QString id,
                                                                           CancellationToken cancellation) const
{
    Json body = Json::object();
    body["suspended"] = suspended;
    const QByteArray reply =
        co_await sendDevicesRequest(configuration, "PUT", {{QStringLiteral("id"), id}}, std::move(cancellation), body);
    co_return decodeJson<std::vector<AccountDevice>>(reply);
}

QCoro::Task<AccountNetworkAccess> AccountDevicesClient::networkAccess(std::optional<std::vector<QString>> addresses,
                                                                      CancellationToken cancellation) const
{
    std::optional<Json> body;
    if (addresses) {
        Json list = Json::array();
        for (const QString& address : *addresses)
            list.push_back(address.toStdString());
        body = Json{{"addresses", std::move(list)}};
    }
    const QByteArray method = addresses ? "PUT" : "GET";
    const QByteArray reply =
        co_await sendDevicesRequest(configuration, method, {}, std::move(cancellation), body, networksPath);
    co_return decodeJson<AccountNetworkAccess>(reply);
}

void from_json(const Json& j, AccountNetworkAccess& access)
{
    access.addresses = required<std::vector<QString>>(j, "addresses");
    access.currentIP = optional<QString>(j, "currentIP");
}

void from_json(const Json& j, AccountDevice& device)
{
    device.id = required<QString>(j, "id");
    device.platform = optional<QString>(j, "platform");
    device.name = optional<QString>(j, "name");
    device.customName = optional<QString>(j, "customName");
    device.current = required<bool>(j, "current");
    device.original = required<bool>(j, "original");
    device.suspended = optional<bool>(j, "suspended");
    device.client = optional<ProfileClient>(j, "client");
}

} // namespace parlume
