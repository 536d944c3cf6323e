/*
 * Seals media frames with a FrameSealer, opens them with a FrameOpener and checks which come back,
 * for a shared call key and sender and for altered ones. A sealed frame is a header left in the
 * clear, whose length depends on the kind of frame, then the ciphertext, the nonce and the tag.
 * The opener keeps state from frame to frame, namely what it has opened of each stream and how
 * many frames it has dropped, so the order of calls within a test decides the outcome. A refused
 * frame gives an empty optional and adds one to dropped(), while a call key of the wrong length
 * throws at construction.
 */
#include "ParlumeCore/Calls/FrameCipher.h"
#include "ParlumeCore/Errors/CryptoError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace parlume;

namespace {

const QByteArray callKey = QByteArray(32, '\x5a');
// Differs from callKey in the lowest bit of the last byte alone, so a key that is nearly right
// must fail too.
const QByteArray otherCallKey = QByteArray(31, '\x5a') + '\x5b';
const QByteArray sender = "4f1c2a9be0d35c7186aa02f4e9b7c1d3";
const QByteArray otherSender = "0b2e7d61c8f94a35b1e0c6d2a7f38e19";

// Each byte is 7 more than the one before, modulo 256, so neighbours differ and a shifted or
// swapped byte shows. The first byte matters for VP8, where it tells a key frame from another.
QByteArray pattern(qsizetype size, char first)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(first + 7 * i);
    return bytes;
}

struct Frame {
    std::string name;
    MediaFrameKind kind;
    QByteArray bytes;
    // How many leading bytes must stay readable in the sealed frame. It is capped by the frame's
    // length: a VP8 key frame of 6 bytes has all 6 in the clear instead of 10.
    qsizetype clearBytes;
};

// A VP8 key frame has the lowest bit of its first byte clear; every other frame has it set.
const std::vector<Frame> frames = {
    {"opus", MediaFrameKind::opus, pattern(80, '\x78'), 1},
    {"vp8 key frame", MediaFrameKind::vp8, pattern(900, '\x10'), 10},
    {"vp8 other frame", MediaFrameKind::vp8, pattern(300, '\x31'), 3},
    {"data packet", MediaFrameKind::data, pattern(40, 'a'), 0},
    {"vp8 key frame shorter than its header", MediaFrameKind::vp8, pattern(6, '\x10'), 6},
    {"empty opus frame", MediaFrameKind::opus, QByteArray(), 0},
    {"empty data packet", MediaFrameKind::data, QByteArray(), 0},
};

TEST(FrameCipher, EachKindComesBackWithItsHeaderInTheClearAndTheRestSealed)
{
    for (const Frame& frame : frames) {
        SCOPED_TRACE(frame.name);
        FrameSealer sealer(callKey, sender);
        FrameOpener opener(callKey, sender);
        const QByteArray sealed = sealer.seal(frame.kind, frame.bytes);
        // The same overhead is added to any length: an empty frame seals to exactly overhead bytes
        // and still has to open.
        EXPECT_EQ(sealed.size(), frame.bytes.size() + framecipher::overhead);
        EXPECT_EQ(sealed.first(frame.clearBytes), frame.bytes.first(frame.clearBytes));
        const QByteArray body = frame.bytes.sliced(frame.clearBytes);
        // With nothing left to seal, both sides would be empty and equal, and the check would fail
        // for no reason.
        if (!body.isEmpty()) EXPECT_NE(sealed.sliced(frame.clearBytes, body.size()), body);
        const auto opened = opener.open(frame.kind, sealed);
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(*opened, frame.bytes);
        EXPECT_EQ(opener.dropped(), 0u);
    }
}

