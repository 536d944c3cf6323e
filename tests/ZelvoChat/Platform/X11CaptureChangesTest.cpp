// The X11 capture's pictures on a display of its own (ZELVO_OWN_X_DISPLAY), through the share's
// frame pipeline: a window's and the screen's first picture is wholly changed, still they give
// idle frames, a small redraw gives just its rectangle (in points, whatever the pictures' size); an unmapped window gives blank frames (and
// its outline none) until it shows again; an application is its windows' own pictures on a transparent
// canvas, another program's window over them not taken, cut to its windows; a window whose process
// is said only once the share runs joins it then.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QRegion>

#include <mutex>

#include <xcb/xcb.h>

#include "ZelvoChat/Platform/linux/X11Display.h"
#include "ZelvoChat/Platform/linux/X11ScreenCapture.h"
#include "ZelvoChat/ScreenShare/ScreenShareFrames.h"
#include "support/TaskRunner.h"

using namespace zelvo;
using namespace parlume::testing;
using Status = CapturedFrameInfo::Status;

namespace {

// Red, with white spots where asked, each drawn alone.
class SpotWindow : public QRasterWindow {
public:
    explicit SpotWindow(QColor colour) : colour_(colour) {}
    void spot(QRect rect)
    {
        spots_ += rect;
        update(rect);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), colour_);
        for (const QRect& rect : spots_)
            painter.fillRect(rect, Qt::white);
    }

private:
    QColor colour_;
    QRegion spots_;
};

struct Noted {
    Status status;
    std::optional<std::vector<QRectF>> dirty;
    double scale;
};

// Keeps what the capture said of each frame and the last picture, and passes every frame through
// the share's frame pipeline, keeping what it hands the track and the bounds it reports.
struct PipelineSink : ScreenCaptureSink {
    explicit PipelineSink(ScreenShareSource source)
        : frames(source, ScreenShareFrames::Outputs{[this](const std::shared_ptr<PixelBuffer>& shown) {
                                                        const std::lock_guard guard(mutex);
                                                        ++sent;
                                                        sentSize = shown->size();
                                                    },
                                                    [this](const std::optional<QRectF>& bounds) {
                                                        const std::lock_guard guard(mutex);
                                                        reports.push_back(bounds);
                                                    },
                                                    {}})
    {}
    void frame(const std::shared_ptr<PixelBuffer>& picture, const CapturedFrameInfo& info) override
    {
        // Through the pipeline first: once a frame is noted, what the pipeline made of it (the
        // bounds it reported, what it sent) is there to read.
        frames.frame(picture, info);
        {
            const PixelBufferLock lock(*picture, PixelBuffer::Access::read);
            if (!lock.base()) return;
            const QSize size = picture->size();
            const std::lock_guard guard(mutex);
            noted.push_back({info.status, info.dirty, info.scale});
            screen = info.screen;
            if (info.status == Status::complete)
                last =
                    QImage(lock.base(), size.width(), size.height(), int(picture->bytesPerRow()), QImage::Format_ARGB32)
                        .copy();
        }
    }
    void audio(const float*, int, int, int) override {}
    void tick() override {}
    void stopped() override {}

    // Frames noted from `from` on with `status`.
    int count(Status status, std::size_t from = 0)
    {
        const std::lock_guard guard(mutex);
        int found = 0;
        for (std::size_t i = from; i < noted.size(); ++i)
            found += noted[i].status == status;
        return found;
    }
    std::size_t mark()
    {
        const std::lock_guard guard(mutex);
        return noted.size();
    }
    QRgb pixel(QPoint at)
    {
        const std::lock_guard guard(mutex);
        return last.valid(at) ? last.pixel(at) : 0x12345678u;
    }

    std::mutex mutex;
    std::vector<Noted> noted;
    std::optional<QRectF> screen;
    QImage last;
    int sent = 0;
    QSize sentSize;
    std::vector<std::optional<QRectF>> reports;
    ScreenShareFrames frames;
};

struct Share {
    std::shared_ptr<PipelineSink> sink;
    std::unique_ptr<ScreenCaptureStream> stream;
};

