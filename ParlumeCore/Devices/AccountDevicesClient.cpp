#include "ParlumeCore/Devices/AccountDevicesClient.h"

#include "ParlumeCore/Relay/RelayDoor.h"

namespace parlume {

namespace {

const QString devicesPath = QStringLiteral("v1/account-devices");

QCoro::Task<QByteArray> sendDevicesRequest(RelayConfiguration configuration, QByteArray method, QueryItems items,
                                           CancellationToken cancellation)
{
    const RelayDoor door(configuration);
    RelayRequest request = door.request(door.url(devicesPath, items), method);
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
