// The account moving between devices: the account transfer, a new device joining by a device link
// (the pending link and its finish), and the backup and restore of the account under a recovery
// key.

#include "ZelvoChat/Directory/DeviceLinking.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Directory/DirectoryContext.h"
#include "ZelvoChat/Platform/SecretStore.h"

namespace zelvo {

using parlume::AccountRecoveryKey;
using parlume::CancellationToken;
using parlume::ConversationSettings;
using parlume::DeviceIdentity;
using parlume::DeviceLink;
using parlume::FriendStatus;
using parlume::MessagingError;
using parlume::RelayConfiguration;

DeviceLinking::DeviceLinking(DirectoryContext& context, QObject* parent) : QObject(parent), context_(context) {}

// ----- The account transfer and the recovery key ------------------------------------------------

QByteArray DeviceLinking::accountTransferData() const
{
    if (!context_.settings() || !context_.identity()) invalidConfiguration();
    // The receiving device gets a token of its own, never this device's.
    RelayConfiguration configuration = context_.settings()->relayConfiguration();
    configuration.token = parlume::randomRelaySecret();
    ConversationSettings handed = *context_.settings();
    handed.switchRelay(configuration);
    ScopedSecret key(context_.identity()->rawRepresentation());
    return parlume::encodeJson(AccountTransfer{key.bytes, std::move(handed)});
}

QCoro::Task<std::optional<AccountRecoveryKey>> DeviceLinking::storedRecoveryKey()
{
    if (!context_.settings()) co_return std::nullopt;
    auto stored = co_await context_.keychain().readItem(AccountKeychain::recoveryItem(context_.settings()->device));
    if (!stored) co_return std::nullopt;
    const ScopedSecret bytes(std::move(*stored));
    // Bytes that are not UTF-8 read with replacement characters, which no key text holds.
    co_return AccountRecoveryKey::fromText(QString::fromUtf8(bytes.bytes));
}

QCoro::Task<DeviceLinking::RecoveryKeyKept> DeviceLinking::createRecoveryKey(AccountRecoveryKey key, bool replacing,
                                                                             CancellationToken token)
{
    if (!context_.settings()) invalidConfiguration();
    const RelayConfiguration account = context_.settings()->relayConfiguration();
    const QUuid device = context_.settings()->device;
    QString packet;
    {
        const ScopedSecret transfer(accountTransferData());
        packet = key.seal(transfer.bytes);
    }
    {
        const ScopedSecret text(key.text().toUtf8());
        co_await context_.keychain().saveItem(text.bytes, AccountKeychain::pendingRecoveryItem(device));
    }
    co_await key.storeBackup(packet, account, replacing, token);
    const auto job = [this, key, account, device]() -> QCoro::Task<RecoveryKeyKept> {
        // The backup belongs to the account as it was: a key kept for another one would lie.
        if (!context_.sameAccount(account)) throw parlume::CancelledError();
        try {
            const ScopedSecret text(key.text().toUtf8());
            co_await context_.keychain().saveItem(text.bytes, AccountKeychain::recoveryItem(device));
        } catch (const SecretStoreError& e) {
            // The pending item still holds the key that opens the relay's backup.
            qCWarning(lcDirectory) << "The recovery key could not be kept:" << e.status();
            co_return RecoveryKeyKept::notKept;
        }
        try {
            co_await context_.keychain().removeItem(AccountKeychain::pendingRecoveryItem(device));
        } catch (const SecretStoreError& e) {
            // Harmless: the kept item wins, and the next save or sign-out writes or removes it.
            qCInfo(lcDirectory) << "A pending recovery key stays in the keychain:" << e.status();
        }
        co_return RecoveryKeyKept::kept;
    };
    const RecoveryKeyKept kept = co_await context_.operations().run(job);
    co_return kept;
}

QCoro::Task<void> DeviceLinking::restoreAccount(QString recoveryKey, CancellationToken token)
{
    const auto unconfigured = [this] {
        if (context_.settings() || (context_.linkedAccount() && context_.linkedAccount()->pendingLink))
            invalidConfiguration();
    };
    unconfigured();
    const AccountRecoveryKey key = AccountRecoveryKey::fromText(recoveryKey);
    const QString relay = enrollmentRelayAddress(context_.settingsStore());

    const AccountRecoveryKey::Backup backup = co_await key.fetchBackup(relay, token);
    AccountTransfer transfer;
    {
        const ScopedSecret opened(key.open(backup.packet));
        transfer = parlume::decodeJson<AccountTransfer>(opened.bytes);
    }
    const DeviceIdentity identity = DeviceIdentity::fromRawRepresentation(transfer.key);

    // The backup must be the very account it claims to be before any credential is registered.
    RelayConfiguration configuration = parlume::freshRelayConfigurationNormalizing(relay);
    const auto owner = parlume::parseUuidStrict(QStringView(transfer.settings.relayConfiguration().deviceID));
    if (!owner || backup.owner.isNull() || *owner != backup.owner)
        throw MessagingError(MessagingError::Case::invalidResponse);
    configuration.deviceID = parlume::uuidText(backup.owner);
    transfer.settings.switchRelay(configuration);
    unconfigured();

    co_await key.registerCredential(configuration, token);
    const parlume::FriendsClient client(configuration);
    const FriendStatus status = co_await client.status(token);
    token.throwIfCancelled();
    unconfigured();
    transfer.settings.acceptVerifiedInvites(status);

    const auto job = [this, transfer, identity, status, key, unconfigured]() -> QCoro::Task<void> {
        unconfigured();
        LinkedAccount record;
        record.transfer = transfer;
        {
            const ScopedSecret encoded(parlume::encodeJson(record));
            co_await context_.keychain().saveItem(encoded.bytes, AccountKeychain::linkedAccountItem);
        }
        context_.setLinkedAccount(record);
        context_.setIdentity(identity);
        context_.setSettings(transfer.settings);
        context_.setFriendStatus(status);
        context_.setConnectionError(std::nullopt);
        context_.setSetupConnectionError(std::nullopt);
        context_.setSetupCredentialRejected(false);

        // The account is in place; what follows only tidies up.
        try {
            co_await context_.keychain().removeItem(AccountKeychain::enrollmentItem);
        } catch (const std::exception&) {
            qCWarning(lcDirectory, "The enrolment item could not be removed after a restore");
        }
        try {
            const ScopedSecret text(key.text().toUtf8());
            co_await context_.keychain().saveItem(text.bytes, AccountKeychain::recoveryItem(transfer.settings.device));
        } catch (const std::exception&) {
            qCWarning(lcDirectory, "The recovery key could not be kept after a restore");
        }
    };

    co_await context_.operations().run(job);
}

// ----- Device links -----------------------------------------------------------------------------

QCoro::Task<void> DeviceLinking::beginDeviceLink(QByteArray transferBytes, DeviceLink link, QUuid owner, QString token)
{
    const ScopedSecret bytes(std::move(transferBytes));
    const auto job = [this, &bytes, link, owner, token]() -> QCoro::Task<void> {
        if (context_.settings() || (context_.linkedAccount() && context_.linkedAccount()->transfer))
            throw MessagingError(MessagingError::Case::invalidConfiguration);
        AccountTransfer transfer = parlume::decodeJson<AccountTransfer>(bytes.bytes);
        const DeviceIdentity identity = DeviceIdentity::fromRawRepresentation(transfer.key);
        const RelayConfiguration handed = transfer.settings.relayConfiguration();
        const auto device = parlume::parseUuidStrict(QStringView(handed.deviceID));
        if (!device || owner.isNull() || *device != owner) throw MessagingError(MessagingError::Case::invalidResponse);

        // Every later request of the account carries this device's own token, on the link's relay.
        RelayConfiguration own = handed;
        own.address = link.address;
        own.token = token;
        transfer.settings.switchRelay(own);

        LinkedAccount record;
        record.transfer = std::move(transfer);
        record.pendingLink = link.url();
        if (context_.linkedAccount()) record.enrollmentKey = context_.linkedAccount()->enrollmentKey;
        {
            const ScopedSecret encoded(parlume::encodeJson(record));
            co_await context_.keychain().saveItem(encoded.bytes, AccountKeychain::linkedAccountItem);
        }
        context_.setLinkedAccount(std::move(record));
        context_.setIdentity(identity);
    };
    co_await context_.operations().run(job);
}

QCoro::Task<void> DeviceLinking::resumeDeviceLink(CancellationToken token)
{
    if (!context_.linkedAccount() || !context_.linkedAccount()->transfer || !context_.linkedAccount()->pendingLink ||
        context_.settings())
        co_return;
    const LinkedAccount read = *context_.linkedAccount();
    const RelayConfiguration configuration = read.transfer->settings.relayConfiguration();
    const DeviceLink link = DeviceLink::fromURL(*read.pendingLink);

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
            if (!error.isRelayStatus(410)) throw;
        }
        // The link is gone; the account may still be this device's if the relay takes its token.
        std::exception_ptr refused;
        try {
            const parlume::FriendsClient client(configuration);
            co_await client.status(token);
        } catch (const MessagingError& error) {
            if (!error.isRelayStatus(401)) throw;
            refused = std::current_exception();
        }
        if (refused) {
            const auto job = [this, read]() { return fallBackToEnrollment(read); };
            co_await context_.operations().run(job);
            co_return;
        }
    }
    const auto job = [this, read]() { return commitDeviceLink(read); };
    co_await context_.operations().run(job);
}

