#pragma once

// The end-to-end seal of a call's media frames: the media server forwards what it cannot read.
//
// Each sender's frames go under their own AES-256-GCM key, HKDF-SHA256 of the call's 32-byte key
// with the sender's media identity in the info, so a frame cannot be passed off as another
// participant's. A sealed frame is
//
//     clear header | ciphertext | nonce (12) | tag (16)
//
// The clear header is the few bytes of the encoded frame the server and the packetizer read
// (Opus: its one table-of-contents byte; VP8: the 10-byte key-frame header or the 3-byte header
// of the others; data: none), left as they are and authenticated with the kind of frame. The nonce
// is a random 8-byte stream number drawn by each sealer and a 4-byte frame counter: two sealers
// under one key (two devices of an account, a track published again) never share a nonce, and the
// counter lets the opener refuse a frame it has already opened.

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace parlume {

enum class MediaFrameKind {
    opus,
    vp8,
    data
};

namespace framecipher {
inline constexpr qsizetype callKeyLength = 32;
inline constexpr qsizetype nonceLength = 12;
inline constexpr qsizetype tagLength = 16;
inline constexpr qsizetype overhead = nonceLength + tagLength;
// How many bytes at the start of a frame of this kind stay in the clear (fewer when the frame is
// shorter).
qsizetype clearHeaderLength(MediaFrameKind kind, QByteArrayView frame);
} // namespace framecipher

namespace detail {
struct FrameCipherContext;
struct FrameCipherContextDeleter {
    void operator()(FrameCipherContext* context) const noexcept;
};
using FrameCipherContextPointer = std::unique_ptr<FrameCipherContext, FrameCipherContextDeleter>;
} // namespace detail

// One per published track, on the sending side; not thread-safe, one streaming thread uses it.
// CryptoError::invalidKey when the call key is not 32 bytes.
class FrameSealer {
public:
    FrameSealer(QByteArrayView callKey, QByteArrayView senderIdentity);
    ~FrameSealer();
    FrameSealer(FrameSealer&&) noexcept;
    FrameSealer& operator=(FrameSealer&&) noexcept;

    QByteArray seal(MediaFrameKind kind, QByteArrayView frame);

private:
    void newStream();

    detail::FrameCipherContextPointer context_;
    std::array<unsigned char, 8> stream_{};
    std::uint32_t counter_ = 0;
};

// One per remote track; open gives nothing for a frame to drop (tampered, replayed, other key,
// truncated), and counts it. Not thread-safe either. CryptoError::invalidKey as for the sealer.
class FrameOpener {
public:
    FrameOpener(QByteArrayView callKey, QByteArrayView senderIdentity);
    ~FrameOpener();
    FrameOpener(FrameOpener&&) noexcept;
    FrameOpener& operator=(FrameOpener&&) noexcept;

    std::optional<QByteArray> open(MediaFrameKind kind, QByteArrayView sealed);
    quint64 dropped() const { return dropped_; }

private:
    // The frames of one sender's stream seen lately: the newest counter and which of the 64 before
    // it were opened. A frame older than that window is refused as a replay would be.
    struct Window {
        std::array<unsigned char, 8> stream{};
        std::uint32_t newest = 0;
        std::uint64_t seen = 0; // bit i: newest - i was opened
        bool used = false;
        std::uint64_t lastUse = 0;
    };

    std::optional<QByteArray> drop();

    detail::FrameCipherContextPointer context_;
    // A sender publishes a track again (a new stream) now and then; a few streams are followed.
    std::array<Window, 4> windows_{};
    std::uint64_t uses_ = 0;
    quint64 dropped_ = 0;
};

} // namespace parlume
