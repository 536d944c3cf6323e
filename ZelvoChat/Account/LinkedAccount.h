#pragma once

// The account as this device holds it while it is being brought here or handed on: the account
// transfer (a device key with its settings), a device link not yet finished, the enrolment key of
// a device that has no account yet. Kept as JSON in the secret store, never shown or logged: every
// field but the link's address is a secret, and the pending link carries the link's secret code.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Codec/Json.h"

namespace parlume {
class SettingsStore;
}

namespace zelvo {

// An account handed between devices: the raw 32-byte X25519 private key of the account's device and
// its settings. Both keys are required.
struct AccountTransfer {
    QByteArray key;
    parlume::ConversationSettings settings;

    bool operator==(const AccountTransfer&) const = default;
};

struct LinkedAccount {
    std::optional<AccountTransfer> transfer;
    // The device link still being completed, as its absolute URL text.
    std::optional<QUrl> pendingLink;
    // The raw 32-byte private key made for a device that has no account yet.
    std::optional<QByteArray> enrollmentKey;

    bool operator==(const LinkedAccount&) const = default;
};

void to_json(parlume::Json& j, const AccountTransfer& transfer);
void from_json(const parlume::Json& j, AccountTransfer& transfer);
void to_json(parlume::Json& j, const LinkedAccount& account);
void from_json(const parlume::Json& j, LinkedAccount& account);

// The settings key of the relay address from which an account is restored with its recovery key.
inline const QString enrollmentRelayKey = QStringLiteral("enrollment-relay");

// The environment variable naming the relay a run starts with.
inline constexpr const char* relayEnvironmentVariable = "ZELVOCHAT_RELAY";

// That relay as the environment gives it, trimmed; empty when none is named.
inline QString relayNamedByEnvironment()
{
    return qEnvironmentVariable(relayEnvironmentVariable).trimmed();
}

// The relay address used to enrol or restore an account: the stored "enrollment-relay" text made
// canonical, else the relay the environment names, else the default relay. Never fails.
QString enrollmentRelayAddress(const parlume::SettingsStore& settings);

} // namespace zelvo
