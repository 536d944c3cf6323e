/*
 * Implements HPKE on top of OpenSSL, with an empty pre-shared key throughout. A setup call makes
 * one or two X25519 agreements, extractAndExpand hashes them into a shared secret,
 * detail::KeySchedule derives the cipher key, base nonce and exporter secret from that, and the
 * resulting context seals or opens messages. Both sides must feed the same bytes in the same order
 * into the derivation, or their keys differ. One Hmac object is passed through a whole setup and
 * keyed again for each computation. The sequence number is not part of a box, so a recipient must
 * open boxes in the order they were sealed.
 */
#include "ParlumeCore/Crypto/Hpke.h"
#include "ParlumeCore/Crypto/HpkeTesting.h"
#include "ParlumeCore/Crypto/OpenSslLifetime.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace parlume::hpke {
namespace {

using Bytes = std::span<const unsigned char>;

// The returned range does not own its bytes: data must outlive it and must not be modified
// meanwhile.
Bytes bytesOf(const QByteArray& data)
{
    return {reinterpret_cast<const unsigned char*>(data.constData()), static_cast<std::size_t>(data.size())};
}

Bytes bytesOf(std::string_view text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Throws the CryptoError of a failed step, with OpenSSL's first reason, and leaves this thread's
// error queue empty so that no stale reason reaches a later, unrelated failure.
[[noreturn]] void fail(CryptoError::Kind kind, const char* step)
{
    std::string detail(step);
    // The code is 0 when the queue is empty, for instance when a call succeeded but returned an
    // unexpected length; the message is then the step name alone.
    if (const unsigned long code = ERR_get_error(); code != 0) {
        char reason[256];
        ERR_error_string_n(code, reason, sizeof reason);
        detail += " (";
        detail += reason;
        detail += ')';
    }
    ERR_clear_error();
    throw CryptoError(kind, detail);
}

// A fixed-size secret buffer, wiped when it goes out of scope.
template <std::size_t N>
struct SecretArray : std::array<unsigned char, N> {
    // A plain memset just before the end of a lifetime could be dropped as a dead store;
    // OPENSSL_cleanse is not. A copy into an ordinary array is not covered and needs its own
    // wiping.
    ~SecretArray() { OPENSSL_cleanse(this->data(), N); }
};

// Goes into every labeled extract and expand, so changing it changes all derived keys and makes
// existing boxes unreadable.
constexpr std::string_view versionLabel = "HPKE-v1";
// "KEM" || I2OSP(kem_id, 2)
constexpr std::array<unsigned char, 5> kemSuiteId{'K', 'E', 'M', kemId >> 8, kemId & 0xff};
// "HPKE" || I2OSP(kem_id, 2) || I2OSP(kdf_id, 2) || I2OSP(aead_id, 2)
constexpr std::array<unsigned char, 10> hpkeSuiteId{'H',          'P',        'K',          'E',         kemId >> 8,
                                                    kemId & 0xff, kdfId >> 8, kdfId & 0xff, aeadId >> 8, aeadId & 0xff};

// The algorithms are fetched from the default provider once per process and kept for its life.
EVP_MAC* hmacAlgorithm()
{
    // If the fetch throws, the static stays uninitialised and the next call tries again.
    static EVP_MAC* const mac = [] {
        EVP_MAC* fetched = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
        if (fetched == nullptr) fail(CryptoError::Kind::library, "fetching HMAC");
        return fetched;
    }();
    return mac;
}

EVP_CIPHER* aeadCipher()
{
    static EVP_CIPHER* const cipher = [] {
        EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
        if (fetched == nullptr) fail(CryptoError::Kind::library, "fetching ChaCha20-Poly1305");
        return fetched;
    }();
    return cipher;
}

// HMAC-SHA256 over one MAC context that is keyed again for every computation, so that a whole
// key schedule pays the context set-up once.
class Hmac {
public:
    Hmac() : ctx_(EVP_MAC_CTX_new(hmacAlgorithm()))
    {
        char digest[] = "SHA256";
        // Length 0 tells OpenSSL to measure the string itself. The digest set here stays with the
        // context, which is why start() passes no parameters.
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        if (ctx_ == nullptr || EVP_MAC_CTX_set_params(ctx_, params) != 1) {
            // The destructor does not run when the constructor throws, so the context is released
            // here; freeing a null one does nothing.
            EVP_MAC_CTX_free(ctx_);
            fail(CryptoError::Kind::library, "setting up HMAC-SHA256");
        }
    }
    ~Hmac() { EVP_MAC_CTX_free(ctx_); }
    // The object owns a raw context pointer, and a copy would free it a second time.
    Hmac(const Hmac&) = delete;
    Hmac& operator=(const Hmac&) = delete;

    // Begins a new computation and discards anything added since the last one. HMAC pads short
    // keys with zeros, so an empty key gives the same result as 32 zero bytes, which is what HKDF
    // prescribes for an absent salt.
    void start(Bytes key)
    {
        // An empty key must still be a non-null pointer: a null key would keep the previous one.
        static const unsigned char noKey = 0;
        if (EVP_MAC_init(ctx_, key.empty() ? &noKey : key.data(), key.size(), nullptr) != 1)
            fail(CryptoError::Kind::library, "keying HMAC");
    }
    void add(Bytes data)
    {
        if (!data.empty() && EVP_MAC_update(ctx_, data.data(), data.size()) != 1)
            fail(CryptoError::Kind::library, "HMAC update");
    }
    // Writes exactly hashSize bytes, for which out must have room. The next computation has to
    // begin with start().
    void finish(unsigned char* out)
    {
        std::size_t written = 0;
        if (EVP_MAC_final(ctx_, out, &written, hashSize) != 1 || written != hashSize)
            fail(CryptoError::Kind::library, "HMAC final");
    }

private:
    EVP_MAC_CTX* ctx_;
};

// LabeledExtract(salt, label, ikm) = HKDF-Extract(salt, "HPKE-v1" || suite_id || label || ikm)
void labeledExtract(Hmac& hmac, Bytes suiteId, Bytes salt, std::string_view label, Bytes ikm, unsigned char* out)
{
    // HKDF-Extract is a single HMAC with the salt as its key and the input keying material at the
    // end of its message.
    hmac.start(salt);
    hmac.add(bytesOf(versionLabel));
    hmac.add(suiteId);
    hmac.add(bytesOf(label));
    hmac.add(ikm);
    hmac.finish(out);
}

// LabeledExpand(prk, label, info, L) =
//     HKDF-Expand(prk, I2OSP(L, 2) || "HPKE-v1" || suite_id || label || info, L)
void labeledExpand(Hmac& hmac, Bytes suiteId, Bytes prk, std::string_view label, Bytes info, unsigned char* out,
                   std::size_t length)
{
    // The block counter is one byte, so HKDF ends at 255 blocks: 255 * 32 = 8160 bytes. The bound
    // also keeps the length within the two bytes encoded below.
    if (length > 255 * hashSize)
        throw CryptoError(CryptoError::Kind::invalidParameter, "expand length above 255 blocks");
    // Big-endian: 32 becomes 00 20 and 8160 becomes 1f e0. As the length is itself hashed, a
    // shorter request gives unrelated bytes and not a prefix of a longer one.
    const unsigned char encodedLength[2] = {static_cast<unsigned char>(length >> 8),
                                            static_cast<unsigned char>(length & 0xff)};
    SecretArray<hashSize> block;
    std::size_t done = 0;
    // Each round yields one block of 32 bytes. For a length of 40, round 1 supplies 32 bytes and
    // round 2 the remaining 8; for a length of 0 no round runs and out is untouched.
    for (unsigned counter = 1; done < length; ++counter) {
        const unsigned char counterByte = static_cast<unsigned char>(counter);
        hmac.start(prk);
        // From the second round on, the previous block is chained in. In the first round it is
        // still uninitialised and must stay out of the MAC.
        if (counter > 1) hmac.add(block);
        hmac.add(encodedLength);
        hmac.add(bytesOf(versionLabel));
        hmac.add(suiteId);
        hmac.add(bytesOf(label));
        hmac.add(info);
        hmac.add({&counterByte, 1});
        hmac.finish(block.data());
        const std::size_t take = std::min(hashSize, length - done);
        std::memcpy(out + done, block.data(), take);
        done += take;
    }
}

// Takes over the caller's reference. A null key gives a pointer that tests false, which
// fromRawBytes uses to detect a failed import.
std::shared_ptr<EVP_PKEY> adopt(EVP_PKEY* key)
{
    return {key, EVP_PKEY_free};
}

// Every box parses one or two peer keys. A fresh import context looks the key manager up each
// time (half the cost of an import); one context per thread, ready for imports, avoids that. It
// holds no key material. (OpenSSL contexts are not to be shared between threads.)
EVP_PKEY* importPublicKey(const unsigned char* raw)
{
    struct Importer {
        EVP_PKEY_CTX* ctx = nullptr;
        ~Importer() { EVP_PKEY_CTX_free(ctx); }
    };
    thread_local Importer importer;
    if (importer.ctx == nullptr) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "X25519", nullptr);
        // The context is stored in the thread's importer only once it is ready, so a failed set-up
        // is attempted again by the next import instead of leaving a half-prepared context behind.
        if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx) != 1) {
            EVP_PKEY_CTX_free(ctx);
            fail(CryptoError::Kind::library, "X25519 key import set-up");
        }
        importer.ctx = ctx;
    }
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<unsigned char*>(raw), publicKeySize),
        OSSL_PARAM_construct_end()};
    // Starting from null makes OpenSSL allocate a new key, which the caller then owns.
    EVP_PKEY* key = nullptr;
    // The reason is left in the error queue for the caller, who reports it through fail().
    if (EVP_PKEY_fromdata(importer.ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1) return nullptr;
    return key;
}

