#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/SerialExecutor.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Friends/DeviceProfile.h"
#include "ParlumeCore/Friends/FriendStatus.h"
#include "ZelvoChat/Account/AccountKeychain.h"
#include "ZelvoChat/Account/ChatPresentation.h"
#include "ZelvoChat/Account/LinkedAccount.h"
#include "ZelvoChat/Directory/OfflineHistoryStore.h"
#include "ZelvoChat/Groups/VerifiedGroup.h"

namespace parlume {
class SettingsStore;
}

namespace zelvo {

class RelayEvents;
class SecretStore;

// The application-wide model of the account on this device: its identity and settings (kept in the
// secret store), the state of its connection, its offline history, the presentation records of its
// conversations, and the friends, profiles and groups the views show.
//
// One instance lives for the whole run; it loads the presentation records and the account when it
// is made. It lives on the main thread. The operations that touch the secret store are coroutines
// and run one at a time, in the order they were called; each secret-store write happens before the
// published state changes, and a failed write leaves the state as it was.
//
// The account is in one of these states: no account (an identity, no settings; the onboarding
// shows), device link pending (an account transfer and a link, settings not yet published),
// configured (settings and identity), credential refused (the relay refused the token), or load
// failed (`connectionError` holds why; what was loaded before the failure stays).
//
// Nothing here logs or shows a key, token, recovery text, account transfer or pending link.
class ConversationDirectory : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool configured READ configured NOTIFY settingsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString connectionError READ connectionErrorText NOTIFY connectionErrorChanged)
    Q_PROPERTY(QString setupConnectionError READ setupConnectionErrorText NOTIFY setupConnectionErrorChanged)
    Q_PROPERTY(bool setupCredentialRejected READ setupCredentialRejected NOTIFY setupCredentialRejectedChanged)
    Q_PROPERTY(bool needsOnboarding READ needsOnboarding NOTIFY needsOnboardingChanged)
    Q_PROPERTY(QString ownPseudo READ ownPseudoText NOTIFY ownPseudoChanged)

