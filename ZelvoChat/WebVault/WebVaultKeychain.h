#pragma once

// The vault keys this device hands to the account's browsers: 32 random bytes per account and
// browser installation, made once and kept in the desktop's secret store under the service
// "fr.parlume.web-vault." + the account's UUID, one item per installation UUID (upper case).
//
// The secret store guards them only as a whole: once the user's keyring is unlocked, any process
// of that user can read them. The owner's presence (OwnerPresence) guards this application's own
// approval, not the item. A key never falls back to a file.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

#include "ZelvoChat/Platform/SecretStore.h"

namespace zelvo {

// Where one browser's vault key lies in the secret store: the service of the account's browser
// keys and, for one browser installation, its item name. Without an installation it names every
// browser key of the account.
struct WebVaultKeychainQuery {
    QString service;
    std::optional<QString> account;

    bool operator==(const WebVaultKeychainQuery&) const = default;
};

WebVaultKeychainQuery webVaultKeychainQuery(const QUuid& service, const std::optional<QUuid>& account = std::nullopt);

// A secret store status as its failure: nothing for 0 (success); any other status throws the
// SecretStoreError of that status, whose text the user reads.
void throwKeychainError(std::int32_t status);

class WebVaultKeychain {
public:
    explicit WebVaultKeychain(SecretStore& store) : store_(store) {}

    static QString itemName(const QUuid& installation);

    // The stored key, or none. Throws SecretStoreError, and WebVaultApprovalError invalidSecret
    // for an item that is not 32 bytes (left in place: it is never replaced).
    QCoro::Task<std::optional<QByteArray>> read(QUuid account, QUuid installation);
    // The stored key, or a new one added when none is stored. When another writer adds its key
    // first, that one is returned and the new one dropped. The new key's buffer is wiped, however
    // it ends. Throws as read() does.
    QCoro::Task<QByteArray> loadOrCreate(QUuid account, QUuid installation);
    // Removes one browser's key, or every browser key of the account without an installation; a
    // missing item is no failure. Throws SecretStoreError.
    QCoro::Task<void> remove(QUuid account, std::optional<QUuid> installation = std::nullopt);

private:
    SecretStore& store_;
};

} // namespace zelvo
