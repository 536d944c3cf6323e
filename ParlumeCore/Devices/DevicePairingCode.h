#pragma once

// A pairing code: the short secret the existing device of an account shows (as text and inside a
// QR code) and the user types or scans on the new one. Both devices derive from it, with nothing
// exchanged, the link's id and secret, the salt of the transfer key and the key of the proofs by
// which each shows the other, through the relay, that it holds the same code. The relay never
// sees the code: it is never sent, logged or stored.

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

#include "ParlumeCore/Crypto/SecretBox.h"

namespace parlume {

struct DevicePairingCode {
    // Crockford base32: no I, L, O or U, so no letter reads as another.
    static constexpr const char* alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    static constexpr qsizetype length = 20;

    // Exactly 20 characters of the alphabet, upper case, no separators.
    QString value;

    bool operator==(const DevicePairingCode&) const = default;

    // 100 random bits from the secure generator.
    static DevicePairingCode random();
    // The code in a typed or scanned text: upper-cased, white space and "-" dropped, then exactly
    // 20 characters of the alphabet. MessagingError invalidInvitation otherwise; look-alike letters
    // are refused, not corrected.
    static DevicePairingCode fromText(const QString& text);

    // Four groups of five separated by single spaces.
    QString formatted() const;
    // SHA-256 of the pairing label, the purpose word, "|" and the code: 32 bytes, wiped with their
    // holder.
    secretbox::SecretBytes digest(const char* purpose) const;
    // The link's id: the first 16 bytes of the id digest, unchanged.
    QUuid linkID() const;
    // The link's secret: the secret digest in unpadded base64url (43 characters).
    QString linkSecret() const;
    // The salt of the transfer key: the transfer digest in standard base64 (44 characters).
    QString transferSalt() const;

    // HMAC-SHA256 under the proof digest of the role word, "|" and the message, in standard base64.
    // `primary` names the role of the device that makes the proof.
    QString authenticationProof(const QString& message, bool primary) const;
    // Whether the proof is the one the device of that role makes for the message; false for an
    // absent proof or one that is not standard base64. Compared in constant time.
    bool verifyAuthenticationProof(const std::optional<QString>& proof, const QString& message, bool primary) const;
};

} // namespace parlume