Share share(ScreenCapture& capture, const ScreenContent& content, QSize size)
{
    Share running{std::make_shared<PipelineSink>(content.kind), {}};
    ScreenCapture::Settings settings;
    settings.size = size;
    running.stream = runTask(capture.open(content, settings, running.sink));
    runTask(running.stream->start());
    return running;
}

} // namespace

// `window` shown at (50, 60), 320 × 240, the pointer away from it (so it changes nothing in the
// pictures), and what shares it.
ScreenContent shownAndShared(QWindow& window)
{
    QCursor::setPos(1200, 880);
    window.setGeometry(50, 60, 320, 240);
    window.show();
    EXPECT_TRUE(processEventsUntil([&] { return window.isExposed(); }));
    ScreenContent content;
    content.kind = ScreenShareSource::window;
    content.window = static_cast<std::uint32_t>(window.winId());
    content.rect = QRectF(50, 60, 320, 240);
    return content;
}

// Waits for the last frame noted to be idle: whatever was drawn before has been told.
bool settled(PipelineSink& sink)
{
    return processEventsUntil([&] { return sink.count(Status::idle, sink.mark() - 1) == 1; }, std::chrono::seconds(30));
}

TEST(X11CaptureChanges, AWindowAndTheScreenSayWhatChangedAndWhenNothingDid)
{
    ASSERT_TRUE(qgetenv("QT_QPA_PLATFORM") == "xcb") << "runs on its own display";
    SpotWindow window(QColor(220, 30, 40));
    const ScreenContent ofWindow = shownAndShared(window);
    drainEvents();
    const std::unique_ptr<ScreenCapture> capture = desktopScreenCapture();
    ScreenContent ofScreen;
    ofScreen.kind = ScreenShareSource::display;
    ofScreen.rect = QRectF(0, 0, 1280, 900);
    const struct {
        const char* name;
        ScreenContent content;
        // Where the window's top left corner lies in the source, in points.
        QPoint window;
        QRect spot;
        // The pictures' pixels a point.
        double scale;
    } cases[] = {
        {"a window", ofWindow, QPoint(0, 0), QRect(40, 30, 16, 16), 1},
        {"the screen", ofScreen, QPoint(50, 60), QRect(80, 60, 16, 16), 1},
        {"a window at half its size", ofWindow, QPoint(0, 0), QRect(120, 90, 16, 16), 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QSize size = (c.content.rect.size() * c.scale).toSize();
        const QSizeF points = c.content.rect.size();
        Share running = share(*capture, c.content, size);
        PipelineSink& sink = *running.sink;
        // The first picture is wholly changed; still, the pictures are idle frames, which say
        // that nothing changed.
        ASSERT_TRUE(processEventsUntil([&] { return sink.count(Status::idle) >= 3; }, std::chrono::seconds(30)));
        ASSERT_TRUE(settled(sink));
        {
            const std::lock_guard guard(sink.mutex);
            ASSERT_EQ(sink.noted.front().status, Status::complete);
            EXPECT_EQ(sink.noted.front().dirty, std::vector<QRectF>{QRectF(QPointF(0, 0), points)});
            for (const Noted& each : sink.noted) {
                EXPECT_EQ(each.scale, c.scale);
                if (each.status == Status::idle) EXPECT_EQ(each.dirty, std::vector<QRectF>{});
            }
        }
        EXPECT_EQ(qRed(sink.pixel((c.window + QPoint(160, 120)) * c.scale)), 220);

        // One small rectangle redrawn: the frames that show it say just that rectangle changed.
        const std::size_t before = sink.mark();
        window.spot(c.spot);
        const QPoint spot = (c.window + c.spot.center()) * c.scale;
        ASSERT_TRUE(
            processEventsUntil([&] { return sink.pixel(spot) == qRgb(255, 255, 255); }, std::chrono::seconds(30)));
        ASSERT_TRUE(settled(sink));
        {
            const std::lock_guard guard(sink.mutex);
            QRectF changed;
            for (std::size_t i = before; i < sink.noted.size(); ++i) {
                ASSERT_TRUE(sink.noted[i].dirty.has_value());
                for (const QRectF& rect : *sink.noted[i].dirty)
                    changed = changed.united(rect);
            }
            EXPECT_EQ(changed, QRectF(c.spot.translated(c.window)));
        }
        runTask(running.stream->stop());
    }
}

TEST(X11CaptureChanges, AnUnmappedWindowIsBlankUntilItShowsAgain)
{
    ASSERT_TRUE(qgetenv("QT_QPA_PLATFORM") == "xcb") << "runs on its own display";
    SpotWindow window(QColor(220, 30, 40));
    const ScreenContent content = shownAndShared(window);
    const std::unique_ptr<ScreenCapture> capture = desktopScreenCapture();
    Share running = share(*capture, content, QSize(320, 240));
    PipelineSink& sink = *running.sink;
    ASSERT_TRUE(processEventsUntil([&] { return qRed(sink.pixel({160, 120})) == 220; }, std::chrono::seconds(30)));
    {
        const std::lock_guard guard(sink.mutex);
        EXPECT_EQ(sink.reports.front(), QRectF(50, 60, 320, 240));
    }

    // Unmapped (minimised), the window gives blank frames, and the pipeline its outline none,
    // with nothing handed to the track; mapped again, a whole new picture and its place.
    window.hide();
    const std::size_t hidden = sink.mark();
    ASSERT_TRUE(processEventsUntil([&] { return sink.count(Status::blank, hidden) >= 3; }, std::chrono::seconds(30)));
    int sentWhileHidden = 0;
    {
        const std::lock_guard guard(sink.mutex);
        EXPECT_EQ(sink.reports.back(), std::nullopt);
        sentWhileHidden = sink.sent;
    }
    drainEvents();
    {
        const std::lock_guard guard(sink.mutex);
        EXPECT_EQ(sink.sent, sentWhileHidden);
    }
    window.show();
    const std::size_t shown = sink.mark();
    ASSERT_TRUE(processEventsUntil(
        [&] {
            const std::lock_guard guard(sink.mutex);
            return sink.noted.size() > shown && sink.noted.back().status == Status::idle &&
                   sink.reports.back() == QRectF(50, 60, 320, 240);
        },
        std::chrono::seconds(30)));
    {
        const std::lock_guard guard(sink.mutex);
        std::size_t first = shown;
        while (sink.noted[first].status != Status::complete)
            ++first;
        EXPECT_EQ(sink.noted[first].dirty, std::vector<QRectF>{QRectF(0, 0, 320, 240)});
        EXPECT_GT(sink.sent, sentWhileHidden);
    }
    EXPECT_EQ(qRed(sink.pixel({160, 120})), 220);
    runTask(running.stream->stop());
}

TEST(X11CaptureChanges, AnApplicationIsItsWindowsOnATransparentCanvas)
{
    ASSERT_TRUE(qgetenv("QT_QPA_PLATFORM") == "xcb") << "runs on its own display";
    QCursor::setPos(1200, 880);
    // Two windows of the other program, blue below their moving white bar, with a gap between
    // them, and a window of this one over the gap and part of each.
    QProcess program;
    program.start(QStringLiteral(SHARED_WINDOW_PROGRAM),
                  {QStringLiteral("-"), QStringLiteral("100"), QStringLiteral("100"), QStringLiteral("200"),
                   QStringLiteral("150"), QStringLiteral("400"), QStringLiteral("100"), QStringLiteral("200"),
                   QStringLiteral("150")});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(processEventsUntil([&] { return program.canReadLine(); }));
    SpotWindow other(QColor(20, 200, 60));
    other.setGeometry(250, 150, 200, 100);
    other.show();
    const std::unique_ptr<ScreenCapture> capture = desktopScreenCapture();
    const std::int64_t pid = program.processId();
    ASSERT_TRUE(processEventsUntil([&] {
        int programWindows = 0;
        for (const ShareableWindow& each : runTask(capture->windows()))
            programWindows += each.processID == pid;
        return programWindows == 2 && other.isExposed();
    }));

    // The canvas spans more than the windows, as when one closed since the choice.
    ScreenContent content;
    content.kind = ScreenShareSource::application;
    content.processID = pid;
    content.rect = QRectF(50, 50, 600, 250);
    Share running = share(*capture, content, QSize(600, 250));
    PipelineSink& sink = *running.sink;
    const QPoint origin(50, 50);
    const QRgb blue = qRgb(40, 170, 220);
    ASSERT_TRUE(processEventsUntil(
        [&] {
            return sink.pixel(QPoint(150, 220) - origin) == blue && sink.pixel(QPoint(420, 220) - origin) == blue &&
                   sink.count(Status::complete) >= 5;
        },
        std::chrono::seconds(30)));

    const struct {
        const char* name;
        QPoint onScreen;
        std::optional<QRgb> colour;
    } places[] = {
        {"the first window", QPoint(150, 220), blue},
        {"the second window, under the other program's on screen", QPoint(420, 220), blue},
        {"the gap, under the other program's window", QPoint(350, 200), std::nullopt},
        {"the gap, where nothing covers it", QPoint(350, 120), std::nullopt},
        {"beyond the windows", QPoint(60, 280), std::nullopt},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.name);
        const QRgb pixel = sink.pixel(p.onScreen - origin);
        if (p.colour)
            EXPECT_EQ(pixel, *p.colour) << std::hex << pixel;
        else
            EXPECT_EQ(qAlpha(pixel), 0) << std::hex << pixel;
    }
    const std::lock_guard guard(sink.mutex);
    EXPECT_EQ(sink.screen, QRectF(50, 50, 600, 250));
    // After the first, what changed lies in the windows (their moving bars), not the whole canvas.
    ASSERT_TRUE(sink.noted.front().dirty.has_value());
    EXPECT_EQ(sink.noted.front().dirty->front(), QRectF(0, 0, 600, 250));
    for (std::size_t i = 1; i < sink.noted.size(); ++i)
        for (const QRectF& rect : sink.noted[i].dirty.value_or(std::vector<QRectF>{}))
            EXPECT_TRUE(QRectF(50, 50, 200, 150).contains(rect) || QRectF(350, 50, 200, 150).contains(rect))
                << "frame " << i;
    // The pipeline cuts the canvas to its visible pixels, the windows' span, and reports it on
    // screen.
    EXPECT_EQ(sink.sentSize, QSize(500, 150));
    EXPECT_EQ(sink.reports.back(), QRectF(100, 100, 500, 150));
    program.closeWriteChannel();
    if (!program.waitForFinished(5000)) program.kill();
}

