#pragma once

// The short preview that rides along with a message so that the recipient's notification can show
// a line of it before the message itself is fetched and opened.
//
// A preview is the JSON of a Payload (the excerpt and an expiry date) sealed with
// ChaCha20-Poly1305 under a key that sender and recipient both derive from their key pair, bound
// to the message id, sender and recipient, and carried as base64 text:
//     nonce (12 random bytes) | ciphertext | tag (16 bytes)
// This library only produces previews; the reading steps are those of a notification extension.

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Crypto/SecretBox.h"
#include "ParlumeCore/Messages/MessageLifetime.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace parlume {

class VoiceNotificationPreview {
public:
    struct Payload {
        QString text;
        // JSON: seconds with fraction since 2001-01-01 00:00:00 UTC.
        QDateTime expires;

        bool operator==(const Payload&) const = default;
    };

    static constexpr qsizetype maximumCharacters = 120;
    static constexpr qsizetype maximumBytes = 256;

    // One line of at most 120 characters and 256 UTF-8 bytes: the words of the text joined by
    // single spaces, cut at a whole character. None when nothing remains.
    static std::optional<QString> excerpt(QStringView text);

    // The preview label, then MESSAGE|SENDER|RECIPIENT in upper-case UUID text.
    static QByteArray associatedData(const QUuid& message, const QUuid& sender, const QUuid& recipient);

    // The sealed preview of `source`, expiring 60 s after the send date for a one-minute message
    // and 300 s after it otherwise. None when the excerpt is empty, the key is not 32 bytes or
    // anything fails: a preview is a courtesy and never stops a message.
    static std::optional<QString> sealed(QStringView source, const QDateTime& sendDate,
                                         std::optional<MessageLifetime> lifetime, const QByteArray& key,
                                         const QUuid& message, const QUuid& sender, const QUuid& recipient);
};

void to_json(Json& j, const VoiceNotificationPreview::Payload& payload);
void from_json(const Json& j, VoiceNotificationPreview::Payload& payload);

// The 32-byte key of the previews between this device and a peer: HKDF-SHA256 of their X25519
// shared secret, salted with the notification-key label, with SENDER|RECIPIENT as info. The
// sender names the recipient's key and the recipient the sender's key; both get the same key
// because the info always names the sender first.
// The key is wiped when its holder goes. MessagingError::invalidPublicKey for a bad key text;
// CryptoError for a refused key agreement.
secretbox::SecretBytes voiceNotificationKey(const DeviceIdentity& identity, const QString& peerKey, const QUuid& sender,
                                            const QUuid& recipient);

} // namespace parlume
