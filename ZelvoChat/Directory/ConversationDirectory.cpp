#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Attachments/AttachmentImagePresenter.h"
#include "ZelvoChat/Attachments/AttachmentPreviewCache.h"
#include "ZelvoChat/Attachments/AttachmentVideoPresenter.h"
#include "ZelvoChat/Directory/OfflineHistoryAdapter.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Platform/SecretStore.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace zelvo {

using parlume::CancellationToken;
using parlume::ConversationSettings;
using parlume::DeviceIdentity;
using parlume::FriendStatus;
using parlume::MessagingError;
using parlume::RelayConfiguration;
using Removal = AccountKeychain::Removal;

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
        return ConversationDirectory::missingIdentityText;
    } catch (...) {
        // Undecodable JSON, key bytes that are no key: the stored record is damaged.
        return ConversationDirectory::unreadableAccountText;
    }
}

QCoro::Task<void> checkAccessLater(QPointer<ConversationDirectory> directory, parlume::ContinuousClock& clock,
                                   parlume::ContinuousClock::Duration wait, CancellationToken token)
{
    try {
        co_await clock.sleep(wait, token);
    } catch (const parlume::CancelledError&) {
        co_return;
    }
    if (directory) directory->expireTemporaryAccess();
}

} // namespace

// One running erasure of an archive, which every opening of a history waits for.
struct ConversationDirectory::Erasure {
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

ConversationDirectory::ConversationDirectory(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)),
      settingsStore_(environment_.settings ? *environment_.settings : parlume::SettingsStore::standard()),
      clock_(environment_.clock ? *environment_.clock : parlume::ContinuousClock::system()),
      keychain_(*environment_.secrets, settingsStore_)
{
    if (!environment_.histories) {
        ownHistories_ =
            std::make_unique<OfflineHistories>(OfflineHistoryEnvironment{&clock_, environment_.currentDate});
        environment_.histories = ownHistories_.get();
    }
    RelayEvents::Environment events;
    events.clock = &clock_;
    events.settings = &settingsStore_;
    relayEvents_ = new RelayEvents(events, this);

    chatPresentations_ =
        ChatPresentations::decode(settingsStore_.value(ChatPresentations::settingsKey, parlume::Json()));
    loadStoredAccount();
}

ConversationDirectory::~ConversationDirectory()
{
    if (groupAccessTask_) groupAccessTask_->cancel();
}

QDateTime ConversationDirectory::now() const
{
    return environment_.currentDate ? environment_.currentDate() : QDateTime::currentDateTimeUtc();
}

// ----- Published fields -------------------------------------------------------------------------

void ConversationDirectory::setSettings(std::optional<ConversationSettings> settings)
{
    if (settings_ == settings) return;
    settings_ = std::move(settings);
    Q_EMIT settingsChanged();
    derivedMayHaveChanged();
}

void ConversationDirectory::setConnectionError(std::optional<QString> text)
{
    if (connectionError_ == text) return;
    connectionError_ = std::move(text);
    Q_EMIT connectionErrorChanged();
}

void ConversationDirectory::setSetupConnectionError(std::optional<QString> text)
{
    if (setupConnectionError_ == text) return;
    setupConnectionError_ = std::move(text);
    Q_EMIT setupConnectionErrorChanged();
    derivedMayHaveChanged();
}

void ConversationDirectory::setSetupCredentialRejected(bool rejected)
{
    if (setupCredentialRejected_ == rejected) return;
    setupCredentialRejected_ = rejected;
    Q_EMIT setupCredentialRejectedChanged();
    derivedMayHaveChanged();
}

void ConversationDirectory::setFriendStatus(std::optional<FriendStatus> status)
{
    if (friendStatus_ == status) return;
    friendStatus_ = std::move(status);
    Q_EMIT friendStatusChanged();
    derivedMayHaveChanged();
}

void ConversationDirectory::setOwnProfile(std::optional<parlume::DeviceProfile> profile)
{
    if (ownProfile_ == profile) return;
    ownProfile_ = std::move(profile);
    Q_EMIT ownProfileChanged();
    derivedMayHaveChanged();
}

void ConversationDirectory::setGroups(std::vector<VerifiedGroup> groups, bool loaded)
{
    groupsLoaded_ = loaded;
    if (groups_ == groups) return;
    groups_ = std::move(groups);
    Q_EMIT groupsChanged();
}

void ConversationDirectory::setOfflineDirectory(std::optional<OfflineHistoryStore::Directory> directory)
{
    if (offlineDirectory_ == directory) return;
    offlineDirectory_ = std::move(directory);
    Q_EMIT offlineDirectoryChanged();
    derivedMayHaveChanged();
}

