#include "ZelvoChat/WebVault/WebVaultKeychain.h"

#include <openssl/rand.h>

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Devices/WebVaultApproval.h"
#include "ZelvoChat/Account/AccountKeychain.h"

namespace zelvo {

namespace {

constexpr qsizetype keyBytes = 32;

QByteArray checkedKey(QByteArray bytes)
{
    if (bytes.size() != keyBytes) {
        wipeSecret(bytes);
        throw parlume::WebVaultApprovalError(parlume::WebVaultApprovalError::Case::invalidSecret);
    }
    return bytes;
}

} // namespace

WebVaultKeychainQuery webVaultKeychainQuery(const QUuid& service, const std::optional<QUuid>& account)
{
    WebVaultKeychainQuery query{.service = AccountKeychain::webVaultService(service)};
    if (account) query.account = WebVaultKeychain::itemName(*account);
    return query;
}

void throwKeychainError(std::int32_t status)
{
    if (status != 0) throw SecretStoreError(status);
}

QString WebVaultKeychain::itemName(const QUuid& installation)
{
    return parlume::uuidText(installation);
}

QCoro::Task<std::optional<QByteArray>> WebVaultKeychain::read(QUuid account, QUuid installation)
{
    const WebVaultKeychainQuery item = webVaultKeychainQuery(account, installation);
    std::optional<QByteArray> found = co_await store_.read(item.service, *item.account);
    if (!found) co_return std::nullopt;
    co_return checkedKey(std::move(*found));
}

QCoro::Task<QByteArray> WebVaultKeychain::loadOrCreate(QUuid account, QUuid installation)
{
    if (auto stored = co_await read(account, installation)) co_return std::move(*stored);
    ScopedSecret fresh{QByteArray(keyBytes, '\0')};
    if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.bytes.data()), int(keyBytes)) != 1)
        throw parlume::WebVaultApprovalError(parlume::WebVaultApprovalError::Case::invalidSecret);
    const WebVaultKeychainQuery item = webVaultKeychainQuery(account, installation);
    const SecretStore::AddResult added = co_await store_.add(item.service, *item.account, fresh.bytes);
    if (added == SecretStore::AddResult::added) {
        // A copy of its own: the buffer that went to the store is wiped on the way out.
        co_return QByteArray(fresh.bytes.constData(), fresh.bytes.size());
    }
    // Another writer's key is the one kept.
    if (auto kept = co_await read(account, installation)) co_return std::move(*kept);
    throw SecretStoreError(SecretStatus::duplicateItem);
}

QCoro::Task<void> WebVaultKeychain::remove(QUuid account, std::optional<QUuid> installation)
{
    const WebVaultKeychainQuery items = webVaultKeychainQuery(account, installation);
    if (items.account)
        co_await store_.remove(items.service, *items.account);
    else
        co_await store_.removeAll(items.service);
}

} // namespace zelvo
