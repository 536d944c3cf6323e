// The account's offline history on this device: the one archive open for the current account,
// the erasure of the archives left behind, the directory snapshot and the cached identities that
// show the account before the relay answers, and the end of temporary group access.

#include "ZelvoChat/Directory/AccountHistory.h"

#include "ParlumeCore/Async/Completion.h"
#include "ZelvoChat/Directory/DirectoryContext.h"
#include "ZelvoChat/Directory/PrivateMeetingNotes.h"
#include "ZelvoChat/Platform/SecretStore.h"

#include "ParlumeCore/Async/Guarded.h"

#include <algorithm>

namespace zelvo {

using parlume::guarded;

using parlume::CancellationToken;
using parlume::DeviceIdentity;
using parlume::RelayConfiguration;
using Removal = AccountKeychain::Removal;

namespace {

QCoro::Task<void> runErasure(std::shared_ptr<OfflineHistoryStore> history, std::function<void()> finished)
{
    try {
        co_await history->invalidate();
    } catch (...) {
        // The history erases what it can; a failure leaves nothing more to do here.
    }
    finished();
}

} // namespace

// One running erasure of an archive, which every opening of a history waits for.
struct AccountHistory::Erasure {
    bool done = false;
    std::vector<parlume::Completion<>> waiters;

