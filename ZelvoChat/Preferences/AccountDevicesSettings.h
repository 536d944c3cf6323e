#pragma once

// « Appareils autorisés » in « Compte et appareils »: the devices that hold the account at the
// relay, this one first, each to rename; another device's access to suspend, restore or revoke.
// Each time the section comes on screen it reports this computer ("linux" and the name the desktop
// gives it) and lists the devices; « Actualiser » only lists. A failure shows as the relay
// client's sentence under the list, which keeps what it showed. A revoked browser's vault key
// leaves the secret store with it: that browser can never be handed the key again.

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/RestartableTask.h"
#include "ParlumeCore/Devices/AccountDevicesClient.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

namespace zelvo {

class ConversationDirectory;
class SecretStore;

// What the row of one device shows.
struct AccountDeviceRow {
    Q_GADGET
    QML_VALUE_TYPE(accountDeviceRow)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString kind MEMBER kind)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(QString system MEMBER system)
    Q_PROPERTY(QString activity MEMBER activity)
    Q_PROPERTY(bool current MEMBER current)
    Q_PROPERTY(bool suspended MEMBER suspended)
    Q_PROPERTY(QString customName MEMBER customName)

public:
    QString id;
    // AccountDevice::displayName().
    QString name;
    // "computer", "phone", "browser", or "devices" for a kind it did not say.
    QString kind;
    // « Accès suspendu », « Cet appareil », or « Identifiant · » and the id's last six characters.
    QString status;
    // The system and the version its last report gave, « ZelvoChat » and the version alone without
    // a system; empty without a report.
    QString system;
    // « Dernière activité signalée » and the report's time; empty without a time up to now.
    QString activity;
    bool current = false;
    bool suspended = false;
    // The name the user gave, which the rename field starts from; empty without one.
    QString customName;

    bool operator==(const AccountDeviceRow&) const = default;
};

AccountDeviceRow accountDeviceRow(const parlume::AccountDevice& device, const QDateTime& now);

// A name the rename field may save: at most 80 Unicode scalar values, counted as typed.
bool acceptsAccountDeviceName(const QString& typed);

// This computer's name as the desktop shows it: systemd-hostnamed's pretty host name, else the
// host name; none when both are empty. Asks the system bus, for two seconds at most.
QCoro::Task<std::optional<QString>> desktopComputerName();

class AccountDevicesSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the account pane")
    // One row per device, this one first.
    Q_PROPERTY(QList<zelvo::AccountDeviceRow> rows READ rows NOTIFY changed)
    // A list came: until then a progress line shows, unless a failure does.
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // The section shows: it reports and lists while it does.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)

public:
    struct Environment {
        ConversationDirectory* directory = nullptr;
        // desktopComputerName() when none.
        std::function<QCoro::Task<std::optional<QString>>()> computerName;
        // The wall clock when none.
        std::function<QDateTime()> currentDate;
    };

    explicit AccountDevicesSettings(Environment environment, QObject* parent = nullptr);
    ~AccountDevicesSettings() override;

    QList<AccountDeviceRow> rows() const;
    bool loaded() const { return devices_.has_value(); }
    bool busy() const { return busy_; }
    QString error() const { return error_; }
    bool active() const { return active_; }
    void setActive(bool active);
    // Where the browsers' vault keys are kept; none: a revoke touches no key.
    void setSecrets(SecretStore* secrets) { secrets_ = secrets; }

    // « Actualiser », « Enregistrer » of the rename, « Suspendre l’accès » and « Rétablir
    // l’accès », « Révoquer »: each runs to its end, and none starts while another runs.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE bool acceptsName(const QString& typed) const { return acceptsAccountDeviceName(typed); }
    Q_INVOKABLE void rename(const QString& id, const QString& typed);
    Q_INVOKABLE void setSuspended(const QString& id, bool suspended);
    Q_INVOKABLE void revoke(const QString& id);

    // Tests await them. `report`: this computer's kind and name go with the request.
    QCoro::Task<void> load(parlume::RelayConfiguration configuration, bool report, parlume::CancellationToken token);
    QCoro::Task<void> renameNow(QString id, QString typed);
    QCoro::Task<void> setSuspendedNow(QString id, bool suspended);
    QCoro::Task<void> revokeNow(QString id);

Q_SIGNALS:
    void changed();

private:
    std::optional<parlume::RelayConfiguration> configuration() const;
    void follow();
    // Busy, the last failure cleared; false when a request runs or there is no account.
    bool begin();
    void show(std::vector<parlume::AccountDevice> devices);
    void fail(std::exception_ptr failure);
    void end();
    // The list a request answered, or its failure, then the end of the busy state.
    void settle(std::optional<std::vector<parlume::AccountDevice>> devices, std::exception_ptr failure);
    // Runs `change` (a request answered by the list) and shows its list.
    QCoro::Task<void>
    changeList(std::function<QCoro::Task<std::vector<parlume::AccountDevice>>(const parlume::AccountDevicesClient&,
                                                                              parlume::CancellationToken)>
                   change);
    QCoro::Task<void> forgetBrowserKey(const parlume::RelayConfiguration& configuration,
                                       const parlume::AccountDevice& revoked);

    Environment environment_;
    SecretStore* secrets_ = nullptr;
    std::optional<std::vector<parlume::AccountDevice>> devices_;
    bool busy_ = false;
    QString error_;
    bool active_ = false;
    parlume::RestartableTask<parlume::RelayConfiguration> loading_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
