// The zoom of a shared screen: the wheel's factor around the pointer within the picture's limits,
// the buttons' steps and their percentage, the live values a pinch and a drag draw and what they
// leave when they end, and the wheel item that turns scrolling into steps.

#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QWheelEvent>

#include <cmath>

#include "ZelvoChat/Calls/SharedScreenZoom.h"

using zelvo::MediaZoom;
using zelvo::SharedScreenZoom;

namespace {

// A view under the wheel: counts the scrolling that reaches it.
class BelowTheWheel : public QQuickItem {
public:
    using QQuickItem::QQuickItem;
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        ++wheels;
        event->accept();
    }
};

} // namespace

TEST(SharedScreenZoom, TheWheelZoomsAroundThePointerWithinThePicturesLimits)
{
    struct Case {
        const char* name;
        MediaZoom from;
        double factor;
        QPointF anchor;
        QSizeF content;
        QSizeF view;
        MediaZoom to;
    };
    const QSizeF square(1000, 800);
    for (const Case& c : std::vector<Case>{
             {"factor 2 from 3 stops at 4", {3, {}}, 2, {500, 400}, square, square, {4, {}}},
             {"factor 0.1 from 1.5 stops at 1, centred", {1.5, {40, 0}}, 0.1, {100, 100}, {800, 600}, square, {1, {}}},
             {"at the centre the offset stays none", {1, {}}, 2, {500, 400}, square, square, {2, {}}},
             {"the top left corner stays under the pointer", {1, {}}, 2, {0, 0}, square, square, {2, {500, 400}}},
             // 1000 × 500 in 1000 × 800 at scale 2: 500 across, 100 down at most.
             {"limits 500 and 100", {1, {}}, 2, {0, 0}, {1000, 500}, square, {2, {500, 100}}},
             // At 1.5 the picture is 750 tall in an 800 view: it cannot move down at all.
             {"limit 0 below the view", {1, {}}, 1.5, {0, 0}, {1000, 500}, square, {1.5, {250, 0}}},
         }) {
        MediaZoom zoom = c.from;
        zoom.zoom(c.factor, c.anchor, c.content, c.view);
        EXPECT_DOUBLE_EQ(zoom.scale, c.to.scale) << c.name;
        EXPECT_NEAR(zoom.offset.x(), c.to.offset.x(), 1e-9) << c.name;
        EXPECT_NEAR(zoom.offset.y(), c.to.offset.y(), 1e-9) << c.name;
    }
}

TEST(SharedScreenZoom, TheButtonsStepPastTheScaleAndThePercentageHasNoDecimal)
{
    struct Case {
        double from;
        double in;
        double out;
        const char* percent;
    };
    // A step within 0.01 of the scale (after a pinch or the wheel) is passed over.
    for (const Case& c : std::vector<Case>{{1, 1.25, 1, "100 %"},
                                           {1.62, 2, 1.5, "162 %"},
                                           {1.505, 2, 1.25, "151 %"},
                                           {1.5, 2, 1.25, "150 %"},
                                           {4, 4, 3, "400 %"}}) {
        SharedScreenZoom zoom;
        zoom.setView({1000, 800});
        zoom.setContent({1000, 800});
        zoom.endPinch(c.from);
        EXPECT_EQ(zoom.percentText(), QString::fromUtf8(c.percent)) << c.from;
        EXPECT_EQ(zoom.canZoomOut(), c.from > 1) << c.from;
        EXPECT_EQ(zoom.canZoomIn(), c.from < 4) << c.from;
        zoom.zoomIn();
        EXPECT_DOUBLE_EQ(zoom.scale(), c.in) << c.from << " in";
        zoom.reset();
        zoom.endPinch(c.from);
        zoom.zoomOut();
        EXPECT_DOUBLE_EQ(zoom.scale(), c.out) << c.from << " out";
    }

    // Back at 1 by a button, the picture is centred again; elsewhere the offset stays.
    SharedScreenZoom zoom;
    zoom.setView({1000, 800});
    zoom.setContent({1000, 800});
    zoom.wheel(1.25, {0, 0});
    const QPointF moved = zoom.offset();
    EXPECT_NE(moved, QPointF());
    zoom.zoomIn();
    EXPECT_EQ(zoom.offset(), moved);
    zoom.zoomOut();
    zoom.zoomOut();
    EXPECT_DOUBLE_EQ(zoom.scale(), 1);
    EXPECT_EQ(zoom.offset(), QPointF());
}

