/*
 * Seals and opens media frames with one AES-256-GCM context per object, keyed once at
 * construction. seal builds a nonce from the stream number and the counter, encrypts what follows
 * the clear header and appends nonce and tag. open finds the same header length again, checks the
 * nonce against its stream's window, decrypts, and records the counter only after the tag has
 * passed. Both directions share clearHeaderLength and addAdditionalData, so a change to either
 * must reach both ends of a call.
 */
#include "ParlumeCore/Calls/FrameCipher.h"

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Crypto/OpenSslLifetime.h"
#include "ParlumeCore/Crypto/SecretBox.h"
#include "ParlumeCore/Errors/CryptoError.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace parlume {

namespace detail {
// One AES-256-GCM context keyed once with the sender's frame key: each frame only sets its nonce.
struct FrameCipherContext {
    EVP_CIPHER_CTX* cipher = nullptr;
    ~FrameCipherContext()
    {
        if (cipher) EVP_CIPHER_CTX_free(cipher);
    }
};
// Defined here, where FrameCipherContext is complete, so that the header can hold it in a
// unique_ptr while only declaring it.
void FrameCipherContextDeleter::operator()(FrameCipherContext* context) const noexcept
{
    delete context;
}
} // namespace detail

namespace framecipher {

// Sealer and opener must get the same length from the same frame. They do because the one byte
// examined for VP8 lies inside the clear header, so it reads the same after sealing. A 200-byte
// VP8 frame starting with an even byte keeps 10 bytes clear; a 2-byte frame starting with an odd
// one keeps 2, not 3.
qsizetype clearHeaderLength(MediaFrameKind kind, QByteArrayView frame)
{
    qsizetype wanted = 0;
    switch (kind) {
    case MediaFrameKind::opus:
        wanted = 1;
        break;
    case MediaFrameKind::vp8:
        // The frame tag's lowest bit is clear on a key frame, whose header goes on with the start
        // code and the picture size.
        wanted = (!frame.isEmpty() && (static_cast<unsigned char>(frame[0]) & 1) == 0) ? 10 : 3;
        break;
    case MediaFrameKind::data:
        wanted = 0;
        break;
    }
    return std::min(wanted, frame.size());
}

} // namespace framecipher

namespace {

// Authenticated with each frame but not sent in it: a peer using another value sees the tag fail
// rather than a version mismatch.
constexpr unsigned char formatVersion = 1;

[[noreturn]] void fail(CryptoError::Kind kind, const char* what)
{
    throw CryptoError(kind, what);
}

const unsigned char* bytes(QByteArrayView data)
{
    return reinterpret_cast<const unsigned char*>(data.data());
}

// Derives the sender's key and loads it into a context for one direction only. The context is
// owned before the OpenSSL calls, so a failure that throws still frees it. No nonce length is set,
// so nonceLength has to stay at GCM's default of 12 bytes.
detail::FrameCipherContextPointer newContext(QByteArrayView callKey, QByteArrayView senderIdentity, bool sealing)
{
    if (callKey.size() != framecipher::callKeyLength) fail(CryptoError::Kind::invalidKey, "a call key has 32 bytes");
    const secretbox::SecretBytes key = secretbox::deriveKey(
        callKey.toByteArray(), QByteArray(build::mediaFrameKeyLabel) + senderIdentity.toByteArray());
    detail::FrameCipherContextPointer context(new detail::FrameCipherContext);
    context->cipher = EVP_CIPHER_CTX_new();
    if (!context->cipher) fail(CryptoError::Kind::library, "EVP_CIPHER_CTX_new");
    const int ok = sealing
                       ? EVP_EncryptInit_ex(context->cipher, EVP_aes_256_gcm(), nullptr, bytes(key.bytes()), nullptr)
                       : EVP_DecryptInit_ex(context->cipher, EVP_aes_256_gcm(), nullptr, bytes(key.bytes()), nullptr);
    if (ok != 1) fail(CryptoError::Kind::library, "AES-256-GCM key");
    return context;
}

// What the tag covers besides the ciphertext: the format, the kind of frame and its clear header.
bool addAdditionalData(EVP_CIPHER_CTX* cipher, MediaFrameKind kind, QByteArrayView header, bool sealing)
{
    // The enum's numeric value is authenticated, so reordering MediaFrameKind would stop frames
    // from opening between builds that number it differently.
    const unsigned char prefix[2] = {formatVersion, static_cast<unsigned char>(kind)};
    int written = 0;
    // A null output pointer tells OpenSSL that the bytes are additional data, to be authenticated
    // and not encrypted. GCM wants them after the nonce and before any of the body.
    auto update = [&](const unsigned char* data, int size) {
        return sealing ? EVP_EncryptUpdate(cipher, nullptr, &written, data, size)
                       : EVP_DecryptUpdate(cipher, nullptr, &written, data, size);
    };
    if (update(prefix, 2) != 1) return false;
    return header.isEmpty() || update(bytes(header), static_cast<int>(header.size())) == 1;
}

// Reads the counter in the big-endian order seal writes it: last four bytes 0, 0, 1, 2 give 258.
std::uint32_t counterOf(const unsigned char* nonce)
{
    return (std::uint32_t(nonce[8]) << 24) | (std::uint32_t(nonce[9]) << 16) | (std::uint32_t(nonce[10]) << 8) |
           std::uint32_t(nonce[11]);
}

} // namespace

