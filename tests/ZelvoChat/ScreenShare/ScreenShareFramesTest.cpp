// The frame pipeline of a screen share: the sizes a source is captured at, the crop of a window
// and of an application's visible pixels, the reuse of the visible bounds, the pool's buffers
// locked and unlocked on every path, the frame statuses and bounds reports, the repetition, and
// the shared sound mixed down into frames of 960 bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <set>
#include <vector>

#include "ZelvoChat/ScreenShare/ScreenShareFrames.h"
#include "ZelvoChat/ScreenShare/ScreenShareGeometry.h"
#include "ZelvoChat/ScreenShare/SharedAudioEncoder.h"
#include "ZelvoChat/ScreenShare/SharedWindowCropper.h"

using namespace zelvo;

namespace {

// A buffer that counts its locks and can be told to fail them or to give no base.
class CountingBuffer : public PixelBuffer {
public:
    // The pixels live in an ordinary memory buffer; this class adds the counts and the faults
    // around it.
    explicit CountingBuffer(QSize size) : memory(size) {}
    QSize size() const override { return memory.size(); }
    int bytesPerRow() const override { return memory.bytesPerRow(); }
    bool lock(Access) override
    {
        // Counted before the refusal, so locks holds the attempts and held the locks truly taken.
        // A refused lock calls for no unlock.
        ++locks;
        if (failLock) return false;
        ++held;
        return true;
    }
    void unlock(Access) override
    {
        ++unlocks;
        // Goes below 0 on an unlock without a lock, so a check for 0 catches a surplus unlock as
        // well as a forgotten one.
        --held;
    }
    // The fault touches this accessor alone: paint() and at() go to the memory directly, so a test
    // can prepare and read pixels without a lock and whatever the flags say.
    std::uint8_t* base() override { return noBase ? nullptr : memory.base(); }

    void paint(QRect rect, std::uint32_t pixel)
    {
        // QRect's bottom() and right() are the last row and column inside the rectangle, hence <=.
        // Rows are found through bytesPerRow(), as a row may be longer than 4 bytes times the
        // width.
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                std::memcpy(memory.base() + y * bytesPerRow() + x * 4, &pixel, 4);
    }
    std::uint32_t at(int x, int y)
    {
        std::uint32_t pixel;
        std::memcpy(&pixel, memory.base() + y * bytesPerRow() + x * 4, 4);
        return pixel;
    }

    MemoryPixelBuffer memory;
    int locks = 0;
    int unlocks = 0;
    int held = 0;
    bool failLock = false;
    bool noBase = false;
};

// Pools whose buffers are counting ones; `refuse` makes the pool or its buffer fail.
class CountingPools : public PixelBufferPools {
public:
    // A pool keeps a reference to its CountingPools, so a test declares the pools before the
    // cropper that holds one.
    struct Pool : PixelBufferPool {
        CountingPools& owner;
        QSize size;
        Pool(CountingPools& o, QSize s) : owner(o), size(s) {}
        std::shared_ptr<PixelBuffer> take() override
        {
            if (owner.noBuffer) return nullptr;
            auto buffer = std::make_shared<CountingBuffer>(size);
            // The flags are copied when a buffer is taken, so clearing them in the owner mends the
            // next buffer even from a pool made earlier.
            buffer->failLock = owner.failLock;
            buffer->noBase = owner.noBase;
            // The shared pointer kept here lets a test check a buffer's locks after the cropper
            // has let go of it.
            owner.given.push_back(buffer);
            return buffer;
        }
    };
    std::unique_ptr<PixelBufferPool> make(QSize size) override
    {
        // Counts the requests, a refused one included.
        ++made;
        if (noPool) return nullptr;
        return std::make_unique<Pool>(*this, size);
    }
    int made = 0;
    bool noPool = false;
    bool noBuffer = false;
    bool failLock = false;
    bool noBase = false;
    std::vector<std::shared_ptr<CountingBuffer>> given;
};

constexpr std::uint32_t red = 0xffff0000;

std::shared_ptr<CountingBuffer> frameOf(int w, int h)
{
    return std::make_shared<CountingBuffer>(QSize(w, h));
}

// Without a content rectangle the frame is whole and goes through uncut; with one, it is given in
// points and multiplied by the scale to get pixels.
CapturedFrameInfo info(std::optional<QRectF> content = std::nullopt, double scale = 1)
{
    CapturedFrameInfo i;
    i.content = content;
    i.scale = scale;
    return i;
}

} // namespace