// The shared secret of the KEM, from the ephemeral-static and (auth mode) static-static DH
// outputs: ExtractAndExpand(dh, enc || pkRm [|| pkSm]).
void extractAndExpand(Hmac& hmac, Bytes dh, Bytes encapsulatedKey, const PublicKey& recipient, const PublicKey* sender,
                      unsigned char* sharedSecret)
{
    // Room for three public keys: base mode fills 64 bytes and authenticated mode 96. They are
    // public values, so a plain array without wiping is enough.
    std::array<unsigned char, 3 * publicKeySize> kemContext;
    // Hashing the public keys in ties the shared secret to these parties. The order is
    // encapsulated key, recipient, sender, on the sending and the receiving side alike.
    auto end = std::copy(encapsulatedKey.begin(), encapsulatedKey.end(), kemContext.begin());
    end = std::copy(recipient.rawBytes().begin(), recipient.rawBytes().end(), end);
    if (sender != nullptr) end = std::copy(sender->rawBytes().begin(), sender->rawBytes().end(), end);
    const Bytes context(kemContext.data(), static_cast<std::size_t>(end - kemContext.begin()));

    SecretArray<hashSize> prk;
    // The raw agreement output is not uniformly random, so it is extracted into a pseudorandom key
    // before anything is expanded from it.
    labeledExtract(hmac, kemSuiteId, {}, "eae_prk", dh, prk.data());
    labeledExpand(hmac, kemSuiteId, prk, "shared_secret", context, sharedSecret, hashSize);
}

} // namespace

