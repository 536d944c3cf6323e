// The account as this device's secret store keeps it: read at the start (with the removals a
// sign-out left over tried first), and its settings saved and published in one place.

#include "ZelvoChat/Directory/StoredAccount.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Directory/AccountHistory.h"
#include "ZelvoChat/Directory/ContactProfiles.h"
#include "ZelvoChat/Directory/DirectoryContext.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Platform/SecretStore.h"

namespace zelvo {

using parlume::ConversationSettings;
using parlume::DeviceIdentity;
using parlume::MessagingError;
using parlume::RelayConfiguration;

namespace {

// "configuration" is stored but the key that goes with it is not.
struct MissingIdentity : std::exception {};

QString failureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SecretStoreError& e) {
        return e.description();
    } catch (const MessagingError& e) {
        return e.description();
    } catch (const MissingIdentity&) {
        return StoredAccount::missingIdentityText;
    } catch (...) {
        // Undecodable JSON, key bytes that are no key: the stored record is damaged.
        return StoredAccount::unreadableAccountText;
    }
}

} // namespace

StoredAccount::StoredAccount(DirectoryContext& context, AccountHistory& history, ContactProfiles& profiles,
                             QObject* parent)
    : QObject(parent), context_(context), history_(history), profiles_(profiles)
{}

// ----- Loading the account ----------------------------------------------------------------------

void StoredAccount::retryLoad()
{
    loadStoredAccount();
}

QCoro::Task<void> StoredAccount::loadStoredAccount()
{
    if (loads_++ == 0) Q_EMIT loadingChanged();
    co_await context_.operations().run([this] { return loadAccountNow(); });
    if (--loads_ == 0) Q_EMIT loadingChanged();
}

QCoro::Task<void> StoredAccount::loadAccountNow()
{
    // Items a sign-out could not remove go first, before anything new is read or written.
    const bool leftovers = !co_await context_.keychain().retryPendingRemovals();
    try {
        std::optional<QByteArray> linked = co_await context_.keychain().readItem(AccountKeychain::linkedAccountItem);
        if (!linked) {
            linked = co_await context_.keychain().readItem(AccountKeychain::legacyLinkedAccountItem);
        }
        if (linked) {
            const ScopedSecret stored(std::move(*linked));
            const LinkedAccount account = parlume::decodeJson<LinkedAccount>(stored.bytes);
            context_.setLinkedAccount(account);
            const QByteArray* key = account.transfer        ? &account.transfer->key
                                    : account.enrollmentKey ? &*account.enrollmentKey
                                                            : nullptr;
            if (!key) throw MessagingError(MessagingError::Case::invalidConfiguration);
            context_.setIdentity(DeviceIdentity::fromRawRepresentation(*key));
            if (!account.pendingLink) {
                context_.setSettings(account.transfer ? std::optional(account.transfer->settings) : std::nullopt);
            }
        } else {
            std::optional<QByteArray> identityBytes =
                co_await context_.keychain().readItem(AccountKeychain::identityItem);
            const std::optional<QByteArray> configuration =
                co_await context_.keychain().readItem(AccountKeychain::configurationItem);
            if (identityBytes) {
                const ScopedSecret raw(std::move(*identityBytes));
                context_.setIdentity(DeviceIdentity::fromRawRepresentation(raw.bytes));
            } else if (configuration) {
                // A new key would not open this account: leave both as they are.
                throw MissingIdentity();
            } else {
                const DeviceIdentity fresh;
                co_await context_.keychain().saveItem(ScopedSecret(fresh.rawRepresentation()).bytes,
                                                      AccountKeychain::identityItem);
                context_.setIdentity(fresh);
            }
            if (configuration) context_.setSettings(ConversationSettings::decode(*configuration));
        }
        context_.derivedMayHaveChanged();
        context_.setConnectionError(leftovers ? std::optional(leftoverKeysText) : std::nullopt);
    } catch (...) {
        context_.derivedMayHaveChanged();
        context_.setConnectionError(failureText(std::current_exception()));
    }
}

// ----- Saving settings --------------------------------------------------------------------------

