#pragma once

// Pictures handed to video sinks at a camera's pace, as the media layer hands them what it
// decodes, and the process's CPU meanwhile: the benchmarks of what a view costs to show a call's
// pictures, beside the same frames given to sinks that nothing draws.

#include "CpuTime.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

namespace parlume::bench {

inline QVideoFrame pictureOf(QSize size, int shade)
{
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_YUV420P));
    if (frame.map(QVideoFrame::WriteOnly)) {
        for (int plane = 0; plane < frame.planeCount(); ++plane)
            std::memset(frame.bits(plane), plane == 0 ? shade : 128, std::size_t(frame.mappedBytes(plane)));
        frame.unmap();
    }
    return frame;
}

// A source's two pictures, given in turn: a sink given the frame it shows already has nothing new
// to draw.
struct Pictures {
    QVideoSink* sink = nullptr;
    QVideoFrame frames[2];
};

inline Pictures picturesOf(QVideoSink* sink, QSize size, int shade)
{
    return {sink, {pictureOf(size, shade), pictureOf(size, shade + 10)}};
}

// The process's CPU, in percent of one core, while `sinks` get their frames 30 times a second for
// `seconds`.
inline double cpuWhileShowing(const std::vector<Pictures>& sinks, int seconds)
{
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    pace.setInterval(33);
    int tick = 0;
    QObject::connect(&pace, &QTimer::timeout, [&] {
        ++tick;
        for (const Pictures& pictures : sinks)
            pictures.sink->setVideoFrame(pictures.frames[tick % 2]);
    });
    pace.start();
    // The event loop sleeps between frames, as the application's does.
    QEventLoop loop;
    QTimer::singleShot(std::chrono::seconds(seconds), &loop, &QEventLoop::quit);
    QElapsedTimer real;
    real.start();
    const double cpuBefore = cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID);
    loop.exec();
    const double cpu = cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
    return 100.0 * cpu / double(real.elapsed());
}

} // namespace parlume::bench
