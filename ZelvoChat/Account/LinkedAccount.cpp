/*
 * Converts the account state kept on this device to JSON and back, and chooses the relay address
 * for enrolment. Reading is stricter than writing: a transfer needs both its keys, and a pending
 * link must be an absolute URL. The address is the first usable one of the stored setting, the
 * environment and the built-in default.
 */
#include "ZelvoChat/Account/LinkedAccount.h"

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Settings/SettingsStore.h"

namespace zelvo {

using parlume::Json;

void to_json(Json& j, const AccountTransfer& transfer)
{
    parlume::put(j, "key", transfer.key);
    parlume::put(j, "settings", transfer.settings);
}

void from_json(const Json& j, AccountTransfer& transfer)
{
    transfer.key = parlume::required<QByteArray>(j, "key");
    transfer.settings = parlume::required<parlume::ConversationSettings>(j, "settings");
}

void to_json(Json& j, const LinkedAccount& account)
{
    parlume::putOptional(j, "transfer", account.transfer);
    // Fully encoded, so that the strict parsing in from_json() accepts the text again.
    if (account.pendingLink) parlume::put(j, "pendingLink", account.pendingLink->toString(QUrl::FullyEncoded));
    parlume::putOptional(j, "enrollmentKey", account.enrollmentKey);
}

void from_json(const Json& j, LinkedAccount& account)
{
    account.transfer = parlume::optional<AccountTransfer>(j, "transfer");
    // An object that is read into twice would otherwise keep its earlier link when the new JSON
    // has none.
    account.pendingLink.reset();
    if (const auto text = parlume::optional<QString>(j, "pendingLink")) {
        const QUrl url(*text, QUrl::StrictMode);
        // A text such as "link/abc" is a valid URL but a relative one, hence the second test.
        if (!url.isValid() || url.isRelative())
            throw parlume::DecodingError::invalid("expected an absolute URL").underKey("pendingLink");
        account.pendingLink = url;
    }
    account.enrollmentKey = parlume::optional<QByteArray>(j, "enrollmentKey");
}

QString enrollmentRelayAddress(const parlume::SettingsStore& settings)
{
    const QString stored = settings.value(enrollmentRelayKey, QString());
    if (!stored.isEmpty()) {
        try {
            return parlume::normalizedRelayAddress(stored);
        } catch (const parlume::MessagingError&) {
            // An unusable address falls back to the operator's relay; the stored text stays.
        }
    }
    // The relay this run was started with (scripts/run.sh names the local one), when usable.
    const QString given = relayNamedByEnvironment();
    // Reached when the stored address is empty or was refused; a refusal here leads on to the
    // default in the same way.
    if (!given.isEmpty()) {
        try {
            return parlume::normalizedRelayAddress(given);
        } catch (const parlume::MessagingError&) {
        }
    }
    return QString::fromLatin1(parlume::build::defaultRelayAddress);
}

} // namespace zelvo