FrameSealer::FrameSealer(QByteArrayView callKey, QByteArrayView senderIdentity)
    : context_(newContext(callKey, senderIdentity, true))
{
    newStream();
}

FrameSealer::~FrameSealer() = default;
FrameSealer::FrameSealer(FrameSealer&&) noexcept = default;
FrameSealer& FrameSealer::operator=(FrameSealer&&) noexcept = default;

// The counter goes back to zero only once a new stream number is drawn. Zeroing it under the old
// number would repeat nonces under the same key, which breaks GCM's secrecy and authentication.
void FrameSealer::newStream()
{
    if (RAND_bytes(stream_.data(), static_cast<int>(stream_.size())) != 1)
        fail(CryptoError::Kind::library, "RAND_bytes");
    counter_ = 0;
}

QByteArray FrameSealer::seal(MediaFrameKind kind, QByteArrayView frame)
{
    // A counter never comes back within a stream: at its end the sealer goes on in a new one.
    if (counter_ == std::numeric_limits<std::uint32_t>::max()) newStream();
    // The number is spent before anything below can throw, so a failed frame leaves a gap in the
    // counters and not a nonce used twice.
    const std::uint32_t counter = counter_++;
    unsigned char nonce[framecipher::nonceLength];
    std::memcpy(nonce, stream_.data(), stream_.size());
    nonce[8] = static_cast<unsigned char>(counter >> 24);
    nonce[9] = static_cast<unsigned char>(counter >> 16);
    nonce[10] = static_cast<unsigned char>(counter >> 8);
    nonce[11] = static_cast<unsigned char>(counter);

    const qsizetype headerLength = framecipher::clearHeaderLength(kind, frame);
    const QByteArrayView header = frame.first(headerLength);
    const QByteArrayView body = frame.sliced(headerLength);
    // GCM ciphertext is as long as its plaintext, so the size is known beforehand. A 100-byte Opus
    // frame becomes 128 bytes: 1 clear, 99 encrypted, the nonce at offset 100 and the tag at 112.
    QByteArray sealed(frame.size() + framecipher::overhead, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    if (headerLength > 0) std::memcpy(out, header.data(), static_cast<size_t>(headerLength));

    EVP_CIPHER_CTX* cipher = context_->cipher;
    // Null cipher and key keep those set by newContext; this call changes the nonce and starts a
    // new message.
    if (EVP_EncryptInit_ex(cipher, nullptr, nullptr, nullptr, nonce) != 1)
        fail(CryptoError::Kind::library, "AES-256-GCM nonce");
    if (!addAdditionalData(cipher, kind, header, true)) fail(CryptoError::Kind::library, "AES-256-GCM additional data");
    int written = 0;
    // A frame no longer than its clear header has no body to encrypt, yet its tag still covers the
    // header and the kind.
    if (!body.isEmpty() &&
        EVP_EncryptUpdate(cipher, out + headerLength, &written, bytes(body), static_cast<int>(body.size())) != 1)
        fail(CryptoError::Kind::library, "AES-256-GCM encryption");
    int last = 0;
    // Adds no bytes in GCM but completes the tag, which can be read only after this call.
    if (EVP_EncryptFinal_ex(cipher, out + headerLength + written, &last) != 1)
        fail(CryptoError::Kind::library, "AES-256-GCM final");
    unsigned char* trailer = out + frame.size();
    std::memcpy(trailer, nonce, sizeof nonce);
    if (EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_GCM_GET_TAG, framecipher::tagLength, trailer + framecipher::nonceLength) !=
        1)
        fail(CryptoError::Kind::library, "AES-256-GCM tag");
    return sealed;
}

