// The account's access to its relay: the probe that reads the friend status with the stored token,
// the reconfiguration of a device whose token the relay refuses, the contact-book sync, and the
// loop that keeps the friend status, the contact book and the groups current.

#include "ZelvoChat/Directory/AccountAccess.h"

#include "ParlumeCore/Account/AccountContactsClient.h"
#include "ParlumeCore/Account/AccountContactsSync.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Directory/AccountHistory.h"
#include "ZelvoChat/Directory/ContactProfiles.h"
#include "ZelvoChat/Directory/ConversationModels.h"
#include "ZelvoChat/Directory/DirectoryContext.h"
#include "ZelvoChat/Directory/DirectoryGroups.h"
#include "ZelvoChat/Directory/FriendRequests.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"
#include "ZelvoChat/Directory/StoredAccount.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Platform/SecretStore.h"

#include <QPointer>

namespace zelvo {

using parlume::CancellationToken;
using parlume::ConversationSettings;
using parlume::DeviceIdentity;
using parlume::FriendStatus;
using parlume::isRelayStatus;
using parlume::MessagingError;
using parlume::RelayConfiguration;
using Topic = RelayEvents::Topic;

namespace {

// Between two cycles of the contacts and groups loop, in seconds.
constexpr double directoryFallback = 45;

} // namespace

AccountAccess::AccountAccess(DirectoryContext& context, StoredAccount& account, AccountHistory& history,
                             ContactProfiles& profiles, ConversationModels& models, DirectoryGroups& groups,
                             QObject* parent)
    : QObject(parent), context_(context), storedAccount_(account), history_(history), profiles_(profiles),
      models_(models), groups_(groups)
{}

void AccountAccess::dropAccountAccess()
{
    // Every view of the account's groups and conversations goes with its access; the conversation
    // models are built again from the settings once access returns.
    models_.clearModels();
    context_.setGroups({}, false);
}

// ----- The access probe -------------------------------------------------------------------------

QCoro::Task<void> AccountAccess::refreshAccount(CancellationToken token)
{
    if (!context_.settings()) co_return;
    const RelayConfiguration account = context_.settings()->relayConfiguration();
    const QPointer<AccountAccess> self(this);

    std::optional<FriendStatus> status;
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
        if (!refused) std::rethrow_exception(failure);
        // Only a refusal of the very token still configured marks the device: a revoked device
        // must not keep the account's history.
        if (!token.isCancelled() && context_.sameAccount(account)) {
            qCWarning(lcDirectory, "The relay refused this device's credential");
            context_.setSetupCredentialRejected(true);
            context_.setSetupConnectionError(accessRefusedText);
            co_await history_.closeOfflineHistory(true);
            if (self) dropAccountAccess();
        }
        throw MessagingError::relayStatus(401);
    }

    if (token.isCancelled() || !context_.sameAccount(account)) co_return;
    const FriendStatus answer = *status;
    const std::function<void(ConversationSettings&)> accept = [this, answer](ConversationSettings& settings) {
        // The claimants of this account's own links first, so that the inviter gets them too.
        FriendRequests::adoptClaimedLinks(context_, settings, answer);
        settings.acceptVerifiedInvites(answer);
    };
    co_await storedAccount_.saveSettingsFor(account, accept);
    if (!self || token.isCancelled() || !context_.sameAccount(account)) co_return;

    context_.setSetupConnectionError(std::nullopt);
    context_.setSetupCredentialRejected(false);
    context_.setFriendStatus(answer);
    std::map<QUuid, std::optional<parlume::DeviceProfile>> none;
    co_await history_.cacheProfiles(std::move(none), token);
    if (!self) co_return;
    co_await history_.saveOfflineDirectory(token);
}

// ----- Reconfiguring a refused device -----------------------------------------------------------

