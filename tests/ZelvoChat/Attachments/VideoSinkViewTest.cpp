// A call's picture as the software renderer draws it (the tests' renderer, and the one chosen on a
// computer without a graphics processor): the toolkit's own video output drew nothing there, so
// every camera and shared screen came out black although its frames were right. The window is
// read back as drawn.

#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickWindow>
#include <QVideoFrame>
#include <QVideoSink>

#include "ZelvoChat/Attachments/VideoSinkView.h"
#include "support/QmlWindow.h"
#include "support/QtWarnings.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"

#include <algorithm>

using namespace parlume::testing;

namespace {

// A frame of the media layer's layout: red on its left half, blue on its right.
QVideoFrame halvedFrame(QSize size, bool mirrored = false)
{
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_RGBX8888));
    EXPECT_TRUE(frame.map(QVideoFrame::WriteOnly));
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(frame.bits(0) + std::ptrdiff_t(y) * frame.bytesPerLine(0));
        for (int x = 0; x < size.width(); ++x)
            row[x] = x < size.width() / 2 ? 0xff0000ffu : 0xffff0000u; // R G B X in memory
    }
    frame.unmap();
    frame.setMirrored(mirrored);
    return frame;
}

struct Shown {
    Shown()
    {
        const char* source = R"(
            import QtQuick
            import ZelvoChat
            Window {
                width: 400
                height: 200
                visible: true
                color: "black"
                VideoSinkView {
                    objectName: "picture"
                    anchors.fill: parent
                }
            }
        )";
        loaded = loadQmlWindow(engine, source, {});
        EXPECT_TRUE(loaded.window()) << loaded.errors.toStdString();
        view = loaded.window() ? qobject_cast<zelvo::VideoSinkView*>(namedItem(*loaded.window(), "picture")) : nullptr;
    }
    QImage drawn() { return loaded.window()->grabWindow(); }

    QQmlEngine engine;
    QmlWindow loaded;
    zelvo::VideoSinkView* view = nullptr;
};

} // namespace

TEST(VideoSinkView, TheSoftwareRendererDrawsTheFramesFittedOrFillingAndMirrored)
{
    QtWarnings warnings;
    Shown shown;
    ASSERT_TRUE(shown.view);
    ASSERT_EQ(shown.loaded.window()->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
    EXPECT_FALSE(shown.view->hasFrame());
    EXPECT_TRUE(shown.view->contentRect().isEmpty());

    struct Case {
        const char* what;
        QSize frame;
        bool fills;
        bool mirrored;
        QRectF content;
        // Points of the window and the colour drawn there.
        std::vector<std::pair<QPoint, QColor>> seen;
    };
    const Case cases[] = {
        {"a square frame fitted in the middle, black beside it",
         {100, 100},
         false,
         false,
         {100, 0, 200, 200},
         {{{50, 100}, Qt::black}, {{150, 100}, Qt::red}, {{250, 100}, Qt::blue}, {{350, 100}, Qt::black}}},
        {"the same frame mirrored",
         {100, 100},
         false,
         true,
         {100, 0, 200, 200},
         {{{150, 100}, Qt::blue}, {{250, 100}, Qt::red}}},
        {"filling the view, its top and bottom cut",
         {100, 100},
         true,
         false,
         {0, 0, 400, 200},
         {{{10, 10}, Qt::red}, {{390, 190}, Qt::blue}}},
        {"a wide frame fitted to the width",
         {800, 200},
         false,
         false,
         {0, 50, 400, 100},
         {{{200, 20}, Qt::black}, {{100, 100}, Qt::red}, {{300, 100}, Qt::blue}}},
    };
    for (const Case& c : cases) {
        shown.view->setFillsItem(c.fills);
        shown.view->videoSink()->setVideoFrame(halvedFrame(c.frame, c.mirrored));
        // Read back until the new frame is drawn (the frame before may fill the same place).
        QImage drawn;
        const auto drawnAsSeen = [&] {
            drawn = shown.drawn();
            return std::all_of(c.seen.begin(), c.seen.end(),
                               [&](const auto& seen) { return drawn.pixelColor(seen.first) == seen.second; });
        };
        EXPECT_TRUE(processEventsUntil(drawnAsSeen)) << c.what;
        EXPECT_EQ(shown.view->contentRect(), c.content)
            << c.what << ": " << shown.view->contentRect().width() << "×" << shown.view->contentRect().height();
        for (const auto& [point, colour] : c.seen)
            EXPECT_EQ(drawn.pixelColor(point), colour) << c.what << " at " << point.x() << "," << point.y();
    }

    // The frame goes: nothing is drawn and the picture's place is empty.
    shown.view->videoSink()->setVideoFrame(QVideoFrame());
    ASSERT_TRUE(processEventsUntil([&] { return !shown.view->hasFrame(); }));
    EXPECT_TRUE(shown.view->contentRect().isEmpty());
    EXPECT_EQ(shown.drawn().pixelColor(200, 100), QColor(Qt::black));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

// Each picture costs the window one frame: reading it just before a drawing asked for a second one,
// after it, so that a camera at 30 pictures a second drew 60 frames. A view hidden in a shown window
// neither converts its pictures nor asks for drawings, and shows the newest when it shows again.
TEST(VideoSinkView, EachPictureCostsOneFrameAndAHiddenViewNone)
{
    QtWarnings warnings;
    Shown shown;
    ASSERT_TRUE(shown.view);
    QQuickWindow& window = *shown.loaded.window();
    int frames = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    ASSERT_TRUE(processEventsUntil([&] { return frames > 0; }));
    // The software renderer's grab also puts on screen a drawing asked for and not yet made: a
    // drawing left asked for after a picture's frame shows as one more frame.
    const auto framesAfterGrab = [&] {
        shown.drawn();
        return frames;
    };
    int before = framesAfterGrab();

    for (int width : {100, 120, 140}) {
        shown.view->videoSink()->setVideoFrame(halvedFrame({width, 100}));
        ASSERT_TRUE(processEventsUntil([&] { return frames > before; })) << width;
        EXPECT_EQ(shown.view->frameSize(), QSize(width, 100));
        EXPECT_EQ(framesAfterGrab(), before + 1) << "frames for the picture " << width << " wide";
        before = frames;
    }

    shown.view->setVisible(false);
    before = framesAfterGrab();
    shown.view->videoSink()->setVideoFrame(halvedFrame({160, 100}));
    shown.view->videoSink()->setVideoFrame(halvedFrame({180, 100}));
    drainEvents();
    EXPECT_EQ(framesAfterGrab(), before) << "a hidden view asked for drawings";
    EXPECT_EQ(shown.view->frameSize(), QSize(140, 100)) << "a hidden view converted its pictures";

    shown.view->setVisible(true);
    ASSERT_TRUE(processEventsUntil([&] { return shown.view->frameSize() == QSize(180, 100); }));
    EXPECT_EQ(shown.drawn().pixelColor(100, 100), QColor(Qt::red));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}
