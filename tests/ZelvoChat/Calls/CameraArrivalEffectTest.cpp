// The camera arrival effect: its curves at the moments that shape it, and the copy of the picture
// it takes from the camera's frames: at most 14 a second, 320 pixels on the longer side, a frame
// dropped while another is converted, and the frame after a dropped or failed one taken again;
// the frames of the room stood upright; what the overlay draws at its start and after its end, and
// the copy it takes through its own sink; when a camera counts as arriving.

#include <gtest/gtest.h>

#include <QPainter>
#include <QVideoFrame>

#include <array>
#include <cmath>
#include <cstring>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Calls/CameraArrivalEffect.h"
#include "ZelvoChat/Calls/CameraArrivalVHS.h"

using namespace std::chrono_literals;
using zelvo::CameraArrivalFrames;

TEST(CameraArrivalEffectTest, TheCurvesClearTheBlueFirstAndFadeEverythingByTheFourthSecond)
{
    // The fade has only begun at the first burst's peak.
    const double u = 0.09 / 3.35;
    // A smoothstep falling from 1 to 0 over 3.35 seconds. At 0.74 it is 0.09 seconds in, so it
    // began at 0.65 and ends at 4. Here u is about 0.027 and the fade about 0.998.
    const double fadeAtPeak = 1 - u * u * (3 - 2 * u);
    struct Case {
        double t;
        double veil;
        double fade;
        double intensity;
    };
    // The veil falls from 1 at 0.1 to 0 at 0.58, hence 0.5 midway at 0.34. The intensity climbs
    // from its base of 0.28 to 1.18 at 0.74, in a straight line over 0.54 seconds: at 0.34, 0.4
    // seconds before the peak, it is 0.28 + 0.9 * 0.26, about 0.51. The fade multiplies it, which
    // brings it to 0 at 4. The case at 5 checks that the curves stay there past the end.
    const Case cases[] = {
        {0, 1, 1, 0.28},
        {0.1, 1, 1, 0.28},
        {0.34, 0.5, 1, 0.28 + 0.9 * (1 - 0.4 / 0.54)},
        {0.58, 0, 1, 0.28 + 0.9 * (1 - 0.16 / 0.54)},
        {0.74, 0, fadeAtPeak, 1.18 * fadeAtPeak},
        {4, 0, 0, 0},
        {5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const zelvo::cameraarrival::Curves curves = zelvo::cameraarrival::curvesAt(c.t);
        EXPECT_NEAR(curves.veil, c.veil, 1e-9) << "veil at " << c.t;
        EXPECT_NEAR(curves.fade, c.fade, 1e-9) << "fade at " << c.t;
        EXPECT_NEAR(curves.intensity, c.intensity, 1e-9) << "intensity at " << c.t;
    }
    const zelvo::cameraarrival::Curves start = zelvo::cameraarrival::curvesAt(0);
    EXPECT_NEAR(start.band1, 0.34, 1e-9);
    // The second band's sine does not start at zero: at time 0 it already stands at about 0.846,
    // not 0.77.
    EXPECT_NEAR(start.band2, 0.77 + 0.09 * std::sin(1.0), 1e-9);
}

TEST(CameraArrivalEffectTest, FramesAreTakenAtMostFourteenASecondAndNeverStayLocked)
{
    // Time moves only when the test advances it, so the spacing of the frames is exact whatever
    // the machine's load.
    parlume::ManualClock clock;
    CameraArrivalFrames frames(clock);
    // Gives a function that makes the picture, not the picture: the conversion runs inside offer,
    // which is what lets a frame arrive during it further down.
    const auto picture = [](int width, int height) {
        return [=] {
            QImage image(width, height, QImage::Format_RGB32);
            image.fill(Qt::green);
            return image;
        };
    };
    const auto nothing = [] { return QImage(); };
    EXPECT_TRUE(frames.latest().isNull()) << "nothing before the first frame";

    struct Step {
        const char* what;
        // Counted from the previous step, not from the start.
        std::chrono::nanoseconds after;
        std::function<QImage()> upright;
        bool taken;
        QSize latest;
    };
    // A fourteenth of a second is about 71.4 ms: 70 is too soon, 70 + 2 is enough. The failed
    // frame restarts the interval, so the one 10 ms later is dropped. Sizes scale by the longer
    // side: 1280x720 by 0.25 gives 320x180, 480x640 by 0.5 gives 240x320.
    const Step steps[] = {
        {"the first frame", 0ns, picture(1280, 720), true, {320, 180}},
        {"too soon after it", 70ms, picture(640, 480), false, {320, 180}},
        {"a fourteenth of a second after the one taken", 2ms, picture(480, 640), true, {240, 320}},
        {"one that cannot be converted spends its turn", 100ms, nothing, true, {240, 320}},
        {"too soon after the failed one", 10ms, picture(320, 100), false, {240, 320}},
        {"the frame after the dropped ones", 100ms, picture(320, 100), true, {320, 100}},
    };
    for (const Step& step : steps) {
        clock.advance(step.after);
        // True means that the frame took its turn, not that a picture came of it: the failed one
        // returns true and leaves the previous copy in place.
        EXPECT_EQ(frames.offer(step.upright), step.taken) << step.what;
        EXPECT_EQ(frames.latest().size(), step.latest) << step.what;
    }

    // A frame that comes while one is converted is dropped; the one after is taken.
    clock.advance(1s);
    // Starts as true so that the check below fails if the conversion is not run at all.
    bool inner = true;
    EXPECT_TRUE(frames.offer([&] {
        // Offered on the same thread, from within the outer conversion: waiting for that
        // conversion to end would hang the test.
        inner = frames.offer(picture(16, 16));
        return picture(640, 360)();
    }));
    EXPECT_FALSE(inner) << "dropped during a conversion, without waiting";
    clock.advance(1s);
    EXPECT_TRUE(frames.offer(picture(100, 100))) << "taken once the conversion is over";
    // A picture smaller than the limit is enlarged to it, 100 to 320.
    EXPECT_EQ(frames.latest().size(), QSize(320, 320));
}

namespace {

// A frame of `size` in memory, green with a red top-left pixel, turned by `angle`.
QVideoFrame markedFrame(QSize size, QVideoFrame::RotationAngle angle)
{
    // On a little-endian machine this format lies in memory as blue, green, red, alpha, the order
    // of the frame's format, so rows are copied without conversion.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::green);
    image.setPixelColor(0, 0, Qt::red);
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_BGRA8888));
    if (!frame.map(QVideoFrame::WriteOnly)) return {};
    // Row by row, because the frame's lines may be padded beyond width * 4 bytes.
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), image.constScanLine(y), size.width() * 4);
    frame.unmap();
    // The angle is only noted on the frame. Its pixels stay as written, and turning them is left
    // to uprightImage.
    frame.setRotationAngle(angle);
    return frame;
}