    void finish()
    {
        done = true;
        for (auto& waiter : waiters)
            waiter.resolve();
        waiters.clear();
    }
};

AccountHistory::AccountHistory(DirectoryContext& context, PrivateMeetingNotes& meetingNotes, QObject* parent)
    : QObject(parent), context_(context), meetingNotes_(meetingNotes)
{}

AccountHistory::~AccountHistory()
{
    lifetime_.cancel();
    if (groupAccessTask_) groupAccessTask_->cancel();
}

// ----- The archive ------------------------------------------------------------------------------

QCoro::Task<std::shared_ptr<OfflineHistoryStore>> AccountHistory::openOfflineHistory(bool createKey)
{
    // The operation may wait its turn behind others past this object's end: it then does nothing.
    std::shared_ptr<OfflineHistoryStore> history =
        co_await context_.operations().run([this, createKey, alive = lifetime_.token()] {
            if (alive.isCancelled()) throw parlume::CancelledError();
            return openHistoryNow(createKey);
        });
    co_return history;
}

QCoro::Task<void> AccountHistory::closeOfflineHistory(bool erase)
{
    co_await context_.operations().run([this, erase, alive = lifetime_.token()]() -> QCoro::Task<void> {
        if (alive.isCancelled()) throw parlume::CancelledError();
        std::optional<RelayConfiguration> account;
        if (context_.settings()) account = context_.settings()->relayConfiguration();
        co_await closeHistoryNow(erase, account, context_.identity());
    });
}

QCoro::Task<std::shared_ptr<OfflineHistoryStore>> AccountHistory::openHistoryNow(bool createKey)
{
    OfflineHistoryProvider* histories = context_.histories();
    if (context_.setupCredentialRejected() || !context_.settings() || !context_.identity() || !histories)
        co_return std::shared_ptr<OfflineHistoryStore>();
    const RelayConfiguration account = context_.settings()->relayConfiguration();
    const DeviceIdentity identity = *context_.identity();
    // A copy: QCoro's promise moves from a non-const lvalue handed to co_return.
    if (std::shared_ptr<OfflineHistoryStore> open = offlineHistory_; open && open->account() == account) co_return open;

    // The other address of the same relay names the same archive: it stays, with its key.
    const QString keyName = histories->keyName(account, identity);
    if (offlineHistory_ && offlineHistory_->keyName() == keyName) {
        const auto history = offlineHistory_;
        co_await history->setAccount(account, identity);
        co_return offlineHistory_ == history ? history : std::shared_ptr<OfflineHistoryStore>();
    }

    co_await closeHistoryNow(false, std::nullopt, std::nullopt);
    co_await waitForErasures();
    const auto stillCurrent = [&] {
        return context_.settings() && context_.identity() && context_.settings()->relayConfiguration() == account &&
               context_.identity()->publicKeyText() == identity.publicKeyText() && !context_.setupCredentialRejected();
    };
    if (!stillCurrent()) co_return std::shared_ptr<OfflineHistoryStore>();

    std::optional<QByteArray> key;
    try {
        key = co_await context_.keychain().archiveKey(keyName, createKey);
    } catch (const std::exception&) {
        co_return std::shared_ptr<OfflineHistoryStore>();
    }
    if (!key) co_return std::shared_ptr<OfflineHistoryStore>();
    const ScopedSecret secret(std::move(*key));
    if (!stillCurrent()) co_return std::shared_ptr<OfflineHistoryStore>();
    // The key in use must not be removed by a retry of an older failed removal.
    context_.keychain().forgetPendingRemoval({AccountKeychain::service, keyName});

    std::shared_ptr<OfflineHistoryStore> history;
    try {
        history = histories->open(account, keyName, secret.bytes);
    } catch (const std::exception&) {
        co_return std::shared_ptr<OfflineHistoryStore>();
    }
    erasedKeyNames_.erase(keyName);
    offlineHistory_ = history;
    Q_EMIT historyOpened();
    co_return history;
}

QCoro::Task<bool> AccountHistory::closeHistoryNow(bool erase, std::optional<RelayConfiguration> account,
                                                  std::optional<DeviceIdentity> identity)
{
    std::vector<Removal> removals;
    if (auto old = std::exchange(offlineHistory_, nullptr)) {
        removals.push_back({AccountKeychain::service, old->keyName()});
        startErasure(std::move(old));
    } else if (erase && account && identity && context_.histories()) {
        // Only an archive this run has not erased yet: another account's erasure is no reason.
        const QString keyName = context_.histories()->keyName(*account, *identity);
        if (erasedKeyNames_.insert(keyName).second) {
            removals.push_back({AccountKeychain::service, keyName});
            context_.histories()->removeStorage(keyName);
        }
    }
    clearAccountCaches();
    if (removals.empty()) co_return true;
    bool removed = co_await context_.keychain().removeOrRemember(std::move(removals));
    co_return removed;
}

void AccountHistory::startErasure(std::shared_ptr<OfflineHistoryStore> history)
{
    erasedKeyNames_.insert(history->keyName());
    auto erasure = std::make_shared<Erasure>();
    erasures_.push_back(erasure);
    runErasure(std::move(history), [erasure] { erasure->finish(); });
}

QCoro::Task<void> AccountHistory::waitForErasures()
{
    const auto running = erasures_;
    for (const auto& erasure : running) {
        if (erasure->done) continue;
        parlume::Completion<> finished;
        erasure->waiters.push_back(finished);
        co_await finished;
    }
    std::erase_if(erasures_, [](const auto& erasure) { return erasure->done; });
}

void AccountHistory::clearAccountCaches()
{
    context_.setOfflineDirectory(std::nullopt);
    context_.setCachedIdentities({});
    identitiesRevision_ = 0;
    if (groupAccessTask_) groupAccessTask_->cancel();
    meetingNotes_.clear();
}

QCoro::Task<void> AccountHistory::restoreOfflineDirectory(CancellationToken token)
{
    try {
        co_await waitForErasures();
        if (token.isCancelled()) co_return;
        const auto history = co_await openOfflineHistory(false);
        if (!history) co_return;
        const auto snapshot = co_await history->readDirectory();
        const auto identities = co_await history->profileIdentities();
        if (token.isCancelled() || offlineHistory_ != history || context_.setupCredentialRejected()) co_return;
        if (snapshot) {
            if (!context_.friendStatus() && snapshot != context_.offlineDirectory())
                context_.setOfflineDirectory(snapshot);
            if (!context_.groupsLoaded() && context_.groups() != snapshot->groups)
                context_.setGroups(snapshot->groups, false);
        }
        expireTemporaryAccess();
        if (identities) applyCachedIdentities(identities->values, identities->revision);
        if (!history->isInvalidated()) {
            co_await history->sweepStoredThreads();
        }
    } catch (const std::exception&) {
        // The history keeps its own failures; without it the directory waits for the relay.
    }
}

QCoro::Task<void> AccountHistory::cacheProfiles(std::map<QUuid, std::optional<parlume::DeviceProfile>> profiles,
                                                CancellationToken token)
{
    if (!context_.settings()) co_return;
    // Callers that keep no token of their own may outlive the directory: the object's own token
    // ends the run before it reads what went with it.
    const CancellationToken lifetime = lifetime_.token();
    const RelayConfiguration account = context_.settings()->relayConfiguration();
    const auto sameAccount = [&] {
        return context_.settings() && context_.settings()->relayConfiguration() == account;
    };
    try {
        co_await waitForErasures();
        if (lifetime.isCancelled() || !sameAccount() || token.isCancelled()) co_return;
        const auto history = co_await openOfflineHistory(!profiles.empty());
        if (lifetime.isCancelled() || !history) co_return;
        const auto result = co_await history->updateProfileIdentities(std::move(profiles), identityIDsToKeep());
        if (lifetime.isCancelled() || token.isCancelled() || offlineHistory_ != history ||
            context_.setupCredentialRejected() || !sameAccount())
            co_return;
        if (result) applyCachedIdentities(result->values, result->revision);
    } catch (const std::exception&) {
        // Nothing is cached this time; the next profile refresh tries again.
    }
}

QCoro::Task<void> AccountHistory::saveOfflineDirectory(CancellationToken token)
{
    try {
        co_await waitForErasures();
        if (token.isCancelled() || !context_.friendStatus()) co_return;
        const auto pseudo = context_.ownPseudo();
        if (!pseudo) co_return;
        const auto history = co_await openOfflineHistory(true);
        if (!history || !context_.friendStatus()) co_return;
        OfflineHistoryStore::Directory snapshot{*pseudo, context_.friendStatus()->stopped, context_.groups()};
        if (context_.offlineDirectory() != snapshot) context_.setOfflineDirectory(snapshot);
        co_await history->saveDirectory(std::move(snapshot));
    } catch (const std::exception&) {
        // The snapshot is written again with the next change.
    }
}

// ----- Friends, groups and cached identities ----------------------------------------------------

std::set<QUuid> AccountHistory::identityIDsToKeep() const
{
    std::set<QUuid> keep;
    if (!context_.settings()) return keep;
    for (const auto& contact : context_.settings()->contacts) {
        if (!context_.stoppedStatus(contact.id)) keep.insert(contact.id);
    }
    const QUuid own = context_.settings()->device;
    if (own.isNull()) return keep;
    keep.insert(own);
    const QDateTime date = context_.now();
    for (const auto& group : context_.groups()) {
        if (!group.accepted) continue;
        const auto end = group.details.temporaryMembers.find(own);
        if (end != group.details.temporaryMembers.end() && !(end->second > date)) continue;
        for (const QUuid& member : group.details.active) {
            if (!context_.stoppedStatus(member)) keep.insert(member);
        }
    }
    return keep;
}

void AccountHistory::applyCachedIdentities(const std::optional<ProfileIdentities>& identities, std::int64_t revision)
{
    if (!identities) return;
    if (revision < identitiesRevision_) return;
    const auto keep = identityIDsToKeep();
    ProfileIdentities kept;
    for (const auto& [id, identity] : *identities) {
        if (keep.contains(id)) kept.emplace(id, identity);
    }
    context_.setCachedIdentities(std::move(kept));
    identitiesRevision_ = revision;
}

void AccountHistory::expireTemporaryAccess()
{
    if (!context_.settings() || context_.settings()->device.isNull()) return;
    const QUuid own = context_.settings()->device;
    const QDateTime date = context_.now();

    std::set<QUuid> expired;
    for (const auto& group : context_.groups()) {
        const auto end = group.details.temporaryMembers.find(own);
        if (end != group.details.temporaryMembers.end() && !(end->second > date)) expired.insert(group.id());
    }
    if (!expired.empty()) {
        auto left = context_.groups();
        std::erase_if(left, [&](const VerifiedGroup& g) { return expired.contains(g.id()); });
        context_.setGroups(std::move(left), context_.groupsLoaded());
        cleanUpExpiredGroups(std::move(expired), offlineHistory_);
    }

    if (groupAccessTask_) groupAccessTask_->cancel();
    std::optional<QDateTime> earliest;
    for (const auto& group : context_.groups()) {
        const auto end = group.details.temporaryMembers.find(own);
        if (end != group.details.temporaryMembers.end() && (!earliest || end->second < *earliest))
            earliest = end->second;
    }
    if (!earliest) return;
    // The relay may name any date: one far ahead waits as long as the clock can count.
    const auto wait = parlume::ContinuousClock::durationUntil(date, *earliest);
    groupAccessTask_ = std::make_shared<parlume::CancellationSource>();
    checkAccessLater(wait, groupAccessTask_->token());
}

QCoro::Task<void> AccountHistory::checkAccessLater(std::chrono::nanoseconds wait, CancellationToken token)
{
    const CancellationToken lifetime = lifetime_.token();
    try {
        co_await guarded(lifetime, context_.clock().sleep(wait, CancellationToken::combined(token, lifetime)));
    } catch (const parlume::CancelledError&) {
        co_return;
    }
    expireTemporaryAccess();
}

QCoro::Task<void> AccountHistory::cleanUpExpiredGroups(std::set<QUuid> groups,
                                                       std::shared_ptr<OfflineHistoryStore> history)
{
    const CancellationToken lifetime = lifetime_.token();
    try {
        if (history) {
            for (const QUuid& group : groups)
                co_await history->revokeGroup(group);
        }
    } catch (const std::exception&) {
        // The history refuses the group's writes as far as it got; the profiles are still filtered.
    }
    // Started and left to run: a part that went meanwhile ends it here, quietly.
    try {
        lifetime.throwIfCancelled();
        co_await cacheProfiles({});
    } catch (const parlume::CancelledError&) {
    }
}

} // namespace zelvo

#include "moc_AccountHistory.cpp"
