// « Appareils autorisés » from its request to its rows: the pane's model lists the account's two
// devices from the relay program (real HTTP on this machine) and makes the rows the section draws,
// this one first. Baseline from the same run: the bare request of the same list through the relay
// client, with nothing made of its answer.

#include "ParlumeCore/Devices/AccountDevicesClient.h"
#include "ZelvoChat/Preferences/AccountDevicesSettings.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "PairedTimes.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/TestRelay.h"

#include <chrono>

using Clock = std::chrono::steady_clock;

namespace {

void BM_DevicesPaneToItsRowsBesideTheBareList(benchmark::State& state)
{
    using namespace parlume::testing;
    TestRelay relay;
    parlume::RelayConfiguration first = alice().configuration(relay.address());
    parlume::RelayConfiguration second = first;
    second.token = QStringLiteral("secondTokenNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN");
    relay.addDevice(first);
    relay.addDevice(second);
    zelvo::AccountDevicesSettings pane({});
    parlume::bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        runTask(pane.load(first, false, {}));
        const QList<zelvo::AccountDeviceRow> rows = pane.rows();
        const auto t1 = Clock::now();
        const auto bare = runTask(parlume::AccountDevicesClient{first}.devices());
        const auto t2 = Clock::now();
        if (rows.size() != 2 || bare.size() != 2) state.SkipWithError("the account's two devices did not show");
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_DevicesPaneToItsRowsBesideTheBareList)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv, {{"devices pane to its rows", "BM_DevicesPaneToItsRowsBesideTheBareList", 50}});
}
