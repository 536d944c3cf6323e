#pragma once

// The account's items in the secret store, all under the service "fr.parlume.development": their
// names, the few operations the directory uses on them, and the list of items a sign-out could not
// remove.
//
// | item | value |
// |---|---|
// | "linked-account-v2" | JSON of the linked account (transfer, pending link, enrolment key) |
// | "linked-account" | the same, from an older release; read only when the first is absent |
// | "identity" | the 32 raw bytes of this device's private key, when no linked account exists |
// | "configuration" | JSON of the account settings, when no linked account exists |
// | "directory-enrollment" | JSON of the relay configuration made for a pending enrolment |
// | "recovery-" + device id | UTF-8 text of the account's recovery key |
// | "recovery-pending-" + device id | a new recovery key whose backup the relay may not hold yet |
// | "retired-device-" + device id | JSON of the transfer of a device the relay refused |
// | "offline-history-v1-" + 64 hex digits | the 32-byte key of the offline history of that name |
//
// Besides, the browser-vault keys of this device live under "fr.parlume.web-vault." + device id.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

#include "ZelvoChat/Platform/SecretStore.h"

namespace parlume {
class SettingsStore;
}

namespace zelvo {

class AccountKeychain {
public:
    static inline const QString service = QStringLiteral("fr.parlume.development");
    static inline const QString linkedAccountItem = QStringLiteral("linked-account-v2");
    static inline const QString legacyLinkedAccountItem = QStringLiteral("linked-account");
    static inline const QString identityItem = QStringLiteral("identity");
    static inline const QString configurationItem = QStringLiteral("configuration");
    static inline const QString enrollmentItem = QStringLiteral("directory-enrollment");
    static inline const QString retiredDevicePrefix = QStringLiteral("retired-device-");
    // Where the names of items left behind by a sign-out wait for the next start.
    static inline const QString pendingRemovalsKey = QStringLiteral("zelvochat.keychain.pending-removals");

    static QString recoveryItem(const QUuid& device);
    static QString pendingRecoveryItem(const QUuid& device);
    static QString webVaultService(const QUuid& device);

    // An item, every item whose name starts with `name` (`prefix`), or every item of a service (no
    // name), that still has to go.
    struct Removal {
        QString service;
        std::optional<QString> name;
        bool prefix = false;
        bool operator==(const Removal&) const = default;
    };

    AccountKeychain(SecretStore& store, parlume::SettingsStore& settings);

    SecretStore& store() const { return store_; }

    // The item's bytes or none. Throws SecretStoreError.
    QCoro::Task<std::optional<QByteArray>> readItem(QString name);
    // Replaces or creates the item. Throws SecretStoreError. A name written again is no longer
    // waiting to be removed.
    QCoro::Task<void> saveItem(QByteArray value, QString name);
    // Removes the item. Throws SecretStoreError; a missing item is no failure.
    QCoro::Task<void> removeItem(QString name);

    // The archive key under `name`: the stored 32 bytes, or, when there is none and `create` is
    // set, a new random key added under that name. When another writer adds the item first, its
    // bytes are returned and the new ones dropped. Throws SecretStoreError.
    QCoro::Task<std::optional<QByteArray>> archiveKey(QString name, bool create);

    // Removes each item (or service) in turn; those the store refuses are remembered in the
    // settings store by name. Returns whether everything went.
    QCoro::Task<bool> removeOrRemember(std::vector<Removal> removals);
    // Tries the remembered removals again and forgets those that succeed. Returns whether none is
    // left.
    QCoro::Task<bool> retryPendingRemovals();
    std::vector<Removal> pendingRemovals() const;
    // Drops a remembered removal: the item is in use again.
    void forgetPendingRemoval(const Removal& removal);

private:
    void setPendingRemovals(const std::vector<Removal>& removals);
    QCoro::Task<bool> tryRemoval(Removal removal);

    SecretStore& store_;
    parlume::SettingsStore& settings_;
};

} // namespace zelvo