TEST(FrameCipher, EveryFrameHasANonceOfItsOwn)
{
    FrameSealer sealer(callKey, sender);
    FrameSealer sameKeyElsewhere(callKey, sender);
    const QByteArray frame = pattern(80, '\x78');
    const QByteArray first = sealer.seal(MediaFrameKind::opus, frame);
    const QByteArray second = sealer.seal(MediaFrameKind::opus, frame);
    const QByteArray another = sameKeyElsewhere.seal(MediaFrameKind::opus, frame);
    // Header and ciphertext together are as long as the frame, so the nonce starts at
    // frame.size().
    const auto nonceOf = [&](const QByteArray& sealed) {
        return sealed.sliced(frame.size(), framecipher::nonceLength);
    };
    EXPECT_NE(nonceOf(first), nonceOf(second));
    // Both are the first frame of their sealer, under one key and one sender. A nonce made from
    // the frame counter alone would be the same here.
    EXPECT_NE(nonceOf(first), nonceOf(another));
    // Starts at 1 because the first byte of an opus frame is in the clear and equal in both.
    EXPECT_NE(first.sliced(1, frame.size() - 1), second.sliced(1, frame.size() - 1));
}

// One way to spoil a sealed frame: open alters it or misuses it and returns what the opener
// answered.
struct Tampering {
    std::string name;
    std::function<std::optional<QByteArray>(FrameOpener&, const QByteArray& sealed)> open;
    // The cases of another key count on an opener of their own.
    bool countedByTheOpener = true;
};

// Takes the bytes by value, so the sealed frame itself is left as it was. XOR with a mask that is
// not zero is sure to change the byte.
QByteArray flipped(QByteArray bytes, qsizetype at, char mask = 0x04)
{
    bytes[at] = static_cast<char>(bytes[at] ^ mask);
    return bytes;
}

// Opens with an opener of another key, which counts the frame it drops.
std::function<std::optional<QByteArray>(FrameOpener&, const QByteArray&)> openedElsewhere(QByteArray key,
                                                                                          QByteArray identity)
{
    // Key and identity are captured by value, since the function is kept in the list of cases
    // after this call has returned.
    return [key, identity](FrameOpener&, const QByteArray& sealed) {
        FrameOpener other(key, identity);
        auto opened = other.open(MediaFrameKind::vp8, sealed);
        EXPECT_EQ(other.dropped(), 1u);
        return opened;
    };
}

TEST(FrameCipher, AFrameThatCannotBeTrustedIsDroppedAndCounted)
{
    // A VP8 key frame: 10 clear bytes, then 890 sealed ones, then the nonce and the tag.
    const QByteArray frame = pattern(900, '\x10');
    // Index 900, the first byte after the ciphertext. Adding 11 lands within the nonce, and the
    // last byte of all belongs to the tag.
    const qsizetype trailer = frame.size();
    const std::vector<Tampering> cases = {
        {"a flipped bit of the clear header",
         [](FrameOpener& o, const QByteArray& s) { return o.open(MediaFrameKind::vp8, flipped(s, 4)); }},
        {"a key frame's first byte made an other frame's",
         [](FrameOpener& o, const QByteArray& s) { return o.open(MediaFrameKind::vp8, flipped(s, 0, 0x01)); }},
        {"a flipped bit of the ciphertext",
         [](FrameOpener& o, const QByteArray& s) { return o.open(MediaFrameKind::vp8, flipped(s, 500)); }},
        {"a flipped bit of the nonce",
         [&](FrameOpener& o, const QByteArray& s) { return o.open(MediaFrameKind::vp8, flipped(s, trailer + 11)); }},
        {"a flipped bit of the tag",
         [](FrameOpener& o, const QByteArray& s) { return o.open(MediaFrameKind::vp8, flipped(s, s.size() - 1)); }},
        {"one byte cut off",
         [](FrameOpener& o, const QByteArray& s) { return o.open(MediaFrameKind::vp8, s.chopped(1)); }},
        {"cut to less than nonce and tag",
         [](FrameOpener& o, const QByteArray& s) {
             // One byte too short to hold a nonce and a tag, so it has to be refused on its
             // length.
             return o.open(MediaFrameKind::vp8, s.first(framecipher::overhead - 1));
         }},
        {"nothing at all", [](FrameOpener& o, const QByteArray&) { return o.open(MediaFrameKind::vp8, QByteArray()); }},
        {"opened as another kind of frame",
         [](FrameOpener& o, const QByteArray& s) { return o.open(MediaFrameKind::data, s); }},
        {"under another call's key", openedElsewhere(otherCallKey, sender), false},
        {"passed off as another sender's", openedElsewhere(callKey, otherSender), false},
        {"replayed",
         [](FrameOpener& o, const QByteArray& s) {
             // The first opening is good and is not counted, so the second alone accounts for the
             // one drop expected below.
             EXPECT_TRUE(o.open(MediaFrameKind::vp8, s).has_value());
             return o.open(MediaFrameKind::vp8, s);
         }},
    };
    for (const Tampering& tampering : cases) {
        SCOPED_TRACE(tampering.name);
        FrameSealer sealer(callKey, sender);
        FrameOpener opener(callKey, sender);
        const QByteArray sealed = sealer.seal(MediaFrameKind::vp8, frame);
        const quint64 before = opener.dropped();
        EXPECT_FALSE(tampering.open(opener, sealed).has_value());
        // The cases of another key leave this opener untouched; openedElsewhere has checked the
        // count on its own.
        if (tampering.countedByTheOpener) EXPECT_EQ(opener.dropped(), before + 1);
        // A dropped frame leaves the stream as it was: the sender's next frame opens.
        const auto next = opener.open(MediaFrameKind::vp8, sealer.seal(MediaFrameKind::vp8, frame));
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(*next, frame);
    }
}

