#pragma once

// The devices of one account at the relay: each device that holds the account (each token of it)
// is one account device. This client lists them and takes one's token back; the caller builds one
// per operation from the account's relay configuration.

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Friends/DeviceProfile.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

namespace parlume {

// One device of the list; unknown keys are ignored, a missing required one fails the whole list.
struct AccountDevice {
    // The device's identifier at the relay.
    QString id;
    std::optional<QString> platform;
    std::optional<QString> name;
    std::optional<QString> customName;
    // The device that sent the request.
    bool current = false;
    // The account's original device.
    bool original = false;
    std::optional<bool> suspended;
    std::optional<ProfileClient> client;

    bool operator==(const AccountDevice&) const = default;

    // Its shown name: the one the user gave it, else the one it reported, else its kind
    // (« Ordinateur », « Téléphone ou tablette », « Navigateur »), else the device its last report
    // named, else « Appareil d’origine » for the account's first device or « Appareil associé ».
    QString displayName() const;
};

// The account's network restriction: the addresses the account may be used from, and the one the
// relay sees for this request.
struct AccountNetworkAccess {
    std::vector<QString> addresses;
    std::optional<QString> currentIP;

    bool operator==(const AccountNetworkAccess&) const = default;
};

struct AccountDevicesClient {
    // What this system reports as its kind of device.
    static inline const QString platform = QStringLiteral("linux");

    static constexpr std::chrono::seconds requestTimeout{12};

    RelayConfiguration configuration;

    // GET "v1/account-devices". Throws what RelayConnection throws, the relay's failures as the
    // request sender maps them, and DecodingError for a reply that is not a list of devices.
    QCoro::Task<std::vector<AccountDevice>> devices(CancellationToken cancellation = {}) const;
    // PUT "v1/account-devices" {"platform", "name"}: reports what this device is (the name only
    // when given) and answers the refreshed list.
    QCoro::Task<std::vector<AccountDevice>> report(QString platform, std::optional<QString> name = std::nullopt,
                                                   CancellationToken cancellation = {}) const;
    // PUT "v1/account-devices" with the item "id": the name the user gives a device.
    QCoro::Task<std::vector<AccountDevice>> rename(QString id, QString name, CancellationToken cancellation = {}) const;
    // PUT "v1/account-devices" with the item "id": suspends or resumes a device.
    QCoro::Task<std::vector<AccountDevice>> setSuspended(bool suspended, QString id,
                                                         CancellationToken cancellation = {}) const;
    // GET "v1/account-networks" without a list, PUT {"addresses": list} with one (an empty list is
    // a PUT too: it lifts the restriction).
    QCoro::Task<AccountNetworkAccess> networkAccess(std::optional<std::vector<QString>> addresses = std::nullopt,
                                                    CancellationToken cancellation = {}) const;
    // DELETE "v1/account-devices" with the item "id": the device's token is refused from then on.
    // Whatever the reply holds, it is not read.
    QCoro::Task<void> remove(QString id, CancellationToken cancellation = {}) const;
};

void from_json(const Json& j, AccountDevice& device);
void from_json(const Json& j, AccountNetworkAccess& access);

} // namespace parlume