namespace detail {

// Lives only as long as a setup call: the context copies what it needs, then these arrays wipe
// themselves.
struct KeySchedule {
    SecretArray<keySize> key;
    SecretArray<nonceSize> baseNonce;
    SecretArray<hashSize> exporterSecret;

    // KeySchedule<ROLE>(mode, shared_secret, info, psk = "", psk_id = "")
    KeySchedule(Hmac& hmac, Mode mode, Bytes sharedSecret, const PreparedInfo& info)
    {
        const auto context = info.keyScheduleContext(mode);
        SecretArray<hashSize> secret;
        // The arguments may look swapped, but HPKE defines it so: the shared secret is the salt,
        // and the pre-shared key, empty here, is the keying material.
        labeledExtract(hmac, hpkeSuiteId, sharedSecret, "secret", {}, secret.data());
        // The three outputs share secret and context; their different labels are what makes them
        // independent of one another.
        labeledExpand(hmac, hpkeSuiteId, secret, "key", context, key.data(), keySize);
        labeledExpand(hmac, hpkeSuiteId, secret, "base_nonce", context, baseNonce.data(), nonceSize);
        labeledExpand(hmac, hpkeSuiteId, secret, "exp", context, exporterSecret.data(), hashSize);
    }
};

} // namespace detail

// ---- Keys

PublicKey::PublicKey(std::shared_ptr<EVP_PKEY> key, const std::array<unsigned char, publicKeySize>& raw)
    : key_(std::move(key)), raw_(raw)
{}

