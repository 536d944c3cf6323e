/*
 * Reads, writes and deletes named secrets through the secret store, and keeps in the settings a
 * list of removals that failed. removeOrRemember() adds failures to that list,
 * retryPendingRemovals() works through it later, and saveItem() strikes a name off once it is
 * written again, so that a later retry does not delete the new value. The list holds service and
 * item names, not secret bytes. Both removal paths use tryRemoval(), which turns a
 * SecretStoreError into false, while the single-item operations let it through to the caller.
 */
#include "ZelvoChat/Account/AccountKeychain.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/OpenSslLifetime.h"
#include "ParlumeCore/Errors/CryptoError.h"
#include "ParlumeCore/Settings/SettingsStore.h"

#include <openssl/rand.h>

#include <algorithm>

namespace zelvo {

using parlume::Json;

namespace {
constexpr int archiveKeyLength = 32;
}

QString AccountKeychain::recoveryItem(const QUuid& device)
{
    return QStringLiteral("recovery-") + parlume::uuidText(device);
}

QString AccountKeychain::pendingRecoveryItem(const QUuid& device)
{
    return QStringLiteral("recovery-pending-") + parlume::uuidText(device);
}

QString AccountKeychain::webVaultService(const QUuid& device)
{
    return QStringLiteral("fr.parlume.web-vault.") + parlume::uuidText(device);
}

AccountKeychain::AccountKeychain(SecretStore& store, parlume::SettingsStore& settings)
    : store_(store), settings_(settings)
{}

QCoro::Task<std::optional<QByteArray>> AccountKeychain::readItem(QString name)
{
    std::optional<QByteArray> stored = co_await store_.read(service, name);
    co_return stored;
}

QCoro::Task<void> AccountKeychain::saveItem(QByteArray value, QString name)
{
    co_await store_.save(service, name, std::move(value));
    // Comes after the save: if the store throws, the old removal stays remembered.
    forgetPendingRemoval({service, name});
}

void AccountKeychain::forgetPendingRemoval(const Removal& removal)
{
    auto pending = pendingRemovals();
    if (std::erase(pending, removal) > 0) setPendingRemovals(pending);
}

QCoro::Task<void> AccountKeychain::removeItem(QString name)
{
    co_await store_.remove(service, name);
}

QCoro::Task<std::optional<QByteArray>> AccountKeychain::archiveKey(QString name, bool create)
{
    auto stored = co_await store_.read(service, name);
    if (stored) co_return stored;
    if (!create) co_return std::nullopt;

    ScopedSecret fresh(QByteArray(archiveKeyLength, Qt::Uninitialized));
    if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.bytes.data()), archiveKeyLength) != 1)
        throw parlume::CryptoError(parlume::CryptoError::Kind::library, "RAND_bytes");
    const auto added = co_await store_.add(service, name, fresh.bytes);
    // Another writer got in between the read and the add. Its key is read back so that both use
    // the same one; the result is none if the item has gone again by then.
    if (added == SecretStore::AddResult::duplicate) {
        auto existing = co_await store_.read(service, name);
        co_return existing;
    }
    // Built from pointer and length, this is a deep copy; returning fresh.bytes itself would share
    // its buffer through Qt's implicit sharing.
    co_return QByteArray(fresh.bytes.constData(), fresh.bytes.size());
}

std::vector<AccountKeychain::Removal> AccountKeychain::pendingRemovals() const
{
    std::vector<Removal> out;
    const Json stored = settings_.value(pendingRemovalsKey, Json());
    if (!stored.is_array()) return out;
    for (const Json& entry : stored) {
        try {
            // An entry without an account stands for the whole service, and one without a prefix
            // flag for an exact name.
            out.push_back({parlume::required<QString>(entry, "service"), parlume::optional<QString>(entry, "account"),
                           parlume::optional<bool>(entry, "prefix").value_or(false)});
        } catch (const parlume::DecodingError&) {
            // Not a name this application wrote: nothing to retry.
        }
    }
    return out;
}

void AccountKeychain::setPendingRemovals(const std::vector<Removal>& removals)
{
    if (removals.empty()) {
        settings_.remove(pendingRemovalsKey);
        return;
    }
    Json list = Json::array();
    for (const auto& removal : removals) {
        Json entry;
        parlume::put(entry, "service", removal.service);
        parlume::putOptional(entry, "account", removal.name);
        if (removal.prefix) parlume::put(entry, "prefix", true);
        list.push_back(entry);
    }
    settings_.setValue(pendingRemovalsKey, list);
}

QCoro::Task<bool> AccountKeychain::tryRemoval(Removal removal)
{
    try {
        // Names are listed anew on each try, so a retry after a failure halfway works on what the
        // store holds by then. The test is a plain startsWith: "recovery-" as the name also
        // matches "recovery-pending-" items.
        if (removal.name && removal.prefix) {
            const QStringList names = co_await store_.names(removal.service);
            for (const QString& name : names) {
                if (name.startsWith(*removal.name)) {
                    co_await store_.remove(removal.service, name);
                }
            }
        } else if (removal.name) {
            co_await store_.remove(removal.service, *removal.name);
        } else {
            co_await store_.removeAll(removal.service);
        }
        co_return true;
    } catch (const SecretStoreError&) {
        co_return false;
    }
}

QCoro::Task<bool> AccountKeychain::removeOrRemember(std::vector<Removal> removals)
{
    auto pending = pendingRemovals();
    bool all = true;
    for (auto& removal : removals) {
        const bool removed = co_await tryRemoval(removal);
        if (removed) continue;
        all = false;
        // A removal that fails again is already listed and is not added twice.
        if (std::find(pending.begin(), pending.end(), removal) == pending.end()) pending.push_back(removal);
    }
    setPendingRemovals(pending);
    co_return all;
}

QCoro::Task<bool> AccountKeychain::retryPendingRemovals()
{
    const auto pending = pendingRemovals();
    if (pending.empty()) co_return true;
    std::vector<Removal> left;
    for (const auto& removal : pending) {
        const bool removed = co_await tryRemoval(removal);
        if (!removed) left.push_back(removal);
    }
    // Three remembered removals of which one fails again leave a list of one and return false; an
    // empty list deletes the settings key.
    setPendingRemovals(left);
    co_return left.empty();
}

} // namespace zelvo
