// A window share's capture: a 2560 × 1440 window of this program captured at 15 frames a second
// by the X11 capture the application uses, delivered as BGRA frames to a sink that reads each one,
// as the share's frame pipeline does (target: 4 ms a frame and 10 % of one core). Run on an X
// display of its own, large enough for the window:
//
//     bench/screen-capture.sh build
//
// Also printed: the time from the capture asked for to its first frame, the part of « Partager une
// fenêtre… » to the first picture at the other side that bench_screen_share_first_picture leaves
// out (it starts at the share's publication).
//
// Baseline, from the same run: GStreamer's ximagesrc alone copying the same window at the same
// pace into a sink that drops each picture. Both are measured in this process (the X server's own
// copy into the shared picture is the server's time, in neither figure). The window draws a fixed
// pattern, measured twice: still, where the capture only says that nothing changed, and with one
// small spot redrawn twice a frame, where every picture is copied whole (the spot's drawing is
// this program's, a few hundred pixels a time).

#include "CpuTime.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>

#include <gst/gst.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "ZelvoChat/Platform/linux/X11ScreenCapture.h"
#include "support/TaskRunner.h"

using namespace zelvo;
using namespace parlume::testing;

namespace {

constexpr int warmUpMilliseconds = 1500;
constexpr int measuredMilliseconds = 6000;
const QSize windowSize(2560, 1440);

class PatternWindow : public QRasterWindow {
public:
    // The spot at the top left changes colour.
    void blink()
    {
        lit_ = !lit_;
        update(spot);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        for (int x = 0; x < width(); x += 64)
            painter.fillRect(QRect(x, 0, 64, height()), QColor::fromHsv((x / 64 * 23) % 360, 200, 220));
        painter.fillRect(spot, lit_ ? Qt::white : Qt::black);
    }

private:
    const QRect spot{8, 8, 16, 16};
    bool lit_ = false;
};

// Reads one pixel of each frame, as the next stage would, and counts them.
struct ReadingSink : ScreenCaptureSink {
    void frame(const std::shared_ptr<PixelBuffer>& picture, const CapturedFrameInfo&) override
    {
        const PixelBufferLock lock(*picture, PixelBuffer::Access::read);
        if (!lock.base()) return;
        last = *static_cast<const unsigned char*>(lock.base());
        seen.fetch_add(1, std::memory_order_relaxed);
    }
    void audio(const float*, int, int, int) override {}
    void tick() override {}
    void stopped() override {}
    std::atomic<int> seen{0};
    std::atomic<unsigned char> last{0};
};

// Lets the event loop run for `milliseconds`.
void runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Figure {
    // From the capture asked for to its first frame.
    double firstFrame = 0;
    double cpuPerFrame = 0;
    double corePercent = 0;
    double framesPerSecond = 0;
};

// The CPU of this process while `frames` grows, over the measured time after a warm-up.
template <typename Frames>
Figure measure(Frames frames)
{
    runFor(warmUpMilliseconds);
    const int firstFrames = frames();
    const double firstCpu = cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer wall;
    wall.start();
    runFor(measuredMilliseconds);
    const double cpu = cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID) - firstCpu;
    const double elapsed = double(wall.elapsed());
    const int counted = frames() - firstFrames;
    Figure figure;
    figure.cpuPerFrame = counted > 0 ? cpu / counted : 0;
    figure.corePercent = 100 * cpu / elapsed;
    figure.framesPerSecond = 1000.0 * counted / elapsed;
    return figure;
}

Figure ours(std::uint32_t window)
{
    QElapsedTimer asked;
    asked.start();
    auto capture = desktopScreenCapture();
    ScreenContent content;
    content.kind = ScreenShareSource::window;
    content.window = window;
    content.rect = QRectF(QPointF(0, 0), windowSize);
    ScreenCapture::Settings settings;
    settings.size = windowSize;
    settings.framesPerSecond = 15;
    auto sink = std::make_shared<ReadingSink>();
    std::unique_ptr<ScreenCaptureStream> stream = runTask(capture->open(content, settings, sink));
    runTask(stream->start());
    processEventsUntil([&] { return sink->seen.load() > 0; });
    const double first = double(asked.nsecsElapsed()) / 1e6;
    Figure figure = measure([&] { return sink->seen.load(); });
    figure.firstFrame = first;
    runTask(stream->stop());
    return figure;
}

GstPadProbeReturn countBuffer(GstPad*, GstPadProbeInfo*, gpointer counted)
{
    static_cast<std::atomic<int>*>(counted)->fetch_add(1, std::memory_order_relaxed);
    return GST_PAD_PROBE_OK;
}

// `converted`: with the share's conversion to BGRA alone after it, to tell where the time goes.
Figure bareXimagesrc(std::uint32_t window, bool converted)
{
    const QByteArray description = QByteArrayLiteral("ximagesrc use-damage=false show-pointer=true xid=") +
                                   QByteArray::number(window) + " ! video/x-raw,framerate=15/1 ! " +
                                   (converted ? "videoconvert ! video/x-raw,format=BGRA ! " : "") +
                                   "fakesink name=frames sync=false";
    QElapsedTimer asked;
    asked.start();
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.constData(), &error);
    if (error) {
        std::fprintf(stderr, "baseline pipeline: %s\n", error->message);
        g_error_free(error);
        return {};
    }
    std::atomic<int> counted{0};
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "frames");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countBuffer, &counted, nullptr);
    gst_object_unref(pad);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    processEventsUntil([&] { return counted.load() > 0; });
    const double first = double(asked.nsecsElapsed()) / 1e6;
    Figure figure = measure([&] { return counted.load(); });
    figure.firstFrame = first;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return figure;
}

void print(const char* what, const Figure& figure)
{
    std::printf("%-50s %6.2f ms CPU a frame  %5.1f %% of one core  %5.1f frames a second  first frame %.1f ms\n", what,
                figure.cpuPerFrame, figure.corePercent, figure.framesPerSecond, figure.firstFrame);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        std::fprintf(stderr, "needs an X display: run it through bench/screen-capture.sh\n");
        return 1;
    }
    ensureGStreamer();
    PatternWindow window;
    window.setFlag(Qt::FramelessWindowHint);
    window.setGeometry(QRect(QPoint(0, 0), windowSize));
    window.show();
    if (!processEventsUntil([&] { return window.isExposed(); })) {
        std::fprintf(stderr, "the window never showed\n");
        return 1;
    }
    const auto number = std::uint32_t(window.winId());
    // Twice each, alternated, so that neither has the machine's quieter moment to itself.
    for (int round = 1; round <= 2; ++round) {
        std::printf("round %d\n", round);
        print("  baseline: ximagesrc alone", bareXimagesrc(number, false));
        print("  ximagesrc, then converted to BGRA", bareXimagesrc(number, true));
        print("  the share's capture, still (targets 4 ms, 10 %)", ours(number));
        QTimer blinking;
        QObject::connect(&blinking, &QTimer::timeout, &window, &PatternWindow::blink);
        blinking.start(33);
        print("  the share's capture, a spot redrawn", ours(number));
    }
    return 0;
}