PublicKey PublicKey::fromRawBytes(const unsigned char* raw, std::size_t size)
{
    // Must come before the import, which reads publicKeySize bytes whatever the real size is.
    if (size != publicKeySize)
        throw CryptoError(CryptoError::Kind::invalidKey, "X25519 public key of " + std::to_string(size) + " bytes");
    auto key = adopt(importPublicKey(raw));
    if (!key) fail(CryptoError::Kind::invalidKey, "X25519 public key");
    std::array<unsigned char, publicKeySize> bytes;
    // The raw bytes are kept beside the OpenSSL key, so that rawRepresentation can return them
    // without asking OpenSSL.
    std::memcpy(bytes.data(), raw, publicKeySize);
    return PublicKey(std::move(key), bytes);
}

PublicKey PublicKey::fromRawRepresentation(const QByteArray& raw)
{
    return fromRawBytes(reinterpret_cast<const unsigned char*>(raw.constData()), static_cast<std::size_t>(raw.size()));
}

QByteArray PublicKey::rawRepresentation() const
{
    return QByteArray(reinterpret_cast<const char*>(raw_.data()), publicKeySize);
}

// The OpenSSL key and a key-agreement context prepared for it once: each agreement duplicates
// that context (a fraction of the cost of setting one up) and only sets the peer. The prepared
// context is only ever read, which OpenSSL allows from several threads at once.
struct PrivateKey::State {
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* agreement = nullptr;

    // Takes ownership of the key; copying is deleted so that key and context are freed exactly
    // once.
    explicit State(EVP_PKEY* adopted) : key(adopted) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State()
    {
        EVP_PKEY_CTX_free(agreement);
        EVP_PKEY_free(key); // OpenSSL wipes the private bytes
    }
};

// Takes ownership of key. public_ needs some initial value, so it begins with a null key and zero
// bytes and is replaced once the raw public bytes have been read.
PrivateKey::PrivateKey(EVP_PKEY* key) : public_(nullptr, {})
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> owned(key, EVP_PKEY_free);
    auto state = std::make_shared<State>(owned.release());
    state->agreement = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    if (state->agreement == nullptr || EVP_PKEY_derive_init(state->agreement) != 1)
        fail(CryptoError::Kind::library, "X25519 key agreement set-up");
    std::array<unsigned char, publicKeySize> raw;
    // On input the capacity of the buffer, on output the number of bytes written.
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key, raw.data(), &length) != 1 || length != publicKeySize)
        fail(CryptoError::Kind::library, "X25519 public key of a private key");
    // The private key object also serves as the peer key of its own public half; the public
    // key shares the state so that the object outlives it.
    public_ = PublicKey(std::shared_ptr<EVP_PKEY>(state, key), raw);
    // public_ and state_ now both hold the State. It refers to neither of them, so there is no
    // ownership cycle and the last holder frees it.
    state_ = std::move(state);
}

EVP_PKEY* PrivateKey::evpKey() const noexcept
{
    return state_->key;
}

// Writes 32 bytes to out. This is raw key material, which the setup functions pass through
// extractAndExpand before any key is made from it.
void PrivateKey::keyAgreement(const PublicKey& peer, unsigned char* out) const
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_dup(state_->agreement),
                                                                    EVP_PKEY_CTX_free);
    if (!ctx) fail(CryptoError::Kind::library, "X25519 set-up");
    // Every 32-byte string is an X25519 public key: there is nothing for a peer check to do.
    if (EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.evpKey(), 0) != 1)
        fail(CryptoError::Kind::invalidKey, "X25519 peer key");
    // OpenSSL refuses an all-zero result, as the KEM requires.
    std::size_t length = 32;
    // A peer key of low order passes the import and is only refused here, hence an error kind of
    // its own rather than a library failure.
    if (EVP_PKEY_derive(ctx.get(), out, &length) != 1 || length != 32)
        fail(CryptoError::Kind::keyAgreementFailure, "X25519 key agreement");
}

PrivateKey PrivateKey::generate()
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    if (key == nullptr) fail(CryptoError::Kind::library, "X25519 key generation");
    // The constructor takes ownership of the new key.
    return PrivateKey(key);
}