TEST(SharedScreenZoom, APinchAndADragDrawLiveAndLeaveWhatWasDrawn)
{
    SharedScreenZoom zoom;
    zoom.setView({1000, 800});
    zoom.setContent({1000, 800});

    // Unzoomed, a drag moves nothing.
    zoom.setTranslation({300, 300});
    EXPECT_EQ(zoom.liveOffset(), QPointF());
    zoom.endDrag({300, 300});
    EXPECT_EQ(zoom.offset(), QPointF());

    zoom.setMagnification(3);
    EXPECT_DOUBLE_EQ(zoom.liveScale(), 3);
    EXPECT_DOUBLE_EQ(zoom.scale(), 1) << "nothing committed while the pinch runs";
    zoom.endPinch(3);
    EXPECT_DOUBLE_EQ(zoom.magnification(), 1);
    EXPECT_DOUBLE_EQ(zoom.scale(), 3);

    // Zoomed 3 times, the picture moves 1000 across and 800 down at most.
    zoom.setTranslation({5000, -5000});
    EXPECT_EQ(zoom.liveOffset(), QPointF(1000, -800));
    zoom.endDrag(zoom.translation());
    EXPECT_EQ(zoom.offset(), QPointF(1000, -800));
    EXPECT_EQ(zoom.translation(), QPointF());

    // A step down keeps the stored offset past the new edge; a pinch then starts from what is
    // drawn, and the picture does not jump when it ends.
    zoom.zoomOut(); // 2.5: 750 across, 600 down
    EXPECT_EQ(zoom.liveOffset(), QPointF(750, -600));
    zoom.setMagnification(1.2);
    const QPointF drawn = zoom.liveOffset();
    zoom.endPinch(1.2);
    EXPECT_DOUBLE_EQ(zoom.scale(), 3);
    EXPECT_EQ(zoom.offset(), drawn);
    EXPECT_EQ(zoom.offset(), QPointF(750, -600));
}

TEST(SharedScreenZoom, TheWheelItemStepsByLinesOrPixelsAndLetsOtherScrollingThrough)
{
    struct Case {
        const char* name;
        QPoint pixels;
        QPoint angle;
        std::optional<double> factor;
    };
    for (const Case& c : std::vector<Case>{
             {"one line of a mouse wheel", {}, {0, 120}, std::exp(0.14)},
             {"a line back", {}, {0, -120}, std::exp(-0.14)},
             {"a trackpad's pixels", {0, 50}, {0, 120}, std::exp(0.6)},
             {"sideways only", {}, {120, 0}, std::nullopt},
         }) {
        const std::optional<double> factor = zelvo::MediaWheel::factorOf(c.pixels, c.angle);
        ASSERT_EQ(factor.has_value(), c.factor.has_value()) << c.name;
        if (factor) EXPECT_NEAR(*factor, *c.factor, 1e-12) << c.name;
    }

    // The wheel over the top left of a view that takes what the wheel lets through.
    QQuickWindow window;
    window.resize(200, 200);
    BelowTheWheel below(window.contentItem());
    below.setSize({200, 200});
    zelvo::MediaWheel wheel(window.contentItem());
    wheel.setSize({100, 100});
    std::vector<std::pair<double, QPointF>> zoomed;
    QObject::connect(&wheel, &zelvo::MediaWheel::zoomed,
                     [&](double factor, QPointF point) { zoomed.emplace_back(factor, point); });
    const auto scroll = [&](QPointF at, QPoint angle) {
        QWheelEvent event(at, window.mapToGlobal(at), {}, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(&window, &event);
    };
    scroll({40, 30}, {0, 120});
    ASSERT_EQ(zoomed.size(), 1u);
    EXPECT_EQ(zoomed[0].second, QPointF(40, 30));
    EXPECT_EQ(below.wheels, 0) << "a step the wheel took goes no further";
    struct Through {
        const char* name;
        QPointF at;
        QPoint angle;
        bool enabled;
        bool visible;
    };
    for (const Through& c : std::vector<Through>{
             {"outside the item", {150, 150}, {0, 120}, true, true},
             {"no vertical movement", {40, 30}, {120, 0}, true, true},
             {"while the views are disabled", {40, 30}, {0, 120}, false, true},
             {"hidden", {40, 30}, {0, 120}, true, false},
         }) {
        wheel.setEnabled(c.enabled);
        wheel.setVisible(c.visible);
        const int before = below.wheels;
        scroll(c.at, c.angle);
        EXPECT_EQ(below.wheels, before + 1) << c.name;
        EXPECT_EQ(zoomed.size(), 1u) << c.name;
    }
}
