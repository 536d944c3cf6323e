#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Platform/SecretStore.h"

#include <QPointer>

// The least of the account steps that the contacts and groups loop and the friends operations
// stand on; the account operations complete them.

namespace zelvo {

using parlume::ConversationSettings;
using parlume::MessagingError;
using parlume::RelayConfiguration;

QCoro::Task<void> ConversationDirectory::saveSettings(ConversationSettings settings)
{
    {
        const ScopedSecret encoded(parlume::encodeJson(settings));
        co_await keychain_.saveItem(encoded.bytes, AccountKeychain::configurationItem);
    }
    const bool contactsChanged = !settings_ || settings_->contacts != settings.contacts;
    setSettings(std::move(settings));
    if (contactsChanged) relayEvents_->signal({RelayEvents::Topic::directory});
}

QCoro::Task<void> ConversationDirectory::refreshAccount()
{
    if (!settings_) co_return;
    const RelayConfiguration start = settings_->relayConfiguration();
    const QPointer<ConversationDirectory> self(this);
    const parlume::FriendsClient client(start);
    parlume::FriendStatus status;
    try {
        status = co_await client.status();
    } catch (const MessagingError& e) {
        if (self && e.isRelayStatus(401) && sameAccount(start)) setSetupCredentialRejected(true);
        throw;
    }
    if (!self || !sameAccount(start)) co_return;
    setFriendStatus(status);
    setSetupConnectionError(std::nullopt);
    setSetupCredentialRejected(false);
    auto updated = *settings_;
    adoptClaimedLinks(updated, status);
    updated.acceptVerifiedInvites(status);
    if (updated != *settings_) co_await saveSettings(std::move(updated));
}

QCoro::Task<void> ConversationDirectory::syncAccountContacts()
{
    // The contact book between the account's devices is exchanged by the account operations.
    co_return;
}

} // namespace zelvo