PrivateKey PrivateKey::fromRawBytes(const unsigned char* raw, std::size_t size)
{
    if (size != privateKeySize)
        throw CryptoError(CryptoError::Kind::invalidKey, "X25519 private key of " + std::to_string(size) + " bytes");
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key_ex(nullptr, "X25519", nullptr, raw, size);
    if (key == nullptr) fail(CryptoError::Kind::invalidKey, "X25519 private key");
    return PrivateKey(key);
}

PrivateKey PrivateKey::fromRawRepresentation(const QByteArray& raw)
{
    return fromRawBytes(reinterpret_cast<const unsigned char*>(raw.constData()), static_cast<std::size_t>(raw.size()));
}

// Deterministic: the same ikm gives the same key pair, so ikm has to be as secret and as hard to
// guess as the private key itself.
PrivateKey PrivateKey::derive(const QByteArray& ikm)
{
    // DeriveKeyPair for X25519: the expanded bytes are the private key as they are (X25519
    // clamps the scalar when it uses it).
    Hmac hmac;
    SecretArray<hashSize> prk;
    SecretArray<privateKeySize> secretKey;
    labeledExtract(hmac, kemSuiteId, {}, "dkp_prk", bytesOf(ikm), prk.data());
    labeledExpand(hmac, kemSuiteId, prk, "sk", {}, secretKey.data(), privateKeySize);
    return fromRawBytes(secretKey.data(), secretKey.size());
}

QByteArray PrivateKey::rawRepresentation() const
{
    QByteArray raw(privateKeySize, Qt::Uninitialized);
    std::size_t length = privateKeySize;
    if (EVP_PKEY_get_raw_private_key(state_->key, reinterpret_cast<unsigned char*>(raw.data()), &length) != 1 ||
        length != privateKeySize) {
        // The buffer may already hold part of the secret, and unwinding would release it without
        // wiping.
        OPENSSL_cleanse(raw.data(), static_cast<std::size_t>(raw.size()));
        fail(CryptoError::Kind::library, "X25519 raw private key");
    }
    return raw;
}

// ---- Key schedule context

PreparedInfo::PreparedInfo(const QByteArray& info)
{
    // Neither hash depends on the mode or on any key, so one PreparedInfo serves any number of
    // setups. The first hashes an empty psk_id, which is why both its salt and its input are
    // empty.
    Hmac hmac;
    labeledExtract(hmac, hpkeSuiteId, {}, "psk_id_hash", {}, pskIdHash_.data());
    labeledExtract(hmac, hpkeSuiteId, {}, "info_hash", bytesOf(info), infoHash_.data());
}

// Builds 1 + 32 + 32 = 65 bytes: the mode, the psk_id hash and the info hash. Changing their order
// or sizes changes the derived keys.
std::array<unsigned char, 1 + 2 * hashSize> PreparedInfo::keyScheduleContext(Mode mode) const noexcept
{
    std::array<unsigned char, 1 + 2 * hashSize> context;
    // With the mode hashed in, base and authenticated setups derive different keys even from an
    // equal shared secret.
    context[0] = static_cast<unsigned char>(mode);
    std::copy(pskIdHash_.begin(), pskIdHash_.end(), context.begin() + 1);
    std::copy(infoHash_.begin(), infoHash_.end(), context.begin() + 1 + hashSize);
    return context;
}

// ---- Contexts

namespace {

// Feeds a byte range of any size to the cipher (its interface counts in int).
void cipherUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, Bytes in)
{
    // 2^30 fits in an int. The split does not affect the result, since the cipher treats
    // successive updates as one stream: 2.5 GiB go in as three calls of 1, 1 and 0.5 GiB.
    constexpr std::size_t step = std::size_t{1} << 30;
    while (!in.empty()) {
        const std::size_t take = std::min(in.size(), step);
        int written = 0;
        // A null out tells OpenSSL that the input is additional data, to be authenticated but not
        // encrypted.
        if (EVP_CipherUpdate(ctx, out, &written, in.data(), static_cast<int>(take)) != 1)
            fail(CryptoError::Kind::library, "ChaCha20-Poly1305 update");
        // Stays null for additional data; for a message it moves on by what was written.
        if (out != nullptr) out += written;
        in = in.subspan(take);
    }
}

} // namespace

void Context::CipherFree::operator()(EVP_CIPHER_CTX* ctx) const noexcept
{
    EVP_CIPHER_CTX_free(ctx);
}