public:
    using LinkedAccount = zelvo::LinkedAccount;
    using AccountTransfer = zelvo::AccountTransfer;
    using ProfileIdentity = OfflineHistoryStore::ProfileIdentity;
    using ProfileIdentities = std::map<QUuid, ProfileIdentity>;

    // Shown when "configuration" is stored without the key that goes with it: making a new key
    // would leave the account unreachable, so nothing is made.
    static inline const QString missingIdentityText =
        QStringLiteral("La clé de cet appareil est introuvable dans le trousseau ; le compte ne peut pas être ouvert.");
    // Shown after a sign-out whose removals the secret store refused in part.
    static inline const QString leftoverKeysText =
        QStringLiteral("Certaines clés de l’ancien compte n’ont pas pu être effacées du trousseau. ZelvoChat "
                       "réessaiera au prochain démarrage.");
    // Shown when a stored record of the account cannot be read.
    static inline const QString unreadableAccountText =
        QStringLiteral("Les données du compte enregistrées dans le trousseau sont illisibles.");

    // What the directory works with. The secret store is required; without a history provider the
    // account's offline history lies in the user's data folder.
    struct Environment {
        SecretStore* secrets = nullptr;
        // The application's settings store when none is given.
        parlume::SettingsStore* settings = nullptr;
        OfflineHistoryProvider* histories = nullptr;
        // The machine's continuous clock when none is given.
        parlume::ContinuousClock* clock = nullptr;
        // The current date (UTC); the system's when none is given.
        std::function<QDateTime()> currentDate;
    };

    // Loads the presentation records and starts loading the account (`loading` is true until it
    // ends).
    explicit ConversationDirectory(Environment environment, QObject* parent = nullptr);
    ~ConversationDirectory() override;

    // ----- Account ----------------------------------------------------------------------------

    RelayEvents& relayEvents() const { return *relayEvents_; }
    const std::optional<parlume::ConversationSettings>& settings() const { return settings_; }
    const std::optional<parlume::DeviceIdentity>& identity() const { return identity_; }
    const std::optional<LinkedAccount>& linkedAccount() const { return linkedAccount_; }
    const std::optional<QString>& connectionError() const { return connectionError_; }
    const std::optional<QString>& setupConnectionError() const { return setupConnectionError_; }
    bool setupCredentialRejected() const { return setupCredentialRejected_; }
    bool configured() const { return settings_.has_value(); }
    bool loading() const { return loads_ > 0; }
    QString connectionErrorText() const { return connectionError_.value_or(QString()); }
    QString setupConnectionErrorText() const { return setupConnectionError_.value_or(QString()); }

    // Reads the account from the secret store: the linked account ("linked-account-v2", else the
    // older "linked-account"), else "identity" and "configuration". A fresh identity is made and
    // stored only when neither "identity" nor "configuration" exists. Removals left over from a
    // sign-out are retried first. Failures end up in `connectionError`; the UI retries by calling
    // this again.
    QCoro::Task<void> loadStoredAccount();
    Q_INVOKABLE void retryLoad();

    // Signs out: the device gets a fresh identity that belongs to no account, stored first as the
    // only content of "linked-account-v2"; then everything of the old account goes (its history and
    // archive key, its items, this device's browser-vault keys). Throws MessagingError
    // invalidConfiguration without an account, or the secret store's failure to write the new
    // record, and then has changed nothing. Removals the store refuses are kept by name and tried
    // again at the next start; `connectionError` says so.
    QCoro::Task<void> startLinkedAccount();

    // ----- Offline history --------------------------------------------------------------------

    const std::shared_ptr<OfflineHistoryStore>& offlineHistory() const { return offlineHistory_; }
    const std::optional<OfflineHistoryStore::Directory>& offlineDirectory() const { return offlineDirectory_; }
    const ProfileIdentities& cachedIdentities() const { return cachedIdentities_; }
    std::int64_t identitiesRevision() const { return identitiesRevision_; }

    // The account's history, opened for the current settings and identity; none without them, while
    // the credential is refused, without an archive key (one is made only with `createKey`) or when
    // the archive cannot be prepared. Another address of the same relay keeps the open history; a
    // history of another account is erased, and the erasure ends before the new one opens.
    QCoro::Task<std::shared_ptr<OfflineHistoryStore>> openOfflineHistory(bool createKey);
    // Drops the open history (its key item removed, its folder erased) and the per-account caches;
    // with `erase` and no history open, removes the current account's key item and folder unless
    // this run already erased that very archive.
    QCoro::Task<void> closeOfflineHistory(bool erase);
    // Shows the account from its history before the relay answers: the directory snapshot, the
    // cached identities, then sweeps the stored threads. Never fails.
    QCoro::Task<void> restoreOfflineDirectory(parlume::CancellationToken token = {});
    // Writes profiles just learnt into the history and republishes the cached identities; an empty
    // map only republishes them. Never fails.
    QCoro::Task<void> cacheProfiles(std::map<QUuid, std::optional<parlume::DeviceProfile>> profiles,
                                    parlume::CancellationToken token = {});
    // Saves the directory snapshot (own pseudonym, stopped relationships, groups) into the history
    // once a friend status and a pseudonym are known. Never fails.
    QCoro::Task<void> saveOfflineDirectory(parlume::CancellationToken token = {});

    // ----- Social state -----------------------------------------------------------------------

    const std::optional<parlume::FriendStatus>& friendStatus() const { return friendStatus_; }
    const std::optional<parlume::DeviceProfile>& ownProfile() const { return ownProfile_; }
    const std::vector<VerifiedGroup>& groups() const { return groups_; }
    bool groupsLoaded() const { return groupsLoaded_; }
    // Publishes settings the caller has already stored in the secret store.
    void setSettings(std::optional<parlume::ConversationSettings> settings);
    void setFriendStatus(std::optional<parlume::FriendStatus> status);
    void setOwnProfile(std::optional<parlume::DeviceProfile> profile);
    void setGroups(std::vector<VerifiedGroup> groups, bool loaded);

    bool needsOnboarding() const;
    std::optional<QString> ownPseudo() const;
    QString ownPseudoText() const { return ownPseudo().value_or(QString()); }
    // The stopped relationship with `peer`: from the live friend status when one is loaded, else
    // from the offline snapshot.
    std::optional<parlume::FriendStatus::Stopped> stoppedStatus(const QUuid& peer) const;
    // The people whose cached identities stay: contacts not stopped, this device, and the active
    // members not stopped of the accepted groups whose access lasts.
    std::set<QUuid> identityIDsToKeep() const;
    // Publishes the identities kept, unless `revision` is older than the one applied.
    void applyCachedIdentities(const std::optional<ProfileIdentities>& identities, std::int64_t revision);
    // Drops the groups whose temporary membership of this device has ended, cleans their history in
    // the background, and schedules the next check on the continuous clock.
    void expireTemporaryAccess();
    bool hasGroupAccessCheck() const { return groupAccessTask_ != nullptr && !groupAccessTask_->isCancelled(); }

    // ----- Presentation records ---------------------------------------------------------------

    const std::map<QString, ChatPresentation>& chatPresentations() const { return chatPresentations_.records; }
    // The record of a conversation (none = the broadcast channel) of the current account; the
    // default record without settings or record. A retired wallpaper reads as none.
    ChatPresentation presentation(const std::optional<QUuid>& conversation) const;