void ConversationDirectory::setCachedIdentities(ProfileIdentities identities)
{
    if (cachedIdentities_ == identities) return;
    cachedIdentities_ = std::move(identities);
    Q_EMIT cachedIdentitiesChanged();
    derivedMayHaveChanged();
}

void ConversationDirectory::derivedMayHaveChanged()
{
    const bool onboarding = needsOnboarding();
    if (onboarding != lastNeedsOnboarding_) {
        lastNeedsOnboarding_ = onboarding;
        Q_EMIT needsOnboardingChanged();
    }
    auto pseudo = ownPseudo();
    if (pseudo != lastOwnPseudo_) {
        lastOwnPseudo_ = std::move(pseudo);
        Q_EMIT ownPseudoChanged();
    }
}

bool ConversationDirectory::needsOnboarding() const
{
    if (!settings_ || !identity_ || setupCredentialRejected_) return true;
    if (setupConnectionError_ && !offlineDirectory_) return true;
    if (!friendStatus_) return false;
    return !ownPseudo().has_value();
}

std::optional<QString> ConversationDirectory::ownPseudo() const
{
    if (friendStatus_ && friendStatus_->pseudo && !friendStatus_->pseudo->isEmpty()) return friendStatus_->pseudo;
    if (ownProfile_ && ownProfile_->pseudo) return ownProfile_->pseudo;
    if (friendStatus_) return std::nullopt;
    if (settings_) {
        const auto own = cachedIdentities_.find(settings_->device);
        if (own != cachedIdentities_.end() && own->second.pseudo) return own->second.pseudo;
    }
    if (offlineDirectory_) return offlineDirectory_->pseudo;
    return std::nullopt;
}

// ----- Loading the account ----------------------------------------------------------------------

void ConversationDirectory::retryLoad()
{
    loadStoredAccount();
}

QCoro::Task<void> ConversationDirectory::loadStoredAccount()
{
    if (loads_++ == 0) Q_EMIT loadingChanged();
    co_await operations_.run([this] { return loadAccountNow(); });
    if (--loads_ == 0) Q_EMIT loadingChanged();
}

QCoro::Task<void> ConversationDirectory::loadAccountNow()
{
    // Items a sign-out could not remove go first, before anything new is read or written.
    const bool leftovers = !co_await keychain_.retryPendingRemovals();
    try {
        std::optional<QByteArray> linked = co_await keychain_.readItem(AccountKeychain::linkedAccountItem);
        if (!linked) linked = co_await keychain_.readItem(AccountKeychain::legacyLinkedAccountItem);
        if (linked) {
            const ScopedSecret stored(std::move(*linked));
            const LinkedAccount account = parlume::decodeJson<LinkedAccount>(stored.bytes);
            linkedAccount_ = account;
            const QByteArray* key = account.transfer        ? &account.transfer->key
                                    : account.enrollmentKey ? &*account.enrollmentKey
                                                            : nullptr;
            if (!key) throw MessagingError(MessagingError::Case::invalidConfiguration);
            identity_ = DeviceIdentity::fromRawRepresentation(*key);
            if (!account.pendingLink) {
                setSettings(account.transfer ? std::optional(account.transfer->settings) : std::nullopt);
            }
        } else {
            std::optional<QByteArray> identityBytes = co_await keychain_.readItem(AccountKeychain::identityItem);
            const std::optional<QByteArray> configuration =
                co_await keychain_.readItem(AccountKeychain::configurationItem);
            if (identityBytes) {
                const ScopedSecret raw(std::move(*identityBytes));
                identity_ = DeviceIdentity::fromRawRepresentation(raw.bytes);
            } else if (configuration) {
                // A new key would not open this account: leave both as they are.
                throw MissingIdentity();
            } else {
                const DeviceIdentity fresh;
                co_await keychain_.saveItem(ScopedSecret(fresh.rawRepresentation()).bytes,
                                            AccountKeychain::identityItem);
                identity_ = fresh;
            }
            if (configuration) setSettings(ConversationSettings::decode(*configuration));
        }
        derivedMayHaveChanged();
        setConnectionError(leftovers ? std::optional(leftoverKeysText) : std::nullopt);
    } catch (...) {
        derivedMayHaveChanged();
        setConnectionError(failureText(std::current_exception()));
    }
}

// ----- Offline history --------------------------------------------------------------------------