// The direction is fixed here for the life of the context. No nonce is given yet, as seal and open
// set one for each message.
Context::Context(const detail::KeySchedule& schedule, bool encrypting) : cipher_(EVP_CIPHER_CTX_new())
{
    // The cipher context keeps the key (and wipes it when freed); each message only sets its nonce.
    if (!cipher_ ||
        EVP_CipherInit_ex2(cipher_.get(), aeadCipher(), schedule.key.data(), nullptr, encrypting ? 1 : 0, nullptr) != 1)
        fail(CryptoError::Kind::library, "ChaCha20-Poly1305 set-up");
    // The schedule wipes its own arrays when the setup returns, so the context takes copies, which
    // its destructor wipes.
    baseNonce_ = schedule.baseNonce;
    exporterSecret_ = schedule.exporterSecret;
}

// Moving an array of bytes copies it: the source still holds nonce and exporter secret until its
// own destructor wipes them.
Context::Context(Context&&) noexcept = default;
Context& Context::operator=(Context&&) noexcept = default;

Context::~Context()
{
    OPENSSL_cleanse(baseNonce_.data(), baseNonce_.size());
    OPENSSL_cleanse(exporterSecret_.data(), exporterSecret_.size());
}

// Does not advance the sequence; seal and open do that themselves after success.
std::array<unsigned char, nonceSize> Context::currentNonce() const
{
    // The sequence number is 64 bits wide, well inside the 96-bit nonce; the last value is never
    // used so that the counter cannot wrap round to a nonce already spent.
    if (sequence_ == std::numeric_limits<std::uint64_t>::max())
        throw CryptoError(CryptoError::Kind::messageLimitReached, "sequence numbers exhausted");
    // The sequence number is XORed big-endian into the last 8 of the 12 bytes. Number 0 leaves the
    // base nonce as it is, 1 changes byte 11, and 256 changes byte 10; bytes 0 to 3 never change.
    auto nonce = baseNonce_;
    for (std::size_t i = 0; i < 8; ++i)
        nonce[nonceSize - 1 - i] ^= static_cast<unsigned char>(sequence_ >> (8 * i));
    return nonce;
}

// Independent of the sequence number: both ends of a setup get the same bytes for the same context
// and length, at any time and as often as they ask.
QByteArray Context::exportSecret(const QByteArray& exporterContext, std::size_t length) const
{
    // labeledExpand has the same limit, but it would be reached only after a buffer of the
    // requested size had been allocated.
    if (length > 255 * hashSize)
        throw CryptoError(CryptoError::Kind::invalidParameter, "export length above 255 blocks");
    QByteArray out(static_cast<qsizetype>(length), Qt::Uninitialized);
    Hmac hmac;
    labeledExpand(hmac, hpkeSuiteId, exporterSecret_, "sec", bytesOf(exporterContext),
                  reinterpret_cast<unsigned char*>(out.data()), length);
    return out;
}

SenderContext::SenderContext(const detail::KeySchedule& schedule) : Context(schedule, true) {}

QByteArray SenderContext::seal(const QByteArray& additionalData, const QByteArray& plaintext)
{
    const auto nonce = currentNonce();
    EVP_CIPHER_CTX* ctx = cipher_.get();
    // Null cipher and key keep those already set, so only the nonce changes.
    if (EVP_CipherInit_ex2(ctx, nullptr, nullptr, nonce.data(), 1, nullptr) != 1)
        fail(CryptoError::Kind::library, "ChaCha20-Poly1305 nonce");
    // Additional data has to be fed completely before the first byte of the message.
    cipherUpdate(ctx, nullptr, bytesOf(additionalData));

    // A stream cipher adds no padding, so the box is the plaintext's length plus the tag: 5 bytes
    // give 21.
    QByteArray sealed(plaintext.size() + static_cast<qsizetype>(tagSize), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    cipherUpdate(ctx, out, bytesOf(plaintext));
    unsigned char tail[16];
    int tailLength = 0;
    // Finishing computes the tag, which can be read only afterwards. It yields no further output,
    // so a tail length other than 0 is treated as an error.
    if (EVP_CipherFinal_ex(ctx, tail, &tailLength) != 1 || tailLength != 0 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(tagSize), out + plaintext.size()) != 1)
        fail(CryptoError::Kind::library, "ChaCha20-Poly1305 seal");
    // Advances only once the box is complete, which gives the next message a different nonce.
    ++sequence_;
    return sealed;
}

