// Enrolment: the account's pseudonym registered in the relay's directory, and on a new
// installation the account itself, with credentials that survive failed attempts.

#include "ZelvoChat/Directory/AccountEnrollment.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ZelvoChat/Directory/AccountAccess.h"
#include "ZelvoChat/Directory/DirectoryContext.h"
#include "ZelvoChat/Directory/StoredAccount.h"
#include "ZelvoChat/Platform/SecretStore.h"

#include "ParlumeCore/Async/Guarded.h"

namespace zelvo {

using parlume::guarded;

using parlume::CancellationToken;
using parlume::CancelledError;
using parlume::FriendInvitationLink;
using parlume::FriendsClient;
using parlume::MessagingError;
using parlume::RelayConfiguration;

namespace {

// The canonical address, or none when it cannot be made canonical.
std::optional<QString> canonicalAddress(const QString& address)
{
    try {
        return parlume::normalizedRelayAddress(address);
    } catch (const MessagingError&) {
        return std::nullopt;
    }
}

} // namespace

AccountEnrollment::AccountEnrollment(DirectoryContext& context, StoredAccount& account, AccountAccess& access,
                                     QObject* parent)
    : QObject(parent), context_(context), storedAccount_(account), access_(access)
{}

QCoro::Task<void> AccountEnrollment::enroll(QString pseudo, std::optional<FriendInvitationLink> invitation,
                                            std::optional<QString> relay, std::optional<QString> displayName,
                                            std::optional<QByteArray> avatar, CancellationToken token)
{
    if (!context_.identity()) invalidConfiguration();
    const CancellationToken lifetime = lifetime_.token();
    token = CancellationToken::combined(token, lifetime);
    const parlume::DeviceIdentity identity = *context_.identity();
    if (context_.linkedAccount() && context_.linkedAccount()->pendingLink) invalidConfiguration();

    std::optional<QString> wanted;
    if (invitation)
        wanted = parlume::normalizedRelayAddress(invitation->address);
    else if (relay)
        wanted = parlume::normalizedRelayAddress(*relay);

    RelayConfiguration configuration;
    if (context_.settings()) {
        configuration = context_.settings()->relayConfiguration();
        if (wanted && canonicalAddress(configuration.address) != wanted)
            throw MessagingError(MessagingError::Case::invitationRelayMismatch);
    } else {
        // The stored credentials and their replacement are read and written in one turn of the
        // secret-store operations.
        const auto job = [this, wanted]() -> QCoro::Task<RelayConfiguration> {
            const auto stored = co_await context_.keychain().readItem(AccountKeychain::enrollmentItem);
            if (stored) {
                auto kept = parlume::decodeJson<RelayConfiguration>(*stored);
                if (!wanted) {
                    kept.address = parlume::normalizedRelayAddress(kept.address);
                    co_return kept;
                }
                if (canonicalAddress(kept.address) == wanted) {
                    kept.address = *wanted;
                    co_return kept;
                }
            }
            const RelayConfiguration fresh =
                wanted ? parlume::freshRelayConfigurationNormalizing(*wanted)
                       : parlume::freshRelayConfigurationNormalizing(enrollmentRelayAddress(context_.settingsStore()));
            const ScopedSecret encoded(parlume::encodeJson(fresh));
            co_await context_.keychain().saveItem(encoded.bytes, AccountKeychain::enrollmentItem);
            co_return fresh;
        };
        configuration = co_await guarded(lifetime, context_.operations().run(job));
    }

    const FriendsClient client(configuration);
    const FriendsClient::RegistrationOptions options{.displayName = displayName, .avatar = avatar};
    co_await guarded(lifetime, client.registerPseudo(pseudo, identity.publicKeyText(), options, token));
    if (token.isCancelled()) throw CancelledError();
    // A reset of the account during the registration replaced the device key: this enrolment is
    // no longer this device's.
    if (!context_.identity() || context_.identity()->rawRepresentation() != identity.rawRepresentation())
        throw CancelledError();

    if (!context_.settings())
        co_await guarded(lifetime,
                         storedAccount_.saveSettings(parlume::ConversationSettings::fromConfiguration(configuration)));
    if (!context_.settings() || context_.settings()->relayConfiguration() != configuration) invalidConfiguration();
    try {
        const auto job = [this]() -> QCoro::Task<void> {
            co_await context_.keychain().removeItem(AccountKeychain::enrollmentItem);
        };
        co_await context_.operations().run(job);
    } catch (const std::exception&) {
        // A missing or stubborn item is harmless: the settings now decide.
    }
    lifetime.throwIfCancelled();
    co_await access_.refreshAccount(token);
}

} // namespace zelvo

#include "moc_AccountEnrollment.cpp"
