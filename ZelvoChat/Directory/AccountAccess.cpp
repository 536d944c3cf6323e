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

#include "ParlumeCore/Async/Guarded.h"

namespace zelvo {

using parlume::CancellationToken;
using parlume::ConversationSettings;
using parlume::DeviceIdentity;
using parlume::FriendStatus;
using parlume::guarded;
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
    const CancellationToken lifetime = lifetime_.token();

    const std::uint64_t asked = ++statusAsked_;
    std::optional<FriendStatus> status;
    std::exception_ptr failure;
    try {
        const parlume::FriendsClient client(account);
        // A directory that goes during the request has nothing left to change.
        status = co_await guarded(lifetime, client.status(CancellationToken::combined(token, lifetime)));
    } catch (const parlume::CancelledError&) {
        if (lifetime.isCancelled()) throw;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        bool refused = false;
        try {
            std::rethrow_exception(failure);
        } catch (const MessagingError& error) {
            refused = error.isRelayStatus(401);
        } catch (...) {
            // Not a refusal: thrown again below.
        }
        if (!refused) std::rethrow_exception(failure);
        // Only a refusal of the very token still configured marks the device: a revoked device
        // must not keep the account's history.
        if (!token.isCancelled() && context_.sameAccount(account)) {
            qCWarning(lcDirectory, "The relay refused this device's credential");
            context_.setSetupCredentialRejected(true);
            context_.setSetupConnectionError(accessRefusedText);
            co_await guarded(lifetime, history_.closeOfflineHistory(true));
            dropAccountAccess();
        }
        throw MessagingError::relayStatus(401);
    }

    if (token.isCancelled() || !context_.sameAccount(account) || asked < statusApplied_) co_return;
    const FriendStatus answer = *status;
    const std::function<void(ConversationSettings&)> accept = [this, answer](ConversationSettings& settings) {
        // The claimants of this account's own links first, so that the inviter gets them too.
        FriendRequests::adoptClaimedLinks(context_, settings, answer);
        settings.acceptVerifiedInvites(answer);
    };
    co_await guarded(lifetime, storedAccount_.saveSettingsFor(account, accept));
    if (token.isCancelled() || !context_.sameAccount(account) || asked < statusApplied_) co_return;
    statusApplied_ = asked;

    context_.setSetupConnectionError(std::nullopt);
    context_.setSetupCredentialRejected(false);
    context_.setFriendStatus(answer);
    std::map<QUuid, std::optional<parlume::DeviceProfile>> none;
    co_await guarded(lifetime, history_.cacheProfiles(std::move(none), token));
    co_await guarded(lifetime, history_.saveOfflineDirectory(token));
}

// ----- Reconfiguring a refused device -----------------------------------------------------------

QCoro::Task<void> AccountAccess::reconfigureDevice(CancellationToken token)
{
    if (!context_.setupCredentialRejected() || !context_.settings() || !context_.identity()) invalidConfiguration();
    const ConversationSettings captured = *context_.settings();
    const RelayConfiguration account = captured.relayConfiguration();

    const CancellationToken lifetime = lifetime_.token();
    std::exception_ptr failure;
    try {
        co_await refreshAccount(token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    lifetime.throwIfCancelled();
    try {
        std::rethrow_exception(failure);
    } catch (const MessagingError& error) {
        if (!error.isRelayStatus(401)) throw;
    }
    if (token.isCancelled() || !context_.sameAccount(account)) co_return;
    const auto job = [this, captured]() { return retireAccountNow(captured); };
    co_await guarded(lifetime, context_.operations().run(job));
}

QCoro::Task<void> AccountAccess::retireAccountNow(ConversationSettings captured)
{
    const RelayConfiguration account = captured.relayConfiguration();
    // Something else changed the account while this waited for its turn: that change wins.
    if (!context_.sameAccount(account) || !context_.identity() || !context_.setupCredentialRejected()) co_return;
    const DeviceIdentity identity = *context_.identity();
    const CancellationToken lifetime = lifetime_.token();

    {
        const ScopedSecret retired(parlume::encodeJson(AccountTransfer{identity.rawRepresentation(), captured}));
        co_await guarded(lifetime, context_.keychain().saveItem(retired.bytes, AccountKeychain::retiredDevicePrefix +
                                                                                   account.deviceID));
    }
    co_await guarded(lifetime, context_.keychain().removeItem(AccountKeychain::enrollmentItem));

    const DeviceIdentity fresh;
    LinkedAccount record;
    record.enrollmentKey = fresh.rawRepresentation();
    {
        const ScopedSecret encoded(parlume::encodeJson(record));
        co_await guarded(lifetime, context_.keychain().saveItem(encoded.bytes, AccountKeychain::linkedAccountItem));
    }
    co_await guarded(lifetime, history_.closeHistoryNow(true, account, identity));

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

    // The sync calls back between its requests; its token ends it before a call back could reach a
    // part that went.
    const CancellationToken lifetime = lifetime_.token();
    parlume::AccountContactsSync sync;
    sync.contacts = [this, account]() -> std::optional<std::vector<ConversationSettings::Contact>> {
        if (!context_.sameAccount(account)) return std::nullopt;
        return context_.settings()->contacts;
    };
    sync.merge = [this, account](ConversationSettings::Contact contact) -> QCoro::Task<bool> {
        const std::function<void(ConversationSettings&)> merge = [contact](ConversationSettings& settings) {
            settings.mergeContact(contact);
        };
        return storedAccount_.saveSettingsFor(account, merge);
    };
    auto pass = sync.run(client, CancellationToken::combined(token, lifetime));
    const auto report = co_await guarded(lifetime, std::move(pass));
    for (const auto& skipped : report.skipped) {
        qCWarning(lcDirectory, "Contact-book entry %s skipped: %s", qUtf8Printable(parlume::uuidText(skipped.id)),
                  qUtf8Printable(skipped.reason));
    }
}

// ----- The loop ---------------------------------------------------------------------------------

QCoro::Task<void> AccountAccess::watchDirectory(CancellationToken token)
{
    const CancellationToken lifetime = lifetime_.token();
    token = CancellationToken::combined(token, lifetime);
    co_await guarded(lifetime, history_.restoreOfflineDirectory(token));
    if (token.isCancelled()) co_return;
    RelayEvents& events = context_.relayEvents();
    while (true) {
        const bool foreground = co_await guarded(lifetime, events.waitUntilForeground(token));
        if (!foreground || token.isCancelled()) co_return;

        // Taken before the cycle, so that a signal arriving during it ends the wait at once.
        const auto snapshot = events.revisions({Topic::directory});
        std::optional<RelayConfiguration> start;
        if (context_.settings()) start = context_.settings()->relayConfiguration();

        std::exception_ptr failure;
        try {
            co_await refreshAccount();
            co_await syncAccountContacts();
            co_await groups_.refreshGroups(token);
        } catch (...) {
            failure = std::current_exception();
        }
        lifetime.throwIfCancelled();

        // New contacts and members wake the profiles' cycle themselves, whichever road brought them.
        bool force = false;
        if (failure && !isRelayStatus(failure, {401, 404})) {
            if (token.isCancelled()) co_return;
            force = true;
            // Shown only while the account is being set up, and only for the account that failed.
            if (start && context_.sameAccount(*start) && !context_.friendStatus())
                context_.setSetupConnectionError(relayErrorMessage(failure, start->address));
        }

        co_await guarded(lifetime, events.wait(snapshot, directoryFallback, force, token));
        if (token.isCancelled()) co_return;
    }
}

} // namespace zelvo

#include "moc_AccountAccess.cpp"