RecipientContext::RecipientContext(const detail::KeySchedule& schedule) : Context(schedule, false) {}

QByteArray RecipientContext::open(const QByteArray& additionalData, const QByteArray& ciphertext)
{
    // Also keeps the subtraction below from wrapping round. A box of exactly 16 bytes passes and
    // stands for an empty plaintext.
    if (static_cast<std::size_t>(ciphertext.size()) < tagSize)
        throw CryptoError(CryptoError::Kind::authenticationFailure, "ciphertext shorter than its tag");
    // The nonce comes from this context's own count, so a box opened out of turn fails to
    // authenticate.
    const auto nonce = currentNonce();
    EVP_CIPHER_CTX* ctx = cipher_.get();
    if (EVP_CipherInit_ex2(ctx, nullptr, nullptr, nonce.data(), 0, nullptr) != 1)
        fail(CryptoError::Kind::library, "ChaCha20-Poly1305 nonce");
    cipherUpdate(ctx, nullptr, bytesOf(additionalData));

    const Bytes input = bytesOf(ciphertext);
    const std::size_t plaintextSize = input.size() - tagSize;
    QByteArray plaintext(static_cast<qsizetype>(plaintextSize), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plaintext.data());
    // This writes plaintext that is not yet authenticated; it must not be used before the final
    // call below has accepted the tag.
    cipherUpdate(ctx, out, input.first(plaintextSize));
    unsigned char tag[tagSize];
    // The control call takes a non-const pointer, so it is given a copy of the tag.
    std::memcpy(tag, input.data() + plaintextSize, tagSize);
    unsigned char tail[16];
    int tailLength = 0;
    // The expected tag must be set before the final call, which compares it with the computed one.
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tagSize), tag) != 1)
        fail(CryptoError::Kind::library, "ChaCha20-Poly1305 tag");
    if (EVP_CipherFinal_ex(ctx, tail, &tailLength) != 1) {
        // Nothing of an unauthenticated plaintext leaves this function.
        OPENSSL_cleanse(out, plaintextSize);
        // This path throws directly instead of through fail(), so it has to empty the error queue
        // itself.
        ERR_clear_error();
        throw CryptoError(CryptoError::Kind::authenticationFailure, "the box does not authenticate");
    }
    // A rejected box does not advance the count, so the genuine box for this position can still be
    // opened afterwards.
    ++sequence_;
    return plaintext;
}

// ---- Setup

namespace {

// sender is null exactly when mode is base, a pairing the callers keep. The ephemeral key must be
// new for each setup: repeating it with the same parties and info repeats the cipher key and the
// nonces.
SenderSetup setupSender(Mode mode, const PublicKey& recipient, const PreparedInfo& info, const PrivateKey* sender,
                        const PrivateKey& ephemeral)
{
    // Encap / AuthEncap: dh = DH(skE, pkR) [|| DH(skS, pkR)]
    SecretArray<2 * 32> dh;
    ephemeral.keyAgreement(recipient, dh.data());
    // Computing this second result takes the sender's or the recipient's private key, and that is
    // what authenticates the sender.
    if (sender != nullptr) sender->keyAgreement(recipient, dh.data() + 32);
    // In base mode the second half of dh is never written, so it must be left out of the range.
    const Bytes dhBytes(dh.data(), sender != nullptr ? 64 : 32);

    const auto& encapsulatedKey = ephemeral.publicKey().rawBytes();
    Hmac hmac;
    SecretArray<hashSize> sharedSecret;
    extractAndExpand(hmac, dhBytes, encapsulatedKey, recipient, sender ? &sender->publicKey() : nullptr,
                     sharedSecret.data());
    // The schedule is local: the context copies its values before it is wiped on return.
    const detail::KeySchedule schedule(hmac, mode, sharedSecret, info);
    return SenderSetup{ephemeral.publicKey().rawRepresentation(), SenderContext(schedule)};
}

RecipientContext setupRecipient(Mode mode, const QByteArray& encapsulatedKey, const PrivateKey& recipient,
                                const PreparedInfo& info, const PublicKey* sender)
{
    // Decap / AuthDecap: dh = DH(skR, pkE) [|| DH(skR, pkS)]
    const PublicKey ephemeral = PublicKey::fromRawRepresentation(encapsulatedKey);
    SecretArray<2 * 32> dh;
    // The recipient reaches the sender's results from the other side, since DH(skR, pkE) equals
    // DH(skE, pkR). The order, ephemeral first and static second, must match setupSender.
    recipient.keyAgreement(ephemeral, dh.data());
    if (sender != nullptr) recipient.keyAgreement(*sender, dh.data() + 32);
    const Bytes dhBytes(dh.data(), sender != nullptr ? 64 : 32);

    Hmac hmac;
    SecretArray<hashSize> sharedSecret;
    // A wrong sender key is not noticed here. It merely leads to a different shared secret, and
    // the first open then fails to authenticate.
    extractAndExpand(hmac, dhBytes, ephemeral.rawBytes(), recipient.publicKey(), sender, sharedSecret.data());
    const detail::KeySchedule schedule(hmac, mode, sharedSecret, info);
    return RecipientContext(schedule);
}

} // namespace

