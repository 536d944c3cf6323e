// Settings, the relay access probe, the reconfiguration of a refused device and the contact-book
// sync of the conversation directory.

#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Account/AccountContactsClient.h"
#include "ParlumeCore/Account/AccountContactsSync.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Platform/SecretStore.h"

#include <QPointer>

namespace zelvo {

using parlume::CancellationToken;
using parlume::ConversationSettings;
using parlume::DeviceIdentity;
using parlume::FriendStatus;
using parlume::MessagingError;
using parlume::RelayConfiguration;

// Holds the account's settings and keeps keychain, memory and the open history in step when they
// change. Public calls wrap their work in a job for operations_, and saveSettingsNow, run in such
// a turn, writes the keychain first and memory after. refreshAccount asks the relay whether the
// device is still accepted: an answer flows back through saveSettingsFor, a 401 closes the history
// and drops the account's views. reconfigureDevice builds on that 401 to replace the identity, and
// syncAccountContacts merges contacts through the same saving path. Code that resumes after a
// request compares the account it started with against the current one before changing anything.
void ConversationDirectory::invalidConfiguration()
{
    throw MessagingError(MessagingError::Case::invalidConfiguration);
}

void ConversationDirectory::dropAccountAccess()
{
    // Every view of the account's groups and conversations goes with its access; the conversation
    // models are built again from the settings once access returns.
    clearModels();
    setGroups({}, false);
}

// ----- Saving settings --------------------------------------------------------------------------

QCoro::Task<void> ConversationDirectory::saveSettings(ConversationSettings settings)
{
    // The job is a named local so that it lives until the co_await ends, and it captures by value
    // because it may have to wait for its turn.
    const auto job = [this, settings]() { return saveSettingsNow(settings); };
    co_await operations_.run(job);
}

// Applies a change to the settings as they are when its turn comes, not when it was called. With
// merges of contacts A and B queued, the second copies settings that already hold A, so neither is
// lost. The result is true only if something was saved.
QCoro::Task<bool> ConversationDirectory::saveSettingsFor(RelayConfiguration account,
                                                         std::function<void(ConversationSettings&)> change)
{
    const auto job = [this, account, change]() -> QCoro::Task<bool> {
        // Checked inside the job, since the account can change while the job waits.
        if (!sameAccount(account)) co_return false;
        ConversationSettings changed = *settings_;
        change(changed);
        // An unchanged copy costs no keychain write and signals nothing to listeners.
        if (changed == *settings_) co_return false;
        co_await saveSettingsNow(std::move(changed));
        co_return true;
    };
    co_return co_await operations_.run(job);
}

// Must run inside an operations_ turn. A failed keychain write throws before linkedAccount_ or
// settings_ is assigned, so memory keeps matching what was stored before.
QCoro::Task<void> ConversationDirectory::saveSettingsNow(ConversationSettings settings)
{
    if (!identity_) invalidConfiguration();
    const DeviceIdentity identity = *identity_;
    // Without a linked account the settings are an item of their own; with one they are stored
    // inside its record, together with the identity.
    if (!linkedAccount_) {
        const ScopedSecret encoded(parlume::encodeJson(settings));
        co_await keychain_.saveItem(encoded.bytes, AccountKeychain::configurationItem);
    } else {
        if (linkedAccount_->pendingLink) invalidConfiguration();
        LinkedAccount record = *linkedAccount_;
        record.transfer = AccountTransfer{identity.rawRepresentation(), settings};
        // A record holds its key as enrollmentKey only until it has settings, as the one made in
        // retireAccountNow does; from here the transfer carries the identity.
        record.enrollmentKey.reset();
        {
            const ScopedSecret encoded(parlume::encodeJson(record));
            co_await keychain_.saveItem(encoded.bytes, AccountKeychain::linkedAccountItem);
        }
        linkedAccount_ = std::move(record);
    }

    // Compared before setSettings replaces the old value. A first save has nothing to compare
    // with, counts as changed and so signals the directory topic.
    const bool sameContacts = settings_ && settings_->contacts == settings.contacts;
    const RelayConfiguration account = settings.relayConfiguration();
    if (!settings_ || settings_->relayConfiguration() != account) {
        // Another address of the same relay names the same archive: the history stays open and
        // follows the new address when it is next opened. Any other change detaches it.
        const bool sameArchive = offlineHistory_ && environment_.histories &&
                                 offlineHistory_->keyName() == environment_.histories->keyName(account, identity);
        if (!sameArchive) co_await closeHistoryNow(false, std::nullopt, std::nullopt);
    }
    setSettings(std::move(settings));
    setConnectionError(std::nullopt);
    // Signalled last, so that a listener reading the settings finds the new contacts.
    if (!sameContacts) relayEvents_->signal({RelayEvents::Topic::directory});
}

QCoro::Task<void> ConversationDirectory::configureManually(RelayConfiguration configuration)
{
    const auto job = [this, configuration]() -> QCoro::Task<void> {
        // Tested within the turn: of two calls queued on an unconfigured account, the first saves
        // and the second throws.
        if (settings_ || (linkedAccount_ && linkedAccount_->transfer)) invalidConfiguration();
        co_await saveSettingsNow(ConversationSettings::fromLegacy(configuration));
    };
    co_await operations_.run(job);
}

QCoro::Task<void> ConversationDirectory::changeRelay(RelayConfiguration configuration)
{
    const auto job = [this, configuration]() -> QCoro::Task<void> {
        if (!settings_) invalidConfiguration();
        ConversationSettings switched = *settings_;
        switched.switchRelay(configuration);
        // Saved before the relay's answers are cleared: if this throws, the old settings keep the
        // answers that belong to them.
        co_await saveSettingsNow(std::move(switched));
        // The relay's answers belonged to the old relay or device.
        setFriendStatus(std::nullopt);
        setSetupConnectionError(std::nullopt);
        setSetupCredentialRejected(false);
        setOwnProfile(std::nullopt);
        setContactProfiles({});
        groupProfiles_.clear();
    };
    co_await operations_.run(job);
}

QCoro::Task<void> ConversationDirectory::addContact(RelayConfiguration configuration, std::optional<QUuid> replacing)
{
    const auto job = [this, configuration, replacing]() -> QCoro::Task<void> {
        if (!settings_) invalidConfiguration();
        ConversationSettings changed = *settings_;
        // Works on a copy, so a contact refused by an exception leaves the current settings
        // untouched.
        changed.addContact(configuration, replacing);
        co_await saveSettingsNow(std::move(changed));
    };
    co_await operations_.run(job);
}

// ----- The access probe -------------------------------------------------------------------------

QCoro::Task<void> ConversationDirectory::refreshAccount(CancellationToken token)
{
    if (!settings_) co_return;
    // A copy, because settings_ may change during the request; the comparisons below need the
    // account that was actually asked.
    const RelayConfiguration account = settings_->relayConfiguration();
    const QPointer<ConversationDirectory> self(this);

    std::optional<FriendStatus> status;
    // The failure is carried out of the handler because C++ allows no co_await in a catch block,
    // and the refusal path has to await the closing of the history.
    std::exception_ptr failure;
    try {
        const parlume::FriendsClient client(account);
        status = co_await client.status(token);
    } catch (...) {
        failure = std::current_exception();
    }
    // A directory that went during the request has nothing left to change.
    if (!self) {
        if (failure) std::rethrow_exception(failure);
        co_return;
    }

    if (failure) {
        bool refused = false;
        try {
            std::rethrow_exception(failure);
        } catch (const MessagingError& error) {
            refused = error.isRelayStatus(401);
        } catch (...) {
        }
        // Other failures, such as a lost connection or a 503, say nothing about the credential:
        // they pass on unchanged and the history stays.
        if (!refused) std::rethrow_exception(failure);
        // Only a refusal of the very token still configured marks the device: a revoked device
        // must not keep the account's history.
        if (!token.isCancelled() && sameAccount(account)) {
            qCWarning(lcDirectory, "The relay refused this device's credential");
            // Both flags are set before the close suspends, so the refusal already shows while the
            // history is being closed.
            setSetupCredentialRejected(true);
            setSetupConnectionError(accessRefusedText);
            co_await closeOfflineHistory(true);
            if (self) dropAccountAccess();
        }
        // Thrown even if the account changed or the run was cancelled meanwhile; reconfigureDevice
        // recognises the refusal by this status and repeats those checks itself.
        throw MessagingError::relayStatus(401);
    }

    if (token.isCancelled() || !sameAccount(account)) co_return;
    const FriendStatus answer = *status;
    // Runs later, on the working copy inside the operations_ turn, and therefore owns its copy of
    // the answer.
    const std::function<void(ConversationSettings&)> accept = [this, answer](ConversationSettings& settings) {
        // The claimants of this account's own links first, so that the inviter gets them too.
        adoptClaimedLinks(settings, answer);
        settings.acceptVerifiedInvites(answer);
    };
    // The result can be ignored: false means either that nothing was new or that the account
    // changed, and the next line catches the latter.
    co_await saveSettingsFor(account, accept);
    if (!self || token.isCancelled() || !sameAccount(account)) co_return;

    setSetupConnectionError(std::nullopt);
    setSetupCredentialRejected(false);
    setFriendStatus(answer);
    std::map<QUuid, std::optional<parlume::DeviceProfile>> none;
    co_await cacheProfiles(std::move(none), token);
    if (!self) co_return;
    co_await saveOfflineDirectory(token);
}

// ----- Reconfiguring a refused device -----------------------------------------------------------

QCoro::Task<void> ConversationDirectory::reconfigureDevice(CancellationToken token)
{
    // Needs an earlier refusal, and then asks the relay once more, because replacing the identity
    // gives up the old device. Only a second 401 leads there; a success or a different failure
    // leaves the identity alone.
    if (!setupCredentialRejected_ || !settings_ || !identity_) invalidConfiguration();
    const ConversationSettings captured = *settings_;
    const RelayConfiguration account = captured.relayConfiguration();

    std::exception_ptr failure;
    try {
        // Awaited outside operations_, since refreshAccount queues its own save there and would
        // otherwise wait behind the job that awaits it.
        co_await refreshAccount(token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    try {
        std::rethrow_exception(failure);
    } catch (const MessagingError& error) {
        if (!error.isRelayStatus(401)) throw;
    }
    if (token.isCancelled() || !sameAccount(account)) co_return;
    const auto job = [this, captured]() { return retireAccountNow(captured); };
    co_await operations_.run(job);
}

QCoro::Task<void> ConversationDirectory::retireAccountNow(ConversationSettings captured)
{
    // Of two calls queued together, the first clears the settings and the refusal flag, so the
    // second ends at the check below and does not replace the fresh identity again.
    const RelayConfiguration account = captured.relayConfiguration();
    // Something else changed the account while this waited for its turn: that change wins.
    if (!sameAccount(account) || !identity_ || !setupCredentialRejected_) co_return;
    const DeviceIdentity identity = *identity_;

    {
        // The old identity and settings are stored apart before the linked record is overwritten,
        // so a later step that throws does not lose them. The device ID in the item's name keeps
        // retired devices from overwriting each other.
        const ScopedSecret retired(parlume::encodeJson(AccountTransfer{identity.rawRepresentation(), captured}));
        co_await keychain_.saveItem(retired.bytes, AccountKeychain::retiredDevicePrefix + account.deviceID);
    }
    co_await keychain_.removeItem(AccountKeychain::enrollmentItem);

    const DeviceIdentity fresh;
    LinkedAccount record;
    record.enrollmentKey = fresh.rawRepresentation();
    {
        const ScopedSecret encoded(parlume::encodeJson(record));
        co_await keychain_.saveItem(encoded.bytes, AccountKeychain::linkedAccountItem);
    }
    // Takes the old account and identity as arguments and runs before the members change, so that
    // it works on the history of the retired device.
    co_await closeHistoryNow(true, account, identity);

    // Nothing awaits from here on, so the job never suspends with the new identity beside the old
    // settings.
    linkedAccount_ = std::move(record);
    identity_ = fresh;
    setSettings(std::nullopt);
    setSetupConnectionError(std::nullopt);
    setSetupCredentialRejected(false);
    setConnectionError(std::nullopt);
    setFriendStatus(std::nullopt);
    setOwnProfile(std::nullopt);
    setContactProfiles({});
    groupProfiles_.clear();
    dropAccountAccess();
}

// ----- The contact book -------------------------------------------------------------------------

QCoro::Task<void> ConversationDirectory::syncAccountContacts(CancellationToken token)
{
    if (!settings_ || !identity_) co_return;
    const RelayConfiguration account = settings_->relayConfiguration();
    const parlume::AccountContactsClient client(account, *identity_);

    const QPointer<ConversationDirectory> self(this);
    parlume::AccountContactsSync sync;
    sync.contacts = [self, account]() -> std::optional<std::vector<ConversationSettings::Contact>> {
        // No value, rather than an empty list, tells the sync that the account is gone; an empty
        // list would read as an account without contacts.
        if (!self || !self->sameAccount(account)) return std::nullopt;
        return self->settings_->contacts;
    };
    // Each merge takes its own turn in operations_, so other changes may be saved between two
    // entries. It yields false when the contact brought nothing new or the account is no longer
    // current.
    sync.merge = [self, account](ConversationSettings::Contact contact) -> QCoro::Task<bool> {
        if (!self) co_return false;
        const std::function<void(ConversationSettings&)> merge = [contact](ConversationSettings& settings) {
            settings.mergeContact(contact);
        };
        co_return co_await self->saveSettingsFor(account, merge);
    };
    auto pass = sync.run(client, token);
    const auto report = co_await std::move(pass);
    // Uses only the local report and the log, no member, because the directory may have gone while
    // the pass ran.
    for (const auto& skipped : report.skipped) {
        qCWarning(lcDirectory, "Contact-book entry %s skipped: %s", qUtf8Printable(parlume::uuidText(skipped.id)),
                  qUtf8Printable(skipped.reason));
    }
}

} // namespace zelvo
