#pragma once

// The account recovery key: 32 random bytes the user keeps as a short text ("ZC1-" and the bytes
// in unpadded base64url). Two keys are derived from it: one seals a backup of the account transfer
// that the relay stores, the other (the verifier) proves to the relay, in place of a lost account
// token, that the caller holds the recovery key. The key itself and the encryption key never leave
// the device; the text is shown only on the recovery-key sheet and never logged.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/SecretBox.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Relay/RelayDoor.h"

namespace parlume {

struct AccountRecoveryKey {
    // The backup the relay keeps for an account.
    struct Backup {
        // The account device id it was stored for.
        QUuid owner;
        // The sealed account transfer: standard base64 of nonce, ciphertext and tag.
        QString packet;

        bool operator==(const Backup&) const = default;
    };

    static inline const QString textPrefix = QStringLiteral("ZC1-");
    static constexpr std::chrono::seconds requestTimeout{12};

    QByteArray seed;

    // A new key: 32 bytes from the secure random generator.
    AccountRecoveryKey();
    // MessagingError invalidRecoveryKey unless the seed is 32 bytes.
    explicit AccountRecoveryKey(QByteArray seed);

    // Reads a key as typed or pasted: white space around it is ignored; "ZC1-" and the canonical
    // 43 characters of unpadded base64url of 32 bytes are required. MessagingError
    // invalidRecoveryKey otherwise.
    static AccountRecoveryKey fromText(const QString& text);

    // "ZC1-" followed by the seed in unpadded base64url: 47 characters.
    QString text() const;
    // HKDF-SHA256 of the seed, empty salt, info = the recovery label and the purpose word.
    secretbox::SecretBytes derivedKey(const QByteArray& purpose) const;
    // The verifier key in unpadded base64url (43 characters): the bearer of the requests that
    // stand in for the account's token.
    QString verifier() const;

    // ChaCha20-Poly1305 under the encryption key with a fresh nonce; standard base64 of the box.
    QString seal(const QByteArray& plaintext) const;
    // The inverse of seal(). MessagingError invalidRecoveryKey for text that is not base64 or a box
    // that does not open under this key.
    QByteArray open(const QString& packet) const;

    // PUT of the backup with the account's own token: {"owner", "verifier", "packet", "replacing"}.
    // Throws what RelayConnection throws and the relay's failures unchanged.
    QCoro::Task<void> storeBackup(QString packet, RelayConfiguration configuration, bool replacing,
                                  CancellationToken cancellation = {}) const;
    // GET of the backup with the verifier. A 401 is MessagingError invalidRecoveryKey; a reply that
    // is not a backup throws DecodingError.
    QCoro::Task<Backup> fetchBackup(QString relay, CancellationToken cancellation = {}) const;
    // POST of {"owner", "credential"} with the verifier: the configuration's token becomes a
    // credential of the account. A 401 is MessagingError invalidRecoveryKey.
    QCoro::Task<void> registerCredential(RelayConfiguration configuration, CancellationToken cancellation = {}) const;

    // A request authorised by the verifier to the relay at `relay` (an address as stored or
    // typed). A 401 is MessagingError invalidRecoveryKey; other failures are passed on.
    QCoro::Task<QByteArray> recoveryRequest(QByteArray method, QString relay, std::optional<Json> body,
                                            CancellationToken cancellation = {}) const;

    bool operator==(const AccountRecoveryKey&) const = default;
};

// One request to "v1/account-recovery" through `door` (whose bearer authorises it) with, when
// given, a JSON body; 12-second time-out. Returns the reply's bytes; failures as the door's.
QCoro::Task<QByteArray> sendRecoveryRequest(RelayDoor door, QByteArray method, std::optional<Json> body,
                                            CancellationToken cancellation = {});

void from_json(const Json& j, AccountRecoveryKey::Backup& backup);

} // namespace parlume
