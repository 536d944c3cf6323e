// The preferences window. Each figure beside a baseline measured in the same run:
// - the GUI thread's share of one refresh pass of the calls pane (the listings themselves run on
//   workers) with twelve microphones, eight outputs and four cameras, the three pickers' rows read
//   as the view's bindings read them, beside the same pass over a machine with no device; target
//   under 2 ms of the GUI thread's CPU time;
// - the preferences shown (as « Réglages… » shows them) until the profile pane's first frame, and
// - a category switch in the real view (the sidebar's click until the new pane's first frame),
//   each beside a frame drawn with nothing changed.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "CpuTime.h"
#include "PairedTimes.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Preferences/CallDevicePreferences.h"
#include "ZelvoChat/Preferences/PreferencesCategories.h"
#include "ZelvoChat/Preferences/PreferencesModel.h"
#include "support/TaskRunner.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>
#include <memory>

using namespace parlume;
using Clock = std::chrono::steady_clock;

namespace {

zelvo::CallDevicePreferences::Sources machineWith(int microphones, int outputs, int cameras)
{
    zelvo::SoundServerDevices audio;
    for (int i = 0; i < microphones; ++i)
        audio.inputs.push_back({QStringLiteral("alsa_input.%1").arg(i), QStringLiteral("Micro %1").arg(i)});
    for (int i = 0; i < outputs; ++i)
        audio.outputs.push_back({QStringLiteral("alsa_output.%1").arg(i), QStringLiteral("Sortie %1").arg(i)});
    if (microphones > 0) audio.defaultInput = audio.inputs.front().id;
    std::vector<zelvo::CameraDevice> found;
    for (int i = 0; i < cameras; ++i)
        found.push_back({.id = QStringLiteral("usb-cam-%1").arg(i), .name = QStringLiteral("Caméra %1").arg(i)});
    return {.audio = [audio] { return audio; }, .cameras = [found] { return found; }};
}

// The GUI thread's CPU milliseconds of one pass and of what the view reads after it.
double guiShareOfPass(zelvo::CallDevicePreferences& devices)
{
    const double before = cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID);
    parlume::testing::runTask(devices.refresh());
    const qsizetype rows = devices.cameraTitles().size() + devices.microphoneTitles().size() +
                           devices.outputTitles().size() + devices.microphoneInUse().size();
    benchmark::DoNotOptimize(rows);
    return cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID) - before;
}

void BM_DeviceRefreshGuiShareBesideNoDevice(benchmark::State& state)
{
    SettingsStore store;
    ManualClock clock;
    store.setValue(zelvo::CallDevicePreferences::microphoneKey, QStringLiteral("alsa_input.gone"));
    zelvo::CallDevicePreferences full(store, clock, machineWith(12, 8, 4));
    zelvo::CallDevicePreferences empty(store, clock, machineWith(0, 0, 0));
    bench::PairedTimes times;
    for (auto _ : state) {
        const double measured = guiShareOfPass(full);
        const double baseline = guiShareOfPass(empty);
        if (full.microphoneTitles().size() != 14) state.SkipWithError("the microphones were not listed");
        times.add(std::chrono::duration<double, std::milli>(measured),
                  std::chrono::duration<double, std::milli>(std::max(baseline, 1e-3)));
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_DeviceRefreshGuiShareBesideNoDevice)->Iterations(50)->Unit(benchmark::kMillisecond);

// The real view in a window of the workspace's size, and a way to wait for its next frame.
struct ShownPreferences {
    SettingsStore store;
    zelvo::PreferencesModel model{store, {}};
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> view;
    QQuickItem* item = nullptr;
    int frames = 0;

    ShownPreferences()
    {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/ZelvoChat/PreferencesView.qml")));
        window.resize(1100, 690);
        view.reset(component.createWithInitialProperties({{"model", QVariant::fromValue(&model)}}));
        item = qobject_cast<QQuickItem*>(view.get());
        if (!item) return;
        item->setParentItem(window.contentItem());
        item->setSize(window.size());
        QObject::connect(&window, &QQuickWindow::frameSwapped, [this] { ++frames; });
        window.show();
        nextFrame();
    }
    bool nextFrame()
    {
        const int seen = frames;
        window.update();
        return parlume::testing::processEventsUntil([&] { return frames > seen; });
    }
};

void BM_ShownToProfilePaneBesideUnchangedFrame(benchmark::State& state)
{
    ShownPreferences shown;
    if (!shown.item) {
        state.SkipWithError("the view did not load");
        return;
    }
    bench::PairedTimes times;
    for (auto _ : state) {
        shown.item->setVisible(false);
        shown.nextFrame();
        const auto t0 = Clock::now();
        shown.item->setVisible(true);
        const bool drawn = shown.nextFrame();
        const auto t1 = Clock::now();
        const bool again = shown.nextFrame();
        const auto t2 = Clock::now();
        if (!drawn || !again) state.SkipWithError("no frame");
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_ShownToProfilePaneBesideUnchangedFrame)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_CategorySwitchBesideUnchangedFrame(benchmark::State& state)
{
    ShownPreferences shown;
    if (!shown.item) {
        state.SkipWithError("the view did not load");
        return;
    }
    bench::PairedTimes times;
    int category = 6;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        shown.model.categories()->select(category);
        const bool drawn = shown.nextFrame();
        const auto t1 = Clock::now();
        const bool again = shown.nextFrame();
        const auto t2 = Clock::now();
        if (!drawn || !again) state.SkipWithError("no frame");
        // Between "Confidentialité et sécurité" and "Conversations".
        category = category == 6 ? 4 : 6;
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_CategorySwitchBesideUnchangedFrame)->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv,
        {{"a refresh pass's GUI share, beside a machine with no device", "BM_DeviceRefreshGuiShareBesideNoDevice", 2},
         {"the preferences shown to the profile pane's first frame, beside an unchanged frame",
          "BM_ShownToProfilePaneBesideUnchangedFrame", 100},
         {"a category switch to its first frame, beside an unchanged frame", "BM_CategorySwitchBesideUnchangedFrame",
          100}});
}
