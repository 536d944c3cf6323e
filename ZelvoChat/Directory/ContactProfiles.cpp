// The own profile, the contacts' and group members' profiles, availability and focus sharing.

#include "ZelvoChat/Directory/ContactProfiles.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ZelvoChat/Directory/AccountHistory.h"
#include "ZelvoChat/Directory/DirectoryContext.h"
#include "ZelvoChat/Events/RelayEvents.h"

namespace zelvo {

using parlume::CancellationToken;
using parlume::DeviceProfile;
using parlume::FriendsClient;
using parlume::MessagingError;
using parlume::RelayConfiguration;

ContactProfiles::ContactProfiles(DirectoryContext& context, AccountHistory& history, QObject* parent)
    : QObject(parent), context_(context), history_(history)
{}

void ContactProfiles::setContactProfile(const QUuid& contact, std::optional<DeviceProfile> profile)
{
    const auto found = contactProfiles_.find(contact);
    if (!profile) {
        if (found == contactProfiles_.end()) return;
        contactProfiles_.erase(found);
    } else {
        if (found != contactProfiles_.end() && found->second == *profile) return;
        contactProfiles_[contact] = std::move(*profile);
    }
    Q_EMIT contactProfilesChanged();
}

void ContactProfiles::setGroupProfiles(std::map<QUuid, DeviceProfile> profiles)
{
    if (groupProfiles_ == profiles) return;
    groupProfiles_ = std::move(profiles);
    Q_EMIT groupProfilesChanged();
}

const DeviceProfile* ContactProfiles::profileOf(const QUuid& id) const
{
    if (const auto contact = contactProfiles_.find(id); contact != contactProfiles_.end()) return &contact->second;
    if (const auto member = groupProfiles_.find(id); member != groupProfiles_.end()) return &member->second;
    return nullptr;
}

const DeviceProfile* ContactProfiles::memberProfileOf(const QUuid& id) const
{
    if (const auto member = groupProfiles_.find(id); member != groupProfiles_.end()) return &member->second;
    if (const auto contact = contactProfiles_.find(id); contact != contactProfiles_.end()) return &contact->second;
    return nullptr;
}

void ContactProfiles::setContactProfiles(std::map<QUuid, DeviceProfile> profiles)
{
    if (contactProfiles_ == profiles) return;
    contactProfiles_ = std::move(profiles);
    Q_EMIT contactProfilesChanged();
}

QCoro::Task<void> ContactProfiles::refreshOwnProfile(CancellationToken token)
{
    if (!context_.settings()) co_return;
    const RelayConfiguration account = context_.settings()->relayConfiguration();
    const FriendsClient client(account);
    const FriendsClient::ProfileTarget own;
    const DeviceProfile profile = co_await client.profile(own, token);
    if (token.isCancelled() || !context_.sameAccount(account)) co_return;
    context_.setOwnProfile(profile);
    co_await cacheOwnProfile(profile, account);
}

QCoro::Task<void> ContactProfiles::refreshProfile(QUuid contact, CancellationToken token)
{
    if (context_.stoppedStatus(contact) || !context_.settings()) co_return;
    const RelayConfiguration account = context_.settings()->relayConfiguration();

    std::optional<DeviceProfile> profile;
    bool forbidden = false;
    try {
        const FriendsClient client(account);
        const FriendsClient::ProfileTarget target{.peer = contact};
        profile = co_await client.profile(target, token);
    } catch (const MessagingError& error) {
        forbidden = error.isRelayStatus(403);
    } catch (const std::exception&) {
        // Unreachable relay, cancellation: the profile shown stays until the next refresh.
    }
    if (!profile) {
        // The relay no longer shows this contact's profile to the account.
        if (forbidden && !token.isCancelled() && context_.sameAccount(account)) {
            co_await forgetProfile(contact);
        }
        co_return;
    }
    if (token.isCancelled() || !context_.sameAccount(account) || context_.stoppedStatus(contact)) co_return;
    auto profiles = contactProfiles_;
    profiles[contact] = *profile;
    setContactProfiles(std::move(profiles));
    std::map<QUuid, std::optional<DeviceProfile>> learnt{{contact, *profile}};
    co_await history_.cacheProfiles(std::move(learnt), token);
}

QCoro::Task<void> ContactProfiles::forgetProfile(QUuid contact)
{
    auto profiles = contactProfiles_;
    profiles.erase(contact);
    setContactProfiles(std::move(profiles));
    auto identities = context_.cachedIdentities();
    identities.erase(contact);
    context_.setCachedIdentities(std::move(identities));
    std::map<QUuid, std::optional<DeviceProfile>> removed{{contact, std::nullopt}};
    co_await history_.cacheProfiles(std::move(removed));
}

QCoro::Task<void> ContactProfiles::changeOwnProfile(std::function<QCoro::Task<DeviceProfile>(FriendsClient)> request,
                                                    bool cache)
{
    if (!context_.settings()) invalidConfiguration();
    const RelayConfiguration account = context_.settings()->relayConfiguration();
    auto sending = request(FriendsClient(account));
    const DeviceProfile profile = co_await std::move(sending);
    // Signed out or moved to another relay meanwhile: the answer is the old account's.
    if (!context_.sameAccount(account)) co_return;
    context_.setOwnProfile(profile);
    if (cache) {
        co_await cacheOwnProfile(profile, account);
    }
}

QCoro::Task<void> ContactProfiles::saveProfile(parlume::FriendsProfileUpdate fields)
{
    const std::function<QCoro::Task<DeviceProfile>(FriendsClient)> request = [fields](FriendsClient client) {
        return client.updateProfile(fields);
    };
    co_await changeOwnProfile(request, true);
}

QCoro::Task<void> ContactProfiles::saveAvatar(std::optional<QByteArray> jpeg)
{
    const std::function<QCoro::Task<DeviceProfile>(FriendsClient)> request = [jpeg](FriendsClient client) {
        return client.setAvatar(jpeg);
    };
    co_await changeOwnProfile(request, true);
}

QCoro::Task<void> ContactProfiles::savePresence(parlume::ProfilePresence presence)
{
    // The answer is published only: presence is not part of the cached identity.
    const std::function<QCoro::Task<DeviceProfile>(FriendsClient)> request = [presence](FriendsClient client) {
        return client.updatePresence(presence);
    };
    co_await changeOwnProfile(request, false);
}

QCoro::Task<void> ContactProfiles::setFocusSharing(bool share, QUuid contact)
{
    if (!context_.settings()) invalidConfiguration();
    const FriendsClient client(context_.settings()->relayConfiguration());
    co_await client.shareFocus(contact, share);
    context_.relayEvents().signal({RelayEvents::Topic::profiles});
    try {
        co_await refreshOwnProfile();
    } catch (const std::exception&) {
        // The share is done; the own profile shows it at the next refresh.
    }
}

QCoro::Task<void> ContactProfiles::cacheOwnProfile(DeviceProfile profile, RelayConfiguration configuration)
{
    if (!context_.sameAccount(configuration)) co_return;
    const auto own = parlume::parseUuidStrict(QStringView(configuration.deviceID));
    if (!own) co_return;
    std::map<QUuid, std::optional<DeviceProfile>> mine{{*own, std::move(profile)}};
    co_await history_.cacheProfiles(std::move(mine));
}

void ContactProfiles::forgetRelayAnswers()
{
    setContactProfiles({});
    groupProfiles_.clear();
}

void ContactProfiles::forgetAccount()
{
    contactProfiles_.clear();
    groupProfiles_.clear();
}

} // namespace zelvo

#include "moc_ContactProfiles.cpp"
