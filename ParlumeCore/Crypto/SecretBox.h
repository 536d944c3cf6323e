#pragma once

// The ChaCha20-Poly1305 combined box (nonce, ciphertext, tag) under a symmetric key, and the
// HKDF-SHA256 derivation of such keys. It seals what one account keeps for its own devices
// (contact book, sound settings, each under a key every device of the account derives from the
// account's private key) and the notification previews two devices share.

#include <QByteArray>

#include <utility>

namespace parlume {
class DeviceIdentity;
}

namespace parlume::secretbox {

inline constexpr qsizetype keyLength = 32;
inline constexpr qsizetype nonceLength = 12;
inline constexpr qsizetype tagLength = 16;
// A box holds at least its nonce and its tag.
inline constexpr qsizetype minimumBoxLength = nonceLength + tagLength;

// Secret bytes (a derived key, a copy of a private key) that are wiped when their holder goes,
// however its scope is left. Move-only: the holder owns its buffer, and a moved-from holder is
// empty. A QByteArray copied from bytes() shares that buffer and is wiped with it, so such a copy
// is good only while the holder lives.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(QByteArray bytes) noexcept : bytes_(std::move(bytes)) {}
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::exchange(other.bytes_, {})) {}
    SecretBytes& operator=(SecretBytes&& other) noexcept
    {
        if (this != &other) {
            wipe();
            bytes_ = std::exchange(other.bytes_, {});
        }
        return *this;
    }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { wipe(); }

    const QByteArray& bytes() const noexcept { return bytes_; }

private:
    void wipe() noexcept;
    QByteArray bytes_;
};

// HKDF-SHA256, 32 bytes of output, wiped when the holder goes; the salt is empty unless given.
SecretBytes deriveKey(const QByteArray& inputKeyMaterial, const QByteArray& info, const QByteArray& salt = {});
// The same with the identity's 32 raw private-key bytes as input key material; the copy of the
// private key is wiped before it returns.
SecretBytes deriveKey(const DeviceIdentity& identity, const QByteArray& info);

// The combined box: a fresh random 12-byte nonce, the ciphertext, the 16-byte tag, bound to the
// additional data. CryptoError::invalidKey for a key that is not 32 bytes.
QByteArray seal(const QByteArray& key, const QByteArray& plaintext, const QByteArray& additionalData = {});

// Opens a combined box. CryptoError::invalidParameter for a box shorter than 28 bytes,
// CryptoError::authenticationFailure for one that does not authenticate under the key.
QByteArray open(const QByteArray& key, const QByteArray& box, const QByteArray& additionalData = {});

} // namespace parlume::secretbox