FrameOpener::FrameOpener(QByteArrayView callKey, QByteArrayView senderIdentity)
    : context_(newContext(callKey, senderIdentity, false))
{}

FrameOpener::~FrameOpener() = default;
FrameOpener::FrameOpener(FrameOpener&&) noexcept = default;
FrameOpener& FrameOpener::operator=(FrameOpener&&) noexcept = default;

std::optional<QByteArray> FrameOpener::drop()
{
    ++dropped_;
    return std::nullopt;
}

std::optional<QByteArray> FrameOpener::open(MediaFrameKind kind, QByteArrayView sealed)
{
    // Exactly 28 bytes is still valid: an empty frame with its nonce and tag.
    if (sealed.size() < framecipher::overhead) return drop();
    const qsizetype frameLength = sealed.size() - framecipher::overhead;
    const QByteArrayView frame = sealed.first(frameLength);
    const qsizetype headerLength = framecipher::clearHeaderLength(kind, frame);
    const QByteArrayView header = frame.first(headerLength);
    const QByteArrayView body = frame.sliced(headerLength);
    const unsigned char* nonce = bytes(sealed) + frameLength;
    const unsigned char* tag = nonce + framecipher::nonceLength;

    // The stream's window: a frame it has seen, or one older than it, is refused before any
    // decryption; the window moves only once a frame has authenticated.
    Window* window = nullptr;
    for (Window& candidate : windows_) {
        if (candidate.used && std::memcmp(candidate.stream.data(), nonce, candidate.stream.size()) == 0)
            window = &candidate;
    }
    const std::uint32_t counter = counterOf(nonce);
    // With newest at 100, counter 97 has age 3 and is refused if bit 3 is set; counter 37, age 63,
    // is the oldest still accepted. Testing for 64 first also keeps the shift below the width of
    // seen, beyond which it is undefined.
    if (window && counter <= window->newest) {
        const std::uint32_t age = window->newest - counter;
        if (age >= 64 || (window->seen >> age) & 1U) return drop();
    }

    // Until the final call succeeds this buffer holds unauthenticated plaintext, so every failure
    // path leaves without returning it.
    QByteArray opened(frameLength, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(opened.data());
    if (headerLength > 0) std::memcpy(out, header.data(), static_cast<size_t>(headerLength));
    EVP_CIPHER_CTX* cipher = context_->cipher;
    if (EVP_DecryptInit_ex(cipher, nullptr, nullptr, nullptr, nonce) != 1) return drop();
    if (!addAdditionalData(cipher, kind, header, false)) return drop();
    int written = 0;
    if (!body.isEmpty() &&
        EVP_DecryptUpdate(cipher, out + headerLength, &written, bytes(body), static_cast<int>(body.size())) != 1)
        return drop();
    if (EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_GCM_SET_TAG, framecipher::tagLength, const_cast<unsigned char*>(tag)) != 1)
        return drop();
    int last = 0;
    // Compares the tag. A forged frame stops here, before any window changes, so it can neither
    // push out a followed stream nor advance a counter past genuine frames.
    if (EVP_DecryptFinal_ex(cipher, out + headerLength + written, &last) != 1) return drop();

    if (!window) {
        // A stream not followed yet takes the place of the one unused the longest.
        window = &*std::min_element(windows_.begin(), windows_.end(), [](const Window& a, const Window& b) {
            // Sorts unused windows first, then the smallest lastUse, so a followed stream is
            // replaced only when all the windows are taken.
            return a.used != b.used ? !a.used : a.lastUse < b.lastUse;
        });
        *window = Window{};
        std::memcpy(window->stream.data(), nonce, window->stream.size());
        window->used = true;
        window->newest = counter;
        window->seen = 1;
    } else if (counter > window->newest) {
        // Going from 100 to 103 shifts seen by 3 and sets bit 0: a value of 1 becomes 9, marking
        // 103 and 100. A jump of 64 or more leaves nothing of the old bits, and shifting that far
        // would be undefined.
        const std::uint32_t ahead = counter - window->newest;
        window->seen = ahead >= 64 ? 1 : (window->seen << ahead) | 1U;
        window->newest = counter;
    } else {
        // A frame arriving late but in time: the check before decryption has already held its age
        // below 64 and found its bit clear.
        window->seen |= std::uint64_t(1) << (window->newest - counter);
    }
    window->lastUse = ++uses_;
    return opened;
}

} // namespace parlume
