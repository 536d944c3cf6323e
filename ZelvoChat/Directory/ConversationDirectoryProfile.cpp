// The own profile, the contacts' profiles and names, availability and focus sharing.

#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ZelvoChat/Events/RelayEvents.h"

namespace zelvo {

using parlume::CancellationToken;
using parlume::DeviceProfile;
using parlume::FriendsClient;
using parlume::MessagingError;
using parlume::RelayConfiguration;

void ConversationDirectory::setContactProfiles(std::map<QUuid, DeviceProfile> profiles)
{
    // Callers hand in a whole edited copy, and this comparison keeps a refresh that learnt nothing
    // new from signalling.
    if (contactProfiles_ == profiles) return;
    contactProfiles_ = std::move(profiles);
    Q_EMIT contactProfilesChanged();
}

// Failures of the request reach the caller, unlike in refreshProfile, which keeps the profile
// shown and returns quietly.
QCoro::Task<void> ConversationDirectory::refreshOwnProfile(CancellationToken token)
{
    if (!settings_) co_return;
    const RelayConfiguration account = settings_->relayConfiguration();
    const FriendsClient client(account);
    const FriendsClient::ProfileTarget own;
    const DeviceProfile profile = co_await client.profile(own, token);
    // The account may have changed during the request; its answer must then be neither shown nor
    // cached.
    if (token.isCancelled() || !sameAccount(account)) co_return;
    setOwnProfile(profile);
    co_await cacheOwnProfile(profile, account);
}

QCoro::Task<void> ConversationDirectory::refreshProfile(QUuid contact, CancellationToken token)
{
    // A contact with a stopped status is not even asked for.
    if (stoppedStatus(contact) || !settings_) co_return;
    const RelayConfiguration account = settings_->relayConfiguration();

    std::optional<DeviceProfile> profile;
    bool forbidden = false;
    try {
        const FriendsClient client(account);
        const FriendsClient::ProfileTarget target{.peer = contact};
        profile = co_await client.profile(target, token);
    } catch (const MessagingError& error) {
        // Only noted here, because C++ allows no co_await inside a catch handler; the profile is
        // forgotten after the block.
        forbidden = error.isRelayStatus(403);
    } catch (const std::exception&) {
        // Unreachable relay, cancellation: the profile shown stays until the next refresh.
    }
    if (!profile) {
        // The relay no longer shows this contact's profile to the account.
        if (forbidden && !token.isCancelled() && sameAccount(account)) co_await forgetProfile(contact);
        co_return;
    }
    // The status is tested again since the contact may have been stopped while the request was
    // under way.
    if (token.isCancelled() || !sameAccount(account) || stoppedStatus(contact)) co_return;
    // Edited as a copy, so that setContactProfiles can still compare it with the map in use.
    auto profiles = contactProfiles_;
    profiles[contact] = *profile;
    setContactProfiles(std::move(profiles));
    std::map<QUuid, std::optional<DeviceProfile>> learnt{{contact, *profile}};
    co_await cacheProfiles(std::move(learnt), token);
}

// Clears both in-memory sources before the first co_await, so profileName falls back to the
// contact's saved name at once and does not wait for the cache to be written.
QCoro::Task<void> ConversationDirectory::forgetProfile(QUuid contact)
{
    auto profiles = contactProfiles_;
    profiles.erase(contact);
    setContactProfiles(std::move(profiles));
    auto identities = cachedIdentities_;
    identities.erase(contact);
    setCachedIdentities(std::move(identities));
    // The contact is listed without a profile, where refreshProfile passes the one it learnt.
    std::map<QUuid, std::optional<DeviceProfile>> removed{{contact, std::nullopt}};
    co_await cacheProfiles(std::move(removed));
}

// The shared path of every change to the own profile: the request returns the resulting profile,
// which is published as it came and, if asked, cached. A failed request throws to the caller
// before anything here has changed.
QCoro::Task<void>
ConversationDirectory::changeOwnProfile(std::function<QCoro::Task<DeviceProfile>(FriendsClient)> request, bool cache)
{
    if (!settings_) invalidConfiguration();
    const RelayConfiguration account = settings_->relayConfiguration();
    auto sending = request(FriendsClient(account));
    const DeviceProfile profile = co_await std::move(sending);
    // Signed out or moved to another relay meanwhile: the answer is the old account's.
    if (!sameAccount(account)) co_return;
    // Published before caching, so the new profile shows without waiting for the cache.
    setOwnProfile(profile);
    if (cache) co_await cacheOwnProfile(profile, account);
}

QCoro::Task<void> ConversationDirectory::saveProfile(parlume::FriendsProfileUpdate fields)
{
    // The fields are captured by value, so the request does not depend on this coroutine's
    // parameter.
    const std::function<QCoro::Task<DeviceProfile>(FriendsClient)> request = [fields](FriendsClient client) {
        return client.updateProfile(fields);
    };
    co_await changeOwnProfile(request, true);
}

QCoro::Task<void> ConversationDirectory::saveAvatar(std::optional<QByteArray> jpeg)
{
    const std::function<QCoro::Task<DeviceProfile>(FriendsClient)> request = [jpeg](FriendsClient client) {
        return client.setAvatar(jpeg);
    };
    co_await changeOwnProfile(request, true);
}

// For example, with a published profile that has no display name, a cached "Ada" and a saved "Ada
// B", the result is "Ada B". Had nothing been published, it would be "Ada".
QString ConversationDirectory::profileName(const parlume::ConversationSettings::Contact& contact) const
{
    // For a stopped contact only the name saved in the settings counts, then the id.
    if (!stoppedStatus(contact.id)) {
        const auto published = contactProfiles_.find(contact.id);
        if (published != contactProfiles_.end()) {
            // A published profile decides, even with an empty name; without a name the cached one
            // is older than it and does not count.
            if (published->second.displayName) return *published->second.displayName;
        } else {
            const auto cached = cachedIdentities_.find(contact.id);
            if (cached != cachedIdentities_.end() && cached->second.name) return *cached->second.name;
        }
    }
    if (!contact.name.isEmpty()) return contact.name;
    // The id as text is the last resort, so a contact without any name can still be told apart.
    return parlume::uuidText(contact.id);
}

QCoro::Task<void> ConversationDirectory::savePresence(parlume::ProfilePresence presence)
{
    // The answer is published only: presence is not part of the cached identity.
    const std::function<QCoro::Task<DeviceProfile>(FriendsClient)> request = [presence](FriendsClient client) {
        return client.updatePresence(presence);
    };
    co_await changeOwnProfile(request, false);
}

QCoro::Task<void> ConversationDirectory::setFocusSharing(bool share, QUuid contact)
{
    if (!settings_) invalidConfiguration();
    const FriendsClient client(settings_->relayConfiguration());
    // Must succeed first: if it throws, there is neither a signal nor a refresh, and the caller
    // gets the error.
    co_await client.shareFocus(contact, share);
    // Sent before the refresh, so listeners learn of the change even when that refresh fails.
    relayEvents_->signal({RelayEvents::Topic::profiles});
    try {
        co_await refreshOwnProfile();
    } catch (const std::exception&) {
        // The share is done; the own profile shows it at the next refresh.
    }
}

QCoro::Task<void> ConversationDirectory::cacheOwnProfile(DeviceProfile profile, RelayConfiguration configuration)
{
    // Tested here as well, so that no caller can write one account's profile into the cache of
    // another.
    if (!sameAccount(configuration)) co_return;
    const auto own = parlume::parseUuidStrict(QStringView(configuration.deviceID));
    // The cache is keyed by UUID; a device id that does not parse leaves it untouched.
    if (!own) co_return;
    std::map<QUuid, std::optional<DeviceProfile>> mine{{*own, std::move(profile)}};
    co_await cacheProfiles(std::move(mine));
}

} // namespace zelvo
