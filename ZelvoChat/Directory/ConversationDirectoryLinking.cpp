// A new device joining the account by a device link: the pending link and its finish.

#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Platform/SecretStore.h"

namespace zelvo {

using parlume::CancellationToken;
using parlume::DeviceIdentity;
using parlume::DeviceLink;
using parlume::MessagingError;
using parlume::RelayConfiguration;

// Stores the handed-over account as a pending link without activating it: settings_ stays unset
// until resumeDeviceLink has finished the link. The job borrows the secret bytes by reference,
// which holds because this frame waits for the job to end.
QCoro::Task<void> ConversationDirectory::beginDeviceLink(QByteArray transferBytes, DeviceLink link, QUuid owner,
                                                         QString token)
{
    const ScopedSecret bytes(std::move(transferBytes));
    const auto job = [this, &bytes, link, owner, token]() -> QCoro::Task<void> {
        // Tested inside the job, so it sees the state at the time the job runs, not at the time of
        // the call.
        if (settings_ || (linkedAccount_ && linkedAccount_->transfer))
            throw MessagingError(MessagingError::Case::invalidConfiguration);
        AccountTransfer transfer = parlume::decodeJson<AccountTransfer>(bytes.bytes);
        const DeviceIdentity identity = DeviceIdentity::fromRawRepresentation(transfer.key);
        const RelayConfiguration handed = transfer.settings.relayConfiguration();
        const auto device = parlume::parseUuidStrict(QStringView(handed.deviceID));
        // The device id in the transfer must parse and equal a non-null owner, otherwise nothing
        // is saved.
        if (!device || owner.isNull() || *device != owner) throw MessagingError(MessagingError::Case::invalidResponse);

        // Every later request of the account carries this device's own token, on the link's relay.
        RelayConfiguration own = handed;
        // Address and token are replaced while the rest of the handed configuration, including the
        // device id, stays.
        own.address = link.address;
        own.token = token;
        transfer.settings.switchRelay(own);

        LinkedAccount record;
        record.transfer = std::move(transfer);
        record.pendingLink = link.url();
        // Carried over so that fallBackToEnrollment can bring back the earlier identity if the
        // link fails.
        if (linkedAccount_) record.enrollmentKey = linkedAccount_->enrollmentKey;
        {
            const ScopedSecret encoded(parlume::encodeJson(record));
            // The keychain is written before memory: if saving throws, linkedAccount_ and
            // identity_ keep their old values.
            co_await keychain_.saveItem(encoded.bytes, AccountKeychain::linkedAccountItem);
        }
        linkedAccount_ = std::move(record);
        identity_ = identity;
    };
    co_await operations_.run(job);
}

// Finishes a pending link and then either commits the account or falls back to enrollment. Without
// a transfer, without a pending link or with settings already present it does nothing, so it can
// be called repeatedly.
QCoro::Task<void> ConversationDirectory::resumeDeviceLink(CancellationToken token)
{
    if (!linkedAccount_ || !linkedAccount_->transfer || !linkedAccount_->pendingLink || settings_) co_return;
    const LinkedAccount read = *linkedAccount_;
    const RelayConfiguration configuration = read.transfer->settings.relayConfiguration();
    const DeviceLink link = DeviceLink::fromURL(*read.pendingLink);

    // A co_await is not allowed inside a catch handler, so the error is kept and examined
    // afterwards.
    std::exception_ptr failure;
    try {
        co_await link.send(DeviceLink::Action::finish, configuration, {}, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const MessagingError& error) {
            // Only 410 leads on to the token check. Other errors leave the pending record in place
            // for a later resume.
            if (!error.isRelayStatus(410)) throw;
        }
        // The link is gone; the account may still be this device's if the relay takes its token.
        std::exception_ptr refused;
        // The status call decides: success goes on to the commit, 401 to the fallback, and
        // anything else is thrown with the link still pending.
        try {
            const parlume::FriendsClient client(configuration);
            co_await client.status(token);
        } catch (const MessagingError& error) {
            if (!error.isRelayStatus(401)) throw;
            refused = std::current_exception();
        }
        if (refused) {
            const auto job = [this, read]() { return fallBackToEnrollment(read); };
            co_await operations_.run(job);
            co_return;
        }
    }
    const auto job = [this, read]() { return commitDeviceLink(read); };
    co_await operations_.run(job);
}

// Makes the transferred account the active one. The saved record keeps its transfer, which also
// makes beginDeviceLink refuse another link from then on.
QCoro::Task<void> ConversationDirectory::commitDeviceLink(LinkedAccount read)
{
    // Another resume got here first, or the device moved on: nothing is left to do.
    if (settings_ || !linkedAccount_ || linkedAccount_->pendingLink != read.pendingLink) co_return;
    LinkedAccount record = read;
    record.pendingLink.reset();
    record.enrollmentKey.reset();
    {
        const ScopedSecret encoded(parlume::encodeJson(record));
        co_await keychain_.saveItem(encoded.bytes, AccountKeychain::linkedAccountItem);
    }
    // Set only after the save succeeded; a failed save leaves the link pending and the settings
    // unset.
    linkedAccount_ = record;
    setSettings(record.transfer->settings);
    setConnectionError(std::nullopt);
}

// Drops the transfer and returns to an identity for enrollment, reusing the kept key if there is
// one. It throws 410 in every case, even when the record has changed meanwhile and nothing was
// replaced.
QCoro::Task<void> ConversationDirectory::fallBackToEnrollment(LinkedAccount read)
{
    if (!settings_ && linkedAccount_ && linkedAccount_->pendingLink == read.pendingLink) {
        const DeviceIdentity identity =
            read.enrollmentKey ? DeviceIdentity::fromRawRepresentation(*read.enrollmentKey) : DeviceIdentity();
        // Starts from an empty record, so with no transfer left a new beginDeviceLink can pass its
        // guard.
        LinkedAccount record;
        record.enrollmentKey = identity.rawRepresentation();
        {
            const ScopedSecret encoded(parlume::encodeJson(record));
            co_await keychain_.saveItem(encoded.bytes, AccountKeychain::linkedAccountItem);
        }
        linkedAccount_ = std::move(record);
        identity_ = identity;
    }
    throw MessagingError::relayStatus(410);
}

} // namespace zelvo
