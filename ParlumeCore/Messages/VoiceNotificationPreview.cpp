#include "Messages/VoiceNotificationPreview.h"

#include "Build/BuildConstants.h"
#include "Crypto/CryptoError.h"
#include "Crypto/Hpke.h"
#include "Messages/UnicodeText.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <array>
#include <memory>

namespace parlume {

namespace {

constexpr int nonceSize = 12;
constexpr int tagSize = 16;
constexpr int keySize = 32;

// ----- Excerpt --------------------------------------------------------------------------------

QString trimmedSpaces(QString text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.sliced(begin, end - begin);
}

// ----- Sealing --------------------------------------------------------------------------------

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};

// ChaCha20-Poly1305 combined box: nonce | ciphertext | tag.
QByteArray sealCombined(const QByteArray& key, const QByteArray& additionalData, const QByteArray& plaintext)
{
    QByteArray box(nonceSize + plaintext.size() + tagSize, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    if (RAND_bytes(out, nonceSize) != 1)
        throw CryptoError(CryptoError::Kind::library, "preview nonce");
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    const bool sealedOk = ctx
        && EVP_EncryptInit_ex2(ctx.get(), EVP_chacha20_poly1305(), reinterpret_cast<const unsigned char*>(key.constData()),
                               out, nullptr) == 1
        && EVP_EncryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(additionalData.constData()),
                             static_cast<int>(additionalData.size())) == 1
        && EVP_EncryptUpdate(ctx.get(), out + nonceSize, &length, reinterpret_cast<const unsigned char*>(plaintext.constData()),
                             static_cast<int>(plaintext.size())) == 1
        && EVP_EncryptFinal_ex(ctx.get(), out + nonceSize + length, &length) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, tagSize, out + nonceSize + plaintext.size()) == 1;
    if (!sealedOk)
        throw CryptoError(CryptoError::Kind::library, "preview sealing");
    return box;
}

// ----- Pair key -------------------------------------------------------------------------------

struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const noexcept { EVP_PKEY_CTX_free(ctx); }
};
struct KdfFree {
    void operator()(EVP_KDF* kdf) const noexcept { EVP_KDF_free(kdf); }
};
struct KdfCtxFree {
    void operator()(EVP_KDF_CTX* ctx) const noexcept { EVP_KDF_CTX_free(ctx); }
};

// Wipes a secret when it goes out of scope, however the function is left.
struct Wiped {
    QByteArray bytes;
    ~Wiped()
    {
        if (!bytes.isEmpty())
            OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
};

std::array<unsigned char, 32> sharedSecret(EVP_PKEY* privateKey, EVP_PKEY* peer)
{
    std::array<unsigned char, 32> secret{};
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, privateKey, nullptr));
    std::size_t length = secret.size();
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1)
        throw CryptoError(CryptoError::Kind::library, "X25519 key agreement setup");
    // OpenSSL checks the peer here and refuses the all-zero result of a low-order point.
    if (EVP_PKEY_derive_set_peer_ex(ctx.get(), peer, 0) != 1 || EVP_PKEY_derive(ctx.get(), secret.data(), &length) != 1
        || length != secret.size()) {
        OPENSSL_cleanse(secret.data(), secret.size());
        throw CryptoError(CryptoError::Kind::keyAgreementFailure, "notification key agreement");
    }
    return secret;
}

QByteArray hkdfSha256(const unsigned char* secret, std::size_t secretSize, const QByteArray& salt,
                      const QByteArray& info)
{
    std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
    std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!ctx)
        throw CryptoError(CryptoError::Kind::library, "HKDF setup");
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(secret), secretSize),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.constData()),
                                          static_cast<std::size_t>(salt.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.constData()),
                                          static_cast<std::size_t>(info.size())),
        OSSL_PARAM_construct_end(),
    };
    QByteArray key(keySize, Qt::Uninitialized);
    if (EVP_KDF_derive(ctx.get(), reinterpret_cast<unsigned char*>(key.data()), keySize, params) != 1)
        throw CryptoError(CryptoError::Kind::library, "HKDF");
    return key;
}

} // namespace

std::optional<QString> VoiceNotificationPreview::excerpt(QStringView text)
{
    QString result;
    qsizetype characterCount = 0;
    qsizetype byteCount = 0;
    for (QStringView word : unicode::words(text)) {
        if (!result.isEmpty()) {
            result += u' ';
            ++characterCount;
            ++byteCount;
        }
        for (QStringView character : unicode::characters(word)) {
            const qsizetype bytes = unicode::utf8Length(character);
            if (characterCount >= maximumCharacters || byteCount + bytes > maximumBytes) {
                // A word cut right after its separating space must not leave that space behind.
                QString cut = trimmedSpaces(result);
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
    return QByteArray(build::voiceNotificationPreviewLabel)
        + (uuidText(message) + u'|' + uuidText(sender) + u'|' + uuidText(recipient)).toUtf8();
}

std::optional<QString> VoiceNotificationPreview::sealed(QStringView source, const QDateTime& sendDate,
                                                        std::optional<MessageLifetime> lifetime,
                                                        const QByteArray& key, const QUuid& message,
                                                        const QUuid& sender, const QUuid& recipient)
{
    const auto text = excerpt(source);
    if (!text || text->isEmpty() || key.size() != keySize || !sendDate.isValid())
        return std::nullopt;
    const qint64 lifetimeSeconds = lifetime == MessageLifetime::oneMinute ? 60 : 300;
    try {
        const Payload payload{ *text, sendDate.addSecs(lifetimeSeconds) };
        const QByteArray box = sealCombined(key, associatedData(message, sender, recipient), encodeJson(payload));
        return QString::fromLatin1(box.toBase64());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void to_json(Json& j, const VoiceNotificationPreview::Payload& payload)
{
    put(j, "text", payload.text);
    writeReferenceDate(j, "expires", payload.expires);
}

void from_json(const Json& j, VoiceNotificationPreview::Payload& payload)
{
    payload.text = required<QString>(j, "text");
    payload.expires = readReferenceDate(j, "expires");
}

QByteArray voiceNotificationKey(const DeviceIdentity& identity, const QString& peerKey, const QUuid& sender,
                                const QUuid& recipient)
{
    DeviceIdentity::validatePublicKey(peerKey);
    const hpke::PublicKey peer = hpke::PublicKey::fromRawRepresentation(*decodeBase64Strict(QStringView(peerKey)));
    // The identity keeps its private key to itself; its raw form rebuilds a key for this one
    // agreement and is wiped straight after.
    const Wiped raw{ identity.rawRepresentation() };
    const hpke::PrivateKey own = hpke::PrivateKey::fromRawRepresentation(raw.bytes);

    std::array<unsigned char, 32> secret = sharedSecret(own.evpKey(), peer.evpKey());
    const QByteArray info = (uuidText(sender) + u'|' + uuidText(recipient)).toUtf8();
    try {
        QByteArray key = hkdfSha256(secret.data(), secret.size(), QByteArray(build::voiceNotificationKeyLabel), info);
        OPENSSL_cleanse(secret.data(), secret.size());
        return key;
    } catch (...) {
        OPENSSL_cleanse(secret.data(), secret.size());
        throw;
    }
}

} // namespace parlume
