#pragma once

// The frame timing of the benchmarks that drive a real view: how long a change takes to reach the
// screen, measured from the change to the frame the window swaps.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>

#include <functional>

namespace parlume::bench {

// Renders one frame after `change` and answers how long it took to reach the screen, in ms.
inline double frameAfter(QQuickWindow& window, const std::function<void()>& change)
{
    bool swapped = false;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    QElapsedTimer timer;
    timer.start();
    change();
    window.requestUpdate();
    while (!swapped)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(connection);
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace parlume::bench
