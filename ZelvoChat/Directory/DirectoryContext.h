#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/SerialExecutor.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Friends/DeviceProfile.h"
#include "ParlumeCore/Friends/FriendStatus.h"
#include "ZelvoChat/Account/AccountKeychain.h"
#include "ZelvoChat/Account/LinkedAccount.h"
#include "ZelvoChat/Directory/OfflineHistoryStore.h"
#include "ZelvoChat/Groups/VerifiedGroup.h"

namespace parlume {
class SettingsStore;
} // namespace parlume

namespace zelvo {

class RelayEvents;
class SecretStore;

// MessagingError invalidConfiguration: what a part throws when the account lacks what an
// operation needs.
[[noreturn]] void invalidConfiguration();

// What every part of the conversation directory shares for one account on this device: the
// services it works with (settings store, secret store, continuous clock, current date, relay
// events, the one queue of secret-store operations) and the account's published state that more
// than one part reads (settings, identity, the linked account, the connection errors, the friend
// status, the own profile, the groups, the offline snapshot and the cached identities).
//
// Each setter publishes only a real change, then the derived `needsOnboarding` and `ownPseudo`
// when they changed. The parts hold a reference to the one context; a part works with a context
// alone, without the directory around it.
class DirectoryContext : public QObject {
    Q_OBJECT

public:
    using ProfileIdentities = std::map<QUuid, OfflineHistoryStore::ProfileIdentity>;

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
        // Plays one of the account's sound slots ("sent", "upload") for a conversation's send.
        // None: sends are silent.
        std::function<void(const QString& slot)> playSound;
    };

    explicit DirectoryContext(Environment environment, QObject* parent = nullptr);
    ~DirectoryContext() override;

    // ----- Services -------------------------------------------------------------------------------

    parlume::SettingsStore& settingsStore() const { return settingsStore_; }
    parlume::ContinuousClock& clock() const { return clock_; }
    RelayEvents& relayEvents() const { return *relayEvents_; }
    OfflineHistoryProvider* histories() const { return environment_.histories; }
    const std::function<QDateTime()>& currentDate() const { return environment_.currentDate; }
    const std::function<void(const QString&)>& playSound() const { return environment_.playSound; }
    QDateTime now() const;
    // The account's items in the secret store, and the queue that runs every operation touching
    // them one at a time, in the order they were called.
    AccountKeychain& keychain() { return keychain_; }
    parlume::SerialExecutor& operations() { return operations_; }

    // ----- The account --------------------------------------------------------------------------

    const std::optional<parlume::ConversationSettings>& settings() const { return settings_; }
    const std::optional<parlume::DeviceIdentity>& identity() const { return identity_; }
    const std::optional<LinkedAccount>& linkedAccount() const { return linkedAccount_; }
    const std::optional<QString>& connectionError() const { return connectionError_; }
    const std::optional<QString>& setupConnectionError() const { return setupConnectionError_; }
    bool setupCredentialRejected() const { return setupCredentialRejected_; }
    // Whether the settings still carry this relay configuration (all six fields).
    bool sameAccount(const parlume::RelayConfiguration& configuration) const;

    // Publishes settings the caller has already stored in the secret store.
    void setSettings(std::optional<parlume::ConversationSettings> settings);
    // The identity and the linked account change with the secret store, silently: the settings
    // and the derived properties that follow them say when the account changed.
    void setIdentity(std::optional<parlume::DeviceIdentity> identity) { identity_ = std::move(identity); }
    void setLinkedAccount(std::optional<LinkedAccount> account) { linkedAccount_ = std::move(account); }
    void setConnectionError(std::optional<QString> text);
    void setSetupConnectionError(std::optional<QString> text);
    void setSetupCredentialRejected(bool rejected);

    // ----- What the relay and the offline history say of it ---------------------------------------

    const std::optional<parlume::FriendStatus>& friendStatus() const { return friendStatus_; }
    const std::optional<parlume::DeviceProfile>& ownProfile() const { return ownProfile_; }
    const std::vector<VerifiedGroup>& groups() const { return groups_; }
    bool groupsLoaded() const { return groupsLoaded_; }
    const std::optional<OfflineHistoryStore::Directory>& offlineDirectory() const { return offlineDirectory_; }
    const ProfileIdentities& cachedIdentities() const { return cachedIdentities_; }

    void setFriendStatus(std::optional<parlume::FriendStatus> status);
    void setOwnProfile(std::optional<parlume::DeviceProfile> profile);
    // `loaded` changes silently: it only says whether the list came from the relay.
    void setGroups(std::vector<VerifiedGroup> groups, bool loaded);
    void setGroupsLoaded(bool loaded) { groupsLoaded_ = loaded; }
    void setOfflineDirectory(std::optional<OfflineHistoryStore::Directory> directory);
    void setCachedIdentities(ProfileIdentities identities);

    // The stopped relationship with `peer`: from the live friend status when one is loaded, else
    // from the offline snapshot.
    std::optional<parlume::FriendStatus::Stopped> stoppedStatus(const QUuid& peer) const;

    // ----- Derived ------------------------------------------------------------------------------

    bool needsOnboarding() const;
    std::optional<QString> ownPseudo() const;
    // Publishes the derived properties when they changed.
    void derivedMayHaveChanged();

Q_SIGNALS:
    void settingsChanged();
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

private:
    Environment environment_;
    // The histories in the user's data folder, when the environment names no provider.
    std::unique_ptr<OfflineHistoryProvider> ownHistories_;
    parlume::SettingsStore& settingsStore_;
    parlume::ContinuousClock& clock_;
    AccountKeychain keychain_;
    parlume::SerialExecutor operations_;
    RelayEvents* relayEvents_ = nullptr;

    std::optional<parlume::ConversationSettings> settings_;
    std::optional<parlume::DeviceIdentity> identity_;
    std::optional<LinkedAccount> linkedAccount_;
    std::optional<QString> connectionError_;
    std::optional<QString> setupConnectionError_;
    bool setupCredentialRejected_ = false;
    std::optional<parlume::FriendStatus> friendStatus_;
    std::optional<parlume::DeviceProfile> ownProfile_;
    bool groupsLoaded_ = false;
    std::vector<VerifiedGroup> groups_;
    std::optional<OfflineHistoryStore::Directory> offlineDirectory_;
    ProfileIdentities cachedIdentities_;

    bool lastNeedsOnboarding_ = true;
    std::optional<QString> lastOwnPseudo_;
};

} // namespace zelvo
