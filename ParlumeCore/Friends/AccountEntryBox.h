#pragma once

// The sealed form of the entries an account keeps on the relay for its own devices only (contact
// book, sound settings): a ChaCha20-Poly1305 combined box under a key that every device of the
// account derives from the account's private key with HKDF-SHA256. The relay stores the boxes and
// can read none of them.

#include <QByteArray>

namespace parlume {
class DeviceIdentity;
}

namespace parlume::accountbox {

inline constexpr qsizetype keyLength = 32;
inline constexpr qsizetype nonceLength = 12;
inline constexpr qsizetype tagLength = 16;
// A box holds at least its nonce and its tag.
inline constexpr qsizetype minimumBoxLength = nonceLength + tagLength;

// HKDF-SHA256 with an empty salt, 32 bytes of output.
QByteArray deriveKey(const QByteArray& inputKeyMaterial, const QByteArray& info);
// The same with the identity's 32 raw private-key bytes as input key material; the copy of the
// private key is wiped before it returns.
QByteArray deriveKey(const DeviceIdentity& identity, const QByteArray& info);

// The combined box: a fresh random 12-byte nonce, the ciphertext, the 16-byte tag. No additional
// data. CryptoError::invalidKey for a key that is not 32 bytes.
QByteArray seal(const QByteArray& key, const QByteArray& plaintext);

// Opens a combined box. CryptoError::invalidParameter for a box shorter than 28 bytes,
// CryptoError::authenticationFailure for one that does not authenticate under the key.
QByteArray open(const QByteArray& key, const QByteArray& box);

} // namespace parlume::accountbox