QCoro::Task<void> AccountAccess::reconfigureDevice(CancellationToken token)
{
    if (!context_.setupCredentialRejected() || !context_.settings() || !context_.identity()) invalidConfiguration();
    const ConversationSettings captured = *context_.settings();
    const RelayConfiguration account = captured.relayConfiguration();

    std::exception_ptr failure;
    try {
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
    if (token.isCancelled() || !context_.sameAccount(account)) co_return;
    const auto job = [this, captured]() { return retireAccountNow(captured); };
    co_await context_.operations().run(job);
}

QCoro::Task<void> AccountAccess::retireAccountNow(ConversationSettings captured)
{
    const RelayConfiguration account = captured.relayConfiguration();
    // Something else changed the account while this waited for its turn: that change wins.
    if (!context_.sameAccount(account) || !context_.identity() || !context_.setupCredentialRejected()) co_return;
    const DeviceIdentity identity = *context_.identity();

    {
        const ScopedSecret retired(parlume::encodeJson(AccountTransfer{identity.rawRepresentation(), captured}));
        co_await context_.keychain().saveItem(retired.bytes, AccountKeychain::retiredDevicePrefix + account.deviceID);
    }
    co_await context_.keychain().removeItem(AccountKeychain::enrollmentItem);

    const DeviceIdentity fresh;
    LinkedAccount record;
    record.enrollmentKey = fresh.rawRepresentation();
    {
        const ScopedSecret encoded(parlume::encodeJson(record));
        co_await context_.keychain().saveItem(encoded.bytes, AccountKeychain::linkedAccountItem);
    }
    co_await history_.closeHistoryNow(true, account, identity);

    context_.setLinkedAccount(std::move(record));
    context_.setIdentity(fresh);
    context_.setSettings(std::nullopt);
    context_.setSetupConnectionError(std::nullopt);
    context_.setSetupCredentialRejected(false);
    context_.setConnectionError(std::nullopt);
    context_.setFriendStatus(std::nullopt);
    context_.setOwnProfile(std::nullopt);
    profiles_.forgetRelayAnswers();
    dropAccountAccess();
}

// ----- The contact book -------------------------------------------------------------------------

QCoro::Task<void> AccountAccess::syncAccountContacts(CancellationToken token)
{
    if (!context_.settings() || !context_.identity()) co_return;
    const RelayConfiguration account = context_.settings()->relayConfiguration();
    const parlume::AccountContactsClient client(account, *context_.identity());

    const QPointer<AccountAccess> self(this);
    parlume::AccountContactsSync sync;
    sync.contacts = [self, account]() -> std::optional<std::vector<ConversationSettings::Contact>> {
        if (!self || !self->context_.sameAccount(account)) return std::nullopt;
        return self->context_.settings()->contacts;
    };
    sync.merge = [self, account](ConversationSettings::Contact contact) -> QCoro::Task<bool> {
        if (!self) co_return false;
        const std::function<void(ConversationSettings&)> merge = [contact](ConversationSettings& settings) {
            settings.mergeContact(contact);
        };
        co_return co_await self->storedAccount_.saveSettingsFor(account, merge);
    };
    auto pass = sync.run(client, token);
    const auto report = co_await std::move(pass);
    for (const auto& skipped : report.skipped) {
        qCWarning(lcDirectory, "Contact-book entry %s skipped: %s", qUtf8Printable(parlume::uuidText(skipped.id)),
                  qUtf8Printable(skipped.reason));
    }
}

// ----- The loop ---------------------------------------------------------------------------------

QCoro::Task<void> AccountAccess::watchDirectory(CancellationToken token)
{
    const QPointer<AccountAccess> self(this);
    co_await history_.restoreOfflineDirectory(token);
    if (!self || token.isCancelled()) co_return;
    RelayEvents& events = context_.relayEvents();
    const auto contactIDs = [this]() -> std::optional<std::vector<QUuid>> {
        if (!context_.settings()) return std::nullopt;
        std::vector<QUuid> ids;
        for (const auto& contact : context_.settings()->contacts)
            ids.push_back(contact.id);
        return ids;
    };

    while (true) {
        const bool foreground = co_await events.waitUntilForeground(token);
        if (!self || !foreground || token.isCancelled()) co_return;

        // Taken before the cycle, so that a signal arriving during it ends the wait at once.
        const auto snapshot = events.revisions({Topic::directory});
        std::optional<RelayConfiguration> start;
        if (context_.settings()) start = context_.settings()->relayConfiguration();
        const auto startContacts = contactIDs();
        const auto startGroups = context_.groups();

        std::exception_ptr failure;
        try {
            co_await refreshAccount();
            if (!self) co_return;
            co_await syncAccountContacts();
            if (!self) co_return;
            co_await groups_.refreshGroups(token);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;

        bool force = false;
        if (!failure) {
            if (contactIDs() != startContacts || context_.groups() != startGroups) events.signal({Topic::profiles});
        } else if (!isRelayStatus(failure, {401, 404})) {
            if (token.isCancelled()) co_return;
            force = true;
            // Shown only while the account is being set up, and only for the account that failed.
            if (start && context_.sameAccount(*start) && !context_.friendStatus())
                context_.setSetupConnectionError(relayErrorMessage(failure, start->address));
        }

        co_await events.wait(snapshot, directoryFallback, force, token);
        if (!self || token.isCancelled()) co_return;
    }
}

} // namespace zelvo