QCoro::Task<std::shared_ptr<OfflineHistoryStore>> ConversationDirectory::openOfflineHistory(bool createKey)
{
    co_return co_await operations_.run([this, createKey] { return openHistoryNow(createKey); });
}

QCoro::Task<void> ConversationDirectory::closeOfflineHistory(bool erase)
{
    co_await operations_.run([this, erase]() -> QCoro::Task<void> {
        std::optional<RelayConfiguration> account;
        if (settings_) account = settings_->relayConfiguration();
        co_await closeHistoryNow(erase, account, identity_);
    });
}

QCoro::Task<std::shared_ptr<OfflineHistoryStore>> ConversationDirectory::openHistoryNow(bool createKey)
{
    OfflineHistoryProvider* histories = environment_.histories;
    if (setupCredentialRejected_ || !settings_ || !identity_ || !histories)
        co_return std::shared_ptr<OfflineHistoryStore>();
    const RelayConfiguration account = settings_->relayConfiguration();
    const DeviceIdentity identity = *identity_;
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
        return settings_ && identity_ && settings_->relayConfiguration() == account &&
               identity_->publicKeyText() == identity.publicKeyText() && !setupCredentialRejected_;
    };
    if (!stillCurrent()) co_return std::shared_ptr<OfflineHistoryStore>();

    std::optional<QByteArray> key;
    try {
        key = co_await keychain_.archiveKey(keyName, createKey);
    } catch (const std::exception&) {
        co_return std::shared_ptr<OfflineHistoryStore>();
    }
    if (!key) co_return std::shared_ptr<OfflineHistoryStore>();
    const ScopedSecret secret(std::move(*key));
    if (!stillCurrent()) co_return std::shared_ptr<OfflineHistoryStore>();
    // The key in use must not be removed by a retry of an older failed removal.
    keychain_.forgetPendingRemoval({AccountKeychain::service, keyName});

    std::shared_ptr<OfflineHistoryStore> history;
    try {
        history = histories->open(account, keyName, secret.bytes);
    } catch (const std::exception&) {
        co_return std::shared_ptr<OfflineHistoryStore>();
    }
    erasedKeyNames_.erase(keyName);
    offlineHistory_ = history;
    co_return history;
}

QCoro::Task<bool> ConversationDirectory::closeHistoryNow(bool erase, std::optional<RelayConfiguration> account,
                                                         std::optional<DeviceIdentity> identity)
{
    std::vector<Removal> removals;
    if (auto old = std::exchange(offlineHistory_, nullptr)) {
        removals.push_back({AccountKeychain::service, old->keyName()});
        startErasure(std::move(old));
    } else if (erase && account && identity && environment_.histories) {
        // Only an archive this run has not erased yet: another account's erasure is no reason.
        const QString keyName = environment_.histories->keyName(*account, *identity);
        if (erasedKeyNames_.insert(keyName).second) {
            removals.push_back({AccountKeychain::service, keyName});
            environment_.histories->removeStorage(keyName);
        }
    }
    clearAccountCaches();
    if (removals.empty()) co_return true;
    co_return co_await keychain_.removeOrRemember(std::move(removals));
}

void ConversationDirectory::startErasure(std::shared_ptr<OfflineHistoryStore> history)
{
    erasedKeyNames_.insert(history->keyName());
    auto erasure = std::make_shared<Erasure>();
    erasures_.push_back(erasure);
    runErasure(std::move(history), [erasure] { erasure->finish(); });
}

QCoro::Task<void> ConversationDirectory::waitForErasures()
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

void ConversationDirectory::clearAccountCaches()
{
    setOfflineDirectory(std::nullopt);
    setCachedIdentities({});
    identitiesRevision_ = 0;
    if (groupAccessTask_) groupAccessTask_->cancel();
    for (const auto& [note, expiry] : meetingNoteExpiry_)
        expiry->cancel();
    meetingNoteExpiry_.clear();
    if (!privateMeetingNotes_.empty()) {
        privateMeetingNotes_.clear();
        Q_EMIT privateMeetingNotesChanged();
    }
}

QCoro::Task<void> ConversationDirectory::restoreOfflineDirectory(CancellationToken token)
{
    try {
        co_await waitForErasures();
        if (token.isCancelled()) co_return;
        const auto history = co_await openOfflineHistory(false);
        if (!history) co_return;
        const auto snapshot = co_await history->readDirectory();
        const auto identities = co_await history->profileIdentities();
        if (token.isCancelled() || offlineHistory_ != history || setupCredentialRejected_) co_return;
        if (snapshot) {
            if (!friendStatus_ && snapshot != offlineDirectory_) setOfflineDirectory(snapshot);
            if (!groupsLoaded_ && groups_ != snapshot->groups) setGroups(snapshot->groups, false);
        }
        expireTemporaryAccess();
        if (identities) applyCachedIdentities(identities->values, identities->revision);
        if (!history->isInvalidated()) co_await history->sweepStoredThreads();
    } catch (const std::exception&) {
        // The history keeps its own failures; without it the directory waits for the relay.
    }
}