QCoro::Task<void> StoredAccount::saveSettings(ConversationSettings settings)
{
    const auto job = [this, settings]() { return saveSettingsNow(settings); };
    co_await context_.operations().run(job);
}

QCoro::Task<bool> StoredAccount::saveSettingsFor(RelayConfiguration account,
                                                 std::function<void(ConversationSettings&)> change)
{
    const auto job = [this, account, change]() -> QCoro::Task<bool> {
        if (!context_.sameAccount(account)) co_return false;
        ConversationSettings changed = *context_.settings();
        change(changed);
        if (changed == *context_.settings()) co_return false;
        co_await saveSettingsNow(std::move(changed));
        co_return true;
    };
    bool saved = co_await context_.operations().run(job);
    co_return saved;
}

QCoro::Task<void> StoredAccount::saveSettingsNow(ConversationSettings settings)
{
    if (!context_.identity()) invalidConfiguration();
    const DeviceIdentity identity = *context_.identity();
    if (!context_.linkedAccount()) {
        const ScopedSecret encoded(parlume::encodeJson(settings));
        co_await context_.keychain().saveItem(encoded.bytes, AccountKeychain::configurationItem);
    } else {
        if (context_.linkedAccount()->pendingLink) invalidConfiguration();
        LinkedAccount record = *context_.linkedAccount();
        record.transfer = AccountTransfer{identity.rawRepresentation(), settings};
        record.enrollmentKey.reset();
        {
            const ScopedSecret encoded(parlume::encodeJson(record));
            co_await context_.keychain().saveItem(encoded.bytes, AccountKeychain::linkedAccountItem);
        }
        context_.setLinkedAccount(std::move(record));
    }

    const bool sameContacts = context_.settings() && context_.settings()->contacts == settings.contacts;
    const RelayConfiguration account = settings.relayConfiguration();
    if (!context_.settings() || context_.settings()->relayConfiguration() != account) {
        // Another address of the same relay names the same archive: the history stays open and
        // follows the new address when it is next opened. Any other change detaches it.
        const bool sameArchive =
            history_.offlineHistory() && context_.histories() &&
            history_.offlineHistory()->keyName() == context_.histories()->keyName(account, identity);
        if (!sameArchive) {
            co_await history_.closeHistoryNow(false, std::nullopt, std::nullopt);
        }
    }
    context_.setSettings(std::move(settings));
    context_.setConnectionError(std::nullopt);
    if (!sameContacts) context_.relayEvents().signal({RelayEvents::Topic::directory});
}

QCoro::Task<void> StoredAccount::configureManually(RelayConfiguration configuration)
{
    const auto job = [this, configuration]() -> QCoro::Task<void> {
        if (context_.settings() || (context_.linkedAccount() && context_.linkedAccount()->transfer))
            invalidConfiguration();
        co_await saveSettingsNow(ConversationSettings::fromLegacy(configuration));
    };
    co_await context_.operations().run(job);
}

QCoro::Task<void> StoredAccount::changeRelay(RelayConfiguration configuration)
{
    const auto job = [this, configuration]() -> QCoro::Task<void> {
        if (!context_.settings()) invalidConfiguration();
        ConversationSettings switched = *context_.settings();
        switched.switchRelay(configuration);
        co_await saveSettingsNow(std::move(switched));
        // The relay's answers belonged to the old relay or device.
        context_.setFriendStatus(std::nullopt);
        context_.setSetupConnectionError(std::nullopt);
        context_.setSetupCredentialRejected(false);
        context_.setOwnProfile(std::nullopt);
        profiles_.forgetRelayAnswers();
    };
    co_await context_.operations().run(job);
}

QCoro::Task<void> StoredAccount::addContact(RelayConfiguration configuration, std::optional<QUuid> replacing)
{
    const auto job = [this, configuration, replacing]() -> QCoro::Task<void> {
        if (!context_.settings()) invalidConfiguration();
        ConversationSettings changed = *context_.settings();
        changed.addContact(configuration, replacing);
        co_await saveSettingsNow(std::move(changed));
    };
    co_await context_.operations().run(job);
}

} // namespace zelvo

#include "moc_StoredAccount.cpp"