TEST(X11CaptureChanges, AWindowWhoseProcessIsSaidLateJoinsTheApplication)
{
    ASSERT_TRUE(qgetenv("QT_QPA_PLATFORM") == "xcb") << "runs on its own display";
    QCursor::setPos(1200, 880);
    // A window of this process, its process not said until the share runs, as a program that sets
    // it after mapping its window.
    const X11Display x;
    ASSERT_TRUE(x.open());
    const xcb_atom_t pidAtom = x.atom("_NET_WM_PID");
    SpotWindow window(QColor(220, 30, 40));
    window.setGeometry(100, 100, 200, 150);
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_delete_property(x.connection(), id, pidAtom);
    xcb_flush(x.connection());
    window.show();
    ASSERT_TRUE(processEventsUntil([&] { return window.isExposed(); }));
    ASSERT_TRUE(x.property(id, pidAtom, XCB_ATOM_CARDINAL).isEmpty());

    const std::unique_ptr<ScreenCapture> capture = desktopScreenCapture();
    ScreenContent content;
    content.kind = ScreenShareSource::application;
    content.processID = QCoreApplication::applicationPid();
    content.rect = QRectF(100, 100, 200, 150);
    Share running = share(*capture, content, QSize(200, 150));
    PipelineSink& sink = *running.sink;
    // Frames go by while the window is nobody's: it is not in them.
    ASSERT_TRUE(processEventsUntil([&] { return sink.count(Status::idle) >= 3; }, std::chrono::seconds(30)));
    EXPECT_EQ(qAlpha(sink.pixel({100, 75})), 0);

    const auto pid = std::uint32_t(QCoreApplication::applicationPid());
    xcb_change_property(x.connection(), XCB_PROP_MODE_REPLACE, id, pidAtom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_flush(x.connection());
    EXPECT_TRUE(processEventsUntil(
        [&] {
            return qRed(sink.pixel({100, 75})) == 220;
        },
        std::chrono::seconds(30)))
        << "the window joins the share once its process is said";
    runTask(running.stream->stop());
}