TEST(ScreenShareStreamSize, KeepsTheAspectWithinTheLargestPictureAndTheContentsOwnPixels)
{
    struct Case {
        QSizeF points;
        double scale;
        std::optional<QSize> size;
    };
    // The limit is 2560 × 1440. 1440 × 900 at scale 2 is 2880 × 1800, too high by 1440 / 1800 =
    // 0.8, which gives 2304 × 1440. Odd sides go down to even ones, 301 to 300, but not below 2. A
    // side of 0 or less has no size at all.
    const Case cases[] = {
        {{800, 600}, 2, QSize(1600, 1200)},
        {{1440, 900}, 2, QSize(2304, 1440)},
        {{1920, 1080}, 2, QSize(2560, 1440)},
        {{301, 201}, 1, QSize(300, 200)},
        {{1, 1}, 1, QSize(2, 2)},
        // A scale reported below 1 captures at most at 1.
        {{800, 600}, 0.5, QSize(800, 600)},
        // 2139 × (2560 / 2139) is a hair under 2560: rounded, not truncated to 2559, then 2558.
        {{2139, 1000}, 2, QSize(2560, 1196)},
        {{0, 600}, 2, std::nullopt},
        {{800, -1}, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points.width() << "x" << c.points.height() << " @" << c.scale);
        EXPECT_EQ(screenShareStreamSize(c.points, c.scale), c.size);
    }
}

TEST(ScreenShareCrop, CutsAWindowToItsContentInWholeEvenPixels)
{
    struct Case {
        const char* name;
        std::optional<QRectF> content;
        double scale;
        std::optional<QRect> cut;
    };
    // Worked for the half-pixel edges: left 10.5 goes up to 11 and right 110.5 down to 110, which
    // is 99 wide and 98 once even; top 20.5 and bottom 70.5 give 21 and 70, 49 high and so 48. A
    // width of 1.5 from x = 10 holds one whole pixel, too little for an even cut.
    const Case cases[] = {
        {"1001 × 601 pixels", QRectF(10, 20, 1001, 601), 1, QRect(10, 20, 1000, 600)},
        {"half-pixel edges move inwards", QRectF(10.5, 20.5, 100, 50), 1, QRect(11, 21, 98, 48)},
        {"points at scale 2", QRectF(5, 5, 300, 200), 2, QRect(10, 10, 600, 400)},
        {"beyond the frame is cut off", QRectF(1000, 700, 500, 500), 1, QRect(1000, 700, 200, 100)},
        {"under 2 pixels wide", QRectF(10, 10, 1.5, 100), 1, std::nullopt},
        {"outside the frame", QRectF(1300, 0, 10, 10), 1, std::nullopt},
        {"a scale that is no number", QRectF(0, 0, 10, 10), std::nan(""), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingPools pools;
        SharedWindowCropper cropper(pools);
        auto frame = frameOf(1200, 800);
        // A first cut of another frame gives lastRect() a known value, so that the cases without a
        // cut can show it untouched. The last argument is false for a window, cut to its reported
        // content, and true for an application, cut to its visible pixels.
        cropper.crop(frameOf(1200, 800), info(QRectF(0, 0, 600, 400)), false);
        const QRect before = *cropper.lastRect();
        const auto cut = cropper.crop(frame, info(c.content, c.scale), false);
        if (c.cut) {
            ASSERT_TRUE(cut);
            EXPECT_EQ(cut->size(), c.cut->size());
            EXPECT_EQ(cropper.lastRect(), c.cut);
        } else {
            EXPECT_FALSE(cut);
            // A content too small to cut leaves the last rectangle as it was.
            EXPECT_EQ(cropper.lastRect(), before);
        }
    }
}

TEST(ScreenShareCrop, CopiesTheRowsOfTheCutAndHandsAnUncutFrameOnItself)
{
    CountingPools pools;
    SharedWindowCropper cropper(pools);
    auto frame = frameOf(64, 48);
    frame->paint(QRect(10, 20, 4, 4), red);
    frame->screenRect = QRectF(100, 100, 64, 48);
    // The cast holds because the cut's buffer comes from CountingPools, which hands out
    // CountingBuffer.
    const auto cut = std::static_pointer_cast<CountingBuffer>(cropper.crop(frame, info(QRectF(10, 20, 20, 10)), false));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), QSize(20, 10));
    // Pixel (10, 20) of the frame becomes (0, 0) of the cut. The red square is 4 × 4, so (3, 3) is
    // its last pixel and (4, 4) lies just past it; a wrong origin or row length would shift them.
    EXPECT_EQ(cut->at(0, 0), red);
    EXPECT_EQ(cut->at(3, 3), red);
    EXPECT_EQ(cut->at(4, 4), 0u);
    // The screen rectangle is carried over as it was, for the whole frame and not for the part cut
    // out.
    EXPECT_EQ(cut->screenRect, frame->screenRect);

    const auto whole = cropper.crop(frame, info(), false);
    // The very same buffer comes back, with no copy and no pool asked for.
    EXPECT_EQ(whole, frame);
    // Equal sizes reuse the pool; another size makes a new one.
    cropper.crop(frame, info(QRectF(0, 0, 20, 10)), false);
    // The uncut frame in between has not cost the cropper its pool: the second cut of 20 × 10
    // still uses the first one.
    EXPECT_EQ(pools.made, 1);
    cropper.crop(frame, info(QRectF(0, 0, 30, 10)), false);
    EXPECT_EQ(pools.made, 2);
}

