#include "ParlumeCore/Crypto/DeviceIdentity.h"

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Errors/MessagingError.h"

namespace parlume {

namespace {

// The info label, hashed into the key schedule once per process (thread-safe static
// initialisation) and read-only afterwards.
const hpke::PreparedInfo& envelopeInfo()
{
    static const hpke::PreparedInfo info{QByteArray(build::envelopeInfoLabel)};
    return info;
}

// A key text from elsewhere: strict standard base64 of exactly 32 bytes, else invalidPublicKey.
// The strict decoder accepts one text per key, so comparing key texts compares keys.
hpke::PublicKey parsePublicKeyText(const QString& keyText)
{
    const auto raw = decodeBase64Strict(QStringView(keyText));
    if (!raw || raw->size() != static_cast<qsizetype>(hpke::publicKeySize))
        throw MessagingError(MessagingError::Case::invalidPublicKey);
    return hpke::PublicKey::fromRawRepresentation(*raw);
}

} // namespace

// ---- SealedMessage

void to_json(Json& j, const SealedMessage& message)
{
    put(j, "encapsulatedKey", message.encapsulatedKey);
    put(j, "ciphertext", message.ciphertext);
}

void from_json(const Json& j, SealedMessage& message)
{
    message.encapsulatedKey = required<QByteArray>(j, "encapsulatedKey");
    message.ciphertext = required<QByteArray>(j, "ciphertext");
}

// ---- DeviceIdentity

DeviceIdentity::DeviceIdentity() : DeviceIdentity(hpke::PrivateKey::generate()) {}

DeviceIdentity::DeviceIdentity(hpke::PrivateKey key)
    : key_(std::move(key)), publicKeyText_(encodeBase64(key_.publicKey().rawRepresentation()))
{}

DeviceIdentity DeviceIdentity::fromRawRepresentation(const QByteArray& raw)
{
    return DeviceIdentity(hpke::PrivateKey::fromRawRepresentation(raw));
}

QByteArray DeviceIdentity::rawRepresentation() const
{
    return key_.rawRepresentation();
}

void DeviceIdentity::validatePublicKey(const QString& keyText)
{
    parsePublicKeyText(keyText);
}

hpke::PublicKey DeviceIdentity::publicKeyOf(const QString& keyText) const
{
    // Every message is also sealed to this device's own key: that text needs no parsing.
    if (keyText == publicKeyText_) return key_.publicKey();
    return parsePublicKeyText(keyText);
}

SealedMessage DeviceIdentity::seal(const QByteArray& plaintext, const QString& recipientKey,
                                   const QByteArray& additionalData) const
{
    const hpke::PublicKey recipient = publicKeyOf(recipientKey);
    hpke::SealedBox box = hpke::sealAuth(recipient, envelopeInfo(), additionalData, plaintext, key_);
    return SealedMessage{std::move(box.encapsulatedKey), std::move(box.ciphertext)};
}

QByteArray DeviceIdentity::open(const SealedMessage& message, const QString& senderKey,
                                const QByteArray& additionalData) const
{
    const hpke::PublicKey sender = publicKeyOf(senderKey);
    return hpke::openAuth(message.encapsulatedKey, key_, envelopeInfo(), additionalData, message.ciphertext, sender);
}

} // namespace parlume
