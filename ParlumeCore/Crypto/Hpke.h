#pragma once

// Hybrid public-key encryption (RFC 9180) with one fixed cipher suite:
// DHKEM(X25519, HKDF-SHA256), HKDF-SHA256 and ChaCha20-Poly1305, in base and authenticated mode.
// Built on OpenSSL 3.0 primitives (X25519 key agreement, HMAC-SHA256, ChaCha20-Poly1305), which
// has no HPKE interface of its own. Every failure is a CryptoError.

#include "ParlumeCore/Errors/CryptoError.h"

#include <QByteArray>
#include <openssl/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace parlume::hpke {

inline constexpr std::uint16_t kemId = 0x0020;  // DHKEM(X25519, HKDF-SHA256)
inline constexpr std::uint16_t kdfId = 0x0001;  // HKDF-SHA256
inline constexpr std::uint16_t aeadId = 0x0003; // ChaCha20-Poly1305

inline constexpr std::size_t publicKeySize = 32;       // Npk
inline constexpr std::size_t privateKeySize = 32;      // Nsk
inline constexpr std::size_t encapsulatedKeySize = 32; // Nenc
inline constexpr std::size_t hashSize = 32;            // Nh
inline constexpr std::size_t keySize = 32;             // Nk
inline constexpr std::size_t nonceSize = 12;           // Nn
inline constexpr std::size_t tagSize = 16;             // Nt

enum class Mode : std::uint8_t {
    base = 0x00,
    auth = 0x02,
};

// An X25519 public key: its 32 raw bytes and the parsed OpenSSL key, shared between copies.
class PublicKey {
public:
    // Any 32 bytes form an X25519 public key; other lengths give CryptoError::invalidKey.
    static PublicKey fromRawRepresentation(const QByteArray& raw);
    static PublicKey fromRawBytes(const unsigned char* raw, std::size_t size);

    QByteArray rawRepresentation() const;
    const std::array<unsigned char, publicKeySize>& rawBytes() const noexcept { return raw_; }
    EVP_PKEY* evpKey() const noexcept { return key_.get(); }

    bool operator==(const PublicKey& other) const noexcept { return raw_ == other.raw_; }

private:
    friend class PrivateKey;
    PublicKey(std::shared_ptr<EVP_PKEY> key, const std::array<unsigned char, publicKeySize>& raw);

    std::shared_ptr<EVP_PKEY> key_;
    std::array<unsigned char, publicKeySize> raw_{};
};

// An X25519 private key with its public key. Copies share the one OpenSSL key, which is freed
// (and its bytes wiped by OpenSSL) with the last copy. Never logged.
class PrivateKey {
public:
    // A fresh random key.
    static PrivateKey generate();
    // The 32 raw private bytes; other lengths give CryptoError::invalidKey.
    static PrivateKey fromRawRepresentation(const QByteArray& raw);
    static PrivateKey fromRawBytes(const unsigned char* raw, std::size_t size);
    // DeriveKeyPair of the KEM: the key that input keying material determines.
    static PrivateKey derive(const QByteArray& ikm);

    // The 32 raw private bytes: a secret, for storage only.
    QByteArray rawRepresentation() const;
    const PublicKey& publicKey() const noexcept { return public_; }
    EVP_PKEY* evpKey() const noexcept;

    // DH(sk, pk): writes the 32-byte X25519 shared secret with peer to out (the caller wipes it).
    // CryptoError::keyAgreementFailure when the result is all zero (a low-order peer point).
    void keyAgreement(const PublicKey& peer, unsigned char* out) const;

private:
    struct State;
    explicit PrivateKey(EVP_PKEY* key);

    std::shared_ptr<const State> state_;
    PublicKey public_;
};

// The context information of a key schedule, hashed once. A long-lived label is prepared once
// and reused for every setup.
class PreparedInfo {
public:
    explicit PreparedInfo(const QByteArray& info);

    // mode || psk_id_hash || info_hash, the key schedule context of one mode.
    std::array<unsigned char, 1 + 2 * hashSize> keyScheduleContext(Mode mode) const noexcept;

private:
    std::array<unsigned char, hashSize> pskIdHash_{};
    std::array<unsigned char, hashSize> infoHash_{};
};

namespace detail {
// The secrets a key schedule derives; only the setup functions build one.
struct KeySchedule;
} // namespace detail
struct ContextTestAccess;

// What sender and recipient contexts share: the base nonce, the sequence number and the
// exporter secret. Move-only; the secrets are wiped when the context goes.
class Context {
public:
    Context(Context&&) noexcept;
    Context& operator=(Context&&) noexcept;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context();

    // Secret export: length bytes bound to exporterContext (at most 255 * 32 bytes).
    QByteArray exportSecret(const QByteArray& exporterContext, std::size_t length) const;
    // The sequence number of the next message.
    std::uint64_t sequenceNumber() const noexcept { return sequence_; }

protected:
    Context(const detail::KeySchedule& schedule, bool encrypting);
    // The nonce of the current message; CryptoError::messageLimitReached once the sequence
    // numbers run out.
    std::array<unsigned char, nonceSize> currentNonce() const;

    struct CipherFree {
        void operator()(EVP_CIPHER_CTX* ctx) const noexcept;
    };
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> cipher_;
    std::array<unsigned char, nonceSize> baseNonce_{};
    std::array<unsigned char, hashSize> exporterSecret_{};
    std::uint64_t sequence_ = 0;

private:
    friend struct ContextTestAccess;
};

class SenderContext : public Context {
public:
    explicit SenderContext(const detail::KeySchedule& schedule);
    // Seals the next message: ciphertext followed by the 16-byte tag.
    QByteArray seal(const QByteArray& additionalData, const QByteArray& plaintext);
};

class RecipientContext : public Context {
public:
    explicit RecipientContext(const detail::KeySchedule& schedule);
    // Opens the next message; CryptoError::authenticationFailure when it does not authenticate
    // (the sequence number then stays where it was).
    QByteArray open(const QByteArray& additionalData, const QByteArray& ciphertext);
};

struct SenderSetup {
    QByteArray encapsulatedKey;
    SenderContext context;
};

SenderSetup setupBaseS(const PublicKey& recipient, const PreparedInfo& info);
SenderSetup setupAuthS(const PublicKey& recipient, const PreparedInfo& info, const PrivateKey& sender);
RecipientContext setupBaseR(const QByteArray& encapsulatedKey, const PrivateKey& recipient, const PreparedInfo& info);
RecipientContext setupAuthR(const QByteArray& encapsulatedKey, const PrivateKey& recipient, const PreparedInfo& info,
                            const PublicKey& sender);

// Single-shot forms: one message, sequence number 0, context dropped.
struct SealedBox {
    QByteArray encapsulatedKey;
    QByteArray ciphertext;
};

SealedBox sealBase(const PublicKey& recipient, const PreparedInfo& info, const QByteArray& additionalData,
                   const QByteArray& plaintext);
SealedBox sealAuth(const PublicKey& recipient, const PreparedInfo& info, const QByteArray& additionalData,
                   const QByteArray& plaintext, const PrivateKey& sender);
QByteArray openBase(const QByteArray& encapsulatedKey, const PrivateKey& recipient, const PreparedInfo& info,
                    const QByteArray& additionalData, const QByteArray& ciphertext);
QByteArray openAuth(const QByteArray& encapsulatedKey, const PrivateKey& recipient, const PreparedInfo& info,
                    const QByteArray& additionalData, const QByteArray& ciphertext, const PublicKey& sender);

} // namespace parlume::hpke