QCoro::Task<void> ConversationDirectory::cacheProfiles(std::map<QUuid, std::optional<parlume::DeviceProfile>> profiles,
                                                       CancellationToken token)
{
    if (!settings_) co_return;
    const RelayConfiguration account = settings_->relayConfiguration();
    const auto sameAccount = [&] { return settings_ && settings_->relayConfiguration() == account; };
    try {
        co_await waitForErasures();
        if (!sameAccount() || token.isCancelled()) co_return;
        const auto history = co_await openOfflineHistory(!profiles.empty());
        if (!history) co_return;
        const auto result = co_await history->updateProfileIdentities(std::move(profiles), identityIDsToKeep());
        if (token.isCancelled() || offlineHistory_ != history || setupCredentialRejected_ || !sameAccount()) co_return;
        if (result) applyCachedIdentities(result->values, result->revision);
    } catch (const std::exception&) {
        // Nothing is cached this time; the next profile refresh tries again.
    }
}

QCoro::Task<void> ConversationDirectory::saveOfflineDirectory(CancellationToken token)
{
    try {
        co_await waitForErasures();
        if (token.isCancelled() || !friendStatus_) co_return;
        const auto pseudo = ownPseudo();
        if (!pseudo) co_return;
        const auto history = co_await openOfflineHistory(true);
        if (!history || !friendStatus_) co_return;
        OfflineHistoryStore::Directory snapshot{*pseudo, friendStatus_->stopped, groups_};
        if (offlineDirectory_ != snapshot) setOfflineDirectory(snapshot);
        co_await history->saveDirectory(std::move(snapshot));
    } catch (const std::exception&) {
        // The snapshot is written again with the next change.
    }
}

// ----- Friends, groups and cached identities ----------------------------------------------------

std::optional<FriendStatus::Stopped> ConversationDirectory::stoppedStatus(const QUuid& peer) const
{
    const std::vector<FriendStatus::Stopped>* list = friendStatus_       ? &friendStatus_->stopped
                                                     : offlineDirectory_ ? &offlineDirectory_->stopped
                                                                         : nullptr;
    if (!list) return std::nullopt;
    const auto it = std::find_if(list->begin(), list->end(), [&](const auto& s) { return s.peer == peer; });
    if (it == list->end()) return std::nullopt;
    return *it;
}

std::set<QUuid> ConversationDirectory::identityIDsToKeep() const
{
    std::set<QUuid> keep;
    if (!settings_) return keep;
    for (const auto& contact : settings_->contacts) {
        if (!stoppedStatus(contact.id)) keep.insert(contact.id);
    }
    const QUuid own = settings_->device;
    if (own.isNull()) return keep;
    keep.insert(own);
    const QDateTime date = now();
    for (const auto& group : groups_) {
        if (!group.accepted) continue;
        const auto end = group.details.temporaryMembers.find(own);
        if (end != group.details.temporaryMembers.end() && !(end->second > date)) continue;
        for (const QUuid& member : group.details.active) {
            if (!stoppedStatus(member)) keep.insert(member);
        }
    }
    return keep;
}

void ConversationDirectory::applyCachedIdentities(const std::optional<ProfileIdentities>& identities,
                                                  std::int64_t revision)
{
    if (!identities) return;
    if (revision < identitiesRevision_) return;
    const auto keep = identityIDsToKeep();
    ProfileIdentities kept;
    for (const auto& [id, identity] : *identities) {
        if (keep.contains(id)) kept.emplace(id, identity);
    }
    setCachedIdentities(std::move(kept));
    identitiesRevision_ = revision;
}

