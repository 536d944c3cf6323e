// The permissions checklist read again as the application comes back to the front: the states of
// its six rows, the microphone and the camera tried on this computer (the sound server's sources,
// the video devices) away from the GUI thread. Measured: the GUI thread's own CPU time from the
// refresh to the rows changed, target 10 ms. Baseline from the same run: the same two devices
// tried on the GUI thread itself, as a checklist without its worker would block it.

#include "ZelvoChat/Onboarding/ApplicationPermissionsView.h"
#include "ZelvoChat/Platform/linux/CaptureAccess.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "CpuTime.h"
#include "PairedTimes.h"

#include <chrono>

using Duration = std::chrono::duration<double, std::milli>;

namespace {

void BM_PermissionRefreshOnTheGuiThread(benchmark::State& state)
{
    zelvo::ApplicationPermissionsView view(
        {.captureAccess = &zelvo::desktopCaptureAccess, .display = zelvo::currentDisplaySession()});
    parlume::bench::PairedTimes times;
    for (auto _ : state) {
        bool changed = false;
        const auto connection =
            QObject::connect(&view, &zelvo::ApplicationPermissionsView::changed, [&] { changed = true; });
        // show() forgets the states, so every pass reads them anew and ends with a change.
        const double start = cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID);
        view.show();
        while (!changed)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double shown = cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID);
        QObject::disconnect(connection);
        const double before = cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID);
        benchmark::DoNotOptimize(zelvo::desktopCaptureAccess(zelvo::SettingsPane::microphone));
        benchmark::DoNotOptimize(zelvo::desktopCaptureAccess(zelvo::SettingsPane::camera));
        const double after = cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID);
        if (view.rows().size() != 6) state.SkipWithError("the checklist lost a row");
        times.add(Duration(shown - start), Duration(after - before));
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_PermissionRefreshOnTheGuiThread)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv, {{"permission refresh, GUI thread", "BM_PermissionRefreshOnTheGuiThread", 10}});
}
