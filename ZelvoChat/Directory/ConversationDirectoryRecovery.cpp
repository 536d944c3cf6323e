// The account transfer, and the backup and restore of the account under a recovery key.

#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Platform/SecretStore.h"

namespace zelvo {

using parlume::AccountRecoveryKey;
using parlume::CancellationToken;
using parlume::ConversationSettings;
using parlume::DeviceIdentity;
using parlume::FriendStatus;
using parlume::MessagingError;
using parlume::RelayConfiguration;

QByteArray ConversationDirectory::accountTransferData() const
{
    if (!settings_ || !identity_) invalidConfiguration();
    // The receiving device gets a token of its own, never this device's.
    RelayConfiguration configuration = settings_->relayConfiguration();
    // Replaced in a copy of the configuration; settings_ keeps the token in use here.
    configuration.token = parlume::randomRelaySecret();
    ConversationSettings handed = *settings_;
    handed.switchRelay(configuration);
    ScopedSecret key(identity_->rawRepresentation());
    return parlume::encodeJson(AccountTransfer{key.bytes, std::move(handed)});
}

// Gives no key both when no account is set up and when none was kept for this device.
QCoro::Task<std::optional<AccountRecoveryKey>> ConversationDirectory::storedRecoveryKey()
{
    if (!settings_) co_return std::nullopt;
    auto stored = co_await keychain_.readItem(AccountKeychain::recoveryItem(settings_->device));
    if (!stored) co_return std::nullopt;
    const ScopedSecret bytes(std::move(*stored));
    // Bytes that are not UTF-8 read with replacement characters, which no key text holds.
    co_return AccountRecoveryKey::fromText(QString::fromUtf8(bytes.bytes));
}

// Seals the account's transfer data under the key, stores the packet at the relay, then keeps the
// key in this device's keychain. The upload comes first, so a failed one leaves the kept key as it
// was.
QCoro::Task<void> ConversationDirectory::createRecoveryKey(AccountRecoveryKey key, bool replacing,
                                                           CancellationToken token)
{
    if (!settings_) invalidConfiguration();
    const RelayConfiguration account = settings_->relayConfiguration();
    const QUuid device = settings_->device;
    QString packet;
    {
        // The inner scope ends the plain transfer data before the first co_await; only the sealed
        // packet lives on through the upload.
        const ScopedSecret transfer(accountTransferData());
        packet = key.seal(transfer.bytes);
    }
    co_await key.storeBackup(packet, account, replacing, token);
    // Account and device are the ones from before the upload, since settings_ may have changed by
    // the time the queue reaches this job.
    const auto job = [this, key, account, device]() -> QCoro::Task<void> {
        // The backup belongs to the account as it was: a key kept for another one would lie.
        if (!sameAccount(account)) throw parlume::CancelledError();
        const ScopedSecret text(key.text().toUtf8());
        co_await keychain_.saveItem(text.bytes, AccountKeychain::recoveryItem(device));
    };
    co_await operations_.run(job);
}

QCoro::Task<void> ConversationDirectory::restoreAccount(QString recoveryKey, CancellationToken token)
{
    // Called at the start, after the fetch, after the status request and again inside the queued
    // job: during each wait another flow may have set up an account or begun a link, which the
    // restore must not overwrite.
    const auto unconfigured = [this] {
        if (settings_ || (linkedAccount_ && linkedAccount_->pendingLink)) invalidConfiguration();
    };
    unconfigured();
    const AccountRecoveryKey key = AccountRecoveryKey::fromText(recoveryKey);
    const QString relay = enrollmentRelayAddress(settingsStore_);

    const AccountRecoveryKey::Backup backup = co_await key.fetchBackup(relay, token);
    AccountTransfer transfer;
    {
        const ScopedSecret opened(key.open(backup.packet));
        transfer = parlume::decodeJson<AccountTransfer>(opened.bytes);
    }
    const DeviceIdentity identity = DeviceIdentity::fromRawRepresentation(transfer.key);

    // The backup must be the very account it claims to be before any credential is registered.
    RelayConfiguration configuration = parlume::freshRelayConfigurationNormalizing(relay);
    // Read before switchRelay below replaces the configuration the backup carried. An id that does
    // not parse, a null owner or a mismatch ends the restore.
    const auto owner = parlume::parseUuidStrict(QStringView(transfer.settings.relayConfiguration().deviceID));
    if (!owner || backup.owner.isNull() || *owner != backup.owner)
        throw MessagingError(MessagingError::Case::invalidResponse);
    // The fresh configuration takes over the owner's id, so the account stays the same one at this
    // relay.
    configuration.deviceID = parlume::uuidText(backup.owner);
    transfer.settings.switchRelay(configuration);
    unconfigured();

    // The status request uses this same configuration, so it follows the registration. Nothing of
    // this device's own state has changed yet if either fails.
    co_await key.registerCredential(configuration, token);
    const parlume::FriendsClient client(configuration);
    const FriendStatus status = co_await client.status(token);
    // The last point at which the token is looked at; the job below runs without it.
    token.throwIfCancelled();
    unconfigured();
    transfer.settings.acceptVerifiedInvites(status);

    // The captures live in the lambda object, not in the coroutine's frame, hence a named local
    // that lasts through the co_await.
    const auto job = [this, transfer, identity, status, key, unconfigured]() -> QCoro::Task<void> {
        unconfigured();
        LinkedAccount record;
        record.transfer = transfer;
        {
            const ScopedSecret encoded(parlume::encodeJson(record));
            // Saved before any member changes: if the keychain refuses, the device stays without
            // an account instead of holding one that a restart would lose.
            co_await keychain_.saveItem(encoded.bytes, AccountKeychain::linkedAccountItem);
        }
        linkedAccount_ = record;
        // Set ahead of setSettings, so whatever reacts to the new settings already finds the
        // matching identity.
        identity_ = identity;
        setSettings(transfer.settings);
        setFriendStatus(status);
        setConnectionError(std::nullopt);
        setSetupConnectionError(std::nullopt);
        setSetupCredentialRejected(false);

        // The account is in place; what follows only tidies up.
        try {
            co_await keychain_.removeItem(AccountKeychain::enrollmentItem);
        } catch (const std::exception&) {
            qCWarning(lcDirectory, "The enrolment item could not be removed after a restore");
        }
        // A separate try, so that a failed removal above does not keep the key from being saved.
        // Either failure is only logged, and the restore still succeeds.
        try {
            const ScopedSecret text(key.text().toUtf8());
            co_await keychain_.saveItem(text.bytes, AccountKeychain::recoveryItem(transfer.settings.device));
        } catch (const std::exception&) {
            qCWarning(lcDirectory, "The recovery key could not be kept after a restore");
        }
    };

    co_await operations_.run(job);
}

} // namespace zelvo
