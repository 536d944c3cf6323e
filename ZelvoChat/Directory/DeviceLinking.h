#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Devices/AccountRecoveryKey.h"
#include "ParlumeCore/Devices/DeviceLink.h"
#include "ZelvoChat/Account/LinkedAccount.h"

namespace zelvo {

class DirectoryContext;

// The account moving between devices: the account transfer handed to another device, a new device
// joining by a device link, and the backup and restore of the account under a recovery key.
// Nothing here logs or shows a key, token, recovery text, account transfer or pending link.
class DeviceLinking : public QObject {
    Q_OBJECT

public:
    explicit DeviceLinking(DirectoryContext& context, QObject* parent = nullptr);

    // The account as JSON (private key and settings) with a fresh token in place of this device's.
    // MessagingError invalidConfiguration without settings or identity.
    QByteArray accountTransferData() const;
    // The recovery key kept on this device for the account; none without settings or item.
    QCoro::Task<std::optional<parlume::AccountRecoveryKey>> storedRecoveryKey();
    // Whether a key whose backup the relay accepted is also kept on this device.
    enum class RecoveryKeyKept {
        kept,
        notKept
    };
    // Backs the account up on the relay under `key` and keeps the key's text on this device. The
    // key is written to a pending item before the request and promoted once the relay holds the
    // backup, so that a failure in between still leaves on this device the key that opens it.
    // Throws when the pending item cannot be written (the relay is then not asked) and when the
    // relay refuses; when the account changed during the request, throws CancelledError and keeps
    // nothing. `notKept`: the relay holds the backup but the keychain refused the key, which the
    // user must then note.
    QCoro::Task<RecoveryKeyKept> createRecoveryKey(parlume::AccountRecoveryKey key, bool replacing,
                                                   parlume::CancellationToken token = {});
    // On a device without an account: fetches the backup from the enrolment relay, opens it with
    // the typed key, registers a token of this device's own and installs the account.
    // MessagingError invalidRecoveryKey for a wrong key, invalidResponse for a backup of another
    // account (before any credential is registered).
    QCoro::Task<void> restoreAccount(QString recoveryKey, parlume::CancellationToken token = {});

    // Installs an account transfer opened by the linking sheet as a pending link: this device takes
    // the account's key; no settings are published until resumeDeviceLink() finishes the link.
    // `owner` is the account the relay named for the link, `token` this device's own token for the
    // link's relay.
    QCoro::Task<void> beginDeviceLink(QByteArray transfer, parlume::DeviceLink link, QUuid owner, QString token);
    // Finishes a pending link; nothing to do without one. When the relay reports the link gone
    // (410) but still accepts this device's token, the account is installed all the same; when it
    // refuses the token, the device returns to enrolment and MessagingError relayStatus(410) is
    // thrown.
    QCoro::Task<void> resumeDeviceLink(parlume::CancellationToken token = {});

private:
    QCoro::Task<void> commitDeviceLink(LinkedAccount read);
    QCoro::Task<void> fallBackToEnrollment(LinkedAccount read);

    DirectoryContext& context_;
};

} // namespace zelvo
