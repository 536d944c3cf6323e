/*
 * Derives keys with HKDF-SHA256 and seals byte arrays with ChaCha20-Poly1305. A sealed box is one
 * array of nonce, ciphertext and tag, so opening it takes just the key and the same additional
 * data. Sealing and opening share their helpers and one order of calls: key and nonce first, then
 * additional data, then text. Failures are thrown as CryptoError.
 */
#include "ParlumeCore/Crypto/SecretBox.h"

#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Crypto/OpenSslLifetime.h"
#include "ParlumeCore/Errors/CryptoError.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <memory>

namespace parlume::secretbox {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

[[noreturn]] void fail(CryptoError::Kind kind, const char* what)
{
    throw CryptoError(kind, what);
}

CipherContext newContext()
{
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context) fail(CryptoError::Kind::library, "EVP_CIPHER_CTX_new");
    return context;
}

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// The cipher set-up takes a bare pointer and reads 32 bytes from it, so a shorter key would be
// read past its end.
void requireKey(const QByteArray& key)
{
    if (key.size() != keyLength) fail(CryptoError::Kind::invalidKey, "ChaCha20-Poly1305 needs a 32-byte key");
}

// The null output pointer marks these bytes as authenticated but not encrypted. They must go in
// after the nonce and before the text.
void addAdditionalData(EVP_CIPHER_CTX* context, const QByteArray& additionalData, bool sealing)
{
    if (additionalData.isEmpty()) return;
    int written = 0;
    const int ok = sealing ? EVP_EncryptUpdate(context, nullptr, &written, bytes(additionalData),
                                               static_cast<int>(additionalData.size()))
                           : EVP_DecryptUpdate(context, nullptr, &written, bytes(additionalData),
                                               static_cast<int>(additionalData.size()));
    if (ok != 1) fail(CryptoError::Kind::library, "ChaCha20-Poly1305 additional data");
}

} // namespace

// With no mode set, HKDF extracts and then expands: equal inputs give the same key, and another
// info gives an unrelated one.
SecretBytes deriveKey(const QByteArray& inputKeyMaterial, const QByteArray& info, const QByteArray& salt)
{
    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
    if (!kdf) fail(CryptoError::Kind::library, "fetching HKDF");
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(EVP_KDF_CTX_new(kdf.get()), EVP_KDF_CTX_free);
    if (!context) fail(CryptoError::Kind::library, "HKDF context");

    char digest[] = "SHA256";
    // OpenSSL only reads the octet strings; its parameter type is not const.
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(inputKeyMaterial.constData()),
                                          static_cast<size_t>(inputKeyMaterial.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.constData()),
                                          static_cast<size_t>(info.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.constData()),
                                          static_cast<size_t>(salt.size())),
        OSSL_PARAM_construct_end(),
    };
    SecretBytes key(QByteArray(keyLength, Qt::Uninitialized));
    // constData() does not detach, so the derived bytes land in the buffer that key holds and not
    // in a copy.
    auto* out = reinterpret_cast<unsigned char*>(const_cast<char*>(key.bytes().constData()));
    if (EVP_KDF_derive(context.get(), out, static_cast<size_t>(keyLength), params) != 1)
        fail(CryptoError::Kind::library, "HKDF-SHA256");
    return key;
}

SecretBytes deriveKey(const DeviceIdentity& identity, const QByteArray& info)
{
    const SecretBytes raw(identity.rawRepresentation());
    return deriveKey(raw.bytes(), info);
}

// OPENSSL_cleanse is a write the compiler may not drop. data() would detach a shared array and
// wipe just the fresh copy.
void SecretBytes::wipe() noexcept
{
    // In place, shared or not: a copy taken from bytes() must not outlive the secret. Only a
    // buffer of its own is written to (never static data).
    if (bytes_.data_ptr().isMutable())
        OPENSSL_cleanse(const_cast<char*>(bytes_.constData()), static_cast<size_t>(bytes_.size()));
}

// For 5 bytes of plaintext the box is 12 + 5 + 16 = 33 bytes: nonce at 0, ciphertext at 12, tag at
// 17.
QByteArray seal(const QByteArray& key, const QByteArray& plaintext, const QByteArray& additionalData)
{
    requireKey(key);
    QByteArray box(nonceLength + plaintext.size() + tagLength, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    // Two boxes under one key must not share a nonce, or their keystreams would match.
    if (RAND_bytes(out, nonceLength) != 1) fail(CryptoError::Kind::library, "RAND_bytes");

    auto context = newContext();
    int written = 0;
    if (EVP_EncryptInit_ex2(context.get(), EVP_chacha20_poly1305(), bytes(key), out, nullptr) != 1)
        fail(CryptoError::Kind::library, "ChaCha20-Poly1305 set-up");
    addAdditionalData(context.get(), additionalData, true);
    unsigned char* cursor = out + nonceLength;
    if (!plaintext.isEmpty() &&
        EVP_EncryptUpdate(context.get(), cursor, &written, bytes(plaintext), static_cast<int>(plaintext.size())) != 1)
        fail(CryptoError::Kind::library, "ChaCha20-Poly1305 seal");
    int finalWritten = 0;
    // The tag can be read only once the final step has run.
    if (EVP_EncryptFinal_ex(context.get(), cursor + written, &finalWritten) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, tagLength, out + nonceLength + plaintext.size()) != 1)
        fail(CryptoError::Kind::library, "ChaCha20-Poly1305 tag");
    return box;
}

QByteArray open(const QByteArray& key, const QByteArray& box, const QByteArray& additionalData)
{
    // Checked first so that cipherLength cannot go negative: 28 bytes leave 0, an empty plaintext,
    // and 33 leave 5.
    if (box.size() < minimumBoxLength) fail(CryptoError::Kind::invalidParameter, "a sealed box is at least 28 bytes");
    requireKey(key);
    const auto* in = bytes(box);
    const qsizetype cipherLength = box.size() - nonceLength - tagLength;
    QByteArray plaintext(cipherLength, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plaintext.data());

    auto context = newContext();
    int written = 0;
    if (EVP_DecryptInit_ex2(context.get(), EVP_chacha20_poly1305(), bytes(key), in, nullptr) != 1)
        fail(CryptoError::Kind::library, "ChaCha20-Poly1305 set-up");
    addAdditionalData(context.get(), additionalData, false);
    if (cipherLength > 0 &&
        EVP_DecryptUpdate(context.get(), out, &written, in + nonceLength, static_cast<int>(cipherLength)) != 1)
        fail(CryptoError::Kind::library, "ChaCha20-Poly1305 open");
    // A copy, because the control call takes a non-const pointer. The tag must be set before the
    // final step, which compares it.
    QByteArray tag = box.right(tagLength);
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, tagLength, tag.data()) != 1)
        fail(CryptoError::Kind::library, "ChaCha20-Poly1305 tag");
    int finalWritten = 0;
    // The update has already written plaintext that was not yet authenticated, so on a mismatch it
    // is wiped and not returned. A wrong key, a changed box or different additional data all end
    // here.
    if (EVP_DecryptFinal_ex(context.get(), out + written, &finalWritten) != 1) {
        OPENSSL_cleanse(plaintext.data(), static_cast<size_t>(plaintext.size()));
        fail(CryptoError::Kind::authenticationFailure, "the box does not authenticate under this key");
    }
    return plaintext;
}

} // namespace parlume::secretbox
