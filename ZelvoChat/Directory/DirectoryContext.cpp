#include "ZelvoChat/Directory/DirectoryContext.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Directory/OfflineHistoryAdapter.h"
#include "ZelvoChat/Events/RelayEvents.h"

#include <algorithm>

namespace zelvo {

using parlume::ConversationSettings;
using parlume::FriendStatus;
using parlume::RelayConfiguration;

void invalidConfiguration()
{
    throw parlume::MessagingError(parlume::MessagingError::Case::invalidConfiguration);
}

DirectoryContext::DirectoryContext(Environment environment, QObject* parent)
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
}

DirectoryContext::~DirectoryContext() = default;

QDateTime DirectoryContext::now() const
{
    return environment_.currentDate ? environment_.currentDate() : QDateTime::currentDateTimeUtc();
}

bool DirectoryContext::sameAccount(const RelayConfiguration& configuration) const
{
    return settings_ && settings_->relayConfiguration() == configuration;
}

// ----- Published fields -------------------------------------------------------------------------

void DirectoryContext::setSettings(std::optional<ConversationSettings> settings)
{
    if (settings_ == settings) return;
    settings_ = std::move(settings);
    Q_EMIT settingsChanged();
    derivedMayHaveChanged();
}

void DirectoryContext::setConnectionError(std::optional<QString> text)
{
    if (connectionError_ == text) return;
    connectionError_ = std::move(text);
    Q_EMIT connectionErrorChanged();
}

void DirectoryContext::setSetupConnectionError(std::optional<QString> text)
{
    if (setupConnectionError_ == text) return;
    setupConnectionError_ = std::move(text);
    Q_EMIT setupConnectionErrorChanged();
    derivedMayHaveChanged();
}

void DirectoryContext::setSetupCredentialRejected(bool rejected)
{
    if (setupCredentialRejected_ == rejected) return;
    setupCredentialRejected_ = rejected;
    Q_EMIT setupCredentialRejectedChanged();
    derivedMayHaveChanged();
}

void DirectoryContext::setFriendStatus(std::optional<FriendStatus> status)
{
    if (friendStatus_ == status) return;
    friendStatus_ = std::move(status);
    Q_EMIT friendStatusChanged();
    derivedMayHaveChanged();
}

void DirectoryContext::setOwnProfile(std::optional<parlume::DeviceProfile> profile)
{
    if (ownProfile_ == profile) return;
    ownProfile_ = std::move(profile);
    Q_EMIT ownProfileChanged();
    derivedMayHaveChanged();
}

void DirectoryContext::setGroups(std::vector<VerifiedGroup> groups, bool loaded)
{
    groupsLoaded_ = loaded;
    if (groups_ == groups) return;
    groups_ = std::move(groups);
    Q_EMIT groupsChanged();
}

void DirectoryContext::setOfflineDirectory(std::optional<OfflineHistoryStore::Directory> directory)
{
    if (offlineDirectory_ == directory) return;
    offlineDirectory_ = std::move(directory);
    Q_EMIT offlineDirectoryChanged();
    derivedMayHaveChanged();
}

void DirectoryContext::setCachedIdentities(ProfileIdentities identities)
{
    if (cachedIdentities_ == identities) return;
    cachedIdentities_ = std::move(identities);
    Q_EMIT cachedIdentitiesChanged();
    derivedMayHaveChanged();
}

std::optional<FriendStatus::Stopped> DirectoryContext::stoppedStatus(const QUuid& peer) const
{
    const std::vector<FriendStatus::Stopped>* list = friendStatus_       ? &friendStatus_->stopped
                                                     : offlineDirectory_ ? &offlineDirectory_->stopped
                                                                         : nullptr;
    if (!list) return std::nullopt;
    const auto it = std::find_if(list->begin(), list->end(), [&](const auto& s) { return s.peer == peer; });
    if (it == list->end()) return std::nullopt;
    return *it;
}

// ----- Derived ----------------------------------------------------------------------------------

void DirectoryContext::derivedMayHaveChanged()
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

bool DirectoryContext::needsOnboarding() const
{
    if (!settings_ || !identity_ || setupCredentialRejected_) return true;
    if (setupConnectionError_ && !offlineDirectory_) return true;
    if (!friendStatus_) return false;
    return !ownPseudo().has_value();
}

std::optional<QString> DirectoryContext::ownPseudo() const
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

} // namespace zelvo

#include "moc_DirectoryContext.cpp"
