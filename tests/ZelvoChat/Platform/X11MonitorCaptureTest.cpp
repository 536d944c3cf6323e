// The X11 capture on a desktop of its own with two monitors side by side, « gauche » and « droite »
// (ZELVO_OWN_X_DESKTOP): the whole-screen share offers each monitor by its name and place rather
// than the one root, and a share of « droite » takes that monitor alone, at its size, with a window
// of this program standing on it at the picture's middle.

#include <gtest/gtest.h>

#include <QPainter>
#include <QRasterWindow>

#include <cstring>
#include <map>
#include <mutex>

#include "ZelvoChat/Platform/linux/X11ScreenCapture.h"
#include "support/TaskRunner.h"

using namespace zelvo;
using namespace parlume::testing;

namespace {

class GreenWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRect(QPoint(0, 0), size()), QColor(20, 200, 60));
    }
};

// Keeps the size and the colour at the middle of the last frame.
struct MiddleSink : ScreenCaptureSink {
    void frame(const std::shared_ptr<PixelBuffer>& picture, const CapturedFrameInfo&) override
    {
        const PixelBufferLock lock(*picture, PixelBuffer::Access::read);
        if (!lock.base()) return;
        const QSize size = picture->size();
        std::uint32_t pixel;
        std::memcpy(&pixel, lock.base() + (size.height() / 2) * picture->bytesPerRow() + (size.width() / 2) * 4, 4);
        const std::lock_guard guard(mutex);
        lastSize = size;
        middle = pixel & 0x00ffffff;
        ++frames;
    }
    void audio(const float*, int, int, int) override {}
    void tick() override {}
    void stopped() override {}

    std::mutex mutex;
    int frames = 0;
    QSize lastSize;
    std::uint32_t middle = 0;
};

} // namespace

TEST(X11MonitorCapture, OffersEachMonitorAndSharesOneAlone)
{
    ASSERT_TRUE(qgetenv("QT_QPA_PLATFORM") == "xcb") << "runs on its own desktop";
    const std::unique_ptr<ScreenCapture> capture = desktopScreenCapture();
    std::map<QString, QRectF> screens;
    for (const CaptureScreen& screen : capture->screens())
        screens[screen.name] = screen.frame;
    EXPECT_EQ(screens, (std::map<QString, QRectF>{{QStringLiteral("gauche"), QRectF(0, 0, 1280, 900)},
                                                  {QStringLiteral("droite"), QRectF(1280, 0, 1280, 900)}}));

    // Over the middle of « droite », (1920, 450), wherever the window manager's frame puts it.
    GreenWindow window;
    window.setGeometry(1680, 250, 480, 400);
    window.show();
    ASSERT_TRUE(processEventsUntil([&] { return window.isExposed(); }));

    ScreenContent content;
    content.kind = ScreenShareSource::display;
    content.display = QStringLiteral("droite");
    content.rect = screens[QStringLiteral("droite")];
    ScreenCapture::Settings settings;
    settings.size = QSize(1280, 900);
    auto sink = std::make_shared<MiddleSink>();
    std::unique_ptr<ScreenCaptureStream> stream = runTask(capture->open(content, settings, sink));
    runTask(stream->start());
    // BGRA: red 20, green 200, blue 60; the first pictures may come before the window has drawn.
    EXPECT_TRUE(processEventsUntil(
        [&] {
            const std::lock_guard guard(sink->mutex);
            return sink->frames >= 3 && sink->middle == 0x0014c83cu;
        },
        std::chrono::seconds(30)));
    {
        const std::lock_guard guard(sink->mutex);
        EXPECT_EQ(sink->lastSize, QSize(1280, 900));
        EXPECT_EQ(sink->middle, 0x0014c83cu) << std::hex << sink->middle;
    }
    runTask(stream->stop());
}