QCoro::Task<void> DeviceLinking::commitDeviceLink(LinkedAccount read)
{
    // Another resume got here first, or the device moved on: nothing is left to do.
    if (context_.settings() || !context_.linkedAccount() || context_.linkedAccount()->pendingLink != read.pendingLink)
        co_return;
    LinkedAccount record = read;
    record.pendingLink.reset();
    record.enrollmentKey.reset();
    {
        const ScopedSecret encoded(parlume::encodeJson(record));
        co_await context_.keychain().saveItem(encoded.bytes, AccountKeychain::linkedAccountItem);
    }
    context_.setLinkedAccount(record);
    context_.setSettings(record.transfer->settings);
    context_.setConnectionError(std::nullopt);
}

QCoro::Task<void> DeviceLinking::fallBackToEnrollment(LinkedAccount read)
{
    if (!context_.settings() && context_.linkedAccount() && context_.linkedAccount()->pendingLink == read.pendingLink) {
        const DeviceIdentity identity =
            read.enrollmentKey ? DeviceIdentity::fromRawRepresentation(*read.enrollmentKey) : DeviceIdentity();
        LinkedAccount record;
        record.enrollmentKey = identity.rawRepresentation();
        {
            const ScopedSecret encoded(parlume::encodeJson(record));
            co_await context_.keychain().saveItem(encoded.bytes, AccountKeychain::linkedAccountItem);
        }
        context_.setLinkedAccount(std::move(record));
        context_.setIdentity(identity);
    }
    throw MessagingError::relayStatus(410);
}

} // namespace zelvo

#include "moc_DeviceLinking.cpp"
