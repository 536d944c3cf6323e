// Animated GIFs: the delay each frame shows for, frames decoded at 960 pixels at most and kept
// within 12 MiB (the least recently requested leaving first), what does not open as an animation,
// and the view playing on the clock, still under reduce motion.

#include "ZelvoChat/Attachments/AnimatedGIFView.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <cmath>
#include <limits>

#include "support/EncodedImage.h"
#include "support/TaskRunner.h"

using namespace std::chrono_literals;
using parlume::testing::animatedGIF;
using zelvo::GIFFrameCache;
using zelvo::GIFFrames;

TEST(AnimatedGIFViewTest, FrameDelaysAreClamped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::optional<double> unclamped;
        std::optional<double> delay;
        double shown;
    };
    const std::vector<Case> cases{
        {"0", std::nullopt, 0, 0.04},
        {"-1", std::nullopt, -1, 0.04},
        {"100 s", std::nullopt, 100, 30},
        {"NaN", std::nullopt, nan, 0.1},
        {"infinite", std::numeric_limits<double>::infinity(), std::nullopt, 0.1},
        {"missing", std::nullopt, std::nullopt, 0.1},
        {"unclamped 0.02 s over a delay of 0.1 s", 0.02, 0.1, 0.04},
        {"0.5 s", std::nullopt, 0.5, 0.5},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(zelvo::gifFrameDelay(c.unclamped, c.delay), c.shown) << c.name;
}

TEST(AnimatedGIFViewTest, FramesDecodeAt960PixelsAndTheCacheKeepsTwelveMebibytes)
{
    const std::shared_ptr<GIFFrames> large = GIFFrames::open(animatedGIF(2000, 1000, {0, 2}, 5));
    ASSERT_TRUE(large);
    EXPECT_EQ(large->count(), 2);
    const GIFFrames::Frame first = large->decode(0);
    ASSERT_TRUE(first.image);
    EXPECT_EQ(first.image->size(), QSize(960, 480));
    EXPECT_DOUBLE_EQ(first.delay, 0.05);
    EXPECT_GT(qBlue(large->decode(1).image->pixel(10, 10)), 200) << "the second frame is blue";
    EXPECT_GT(qRed(large->decode(0).image->pixel(10, 10)), 200) << "an earlier frame reads from the cache";

    // Three frames of 4 MiB fit; a fourth evicts the least recently requested.
    GIFFrameCache cache;
    const auto frame = [] { return GIFFrameCache::Frame{QImage(1024, 1024, QImage::Format_ARGB32), 0.1}; };
    for (int index = 0; index < 3; ++index)
        cache.insert(index, frame());
    EXPECT_EQ(cache.cost(), 3 * 4'194'304);
    ASSERT_TRUE(cache.find(0));
    cache.insert(3, frame());
    EXPECT_TRUE(cache.contains(0));
    EXPECT_FALSE(cache.contains(1));
    EXPECT_TRUE(cache.contains(2) && cache.contains(3));
    // A frame larger than the budget alone is never kept.
    cache.insert(4, {QImage(2048, 2048, QImage::Format_ARGB32), 0.1});
    EXPECT_FALSE(cache.contains(4));

    // Frames without a delay of their own show for 0.1 s; a delay of 0 for 0.04 s.
    QByteArray undelayed = animatedGIF(8, 8, {0, 1}, 10);
    undelayed.replace(QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8), QByteArray());
    const std::shared_ptr<GIFFrames> plain = GIFFrames::open(undelayed);
    ASSERT_TRUE(plain);
    EXPECT_DOUBLE_EQ(plain->decode(1).delay, 0.1);
    EXPECT_DOUBLE_EQ(GIFFrames::open(animatedGIF(8, 8, {0, 1}, 0))->decode(0).delay, 0.04);

    // A file cut short keeps the frames before the cut, and bytes that are no GIF have none.
    const QByteArray three = animatedGIF(8, 8, {0, 1, 2}, 7);
    EXPECT_EQ(zelvo::gifFrameDelays(three), (std::vector<std::optional<double>>{0.07, 0.07, 0.07}));
    EXPECT_LT(zelvo::gifFrameDelays(three.left(three.size() - 30)).size(), 3u);
    EXPECT_TRUE(zelvo::gifFrameDelays(QByteArray("GIF8")).empty());

    // Not an animation: a still of another type, a single frame, a frame past the pixel limit.
    EXPECT_FALSE(GIFFrames::open(parlume::testing::encodedImage(20, 20, "png")));
    EXPECT_FALSE(GIFFrames::open(animatedGIF(8, 8, {1})));
    EXPECT_FALSE(GIFFrames::open(parlume::testing::gifAnnouncing(30'000, 30'000)));
}

TEST(AnimatedGIFViewTest, TheViewPlaysOnTheClockAndStaysStillUnderReduceMotion)
{
    parlume::ManualClock clock;
    zelvo::AnimatedGIFView::setClock(&clock);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import ZelvoChat\nAnimatedGIFView { width: 20; height: 20 }", QUrl());
    std::unique_ptr<QObject> created(component.create());
    auto* view = qobject_cast<zelvo::AnimatedGIFView*>(created.get());
    ASSERT_TRUE(view) << component.errorString().toStdString();

    view->setReduceMotion(true);
    view->setData(animatedGIF(16, 16, {0, 1, 2}, 20));
    parlume::testing::drainEvents();
    clock.advance(1s);
    parlume::testing::drainEvents();
    EXPECT_EQ(view->framesShown(), 0) << "reduce motion keeps the still";

    view->setReduceMotion(false);
    ASSERT_TRUE(parlume::testing::processEventsUntil([&] { return view->framesShown() == 1; }));
    for (int shown = 2; shown <= 4; ++shown) {
        clock.advance(200ms);
        ASSERT_TRUE(parlume::testing::processEventsUntil([&] { return view->framesShown() == shown; })) << shown;
    }
    // Hidden, the loop ends and the still shows again.
    view->setVisible(false);
    EXPECT_FALSE(view->playing());
    clock.advance(1s);
    parlume::testing::drainEvents();
    EXPECT_EQ(view->framesShown(), 4);
    zelvo::AnimatedGIFView::setClock(nullptr);
}