void ConversationDirectory::expireTemporaryAccess()
{
    if (!settings_ || settings_->device.isNull()) return;
    const QUuid own = settings_->device;
    const QDateTime date = now();

    std::set<QUuid> expired;
    for (const auto& group : groups_) {
        const auto end = group.details.temporaryMembers.find(own);
        if (end != group.details.temporaryMembers.end() && !(end->second > date)) expired.insert(group.id());
    }
    if (!expired.empty()) {
        auto left = groups_;
        std::erase_if(left, [&](const VerifiedGroup& g) { return expired.contains(g.id()); });
        setGroups(std::move(left), groupsLoaded_);
        cleanUpExpiredGroups(std::move(expired), offlineHistory_);
    }

    if (groupAccessTask_) groupAccessTask_->cancel();
    std::optional<QDateTime> earliest;
    for (const auto& group : groups_) {
        const auto end = group.details.temporaryMembers.find(own);
        if (end != group.details.temporaryMembers.end() && (!earliest || end->second < *earliest))
            earliest = end->second;
    }
    if (!earliest) return;
    // The relay may name any date: one far ahead waits as long as the clock can count.
    const auto wait = parlume::ContinuousClock::durationUntil(date, *earliest);
    groupAccessTask_ = std::make_shared<parlume::CancellationSource>();
    checkAccessLater(QPointer(this), clock_, wait, groupAccessTask_->token());
}

QCoro::Task<void> ConversationDirectory::cleanUpExpiredGroups(std::set<QUuid> groups,
                                                              std::shared_ptr<OfflineHistoryStore> history)
{
    const QPointer<ConversationDirectory> self(this);
    try {
        if (history) {
            for (const QUuid& group : groups)
                co_await history->revokeGroup(group);
        }
    } catch (const std::exception&) {
        // The history refuses the group's writes as far as it got; the profiles are still filtered.
    }
    if (self) co_await self->cacheProfiles({});
}

// ----- Presentation records ---------------------------------------------------------------------

ChatPresentation ConversationDirectory::presentation(const std::optional<QUuid>& conversation) const
{
    if (!settings_) return {};
    const auto it = chatPresentations_.records.find(presentationKey(settings_->device, conversation));
    if (it == chatPresentations_.records.end()) return {};
    ChatPresentation record = it->second;
    if (record.wallpaper == ChatPresentation::retiredWallpaper) record.wallpaper.reset();
    return record;
}

// ----- Sign-out ---------------------------------------------------------------------------------

QCoro::Task<void> ConversationDirectory::startLinkedAccount()
{
    co_await operations_.run([this] { return startLinkedAccountNow(); });
}

QCoro::Task<void> ConversationDirectory::startLinkedAccountNow()
{
    if (!settings_ || !identity_) throw MessagingError(MessagingError::Case::invalidConfiguration);
    const ConversationSettings held = *settings_;
    const DeviceIdentity heldIdentity = *identity_;

    // The fresh identity is stored first: whatever happens later, the device starts fresh.
    const DeviceIdentity fresh;
    LinkedAccount record;
    record.enrollmentKey = fresh.rawRepresentation();
    {
        const ScopedSecret encoded(parlume::encodeJson(record));
        co_await keychain_.saveItem(encoded.bytes, AccountKeychain::linkedAccountItem);
    }

    // The new state is published at once, so nothing acts for the old account while its items go.
    linkedAccount_ = record;
    identity_ = fresh;
    clearModels();
    setSettings(std::nullopt);
    AttachmentPreviewCache::shared().reset();
    AttachmentVideoPresenter::shared().dismiss();
    AttachmentImagePresenter::shared().close();
    setConnectionError(std::nullopt);
    setSetupConnectionError(std::nullopt);
    setSetupCredentialRejected(false);
    setFriendStatus(std::nullopt);
    respondingToFriendRequests_.clear();
    setOwnProfile(std::nullopt);
    contactProfiles_.clear();
    groupProfiles_.clear();
    setGroups({}, false);
    groupTitleRevisions_.clear();
    resetAppearanceSync();
    muteScope_.reset();
    if (!conversationMutes_.empty()) {
        conversationMutes_.clear();
        Q_EMIT conversationMutesChanged();
    }

    bool clean = co_await closeHistoryNow(true, held.relayConfiguration(), heldIdentity);
    std::vector<Removal> removals;
    // This device's browser-vault keys.
    if (!held.device.isNull()) removals.push_back({AccountKeychain::webVaultService(held.device), std::nullopt});
    for (const QString& name :
         {AccountKeychain::legacyLinkedAccountItem, AccountKeychain::enrollmentItem, AccountKeychain::configurationItem,
          AccountKeychain::identityItem, AccountKeychain::recoveryItem(held.device)}) {
        removals.push_back({AccountKeychain::service, name});
    }
    // Keys and tokens of devices retired earlier: nothing reads them any more.
    removals.push_back({AccountKeychain::service, AccountKeychain::retiredDevicePrefix, true});
    clean = co_await keychain_.removeOrRemember(std::move(removals)) && clean;
    if (!clean) setConnectionError(leftoverKeysText);
}

} // namespace zelvo