SenderSetup setupBaseS(const PublicKey& recipient, const PreparedInfo& info)
{
    // A fresh ephemeral key per call gives each setup its own shared secret, even for the same
    // recipient and info.
    return setupSender(Mode::base, recipient, info, nullptr, PrivateKey::generate());
}

SenderSetup setupAuthS(const PublicKey& recipient, const PreparedInfo& info, const PrivateKey& sender)
{
    return setupSender(Mode::auth, recipient, info, &sender, PrivateKey::generate());
}

RecipientContext setupBaseR(const QByteArray& encapsulatedKey, const PrivateKey& recipient, const PreparedInfo& info)
{
    return setupRecipient(Mode::base, encapsulatedKey, recipient, info, nullptr);
}

RecipientContext setupAuthR(const QByteArray& encapsulatedKey, const PrivateKey& recipient, const PreparedInfo& info,
                            const PublicKey& sender)
{
    return setupRecipient(Mode::auth, encapsulatedKey, recipient, info, &sender);
}

SealedBox sealBase(const PublicKey& recipient, const PreparedInfo& info, const QByteArray& additionalData,
                   const QByteArray& plaintext)
{
    auto setup = setupBaseS(recipient, info);
    // The context is new and seals a single message, so the box always uses sequence number 0.
    return SealedBox{std::move(setup.encapsulatedKey), setup.context.seal(additionalData, plaintext)};
}

SealedBox sealAuth(const PublicKey& recipient, const PreparedInfo& info, const QByteArray& additionalData,
                   const QByteArray& plaintext, const PrivateKey& sender)
{
    // Unlike sealBase, this mixes the sender's private key in, so the recipient must name the
    // matching public key to open the box.
    auto setup = setupAuthS(recipient, info, sender);
    return SealedBox{std::move(setup.encapsulatedKey), setup.context.seal(additionalData, plaintext)};
}

QByteArray openBase(const QByteArray& encapsulatedKey, const PrivateKey& recipient, const PreparedInfo& info,
                    const QByteArray& additionalData, const QByteArray& ciphertext)
{
    // The temporary context starts at sequence number 0, so this opens only the first message of a
    // sender's context. Base mode says nothing about who sealed it: the recipient's public key is
    // enough to make such a box.
    return setupBaseR(encapsulatedKey, recipient, info).open(additionalData, ciphertext);
}

QByteArray openAuth(const QByteArray& encapsulatedKey, const PrivateKey& recipient, const PreparedInfo& info,
                    const QByteArray& additionalData, const QByteArray& ciphertext, const PublicKey& sender)
{
    // A different sender, info or additional data from those used in sealing all end in the same
    // authenticationFailure.
    return setupAuthR(encapsulatedKey, recipient, info, sender).open(additionalData, ciphertext);
}

namespace testonly {

SenderSetup setupBaseS(const PublicKey& recipient, const PreparedInfo& info, const PrivateKey& ephemeral)
{
    // With the ephemeral key chosen by the caller, the encapsulated key and all derived keys are
    // repeatable.
    return setupSender(Mode::base, recipient, info, nullptr, ephemeral);
}

SenderSetup setupAuthS(const PublicKey& recipient, const PreparedInfo& info, const PrivateKey& sender,
                       const PrivateKey& ephemeral)
{
    // Same path as the ordinary setupAuthS apart from the origin of the ephemeral key, so results
    // obtained here hold for that one too.
    return setupSender(Mode::auth, recipient, info, &sender, ephemeral);
}

} // namespace testonly

} // namespace parlume::hpke
