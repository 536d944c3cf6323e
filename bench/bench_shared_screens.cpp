// Another participant's shared screen at 2560 × 1440, as this device shows and captures it. Each
// figure beside a baseline from the same run:
// - « Envoyer une capture dans la conversation »: one frame of the share's video taken and made a
//   PNG, target 300 ms with no frame of the window's thread over 16 ms meanwhile (the longest gap
//   between its 1 ms ticks is reported); baseline, the same picture's PNG encoding alone;
// - a pinch on the share's tile: the zoom changed by a pinch step while the share's pictures keep
//   coming, from the step to the frame that shows it, target p95 16 ms; baseline, the same tile
//   unzoomed, a new picture each frame.
// Run it under Xvfb (xvfb-run) for the desktop's frames; elsewhere it renders offscreen.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "FrameTimes.h"
#include "PairedTimes.h"
#include "ShownConversation.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Calls/CallScreenshots.h"
#include "support/QmlWindow.h"
#include "support/TaskRunner.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQmlEngine>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace parlume;
using namespace parlume::testing;

namespace {

const QSize shared(2560, 1440);

// A desktop's worth of picture: gradients and text, for an encoding of a screen's usual cost.
QImage screenPicture(int seed)
{
    QImage image(shared, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient ground(0, 0, shared.width(), shared.height());
    ground.setColorAt(0, QColor(30, 60 + seed % 100, 120));
    ground.setColorAt(1, QColor(220, 230, 240));
    painter.fillRect(image.rect(), ground);
    painter.setPen(Qt::black);
    for (int line = 0; line < 60; ++line)
        painter.drawText(40, 40 + line * 22,
                         QStringLiteral("Ligne %1 du tableur partagé : 12 345,67 €").arg(line + seed));
    return image;
}

QVideoFrame frameOf(const QImage& image)
{
    QVideoFrame frame(QVideoFrameFormat(image.size(), QVideoFrameFormat::Format_BGRA8888));
    frame.map(QVideoFrame::WriteOnly);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), image.constScanLine(y), std::size_t(image.width()) * 4);
    frame.unmap();
    return frame;
}

double milliseconds(qint64 nanoseconds)
{
    return double(nanoseconds) / 1e6;
}