TEST(ScreenShareCrop, UnlocksEveryBufferItLockedOnEveryFailure)
{
    struct Case {
        const char* name;
        bool noPool = false;
        bool noBuffer = false;
        bool destinationFailsLock = false;
        bool destinationHasNoBase = false;
        bool sourceFailsLock = false;
        bool sourceHasNoBase = false;
    };
    // Each case sets one flag, in the order of the fields, so each failure is met alone.
    const Case cases[] = {
        {"no pool", true},
        {"no buffer", false, true},
        {"the destination's lock fails", false, false, true},
        {"the destination has no base", false, false, false, true},
        {"the source's lock fails", false, false, false, false, true},
        {"the source has no base", false, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingPools pools;
        pools.noPool = c.noPool;
        pools.noBuffer = c.noBuffer;
        pools.failLock = c.destinationFailsLock;
        pools.noBase = c.destinationHasNoBase;
        SharedWindowCropper cropper(pools);
        auto frame = frameOf(64, 48);
        frame->failLock = c.sourceFailsLock;
        frame->noBase = c.sourceHasNoBase;
        // Every fault ends in a null result rather than in a half-filled buffer.
        EXPECT_FALSE(cropper.crop(frame, info(QRectF(0, 0, 20, 10)), false));
        EXPECT_EQ(frame->held, 0);
        for (const auto& given : pools.given)
            EXPECT_EQ(given->held, 0);
        // The next frame goes through once the fault is gone, without a lock left behind.
        pools.noPool = pools.noBuffer = pools.failLock = pools.noBase = false;
        frame->failLock = frame->noBase = false;
        // A refusal is not remembered: where no pool was made the cropper asks for one again, and
        // a pool it already has gives a buffer with the cleared flags.
        EXPECT_TRUE(cropper.crop(frame, info(QRectF(0, 0, 20, 10)), false));
        EXPECT_EQ(frame->held, 0);
        // The source's refused lock was counted without an unlock to match, which accounts for the
        // one extra; in the other cases the two counts are equal.
        EXPECT_EQ(frame->locks, frame->unlocks + (c.sourceFailsLock ? 1 : 0));
    }
}

TEST(ScreenShareCrop, CutsAnApplicationToItsVisiblePixelsAndScansOnlyWhenAChangeReachesTheirEdge)
{
    CountingPools pools;
    SharedWindowCropper cropper(pools);
    auto frame = frameOf(200, 100);
    // Covers x 20 to 120 and y 10 to 50, which is 101 × 41 pixels, so the cut below also shows the
    // sides going down to 100 × 40.
    frame->paint(QRect(20, 10, 101, 41), red);
    // Finds out from outside whether the cropper scanned, by the source's locks: a cut without a
    // scan adds 1 and so gives 0, one with a scan adds 2 and gives 1.
    const auto locksOfAScan = [&](CapturedFrameInfo i) {
        const int before = frame->locks;
        cropper.crop(frame, i, true);
        // The copy takes one read lock; a scan takes another.
        return frame->locks - before - 1;
    };
    CapturedFrameInfo first;
    EXPECT_EQ(locksOfAScan(first), 1);
    EXPECT_EQ(cropper.lastRect(), QRect(20, 10, 100, 40));

    CapturedFrameInfo inside;
    // A change well inside can neither widen the visible bounds nor clear their outermost pixels,
    // so the old bounds hold. The second rectangle runs from (22, 12) to (119, 49), 2 pixels in
    // from the left and top edges at 20 and 10.
    inside.dirty = std::vector<QRectF>{QRectF(30, 20, 10, 10), QRectF(22, 12, 97, 37)};
    EXPECT_EQ(locksOfAScan(inside), 0);
    CapturedFrameInfo none;
    // An empty list says that nothing changed, and the bounds are reused. A list that is absent,
    // as in unknown below, says nothing about what changed and calls for a scan.
    none.dirty = std::vector<QRectF>{};
    EXPECT_EQ(locksOfAScan(none), 0);

    CapturedFrameInfo edge;
    // Starting at x = 21, this is one pixel in from the left edge at 20, which is near enough to
    // scan; the 22 above was not.
    edge.dirty = std::vector<QRectF>{QRectF(21, 12, 10, 10)};
    EXPECT_EQ(locksOfAScan(edge), 1);
    CapturedFrameInfo unknown;
    EXPECT_EQ(locksOfAScan(unknown), 1);
    CapturedFrameInfo scaled = inside;
    // The same rectangles no longer spare the scan at another scale: times 2, the second would run
    // to (238, 98), past the visible pixels that end at 120 and 50.
    scaled.scale = 2;
    EXPECT_EQ(locksOfAScan(scaled), 1);

    auto transparent = frameOf(200, 100);
    EXPECT_FALSE(cropper.crop(transparent, CapturedFrameInfo{}, true));
    // Unlike a window's content that is too small to cut, a fully transparent application clears
    // the last rectangle.
    EXPECT_EQ(cropper.lastRect(), std::nullopt);
}

TEST(ScreenShareCrop, FindsTheVisibleBoundsOfScatteredPixels)
{
    auto frame = frameOf(50, 40);
    EXPECT_EQ(SharedWindowCropper::visibleBounds(*frame), std::nullopt);
    frame->paint(QRect(30, 5, 1, 1), red);
    frame->paint(QRect(10, 12, 1, 1), 0x01000000);
    frame->paint(QRect(45, 20, 1, 1), red);
    frame->paint(QRect(20, 33, 1, 1), red);
    // Each pixel sets one edge: top 5, left 10, right 45, bottom 33, so 45 - 10 + 1 = 36 wide and
    // 33 - 5 + 1 = 29 high. The left one has no colour and just 1 in its top byte, and still
    // counts as visible. The odd height stays, as the rounding to even sides belongs to the cut.
    EXPECT_EQ(SharedWindowCropper::visibleBounds(*frame), QRect(10, 5, 36, 29));
    frame->paint(QRect(49, 39, 1, 1), red);
    // The frame's very last pixel counts, so the scan has to reach the last row and the last
    // column.
    EXPECT_EQ(SharedWindowCropper::visibleBounds(*frame), QRect(10, 5, 40, 35));
    frame->failLock = true;
    // A buffer that cannot be locked gives the same answer as one with nothing visible.
    EXPECT_EQ(SharedWindowCropper::visibleBounds(*frame), std::nullopt);
}

namespace {

// Records what the pipeline sends out, in order. An empty entry in bounds is a report that the
// place is no longer known, which differs from no report. The outputs capture this object, so a
// probe is declared before the frames that use it.
struct FramesProbe {
    std::vector<std::shared_ptr<PixelBuffer>> sent;
    std::vector<std::optional<QRectF>> bounds;
    int stops = 0;
    ScreenShareFrames::Outputs outputs()
    {
        return {[this](const std::shared_ptr<PixelBuffer>& f) { sent.push_back(f); },
                [this](const std::optional<QRectF>& b) { bounds.push_back(b); }, [this] { ++stops; }};
    }
};

CapturedFrameInfo withStatus(CapturedFrameInfo::Status status, std::optional<QRectF> screen = std::nullopt)
{
    CapturedFrameInfo i;
    i.status = status;
    i.screen = screen;
    return i;
}

} // namespace

TEST(ScreenShareFramesFlow, ReportsAWindowsPlaceOnceAndForgetsItWhileBlank)
{
    using Status = CapturedFrameInfo::Status;
    FramesProbe probe;
    ScreenShareFrames frames(ScreenShareSource::window, probe.outputs());
    const QRectF place(100, 50, 400, 300);
    auto picture = frameOf(400, 300);
    frames.frame(picture, withStatus(Status::complete, place));
    // An idle status comes without a picture and with the same place, so it adds neither a frame
    // nor a report.
    frames.frame(nullptr, withStatus(Status::idle, place));
    EXPECT_EQ(probe.bounds, (std::vector<std::optional<QRectF>>{place}));
    frames.frame(nullptr, withStatus(Status::blank));
    frames.frame(nullptr, withStatus(Status::suspended));
    // The blank status reports the loss once; the suspended one that follows has nothing new to
    // say.
    EXPECT_EQ(probe.bounds, (std::vector<std::optional<QRectF>>{place, std::nullopt}));
    frames.frame(picture, withStatus(Status::started, place.translated(5, 0)));
    EXPECT_EQ(probe.bounds.back(), place.translated(5, 0));
    // The complete and the started frame were sent; the three statuses without a picture added
    // nothing.
    EXPECT_EQ(probe.sent.size(), 2u);
}

TEST(ScreenShareFramesFlow, RepeatsTheLastFrameUntilABlankOneOrTheStop)
{
    using Status = CapturedFrameInfo::Status;
    FramesProbe probe;
    ScreenShareFrames frames(ScreenShareSource::display, probe.outputs());
    auto picture = frameOf(64, 48);
    frames.frame(picture, withStatus(Status::complete, QRectF(0, 0, 64, 48)));
    // A display goes uncut and reports no bounds.
    ASSERT_EQ(probe.sent.size(), 1u);
    EXPECT_EQ(probe.sent[0], picture);
    EXPECT_TRUE(probe.bounds.empty());
    frames.repeat();
    EXPECT_EQ(probe.sent.size(), 1u) << "repeats only once started";
    {
        // startRepeating, attachAudio and stopForwarding are called with this lock held by the
        // caller. The scope ends before repeat(), frame() or audio() is called, which are called
        // without it.
        const std::lock_guard guard(frames.lock());
        frames.startRepeating();
    }
    frames.repeat();
    frames.frame(nullptr, withStatus(Status::idle));
    frames.repeat();
    // One frame sent at first plus two repeats. The idle status between them sends nothing itself
    // and leaves the last frame in place for the second repeat.
    EXPECT_EQ(probe.sent.size(), 3u);
    EXPECT_EQ(probe.sent[2], picture);
    frames.frame(nullptr, withStatus(Status::blank));
    // The blank status has dropped the last frame, so there is nothing to repeat although
    // repeating is still on.
    frames.repeat();
    EXPECT_EQ(probe.sent.size(), 3u);

    frames.frame(picture, withStatus(Status::complete));
    int encoded = 0;
    {
        const std::lock_guard guard(frames.lock());
        frames.attachAudio(std::make_unique<SharedAudioEncoder>(
            SharedAudioEncoder::Track{[] { return true; }, [&](const QByteArray&) { return ++encoded > 0; }}));
        frames.stopForwarding();
    }
    frames.frame(picture, withStatus(Status::complete));
    frames.repeat();
    // 960 stereo frames at 48 kHz are 20 ms, enough for one whole encoded frame, so the 0 below
    // comes from the stop and not from too little sound.
    const std::vector<float> sound(960 * 2, 0.5f);
    frames.audio(sound.data(), 960, 2, 48000);
    // The fourth is the frame sent before the stop; the frame and the repeat after it add none.
    EXPECT_EQ(probe.sent.size(), 4u);
    EXPECT_EQ(encoded, 0);
}

TEST(ScreenShareFramesFlow, AnApplicationReportsWhereItsVisiblePixelsLieOnScreen)
{
    using Status = CapturedFrameInfo::Status;
    FramesProbe probe;
    ScreenShareFrames frames(ScreenShareSource::application, probe.outputs());
    auto canvas = frameOf(400, 200);
    // This 200 × 100 part is what gets sent. On screen it is doubled: (100, 40) lies at (200, 80),
    // and the size becomes 400 × 200 points.
    canvas->paint(QRect(100, 40, 200, 100), red);
    // The canvas covers a screen of 800 × 400 points: 2 points a pixel.
    frames.frame(canvas, withStatus(Status::complete, QRectF(0, 0, 800, 400)));
    ASSERT_EQ(probe.bounds.size(), 1u);
    EXPECT_EQ(probe.bounds[0], QRectF(200, 80, 400, 200));
    ASSERT_EQ(probe.sent.size(), 1u);
    EXPECT_EQ(probe.sent[0]->size(), QSize(200, 100));
    // All transparent: no frame, no report, the last place kept.
    frames.frame(frameOf(400, 200), withStatus(Status::complete, QRectF(0, 0, 800, 400)));
    EXPECT_EQ(probe.sent.size(), 1u);
    // A window's blank status reports its place as lost; an application with nothing visible in a
    // complete frame leaves the last report standing.
    EXPECT_EQ(probe.bounds.size(), 1u);

    frames.streamStopped();
    EXPECT_EQ(probe.stops, 1);
    // The end of the stream also ends the forwarding: a good frame that arrives late is dropped.
    frames.frame(canvas, withStatus(Status::complete, QRectF(0, 0, 800, 400)));
    EXPECT_EQ(probe.sent.size(), 1u);
}

namespace {

// The `index`th 16-bit sample of a frame.
std::int16_t sampleAt(const QByteArray& frame, int index)
{
    std::int16_t sample;
    std::memcpy(&sample, frame.constData() + 2 * index, 2);
    return sample;
}

// `frames` frames of a stereo tone at 48 kHz, the same on both sides.
std::vector<float> stereoTone(double hertz, int frames)
{
    std::vector<float> samples(std::size_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
        samples[std::size_t(i) * 2] = samples[std::size_t(i) * 2 + 1] =
            float(0.5 * std::sin(2 * std::numbers::pi * hertz * i / 48000));
    return samples;
}

} // namespace

TEST(SharedAudio, MixesStereoDownToFramesOf20MillisecondsAt24Kilohertz)
{
    std::vector<QByteArray> sent;
    bool open = true;
    SharedAudioEncoder encoder({[&] { return open; },
                                [&](const QByteArray& f) {
                                    sent.push_back(f);
                                    return true;
                                }});
    // 10 ms of a left-only signal, then 11 ms: 21 ms in, one 20 ms frame out and 1 ms waiting.
    std::vector<float> samples(528 * 2, 0.0f);
    for (int i = 0; i < 528; ++i)
        samples[i * 2] = 0.5f;
    encoder.encode(samples.data(), 480, 2, 48000);
    EXPECT_TRUE(sent.empty());
    encoder.encode(samples.data(), 528, 2, 48000);
    // 480 + 528 = 1008 input frames give 504 samples at 24 kHz: 480 fill one frame of 960 bytes,
    // and the 24 left over are the 48 bytes that wait.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 960);
    // The mix is the mean of both sides, (0.5 + 0) / 2 = 0.25, and 0.25 of full scale is about
    // 8192. The last sample is read because the first ones still show the filter rising from
    // silence.
    EXPECT_NEAR(sampleAt(sent[0], 479), 8192, 4) << "the left side's level, halved, once the filter is under way";
    EXPECT_EQ(encoder.pendingBytes(), 48);

    // Dropped: a closed channel, too many frames, another rate.
    open = false;
    encoder.encode(samples.data(), 480, 2, 48000);
    open = true;
    std::vector<float> many(8193 * 2);
    // One more than the 8192 frames that a single call takes. The whole buffer is dropped, not its
    // surplus alone, and what already waited stays at 48 bytes.
    encoder.encode(many.data(), 8193, 2, 48000);
    encoder.encode(samples.data(), 480, 2, 44100);
    EXPECT_EQ(encoder.pendingBytes(), 48);

    // The capture turns mono, then stereo again: what waited of the other form is let go each time,
    // and the next frame holds the new form alone.
    encoder.encode(samples.data(), 481, 1, 48000);
    EXPECT_EQ(encoder.pendingBytes(), 482) << "241 samples: the last one's half step is the filter's";
    std::vector<float> loud(1000 * 2, -0.5f);
    encoder.encode(loud.data(), 1000, 2, 48000);
    ASSERT_EQ(sent.size(), 2u);
    // The filter starts afresh from silence: the mono buffer's positive sound would linger in it
    // (near 9900 at its highest), where the step alone rings up to about 760.
    for (int i = 0; i < 480; ++i)
        ASSERT_LT(sampleAt(sent[1], i), 2000) << "nothing of the mono buffer, at sample " << i;
    EXPECT_NEAR(sampleAt(sent[1], 479), -16384, 4);
    // 1000 frames give 500 samples, of which 480 go out and 20 wait as 40 bytes. The 482 bytes of
    // the mono form are in neither.
    EXPECT_EQ(encoder.pendingBytes(), 40);
}

// The filter runs on across the capture's buffers, whatever their sizes: a tone cut anywhere gives
// the frames it gives whole, so no edge clicks. And what lies above 12 kHz does not fold back down
// into what is heard.
TEST(SharedAudio, ResamplesAcrossBuffersAsInOneAndKeepsHighSoundFromFoldingDown)
{
    // Encodes the same sound cut into the given buffer sizes, each call with a fresh encoder, so
    // no filter state passes from one run to the next. The position counts stereo frames, hence
    // the factor of 2 into the samples.
    const auto encoded = [](const std::vector<float>& samples, const std::vector<int>& buffers) {
        std::vector<QByteArray> sent;
        SharedAudioEncoder encoder({[] { return true; },
                                    [&](const QByteArray& frame) {
                                        sent.push_back(frame);
                                        return true;
                                    }});
        int at = 0;
        for (const int frames : buffers) {
            encoder.encode(samples.data() + std::size_t(at) * 2, frames, 2, 48000);
            at += frames;
        }
        return sent;
    };
    const std::vector<float> tone = stereoTone(1000, 2880);
    const std::vector<QByteArray> whole = encoded(tone, {2880});
    ASSERT_EQ(whole.size(), 3u);
    // The sizes add up to 2880. 7, 1, 1413 and 959 are odd, so the step from two input frames to
    // one output sample often straddles two buffers. The comparison is byte for byte, with no
    // tolerance.
    EXPECT_EQ(encoded(tone, {7, 500, 1, 1413, 959}), whole);

    // 15 kHz: halving pairs of samples would leave more than half of it heard at 9 kHz.
    const std::vector<QByteArray> high = encoded(stereoTone(15000, 2880), {2880});
    ASSERT_EQ(high.size(), 3u);
    // The third frame is measured, long after the filter's start. A tone of peak 0.5 has a root
    // mean square of 0.354, so the limit of 0.005 asks for a drop of about 37 decibels.
    double energy = 0;
    for (int i = 0; i < 480; ++i)
        energy += std::pow(sampleAt(high[2], i) / 32767.0, 2);
    EXPECT_LT(std::sqrt(energy / 480), 0.005) << "against 0.35 for the tone itself";
}

// How many 960-byte frames a run of buffers gives and what waits after it: the frames are cut at
// fixed boundaries whatever the buffers' sizes, and the samples saturate at 16 bits and keep a source
// heard on one side only. A frame the channel refuses is lost alone: it is not offered again nor
// kept, and the next one is still offered.
TEST(SharedAudio, CutsFramesAtFixedBoundariesWhateverTheBuffers)
{
    struct Row {
        const char* name;
        std::vector<int> buffers; // input frames, 48 kHz stereo
        float left;
        float right;
        int offered;
        qsizetype pending;
        std::int16_t sample;        // the last sample of the first frame offered, the filter under way
        std::set<int> refused = {}; // the offers the channel refuses, counted from 0
    };
    // Half the input frames become samples, 480 to a frame, and the remainder waits at 2 bytes
    // each. 8192 give 4096 samples: 8 frames take 3840 and 256 wait as 512 bytes. 1024 + 1024 give
    // 1024 samples: 2 frames take 960 and 64 wait as 128 bytes, although both were refused. The
    // lowest sample is -32767, mirroring the highest.
    const Row rows[] = {
        {"nothing in a buffer of 0 frames", {0}, 0.5f, 0.5f, 0, 0, 0},
        {"8192 frames are taken", {8192}, 0.5f, 0.5f, 8, 512, 16384},
        {"512 out, then 448 out", {1024, 896}, 0.25f, 0.25f, 2, 0, 8192},
        {"1000 out: two frames back to back", {2000}, 0.25f, 0.25f, 2, 80, 8192},
        {"a source on the right only", {960}, 0.0f, 0.5f, 1, 0, 8192},
        {"overdriven: saturated, not wrapped", {960}, 3.0f, 3.0f, 1, 0, 32767},
        {"overdriven below", {960}, -3.0f, -3.0f, 1, 0, -32767},
        {"a refused push loses that frame alone", {2880}, 0.25f, 0.25f, 3, 0, 8192, {1}},
        {"a full channel: every frame lost, none kept", {1024, 1024}, 0.25f, 0.25f, 2, 128, 8192, {0, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<QByteArray> offered;
        int pushed = 0;
        SharedAudioEncoder encoder({[] { return true; },
                                    [&](const QByteArray& frame) {
                                        // Read before the frame is added, so the size is this
                                        // offer's own number, counted from 0.
                                        const bool taken = !row.refused.contains(int(offered.size()));
                                        offered.push_back(frame);
                                        pushed += taken;
                                        return taken;
                                    }});
        for (const int frames : row.buffers) {
            // At least one frame is allocated, so the row with 0 frames still passes a real
            // address and tests the count alone.
            std::vector<float> samples(std::size_t(std::max(frames, 1)) * 2);
            for (std::size_t i = 0; i < samples.size(); i += 2) {
                samples[i] = row.left;
                samples[i + 1] = row.right;
            }
            encoder.encode(samples.data(), frames, 2, 48000);
        }
        ASSERT_EQ(int(offered.size()), row.offered);
        // A frame offered a second time after a refusal would raise both the offers and this
        // count.
        EXPECT_EQ(pushed, row.offered - int(row.refused.size()));
        EXPECT_EQ(encoder.pendingBytes(), row.pending);
        for (const QByteArray& frame : offered)
            EXPECT_EQ(frame.size(), 960);
        if (offered.empty()) continue;
        EXPECT_NEAR(sampleAt(offered[0], 479), row.sample, 4);
    }
}

TEST(StopTabPlaces, HangsOnTheSharedSourcesLeftEdgeAndSlidesWithinIt)
{
    // Each screen has a name, its full frame and the part left for windows. Here that part starts
    // at y = 30, so the tab's top cannot go above 30 on this screen.
    const TabScreen main{QStringLiteral("A"), QRectF(0, 0, 1920, 1080), QRectF(0, 30, 1920, 1050)};
    const TabScreen right{QStringLiteral("B"), QRectF(1920, 0, 1280, 1024), QRectF(1920, 0, 1280, 1024)};
    const TabScreen low{QStringLiteral("C"), QRectF(0, 0, 800, 120), QRectF(0, 0, 800, 120)};
    struct Case {
        const char* name;
        StopTabPlacement placement;
        std::vector<TabScreen> screens;
        QRectF frame;
        bool roundsLeft;
        bool draggable;
    };
    // A window share: the tab follows the source's rectangle, and position runs from 1 at the top
    // of its range to 0 at the bottom.
    const auto window = [](QRectF source, double position = 1.0) {
        StopTabPlacement p;
        p.source = source;
        p.followsSource = true;
        p.position = position;
        return p;
    };
    StopTabPlacement display;
    display.display = QStringLiteral("B");
    // Names no display and follows no source, so the one screen given has to serve.
    StopTabPlacement lowDisplay;
    StopTabPlacement gone = window(QRectF(5000, 5000, 300, 300));
    // The source lies on no screen, so the screen the tab is on now decides where it goes.
    gone.current = QStringLiteral("B");
    // The tab is 44 × 164. At the bottom of a window from y = 200 to 800 its top is 800 - 164 =
    // 636. Over a source from x = 1900 to 2500, A holds 20 points and B 580, so B is taken and the
    // tab starts at its edge, 1920. With the source gone it hangs at B's right edge, 1920 + 1280 -
    // 44 = 3156. On a screen 120 high it shrinks to 120.
    const Case cases[] = {
        {"300 points from the screen's edge: outside the window",
         window(QRectF(300, 200, 800, 600)),
         {main},
         QRectF(256, 200, 44, 164),
         true,
         true},
        {"20 points from the edge: over the window",
         window(QRectF(20, 200, 800, 600)),
         {main},
         QRectF(20, 200, 44, 164),
         false,
         true},
        {"at the bottom of its range",
         window(QRectF(300, 200, 800, 600), 0),
         {main},
         QRectF(256, 636, 44, 164),
         true,
         true},
        {"a window above the visible frame's top starts at the frame's",
         window(QRectF(300, 0, 800, 600)),
         {main},
         QRectF(256, 30, 44, 164),
         true,
         true},
        {"a window 100 points high pins the tab's top",
         window(QRectF(300, 200, 800, 100), 0),
         {main},
         QRectF(256, 200, 44, 164),
         true,
         false},
        {"a display share: the left of its screen", display, {main, right}, QRectF(1920, 0, 44, 164), false, true},
        {"a screen 120 points high", lowDisplay, {low}, QRectF(0, 0, 44, 120), false, false},
        {"the screen that holds most of the source",
         window(QRectF(1900, 100, 600, 400)),
         {main, right},
         QRectF(1920, 100, 44, 164),
         false,
         true},
        {"no screen holds the source: the tab's own, at its right edge",
         gone,
         {main, right},
         QRectF(3156, 0, 44, 164),
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<StopTabGeometry> geometry = stopTabGeometry(c.placement, c.screens);
        ASSERT_TRUE(geometry);
        EXPECT_EQ(geometry->frame, c.frame);
        EXPECT_EQ(geometry->roundsLeft, c.roundsLeft);
        EXPECT_EQ(geometry->draggable(), c.draggable);
        // A tab with no room to slide has no position to compute, so the answer is empty rather
        // than a division by a range of zero.
        EXPECT_EQ(stopTabPosition(*geometry, 0).has_value(), c.draggable);
    }
    // Without a single screen there is no place for the tab.
    EXPECT_FALSE(stopTabGeometry(window(QRectF(0, 0, 10, 10)), {}));

    const auto geometry = *stopTabGeometry(window(QRectF(300, 200, 800, 600)), {main});
    // The argument is the height of the tab's centre: 200 + 82 = 282 at the top of the range and
    // 636 + 82 = 718 at the bottom, which makes 500 the middle.
    EXPECT_EQ(stopTabPosition(geometry, 282), 1.0);
    EXPECT_EQ(stopTabPosition(geometry, 718), 0.0);
    EXPECT_EQ(stopTabPosition(geometry, 500), 0.5);
    // A centre far above the range is held at the top, so the position stays between 0 and 1.
    EXPECT_EQ(stopTabPosition(geometry, -1e9), 1.0);
}
