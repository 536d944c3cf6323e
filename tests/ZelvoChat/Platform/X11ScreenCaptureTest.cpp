// The X11 capture on a display of its own (ZELVO_OWN_X_DISPLAY): a window of this program is
// listed with its number, place and process, captured by its number in BGRA at the size asked,
// its colour read back from the frames where another window covers it, the pointer drawn in only
// where it is over the window itself, and the whole screen at the root's size; once a capture is stopped and let go, no frame comes and no pipeline is left.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>

#include <atomic>
#include <cstring>
#include <mutex>

#include "ZelvoChat/Platform/linux/X11ScreenCapture.h"
#include "support/TaskRunner.h"

using namespace zelvo;
using namespace parlume::testing;

namespace {

class PaintedWindow : public QRasterWindow {
public:
    explicit PaintedWindow(QColor colour = QColor(220, 30, 40)) : colour_(colour) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), colour_);
    }

private:
    QColor colour_;
};

// Counts the frames and keeps the last one, and the colour at its middle.
struct CountingSink : ScreenCaptureSink {
    void frame(const std::shared_ptr<PixelBuffer>& picture, const CapturedFrameInfo& info) override
    {
        const PixelBufferLock lock(*picture, PixelBuffer::Access::read);
        if (!lock.base()) return;
        const QSize size = picture->size();
        std::uint32_t pixel;
        std::memcpy(&pixel, lock.base() + (size.height() / 2) * picture->bytesPerRow() + (size.width() / 2) * 4, 4);
        const std::lock_guard guard(mutex);
        lastSize = size;
        last =
            QImage(lock.base(), size.width(), size.height(), int(picture->bytesPerRow()), QImage::Format_RGB32).copy();
        middle = pixel;
        screen = info.screen;
        ++frames;
    }
    void audio(const float*, int, int, int) override {}
    void tick() override {}
    void stopped() override { ++stops; }

    std::mutex mutex;
    std::atomic<int> frames{0};
    std::atomic<int> stops{0};
    QSize lastSize;
    QImage last;
    std::uint32_t middle = 0;
    std::optional<QRectF> screen;
};

// Whether the 16-point square from `corner` of `picture` has a pixel other than `colour`.
bool marked(const QImage& picture, QPoint corner, QRgb colour)
{
    for (int y = corner.y(); y < corner.y() + 16 && y < picture.height(); ++y)
        for (int x = corner.x(); x < corner.x() + 16 && x < picture.width(); ++x)
            if ((picture.pixel(x, y) & 0x00ffffff) != (colour & 0x00ffffff)) return true;
    return false;
}

} // namespace