TEST(FrameCipher, FramesOutOfOrderOpenOnceWithinTheirWindowAndStreamsAreToldApart)
{
    FrameSealer sealer(callKey, sender);
    FrameOpener opener(callKey, sender);
    const QByteArray frame = pattern(80, '\x78');
    std::vector<QByteArray> sealed;
    for (int i = 0; i < 70; ++i)
        sealed.push_back(sealer.seal(MediaFrameKind::opus, frame));

    // Frame 1 arrives after 2 (a late packet): both open, and neither a second time.
    EXPECT_TRUE(opener.open(MediaFrameKind::opus, sealed[0]));
    EXPECT_TRUE(opener.open(MediaFrameKind::opus, sealed[2]));
    EXPECT_TRUE(opener.open(MediaFrameKind::opus, sealed[1]));
    EXPECT_FALSE(opener.open(MediaFrameKind::opus, sealed[1]));
    EXPECT_FALSE(opener.open(MediaFrameKind::opus, sealed[2]));
    EXPECT_EQ(opener.dropped(), 2u);

    // Once 64 newer frames have opened, a frame never seen is too old to tell from a replay.
    EXPECT_TRUE(opener.open(MediaFrameKind::opus, sealed[69]));
    // Opening frame 69 moved the window on at once, though most frames before it were not opened.
    // Frame 4 is 65 behind and refused, frame 6 is 63 behind and still opens.
    EXPECT_FALSE(opener.open(MediaFrameKind::opus, sealed[4]));
    EXPECT_TRUE(opener.open(MediaFrameKind::opus, sealed[6]));
    EXPECT_EQ(opener.dropped(), 3u);

    // The same sender publishing again (a new sealer, its counter from zero) is another stream,
    // and the first one's window stays.
    FrameSealer again(callKey, sender);
    const QByteArray first = again.seal(MediaFrameKind::opus, frame);
    // The counter is back at its start, where the first stream has long passed, so a window shared
    // by both would refuse this frame.
    EXPECT_TRUE(opener.open(MediaFrameKind::opus, first));
    EXPECT_FALSE(opener.open(MediaFrameKind::opus, first));
    EXPECT_FALSE(opener.open(MediaFrameKind::opus, sealed[69]));
    // The 3 from before and the two replays just now, one from each stream.
    EXPECT_EQ(opener.dropped(), 5u);
}

TEST(FrameCipher, ACallKeyOfAnotherLengthIsRefused)
{
    // 31 and 33 are one byte off the 32 that callKey has; 0 checks that an empty key is refused as
    // well.
    for (const qsizetype length : {0, 16, 31, 33}) {
        SCOPED_TRACE(length);
        const QByteArray key(length, '\x01');
        // Caught by hand to look at the error's kind, which EXPECT_THROW does not show.
        try {
            FrameSealer sealer(key, sender);
            ADD_FAILURE() << "a sealer was made";
        } catch (const CryptoError& error) {
            EXPECT_EQ(error.kind(), CryptoError::Kind::invalidKey);
        }
        EXPECT_THROW(FrameOpener(key, sender), CryptoError);
    }
}

} // namespace
