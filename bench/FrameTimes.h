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
// What the change hands to deleteLater (the items of a loader turned off, a repeater's old rows)
// is deleted at once, inside the timed frame, as the application's event loop deletes it on its
// next turn. Made from here, outside any event loop, those deletions would otherwise never run:
// every row scrolled past would leave its items behind, and the script heap and its collections
// would grow with the distance scrolled, which the application never sees.
inline double frameAfter(QQuickWindow& window, const std::function<void()>& change)
{
    std::atomic<bool> swapped = false;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    QElapsedTimer timer;
    timer.start();
    change();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Through the scene graph's render loop, which presents a frame only when it was asked for
    // one: a bare update request of the window renders nothing it would swap, so a frame with
    // nothing changed was waited for until some item happened to change.
    window.update();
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