bool reddish(QColor c)
{
    return c.red() > 200 && c.green() < 60;
}

} // namespace

TEST(CameraArrivalEffectTest, FramesOfTheRoomStandUpright)
{
    struct Case {
        QVideoFrame::RotationAngle angle;
        QSize upright;
        QPoint red;
    };
    // Turned clockwise: at 90 degrees the top-left pixel of 8x4 lands at the top right of 4x8, (3,
    // 0), and at 270 at the bottom left, (0, 7). Both have the same size, so only the red pixel
    // tells a turn in the wrong direction.
    const Case cases[] = {
        {QVideoFrame::Rotation0, {8, 4}, {0, 0}},
        {QVideoFrame::Rotation90, {4, 8}, {3, 0}},
        {QVideoFrame::Rotation180, {8, 4}, {7, 3}},
        {QVideoFrame::Rotation270, {4, 8}, {0, 7}},
    };
    for (const Case& c : cases) {
        const QImage image = zelvo::uprightImage(markedFrame({8, 4}, c.angle));
        // Stops on a wrong size, so that the pixel read next lies inside the image.
        ASSERT_EQ(image.size(), c.upright) << c.angle;
        EXPECT_TRUE(reddish(image.pixelColor(c.red))) << "the marked corner after " << c.angle;
    }
    EXPECT_TRUE(zelvo::uprightImage(QVideoFrame()).isNull()) << "a frame without a picture gives none";
    EXPECT_TRUE(zelvo::uprightImage(QVideoFrame(QVideoFrameFormat({8, 4}, QVideoFrameFormat::Format_YUV420P))).isNull())
        << "planes it does not read give none";
}

