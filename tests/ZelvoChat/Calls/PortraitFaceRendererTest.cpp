// The portrait tile's pan and its faces: where the video stands in a tile of any shape, how the
// followed face moves and goes back to the middle, which frames the renderer takes, what the
// detector sees, and the built-in detector on a picture with a face and one without.

#include <gtest/gtest.h>

#include <QVideoFrame>
#include <QVideoSink>

#include <cstring>
#include <future>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Calls/FloatingPortraitVideo.h"
#include "ZelvoChat/Calls/PortraitFaceRenderer.h"
#include "support/DrawnFace.h"
#include "support/TaskRunner.h"

using namespace std::chrono_literals;
using zelvo::PortraitFaceRenderer;
using zelvo::portrait::Sample;

namespace {

// Expected shape wherever a row relies on the fallback aspect: a tile 200 high then gets content
// 200 * 16 / 9 = 355.56 wide.
constexpr double wide = 16.0 / 9.0;

// The content is scaled until it covers the tile, so one side fits exactly and the other
// overhangs. The pan limit is half of the overhang: for a 16:9 frame in a 100 by 200 tile that is
// (355.56 - 100) / 2 = 127.78. A face at x 0.3 asks for 0.2 * 355.56 = 71.11 and gets it; one at x
// 0.0 asks for 177.78 and is held at 127.78. The side that fits has no overhang, so a face at y
// 0.2 moves nothing there.
TEST(PortraitLayout, TheVideoCoversTheTileAndPansOnlyUntilItsEdgeMeetsTheTiles)
{
    const struct {
        const char* name;
        QSizeF tile;
        Sample sample;
        bool mirrored;
        QSizeF content;
        // Measured from the centred position: positive x moves the content right, positive y moves
        // it down. A face left of the middle therefore gives a positive x, unless the picture is
        // mirrored.
        QPointF offset;
    } rows[] = {
        {"before any analysis: centred, as a 16:9 frame", {100, 200}, {}, false, {200 * wide, 200}, {0, 0}},
        {"a landscape frame in a tall tile pans only sideways",
         {100, 200},
         {wide, {0.3, 0.2}},
         false,
         {200 * wide, 200},
         {0.2 * 200 * wide, 0}},
        {"a face at the frame's edge stops at the tile's edge",
         {100, 200},
         {wide, {0.0, 0.5}},
         false,
         {200 * wide, 200},
         {(200 * wide - 100) / 2, 0}},
        {"the mirrored own camera pans the other way",
         {100, 200},
         {wide, {0.3, 0.5}},
         true,
         {200 * wide, 200},
         {-0.2 * 200 * wide, 0}},
        {"a frame narrower than the tile fills its width and pans only up and down",
         {200, 200},
         {0.5, {0.1, 0.5}},
         false,
         {200, 400},
         {0, -0.05 * 400}},
        {"a face high up stops at the top edge", {200, 200}, {0.5, {0.5, 0.0}}, false, {200, 400}, {0, 100}},
        {"an aspect out of form reads as 16:9", {100, 200}, {0.0, {0.5, 0.5}}, false, {200 * wide, 200}, {0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const zelvo::portrait::Layout layout = zelvo::portrait::layout(row.tile, row.sample, row.mirrored);
        // The expected values are products of fractions such as 16 / 9, so they are compared
        // within a tolerance instead of bit for bit.
        EXPECT_NEAR(layout.content.width(), row.content.width(), 1e-9);
        EXPECT_NEAR(layout.content.height(), row.content.height(), 1e-9);
        EXPECT_NEAR(layout.offset.x(), row.offset.x(), 1e-9);
        EXPECT_NEAR(layout.offset.y(), row.offset.y(), 1e-9);
    }
}

// Each sighting keeps 0.35 of the old place and takes 0.65 of the new one, on both axes. Misses
// are counted in a row: four leave the place alone, the fifth resets it to (0.5, 0.5) in one jump,
// without smoothing.
TEST(PortraitFaceTrack, FollowsTheLargestFaceSmoothedAndGoesBackToTheMiddleOnTheFifthMiss)
{
    const QRectF small(0.1, 0.1, 0.1, 0.1); // centre (0.15, 0.15)
    const QRectF large(0.6, 0.6, 0.2, 0.2); // centre (0.7, 0.7)
    // Width and height are the same literals as in `large`, so the two areas tie exactly and only
    // the order in the list can decide.
    const QRectF same(0.0, 0.6, 0.2, 0.2);  // as large as `large`, centre (0.1, 0.7)
    struct Step {
        const char* what;
        std::vector<QRectF> faces;
        QPointF center;
    };
    // Worked through: 0.175 + 0.455 = 0.63, then 0.2205 + 0.455 = 0.6755, then x falls to 0.236425
    // + 0.065 = 0.301425 as the followed face jumps to the left.
    const double first = 0.35 * 0.5 + 0.65 * 0.7;
    const double second = 0.35 * first + 0.65 * 0.7;
    const double third = 0.35 * second + 0.65 * 0.1;
    // Only x jumps with the change of face. Both equal boxes have their centre at y 0.7, so y goes
    // on closing in, to 0.691425.
    const QPointF kept(third, 0.35 * second + 0.65 * 0.7);
    const Step steps[] = {
        {"the larger of two faces", {small, large}, {first, first}},
        {"again, closer", {large, small}, {second, second}},
        {"of two equal boxes, the first reported", {same, large}, kept},
        {"a first miss keeps the place", {}, kept},
        {"a second miss", {}, kept},
        {"a third miss", {}, kept},
        {"a fourth miss still keeps it", {}, kept},
        {"the fifth goes back to the middle", {}, {0.5, 0.5}},
        {"and it stays there", {}, {0.5, 0.5}},
        {"a face again starts from the middle", {large}, {first, first}},
    };
    // One track serves all the steps, so their order matters: each expected centre builds on the
    // place and the run of misses left by the step before.
    zelvo::portrait::FaceTrack track;
    for (const Step& step : steps) {
        const Sample sample = track.see(QSizeF(1280, 720), step.faces);
        EXPECT_NEAR(sample.center.x(), step.center.x(), 1e-9) << step.what;
        EXPECT_NEAR(sample.center.y(), step.center.y(), 1e-9) << step.what;
        // The aspect comes from the frame's size, so it is reported on a miss as well.
        EXPECT_DOUBLE_EQ(sample.aspect, 1280.0 / 720.0);
    }
}

// A renderer whose detector reports what it saw and waits, when told, until it is let go.
struct ScriptedRenderer {
    parlume::ManualClock clock;
    // Written by the detector while an analysis runs. The test reads this and `samples` after
    // waitForAnalysis(), which is why neither has a lock.
    std::vector<QSize> seen;
    std::vector<Sample> samples;
    std::vector<QRectF> faces;
    // Empty lets the detector return at once. When set, the analysis stays under way until the
    // promise behind it is fulfilled.
    std::optional<std::shared_future<void>> hold;
    // Declared last, so the members its two callbacks write to are built before it and destroyed
    // after it. The callbacks capture `this`, so a ScriptedRenderer must stay where it was built.
    PortraitFaceRenderer renderer{clock,
                                  [this](const QImage& grey) {
                                      // Recorded before the wait, so a held analysis has already
                                      // noted its picture's size.
                                      seen.push_back(grey.size());
                                      if (hold) hold->wait();
                                      return faces;
                                  },
                                  [this](Sample sample) { samples.push_back(sample); }};
};

TEST(PortraitFaceRenderer, TakesAFrameAQuarterOfASecondAtMostNeverTwoAtOnceAndTheDetectorSeesASmallCopy)
{
    ScriptedRenderer r;
    const QImage frame(1920, 1080, QImage::Format_RGB32);
    EXPECT_TRUE(r.renderer.offer(frame));
    // Without this wait the next refusal could come from an analysis still running and would say
    // nothing about the interval.
    r.renderer.waitForAnalysis();
    EXPECT_FALSE(r.renderer.offer(frame)) << "too soon";
    r.clock.advance(249ms);
    EXPECT_FALSE(r.renderer.offer(frame)) << "still too soon";
    // Now exactly 250 ms after the last accepted frame. The two refused offers in between did not
    // restart the interval.
    r.clock.advance(1ms);
    EXPECT_TRUE(r.renderer.offer(frame)) << "the frame after a dropped one";
    r.renderer.waitForAnalysis();
    ASSERT_EQ(r.seen, (std::vector<QSize>{{384, 216}, {384, 216}})) << "a peer's large frame is scaled down";
    ASSERT_EQ(r.samples.size(), 2u);
    EXPECT_DOUBLE_EQ(r.samples.back().aspect, 1920.0 / 1080.0);

    // While an analysis runs, every frame is dropped, however late.
    std::promise<void> release;
    r.hold = release.get_future().share();
    // Well past the interval here and again below, so the refusal can only come from the held
    // analysis. That offer() returns while the detector waits also shows that the detector runs on
    // another thread.
    r.clock.advance(1s);
    EXPECT_TRUE(r.renderer.offer(QImage(200, 300, QImage::Format_RGB32)));
    r.clock.advance(1s);
    EXPECT_FALSE(r.renderer.offer(frame)) << "an analysis is under way";
    // The shared future stays ready from here on, so later analyses pass through `hold` without
    // waiting.
    release.set_value();
    r.renderer.waitForAnalysis();
    r.clock.advance(1s);
    EXPECT_TRUE(r.renderer.offer(frame));
    r.renderer.waitForAnalysis();
    EXPECT_EQ(r.seen.at(2), QSize(200, 300)) << "a small frame is not enlarged";

    // A picture that cannot be made yields no sample, and the next turn analyses again.
    const std::size_t delivered = r.samples.size();
    r.clock.advance(1s);
    // The null picture is accepted and uses up a turn like any other, though no sample follows.
    EXPECT_TRUE(r.renderer.offer(QImage()));
    r.renderer.waitForAnalysis();
    EXPECT_EQ(r.samples.size(), delivered);
    r.clock.advance(250ms);
    EXPECT_TRUE(r.renderer.offer(frame));
    r.renderer.waitForAnalysis();
    EXPECT_EQ(r.samples.size(), delivered + 1);
}

TEST(PortraitFaceRenderer, TheBuiltInDetectorFindsTheDrawnFaceAndNothingOnAnEmptyWall)
{
    const zelvo::FaceDetector detector = zelvo::frontalFaceDetector();
    // No sample callback is given: analyse() is called directly and hands its result back.
    PortraitFaceRenderer renderer(parlume::ContinuousClock::system(), detector, {});
    QImage wall(1280, 720, QImage::Format_RGB32);
    wall.fill(QColor(70, 90, 110));
    // No false sighting may move the centre in any round, and the face below then starts its
    // smoothing from the middle.
    for (int i = 0; i < 5; ++i) {
        const std::optional<Sample> sample = renderer.analyse(wall);
        ASSERT_TRUE(sample);
        EXPECT_EQ(sample->center, QPointF(0.5, 0.5));
    }
    // A face of 360 pixels at (880, 330): 108 pixels in the detector's copy.
    const std::optional<Sample> sample = renderer.analyse(parlume::testing::drawnFace({1280, 720}, {880, 330}, 360));
    ASSERT_TRUE(sample);
    // One smoothing step from the middle: x is 0.175 + 0.65 * 0.6875 = 0.622 and y is 0.175 + 0.65
    // * 0.4583 = 0.473. The tolerance leaves room for where the detector puts its box.
    EXPECT_NEAR(sample->center.x(), 0.35 * 0.5 + 0.65 * 880.0 / 1280, 0.05);
    EXPECT_NEAR(sample->center.y(), 0.35 * 0.5 + 0.65 * 330.0 / 720, 0.05);
    EXPECT_DOUBLE_EQ(sample->aspect, 1280.0 / 720);
}

QVideoFrame frameOf(const QImage& picture)
{
    // On a little-endian machine ARGB32 lies in memory as B, G, R, A, which is the byte order of
    // the BGRA8888 frame, so whole rows can be copied.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QVideoFrame frame(QVideoFrameFormat(image.size(), QVideoFrameFormat::Format_BGRA8888));
    // A failed mapping gives an invalid frame, which the caller has to check for.
    if (!frame.map(QVideoFrame::WriteOnly)) return {};
    // Row by row, because the frame's bytes per line may include padding that the image's do not.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), image.constScanLine(y), image.width() * 4);
    frame.unmap();
    return frame;
}

TEST(FloatingPortraitVideo, PansATallTileTowardsTheFaceInTheCamerasPictures)
{
    zelvo::FloatingPortraitVideo video;
    video.setSize({180, 320});
    EXPECT_NEAR(video.contentSize().width(), 320 * wide, 1e-9);
    EXPECT_EQ(video.offset(), QPointF(0, 0)) << "centred before the first analysis";
    // The face on the frame's right: the video moves left to bring it in.
    const QVideoFrame frame = frameOf(parlume::testing::drawnFace({1280, 720}, {960, 360}, 360));
    ASSERT_TRUE(frame.isValid());
    video.videoSink()->setVideoFrame(frame);
    // The picture is analysed apart from this call, so events are processed until the result
    // shows. The face stands at x 0.75, and one step from the middle already gives 0.175 + 0.4875
    // = 0.6625.
    ASSERT_TRUE(parlume::testing::processEventsUntil([&] { return video.center().x() > 0.6; }));
    // The content is 568.9 wide, so a centre beyond 0.6 means an offset below -0.1 * 568.9 =
    // -56.9, which clears -40 with room to spare.
    EXPECT_LT(video.offset().x(), -40);
    video.setMirrored(true);
    EXPECT_GT(video.offset().x(), 40) << "the own mirrored camera pans the other way";
    video.restart();
    EXPECT_EQ(video.offset(), QPointF(0, 0)) << "another camera starts from the middle";
}

} // namespace
