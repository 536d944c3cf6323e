/*
 * Produces the encrypted preview text for a notification and derives the key it is sealed under. A
 * caller gets the key from voiceNotificationKey() and passes its bytes to sealed(), which shortens
 * the text with excerpt(), adds an expiry date, encodes both as JSON and seals them with
 * associatedData() bound in. Key derivation reports failure by throwing, whereas sealed() turns an
 * exception from encoding or sealing into an empty result. Sender and recipient must be given in
 * the same order throughout.
 */
#include "ParlumeCore/Messages/VoiceNotificationPreview.h"

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Crypto/Hpke.h"
#include "ParlumeCore/Crypto/OpenSslLifetime.h"
#include "ParlumeCore/Crypto/SecretBox.h"
#include "ParlumeCore/Errors/CryptoError.h"
#include "ParlumeCore/Messages/UnicodeText.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <memory>

namespace parlume {

namespace {

// ----- Excerpt --------------------------------------------------------------------------------

QString trimmedSpaces(QString text)
{
    // Testing U+0020 alone is enough here: excerpt() inserts no other separator, and words() has
    // already split on the rest.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.sliced(begin, end - begin);
}

// ----- Sealing --------------------------------------------------------------------------------

// ----- Pair key -------------------------------------------------------------------------------

struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const noexcept { EVP_PKEY_CTX_free(ctx); }
};
std::array<unsigned char, 32> sharedSecret(EVP_PKEY* privateKey, EVP_PKEY* peer)
{
    std::array<unsigned char, 32> secret{};
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, privateKey, nullptr));
    // Passed in as the buffer's size and set by the derive call to the bytes written, so the later
    // comparison refuses any result that is not exactly 32 bytes.
    std::size_t length = secret.size();
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1)
        throw CryptoError(CryptoError::Kind::library, "X25519 key agreement setup");
    // OpenSSL checks the peer here and refuses the all-zero result of a low-order point.
    if (EVP_PKEY_derive_set_peer_ex(ctx.get(), peer, 0) != 1 ||
        EVP_PKEY_derive(ctx.get(), secret.data(), &length) != 1 || length != secret.size()) {
        // Wiped before the throw, because unwinding would leave whatever was written on the stack.
        // On success the caller receives a plain array and has to wipe it.
        OPENSSL_cleanse(secret.data(), secret.size());
        throw CryptoError(CryptoError::Kind::keyAgreementFailure, "notification key agreement");
    }
    return secret;
}

} // namespace

std::optional<QString> VoiceNotificationPreview::excerpt(QStringView text)
{
    QString result;
    qsizetype characterCount = 0;
    qsizetype byteCount = 0;
    for (QStringView word : unicode::words(text)) {
        // The space is counted before the next character is tested. After a 119-character word it
        // brings the count to 120, the next word's first character is refused, and the trim
        // returns the 119 characters.
        if (!result.isEmpty()) {
            result += u' ';
            ++characterCount;
            ++byteCount;
        }
        for (QStringView character : unicode::characters(word)) {
            const qsizetype bytes = unicode::utf8Length(character);
            // Both limits are tested before appending, so a cluster goes in whole or not at all.
            // With four-byte emoji the byte limit acts first: 64 of them fill 256 bytes and the
            // 65th is refused.
            if (characterCount >= maximumCharacters || byteCount + bytes > maximumBytes) {
                // A word cut right after its separating space must not leave that space behind.
                QString cut = trimmedSpaces(result);
                // The cut is empty when the very first cluster alone exceeds the byte limit, as a
                // letter with a long run of combining marks can.
                return cut.isEmpty() ? std::nullopt : std::optional<QString>(cut);
            }
            result += character;
            ++characterCount;
            byteCount += bytes;
        }
    }
    return result.isEmpty() ? std::nullopt : std::optional<QString>(result);
}

QByteArray VoiceNotificationPreview::associatedData(const QUuid& message, const QUuid& sender, const QUuid& recipient)
{
    // Whoever opens the box must rebuild these exact bytes; a different id, order or letter case
    // makes authentication fail. No separator stands between the label and the first id.
    return QByteArray(build::voiceNotificationPreviewLabel) +
           (uuidText(message) + u'|' + uuidText(sender) + u'|' + uuidText(recipient)).toUtf8();
}

std::optional<QString> VoiceNotificationPreview::sealed(QStringView source, const QDateTime& sendDate,
                                                        std::optional<MessageLifetime> lifetime, const QByteArray& key,
                                                        const QUuid& message, const QUuid& sender,
                                                        const QUuid& recipient)
{
    const auto text = excerpt(source);
    if (!text || text->isEmpty() || key.size() != secretbox::keyLength || !sendDate.isValid()) return std::nullopt;
    // An absent lifetime compares unequal to oneMinute and so gets 300 seconds. A message sent at
    // 12:00:00 expires at 12:01:00 or 12:05:00.
    const qint64 lifetimeSeconds = lifetime == MessageLifetime::oneMinute ? 60 : 300;
    try {
        const Payload payload{*text, sendDate.addSecs(lifetimeSeconds)};
        const QByteArray box = secretbox::seal(key, encodeJson(payload), associatedData(message, sender, recipient));
        // Base64 is pure ASCII, so the Latin-1 conversion loses nothing.
        return QString::fromLatin1(box.toBase64());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void to_json(Json& j, const VoiceNotificationPreview::Payload& payload)
{
    // These member names and the date form are what from_json() reads back, so the two functions
    // must change together.
    put(j, "text", payload.text);
    writeReferenceDate(j, "expires", payload.expires);
}

void from_json(const Json& j, VoiceNotificationPreview::Payload& payload)
{
    payload.text = required<QString>(j, "text");
    payload.expires = readReferenceDate(j, "expires");
}

secretbox::SecretBytes voiceNotificationKey(const DeviceIdentity& identity, const QString& peerKey, const QUuid& sender,
                                            const QUuid& recipient)
{
    // Has to run first: the decoded key on the next line is dereferenced without a test of its
    // own.
    DeviceIdentity::validatePublicKey(peerKey);
    const hpke::PublicKey peer = hpke::PublicKey::fromRawRepresentation(*decodeBase64Strict(QStringView(peerKey)));
    // The identity keeps its private key to itself; its raw form rebuilds a key for this one
    // agreement and is wiped straight after.
    const secretbox::SecretBytes raw(identity.rawRepresentation());
    const hpke::PrivateKey own = hpke::PrivateKey::fromRawRepresentation(raw.bytes());

    std::array<unsigned char, 32> secret = sharedSecret(own.evpKey(), peer.evpKey());
    // The QByteArray takes its own copy of the bytes, which lets the array be wiped as soon as the
    // holder exists.
    const secretbox::SecretBytes shared(
        QByteArray(reinterpret_cast<const char*>(secret.data()), static_cast<qsizetype>(secret.size())));
    OPENSSL_cleanse(secret.data(), secret.size());
    // The order makes keys differ by direction: A writing to B uses A|B and B writing to A uses
    // B|A, so one shared secret yields two keys.
    const QByteArray info = (uuidText(sender) + u'|' + uuidText(recipient)).toUtf8();
    return secretbox::deriveKey(shared.bytes(), info, QByteArray(build::voiceNotificationKeyLabel));
}

} // namespace parlume