void BM_SnapshotOfA2560x1440ShareBesideItsPngEncoding(benchmark::State& state)
{
    QVideoSink sink;
    std::vector<double> taken, encoded;
    double longestGap = 0;
    int seed = 0;
    for (auto _ : state) {
        const QImage picture = screenPicture(seed++);
        sink.setVideoFrame(frameOf(picture));
        QElapsedTimer timer;
        timer.start();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.convertToFormat(QImage::Format_RGBA8888).save(&buffer, "PNG");
        encoded.push_back(milliseconds(timer.nsecsElapsed()));

        // The window's thread ticks every millisecond meanwhile: a late tick is a late frame.
        QElapsedTimer sinceTick;
        double gap = 0;
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        ticks.setInterval(1);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            gap = std::max(gap, milliseconds(sinceTick.nsecsElapsed()));
            sinceTick.restart();
        });
        timer.restart();
        sinceTick.start();
        ticks.start();
        const zelvo::DraftAttachment draft =
            runTask(zelvo::ScreenShareSnapshot::capture(&sink, ContinuousClock::system()));
        gap = std::max(gap, milliseconds(sinceTick.nsecsElapsed()));
        ticks.stop();
        taken.push_back(milliseconds(timer.nsecsElapsed()));
        longestGap = std::max(longestGap, gap);
        if (draft.data.size() == 0) state.SkipWithError("no picture taken");
    }
    const double median = bench::PairedTimes::quantile(taken, 0.5);
    const double worst = *std::max_element(taken.begin(), taken.end());
    state.counters["median_ms"] = median;
    state.counters["max_ms"] = worst;
    state.counters["baseline_median_ms"] = bench::PairedTimes::quantile(encoded, 0.5);
    state.counters["longest_gui_gap_ms"] = longestGap;
    std::printf("A 2560×1440 share captured as PNG: median %.1f ms, slowest %.1f ms (target <= 300 ms: %s), the "
                "window's thread at most %.1f ms between ticks (target <= 16 ms: %s); baseline, its PNG encoding "
                "alone: median %.1f ms\n",
                median, worst, worst <= 300 ? "met" : "MISSED", longestGap, longestGap <= 16 ? "met" : "MISSED",
                bench::PairedTimes::quantile(encoded, 0.5));
    std::fflush(stdout);
}
BENCHMARK(BM_SnapshotOfA2560x1440ShareBesideItsPngEncoding)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_PinchA2560x1440ShareBesideTheTileUnzoomed(benchmark::State& state)
{
    // The share's picture as its tile draws it: fitted, scaled about its centre by the zoom's live
    // scale and moved by its live offset.
    QQmlEngine engine;
    const char* source = R"(
        import QtQuick
        import QtMultimedia
        import ZelvoChat
        Window {
            property alias sink: output.videoSink
            property alias zoom: shareZoom
            width: 1600
            height: 900
            visible: true
            color: "black"
            SharedScreenZoom {
                id: shareZoom
                view: Qt.size(output.width, output.height)
                content: Qt.size(output.contentRect.width, output.contentRect.height)
            }
            Item {
                anchors.fill: parent
                clip: true
                VideoOutput {
                    id: output
                    anchors.fill: parent
                    fillMode: VideoOutput.PreserveAspectFit
                    transform: [
                        Scale {
                            origin.x: output.width / 2
                            origin.y: output.height / 2
                            xScale: shareZoom.liveScale
                            yScale: shareZoom.liveScale
                        },
                        Translate {
                            x: shareZoom.liveOffset.x
                            y: shareZoom.liveOffset.y
                        }
                    ]
                }
            }
        }
    )";
    QmlWindow loaded = loadQmlWindow(engine, source, {});
    if (!loaded.window()) {
        state.SkipWithError(loaded.errors.toStdString().c_str());
        return;
    }
    QQuickWindow& window = *loaded.window();
    auto* sink = window.property("sink").value<QVideoSink*>();
    QObject* zoom = window.property("zoom").value<QObject*>();
    const QVideoFrame pictures[] = {frameOf(screenPicture(0)), frameOf(screenPicture(1))};
    int next = 0;
    const auto newPicture = [&] { sink->setVideoFrame(pictures[next++ % 2]); };
    bench::frameAfter(window, newPicture);
    std::vector<double> pinched, unzoomed;
    for (auto _ : state) {
        // One pinch, from 1 to 4 in 30 steps, then let go; the tile unzoomed as many frames.
        for (int step = 1; step <= 30; ++step) {
            const double magnification = 1 + 3.0 * step / 30;
            pinched.push_back(bench::frameAfter(window, [&] {
                newPicture();
                zoom->setProperty("magnification", magnification);
            }));
        }
        QMetaObject::invokeMethod(zoom, "endPinch", Q_ARG(double, 1.0));
        QMetaObject::invokeMethod(zoom, "reset");
        for (int step = 1; step <= 30; ++step)
            unzoomed.push_back(bench::frameAfter(window, newPicture));
    }
    const double p95 = bench::PairedTimes::quantile(pinched, 0.95);
    const double base = bench::PairedTimes::quantile(unzoomed, 0.95);
    state.counters["p95_ms"] = p95;
    state.counters["median_ms"] = bench::PairedTimes::quantile(pinched, 0.5);
    state.counters["baseline_p95_ms"] = base;
    state.counters["baseline_median_ms"] = bench::PairedTimes::quantile(unzoomed, 0.5);
    std::printf("Pinching a 2560×1440 share in a 1600×900 tile, step to frame: p95 %.1f ms (median %.1f) beside the "
                "tile unzoomed p95 %.1f ms (median %.1f), a new picture each frame (target p95 <= 16 ms: %s)\n",
                p95, bench::PairedTimes::quantile(pinched, 0.5), base, bench::PairedTimes::quantile(unzoomed, 0.5),
                p95 <= 16 ? "met" : "MISSED");
    std::fflush(stdout);
}
BENCHMARK(BM_PinchA2560x1440ShareBesideTheTileUnzoomed)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return parlume::bench::runWindowBenchmarks(argc, argv);
}
