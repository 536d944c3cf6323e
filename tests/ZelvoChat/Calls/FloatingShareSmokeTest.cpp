// The puff of clouds around the floating video as a share starts, drawn on an image at given times
// after its start: where a cloud stands, how large and how strong it is, its colours, and that
// nothing is left from 0.49 s on or without clouds.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ZelvoChat/Calls/FloatingShareSmoke.h"

using zelvo::FloatingShareSmoke;

namespace {

QImage drawn(const QSize& size, double elapsed, std::span<const FloatingShareSmoke::Cloud> clouds)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    FloatingShareSmoke::draw(painter, QSizeF(size), elapsed, clouds);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

bool clear(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) return false;
        }
    }
    return true;
}

} // namespace

// One cloud at a time on a 400 by 400 canvas: its centre drifts from the middle by the spread and
// rises by the lift, its radius grows, its opacity peaks at 0.14 s; the gradient runs from the
// bright mint centre through blue-grey halfway to nothing at the rim.
TEST(FloatingShareSmokeTest, ACloudDriftsRisesGrowsAndFades)
{
    struct Case {
        const char* what;
        FloatingShareSmoke::Cloud cloud;
        double elapsed;
        QPointF centre;
        double radius;
        double opacity;
    };
    const Case cases[] = {
        {"at the start: small, unmoved, not yet at full strength", {0.5, 0.5, 100}, 0, {200, 200}, 42, 0.761},
        {"at 0.14 s (a progress of 0.29): full strength, drawn in and risen",
         {0.1, 0.5, 100},
         0.29 * 0.49,
         {41.6, 182.6},
         65.78,
         1},
        {"halfway: spread out, higher, larger, fading", {0.5, 0.8, 100}, 0.245, {200, 290}, 83, 0.858},
        {"before the start: as at the start", {0.5, 0.5, 100}, -1, {200, 200}, 42, 0.761},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FloatingShareSmoke::Cloud clouds[] = {c.cloud};
        const QImage image = drawn({400, 400}, c.elapsed, clouds);
        const auto at = [&](double dx) {
            return image.pixelColor(int(std::floor(c.centre.x() + dx)), int(std::floor(c.centre.y())));
        };
        const QColor centre = at(0);
        EXPECT_NEAR(centre.alphaF(), 0.8 * c.opacity, 0.03);
        EXPECT_NEAR(centre.redF(), 0.74, 0.03);
        EXPECT_NEAR(centre.greenF(), 1.0, 0.03);
        EXPECT_NEAR(centre.blueF(), 0.9, 0.03);
        const QColor halfway = at(c.radius / 2);
        EXPECT_NEAR(halfway.alphaF(), 0.3 * c.opacity, 0.03);
        EXPECT_NEAR(halfway.redF(), 0.54, 0.05);
        EXPECT_NEAR(halfway.greenF(), 0.72, 0.05);
        EXPECT_NEAR(halfway.blueF(), 0.82, 0.05);
        EXPECT_LT(at(c.radius * 0.97).alphaF(), 0.03) << "nothing at the rim";
        EXPECT_EQ(at(c.radius + 2).alpha(), 0) << "nor beyond it";
    }
}

// The eight clouds of a share's start show at 0.14 s and are gone from 0.49 s on; with no clouds
// nothing is drawn at any time.
TEST(FloatingShareSmokeTest, ThePuffIsGoneFromItsEndAndNothingIsDrawnWithoutClouds)
{
    struct Case {
        double elapsed;
        bool withClouds;
        bool drawsSomething;
    };
    const Case cases[] = {
        {0, true, true},    {0.29 * 0.49, true, true}, {0.48, true, true}, {0.49, true, false},
        {0.5, true, false}, {3, true, false},          {0, false, false},  {0.29 * 0.49, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.elapsed << " s, " << (c.withClouds ? "eight" : "no")
                                        << " clouds");
        const std::span<const FloatingShareSmoke::Cloud> clouds =
            c.withClouds ? std::span<const FloatingShareSmoke::Cloud>(FloatingShareSmoke::clouds)
                         : std::span<const FloatingShareSmoke::Cloud>();
        EXPECT_EQ(!clear(drawn({470, 300}, c.elapsed, clouds)), c.drawsSomething);
    }
}
