#pragma once

// This device's long-term X25519 key and the sealed boxes of every device-to-device exchange.
//
// A box is HPKE (RFC 9180) in authenticated mode, DHKEM(X25519, HKDF-SHA256) / HKDF-SHA256 /
// ChaCha20-Poly1305, with one fixed info label for the whole system (envelopeInfoLabel of the
// build constants) and sequence number 0 of its own context. What ties a box to its purpose and
// record is the additional data each caller builds.
//
// Public keys travel as text: the standard base64 of the 32 raw key bytes, always 44 characters.
// A key text that is not exactly that is MessagingError::invalidPublicKey; every failure of the
// cryptography itself (a rejected key, a failed key agreement, a box that does not authenticate)
// is a CryptoError, passed on unchanged.

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/Hpke.h"
#include "ParlumeCore/Errors/CryptoError.h"

#include <QByteArray>
#include <QString>

namespace parlume {

// One sealed box. In JSON an object with exactly these two keys, both standard base64 with padding.
struct SealedMessage {
    // The 32-byte ephemeral X25519 public key.
    QByteArray encapsulatedKey;
    // The ChaCha20-Poly1305 output: the ciphertext followed by the 16-byte tag.
    QByteArray ciphertext;

    bool operator==(const SealedMessage&) const = default;
};

void to_json(Json& j, const SealedMessage& message);
void from_json(const Json& j, SealedMessage& message);

// Immutable and cheap to copy (copies share the parsed key); usable from any thread.
class DeviceIdentity {
public:
    // A new identity with a fresh random private key.
    DeviceIdentity();
    // Rebuilds a stored identity from its 32 raw private-key bytes; CryptoError::invalidKey for
    // any other length.
    static DeviceIdentity fromRawRepresentation(const QByteArray& raw);

    // The 32 raw private-key bytes, for the keychain only. A secret: never log it.
    QByteArray rawRepresentation() const;
    // This device's public key text (44 characters of standard base64).
    const QString& publicKeyText() const noexcept { return publicKeyText_; }

    // MessagingError::invalidPublicKey unless the text is the standard base64 of exactly 32 bytes
    // (no white space, no line breaks, padding required, no stray bits).
    static void validatePublicKey(const QString& keyText);

    // Seals plaintext for the holder of recipientKey, authenticated as this device and bound to
    // additionalData. Sealing to one's own publicKeyText gives the sender's copy.
    SealedMessage seal(const QByteArray& plaintext, const QString& recipientKey,
                       const QByteArray& additionalData) const;
    // Opens a box sealed for this device by the holder of senderKey with exactly additionalData;
    // CryptoError::authenticationFailure for any other box.
    QByteArray open(const SealedMessage& message, const QString& senderKey, const QByteArray& additionalData) const;

private:
    explicit DeviceIdentity(hpke::PrivateKey key);
    hpke::PublicKey publicKeyOf(const QString& keyText) const;

    hpke::PrivateKey key_;
    QString publicKeyText_;
};

} // namespace parlume