Q_SIGNALS:
    void settingsChanged();
    void loadingChanged();
    void connectionErrorChanged();
    void setupConnectionErrorChanged();
    void setupCredentialRejectedChanged();
    void needsOnboardingChanged();
    void ownPseudoChanged();
    void friendStatusChanged();
    void ownProfileChanged();
    void groupsChanged();
    void offlineDirectoryChanged();
    void cachedIdentitiesChanged();
    void chatPresentationsChanged();

private:
    struct Erasure;

    QCoro::Task<void> loadAccountNow();
    QCoro::Task<std::shared_ptr<OfflineHistoryStore>> openHistoryNow(bool createKey);
    // Returns whether every removal from the secret store succeeded.
    QCoro::Task<bool> closeHistoryNow(bool erase, std::optional<parlume::RelayConfiguration> account,
                                      std::optional<parlume::DeviceIdentity> identity);
    QCoro::Task<void> startLinkedAccountNow();
    QCoro::Task<void> waitForErasures();
    void startErasure(std::shared_ptr<OfflineHistoryStore> history);
    void clearAccountCaches();
    QCoro::Task<void> cleanUpExpiredGroups(std::set<QUuid> groups, std::shared_ptr<OfflineHistoryStore> history);

    void setConnectionError(std::optional<QString> text);
    void setSetupConnectionError(std::optional<QString> text);
    void setSetupCredentialRejected(bool rejected);
    void setOfflineDirectory(std::optional<OfflineHistoryStore::Directory> directory);
    void setCachedIdentities(ProfileIdentities identities);
    // Publishes the derived properties when they changed.
    void derivedMayHaveChanged();
    QDateTime now() const;

    Environment environment_;
    // The histories in the user's data folder, when the environment names no provider.
    std::unique_ptr<OfflineHistoryProvider> ownHistories_;
    parlume::SettingsStore& settingsStore_;
    parlume::ContinuousClock& clock_;
    AccountKeychain keychain_;
    parlume::SerialExecutor operations_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    RelayEvents* relayEvents_ = nullptr;
    std::optional<parlume::ConversationSettings> settings_;
    std::optional<parlume::DeviceIdentity> identity_;
    std::optional<QString> connectionError_;
    std::optional<QString> setupConnectionError_;
    bool setupCredentialRejected_ = false;
    std::optional<parlume::FriendStatus> friendStatus_;
    std::set<QUuid> respondingToFriendRequests_;
    std::optional<parlume::DeviceProfile> ownProfile_;
    std::map<QUuid, parlume::DeviceProfile> contactProfiles_;
    std::map<QUuid, parlume::DeviceProfile> groupProfiles_;
    bool groupsLoaded_ = false;
    std::vector<VerifiedGroup> groups_;
    std::optional<OfflineHistoryStore::Directory> offlineDirectory_;
    ProfileIdentities cachedIdentities_;
    std::int64_t identitiesRevision_ = 0;
    std::shared_ptr<OfflineHistoryStore> offlineHistory_;
    // Erasures of this run still running, and the key names of every archive this run erased.
    std::vector<std::shared_ptr<Erasure>> erasures_;
    std::set<QString> erasedKeyNames_;
    std::shared_ptr<parlume::CancellationSource> groupAccessTask_;
    ChatPresentations chatPresentations_;
    std::optional<LinkedAccount> linkedAccount_;

    int loads_ = 0;
    bool lastNeedsOnboarding_ = true;
    std::optional<QString> lastOwnPseudo_;
};

} // namespace zelvo
