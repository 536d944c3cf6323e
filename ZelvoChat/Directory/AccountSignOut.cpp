// Sign-out: this device starts afresh with an identity of no account, and everything of the old
// account goes from memory and from the secret store.

#include "ZelvoChat/Directory/AccountSignOut.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Attachments/AttachmentImagePresenter.h"
#include "ZelvoChat/Attachments/AttachmentPreviewCache.h"
#include "ZelvoChat/Attachments/AttachmentVideoPresenter.h"
#include "ZelvoChat/Directory/AccountHistory.h"
#include "ZelvoChat/Directory/ContactProfiles.h"
#include "ZelvoChat/Directory/ConversationModels.h"
#include "ZelvoChat/Directory/ConversationMutes.h"
#include "ZelvoChat/Directory/DirectoryContext.h"
#include "ZelvoChat/Directory/DirectoryGroups.h"
#include "ZelvoChat/Directory/FriendRequests.h"
#include "ZelvoChat/Directory/SharedAppearances.h"
#include "ZelvoChat/Directory/StoredAccount.h"
#include "ZelvoChat/Platform/SecretStore.h"

namespace zelvo {

using parlume::ConversationSettings;
using parlume::DeviceIdentity;
using parlume::MessagingError;
using Removal = AccountKeychain::Removal;

AccountSignOut::AccountSignOut(DirectoryContext& context, const Holders& holders, QObject* parent)
    : QObject(parent), context_(context), history_(holders.history), models_(holders.models), friends_(holders.friends),
      profiles_(holders.profiles), groups_(holders.groups), appearances_(holders.appearances), mutes_(holders.mutes)
{}

QCoro::Task<void> AccountSignOut::startLinkedAccount()
{
    co_await context_.operations().run([this] { return startLinkedAccountNow(); });
}

QCoro::Task<void> AccountSignOut::startLinkedAccountNow()
{
    if (!context_.settings() || !context_.identity()) throw MessagingError(MessagingError::Case::invalidConfiguration);
    const ConversationSettings held = *context_.settings();
    const DeviceIdentity heldIdentity = *context_.identity();

    // The fresh identity is stored first: whatever happens later, the device starts fresh.
    const DeviceIdentity fresh;
    LinkedAccount record;
    record.enrollmentKey = fresh.rawRepresentation();
    {
        const ScopedSecret encoded(parlume::encodeJson(record));
        co_await context_.keychain().saveItem(encoded.bytes, AccountKeychain::linkedAccountItem);
    }

    // The new state is published at once, so nothing acts for the old account while its items go.
    context_.setLinkedAccount(record);
    context_.setIdentity(fresh);
    models_.clearModels();
    context_.setSettings(std::nullopt);
    AttachmentPreviewCache::shared().reset();
    AttachmentVideoPresenter::shared().dismiss();
    AttachmentImagePresenter::shared().close();
    context_.setConnectionError(std::nullopt);
    context_.setSetupConnectionError(std::nullopt);
    context_.setSetupCredentialRejected(false);
    context_.setFriendStatus(std::nullopt);
    friends_.forgetAccount();
    context_.setOwnProfile(std::nullopt);
    profiles_.forgetAccount();
    context_.setGroups({}, false);
    groups_.forgetAccount();
    appearances_.resetAppearanceSync();
    mutes_.forgetAccount();

    bool clean = co_await history_.closeHistoryNow(true, held.relayConfiguration(), heldIdentity);
    std::vector<Removal> removals;
    // This device's browser-vault keys.
    if (!held.device.isNull()) removals.push_back({AccountKeychain::webVaultService(held.device), std::nullopt});
    for (const QString& name :
         {AccountKeychain::legacyLinkedAccountItem, AccountKeychain::enrollmentItem, AccountKeychain::configurationItem,
          AccountKeychain::identityItem, AccountKeychain::recoveryItem(held.device),
          AccountKeychain::pendingRecoveryItem(held.device)}) {
        removals.push_back({AccountKeychain::service, name});
    }
    // Keys and tokens of devices retired earlier: nothing reads them any more.
    removals.push_back({AccountKeychain::service, AccountKeychain::retiredDevicePrefix, true});
    clean = co_await context_.keychain().removeOrRemember(std::move(removals)) && clean;
    if (!clean) context_.setConnectionError(StoredAccount::leftoverKeysText);
}

} // namespace zelvo

#include "moc_AccountSignOut.cpp"