TEST(CameraArrivalEffectTest, TheOverlayStartsBlueShowsThePictureAndDrawsNothingAfterItsEnd)
{
    QImage picture(64, 36, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const auto drawn = [&](double t) {
        QImage canvas(160, 90, QImage::Format_ARGB32_Premultiplied);
        // On a transparent canvas, the alpha left afterwards measures what the overlay itself
        // drew.
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        zelvo::CameraArrivalVHS::draw(painter, canvas.size(), t, picture);
        // The painter has to let go of the canvas before it is returned.
        painter.end();
        return canvas;
    };
    // Averaged over the canvas, so that the scan lines and the streaks do not decide.
    const auto mean = [](const QImage& image) {
        double r = 0, g = 0, b = 0, a = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                r += c.redF(), g += c.greenF(), b += c.blueF(), a += c.alphaF();
            }
        const double n = image.width() * image.height();
        return std::array<double, 4>{r / n, g / n, b / n, a / n};
    };
    const auto start = mean(drawn(0));
    EXPECT_GT(start[3], 0.99) << "at its start the blue covers everything";
    EXPECT_GT(start[2], 0.55);
    // The picture is plain red, so the mean red tells how much of it shows through the blue.
    EXPECT_LT(start[0], 0.35) << "no picture under the blue yet";
    const auto later = mean(drawn(1));
    EXPECT_GT(later[0], 0.6) << "the picture in slices once the blue has cleared";
    EXPECT_LT(later[2], 0.2);
    // Exactly 0, without tolerance: a single pixel touched would give more.
    EXPECT_EQ(mean(drawn(4))[3], 0) << "nothing at four seconds";
    EXPECT_EQ(mean(drawn(9))[3], 0);
}

TEST(CameraArrivalEffectTest, TheOverlayCopiesThePicturesItsSinkGetsAndFinishesWhenShownLate)
{
    zelvo::CameraArrivalVHS effect;
    EXPECT_FALSE(effect.finished());
    EXPECT_TRUE(effect.picture().isNull());
    effect.videoSink()->setVideoFrame(markedFrame({1280, 720}, QVideoFrame::Rotation90));
    // Turned by 90 degrees the frame is 720x1280, and 320 / 1280 = 0.25 gives 180x320. No event is
    // processed in between, so the copy has to be there when setVideoFrame returns.
    EXPECT_EQ(effect.picture().size(), QSize(180, 320)) << "upright, 320 pixels on its longer side";

    zelvo::CameraArrivalVHS late;
    late.setStartedAgo(4);
    EXPECT_TRUE(late.finished()) << "shown four seconds after the camera came, it ends at once";
    late.videoSink()->setVideoFrame(markedFrame({64, 64}, QVideoFrame::Rotation0));
    EXPECT_TRUE(late.picture().isNull()) << "a finished overlay takes no more pictures";
}

TEST(CameraArrivalEffectTest, ACameraArrivesWhenItComesOnAndAgainAfterGoingOff)
{
    parlume::ManualClock clock;
    zelvo::CameraArrivals arrivals(clock);
    const QString bob = QStringLiteral("bob"), carol = QStringLiteral("carol");
    // More than the whole duration, so an effect started that long ago is already over.
    EXPECT_GT(arrivals.secondsSince(bob), zelvo::cameraarrival::duration) << "an unknown camera plays nothing";
    // Each call gives the full set of cameras that are on; one left out counts as gone off.
    arrivals.follow({bob});
    clock.advance(3s);
    arrivals.follow({bob, carol});
    EXPECT_DOUBLE_EQ(arrivals.secondsSince(bob), 3) << "still on, it keeps its arrival";
    EXPECT_DOUBLE_EQ(arrivals.secondsSince(carol), 0);
    arrivals.follow({carol});
    clock.advance(1s);
    arrivals.follow({bob, carol});
    // Bob was left out of the previous call, so his count restarts at 0 instead of reaching 4.
    // Carol, in both, keeps the arrival of a second ago.
    EXPECT_DOUBLE_EQ(arrivals.secondsSince(bob), 0) << "off and on again, it arrives again";
    EXPECT_DOUBLE_EQ(arrivals.secondsSince(carol), 1);
}
