#pragma once

// The frame timing of the benchmarks that drive a real view: how long a change takes to reach the
// screen, measured from the change to the frame the window swaps.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include "PairedTimes.h"

#include <QQuickItem>

#include <atomic>
#include <functional>
#include <vector>

namespace parlume::bench {

// Renders one frame after `change` and answers how long it took to reach the screen, in ms.
// The change is delivered from the event loop, as the user's input reaches the application. Made
// from here directly, outside any event, whatever it hands to deleteLater (the items of a loader
// turned off, a repeater's old rows) would wait for an event loop that never runs: every row
// scrolled past would leave its items behind, and the script heap and its collections would grow
// with the distance scrolled, which the application never sees.
inline double frameAfter(QQuickWindow& window, const std::function<void()>& change)
{
    std::atomic<bool> changed = false;
    std::atomic<bool> swapped = false;
    // The render thread may swap a frame drawn before the change: only a later one counts.
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = changed.load(); });
    QElapsedTimer timer;
    timer.start();
    QMetaObject::invokeMethod(
        &window,
        [&] {
            change();
            changed = true;
            window.requestUpdate();
        },
        Qt::QueuedConnection);
    while (!swapped)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(connection);
    return double(timer.nsecsElapsed()) / 1e6;
}

// Scrolls `list` (a Flickable) from `top` down by `step` points a frame, back to `top` past the end
// of its content, and counts the time from each step to its frame beside a frame with nothing
// changed: p99 and median of both, in ms.
inline void scrollFrames(benchmark::State& state, QQuickWindow& window, QQuickItem& list, double top, double step)
{
    std::vector<double> scrolled, still;
    double y = top;
    for (auto _ : state) {
        y += step;
        if (y > top + list.property("contentHeight").toDouble() - list.height()) y = top;
        scrolled.push_back(frameAfter(window, [&] { list.setProperty("contentY", y); }));
        still.push_back(frameAfter(window, [] {}));
    }
    state.counters["p99_ms"] = PairedTimes::quantile(scrolled, 0.99);
    state.counters["median_ms"] = PairedTimes::quantile(scrolled, 0.5);
    state.counters["still_p99_ms"] = PairedTimes::quantile(still, 0.99);
    state.counters["still_median_ms"] = PairedTimes::quantile(still, 0.5);
}

} // namespace parlume::bench