TEST(X11ScreenCapture, CapturesAWindowByItsNumberAndTheWholeScreen)
{
    ASSERT_TRUE(qgetenv("QT_QPA_PLATFORM") == "xcb") << "runs on its own display";
    PaintedWindow window;
    window.setGeometry(50, 60, 320, 240);
    window.show();
    const std::unique_ptr<ScreenCapture> capture = desktopScreenCapture();
    const std::uint32_t number = static_cast<std::uint32_t>(window.winId());
    std::optional<ShareableWindow> listed;
    ASSERT_TRUE(processEventsUntil([&] {
        for (const ShareableWindow& each : runTask(capture->windows()))
            if (each.number == number && each.frame.width() == 320) listed = each;
        return listed.has_value();
    }));
    EXPECT_EQ(listed->processID, QCoreApplication::applicationPid());
    EXPECT_EQ(listed->frame, QRectF(50, 60, 320, 240));
    EXPECT_EQ(capture->windowFrame(number), QRectF(50, 60, 320, 240));
    // Another window over the shared one's middle: the screen shows it there, the window's own
    // capture does not.
    PaintedWindow cover(QColor(20, 200, 60));
    cover.setGeometry(150, 140, 120, 80);
    cover.show();
    ASSERT_TRUE(processEventsUntil([&] { return cover.isExposed(); }));
    ASSERT_EQ(capture->screens().size(), 1u);
    EXPECT_EQ(capture->screens().front().frame, QRectF(0, 0, 1280, 900));

    struct Case {
        const char* name;
        ScreenContent content;
        QSize size;
        // BGRA at the picture's middle, opaque; none: not checked.
        std::optional<std::uint32_t> middle;
    };
    ScreenContent ofWindow;
    ofWindow.kind = ScreenShareSource::window;
    ofWindow.window = number;
    ofWindow.rect = listed->frame;
    ScreenContent ofScreen;
    ofScreen.kind = ScreenShareSource::display;
    ofScreen.rect = QRectF(0, 0, 1280, 900);
    ScreenContent ofApplication;
    ofApplication.kind = ScreenShareSource::application;
    ofApplication.processID = QCoreApplication::applicationPid();
    ofApplication.rect = listed->frame;
    const Case cases[] = {
        {"the window", ofWindow, QSize(320, 240), 0x00dc1e28u},
        {"the screen", ofScreen, QSize(1280, 900), std::nullopt},
        {"the application's windows, the upper one over the lower", ofApplication, QSize(320, 240), 0x0014c83cu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sink = std::make_shared<CountingSink>();
        ScreenCapture::Settings settings;
        settings.size = c.size;
        std::unique_ptr<ScreenCaptureStream> stream = runTask(capture->open(c.content, settings, sink));
        runTask(stream->start());
        // The first pictures may come before the window has drawn into them.
        const auto seen = [&] {
            const std::lock_guard guard(sink->mutex);
            return sink->frames >= 3 && (!c.middle || (sink->middle & 0x00ffffff) == *c.middle);
        };
        EXPECT_TRUE(processEventsUntil(seen, std::chrono::seconds(30)));
        {
            const std::lock_guard guard(sink->mutex);
            EXPECT_EQ(sink->lastSize, c.size);
            if (c.middle) EXPECT_EQ(sink->middle & 0x00ffffff, *c.middle) << std::hex << sink->middle;
            if (c.content.kind == ScreenShareSource::window) EXPECT_EQ(sink->screen, QRectF(50, 60, 320, 240));
        }
        runTask(stream->stop());
        const int frames = sink->frames;
        stream.reset();
        EXPECT_EQ(liveScreenCapturePipelines(), 0);
        drainEvents();
        EXPECT_EQ(sink->frames, frames);
        EXPECT_EQ(sink->stops, 0);
    }

    // The pointer is drawn into the window's pictures where it is over the window, and not where
    // it is over the window covering it.
    const struct {
        const char* name;
        QPoint at;
        bool drawn;
    } pointers[] = {
        {"over the shared window", QPoint(100, 100), true},
        {"over the window covering it", QPoint(180, 160), false},
    };
    for (const auto& p : pointers) {
        SCOPED_TRACE(p.name);
        QCursor::setPos(p.at);
        auto sink = std::make_shared<CountingSink>();
        ScreenCapture::Settings settings;
        settings.size = QSize(320, 240);
        std::unique_ptr<ScreenCaptureStream> stream = runTask(capture->open(ofWindow, settings, sink));
        runTask(stream->start());
        const QPoint inWindow = p.at - QPoint(50, 60);
        const auto seen = [&] {
            const std::lock_guard guard(sink->mutex);
            return sink->frames >= 3 && (sink->middle & 0x00ffffff) == 0x00dc1e28u &&
                   marked(sink->last, inWindow, qRgb(220, 30, 40)) == p.drawn;
        };
        EXPECT_TRUE(processEventsUntil(seen, std::chrono::seconds(30)));
        {
            const std::lock_guard guard(sink->mutex);
            EXPECT_EQ(marked(sink->last, inWindow, qRgb(220, 30, 40)), p.drawn);
        }
        runTask(stream->stop());
    }
}
