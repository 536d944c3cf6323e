#pragma once

#include "CpuTime.h"

#include <QEventLoop>
#include <QTimer>

#include <chrono>

// The process's CPU (every thread: the GUI's and the renderer's) while the event loop idles as
// the application does for `span`, in percent of one core.
inline double idleCorePercent(std::chrono::milliseconds span)
{
    const double cpu0 = cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    QEventLoop idle;
    QTimer::singleShot(span, &idle, &QEventLoop::quit);
    idle.exec();
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return (cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / wall * 100;
}
