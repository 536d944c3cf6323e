// The call's devices and the busy-elsewhere report, on a sound server of the program's own (a
// null output, a null microphone) and the test relay. Each figure beside a baseline measured in
// the same run:
// - the call audio device list (the server's sources, sinks and defaults over one connection),
//   read off the main thread as its callers do, beside one round trip of the same library (a
//   connection and one question); target ≤ 10 ms;
// - another process starting to record from the microphone until the relay holds the account's
//   presence with the microphone in use, through the monitor and the presence run as the
//   application has them, beside the presence request alone; target ≤ 1 s.
//
//     build/bench/bench_call_audio_devices

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "PairedTimes.h"

#include "ParlumeCore/Async/ThreadPoolWork.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ZelvoChat/Calls/ExternalMediaPresence.h"
#include "ZelvoChat/Platform/linux/CallAudioDevices.h"
#include "ZelvoChat/Platform/linux/ExternalMediaMonitors.h"
#include "ZelvoChat/Platform/linux/PulseSoundServer.h"
#include "support/PrivateSoundServer.h"
#include "support/TaskRunner.h"
#include "support/TestRelay.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThreadPool>

#include <chrono>

using namespace parlume;
using namespace parlume::testing;
using Clock = std::chrono::steady_clock;

namespace {

PrivateSoundServer& soundServer()
{
    static PrivateSoundServer* server = [] {
        auto* started = new PrivateSoundServer;
        started->start(true);
        return started;
    }();
    return *server;
}

template <typename Work>
auto offTheMainThread(Work work)
{
    return runTask(runOnPool(*QThreadPool::globalInstance(), std::move(work)));
}

void BM_DeviceListBesideOneRoundTrip(benchmark::State& state)
{
    soundServer();
    if (zelvo::listPulseSoundDevices().inputs.empty()) {
        state.SkipWithError("the sound server does not answer");
        return;
    }
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(offTheMainThread([] { return zelvo::CallAudioDevices::allDevices(); }));
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(offTheMainThread([] { return zelvo::pulseSourceSuspended(QString()); }));
        const auto end = Clock::now();
        times.add(middle - start, end - middle);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_DeviceListBesideOneRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_RecordingElsewhereToItsRelayReport(benchmark::State& state)
{
    soundServer();
    TestRelay relay;
    const RelayConfiguration configuration = freshRelayConfiguration(relay.address());
    relay.addDevice(configuration);
    const FriendsClient client(configuration);
    zelvo::ExternalMediaPresence presence;
    CancellationSource running;
    auto run = presence.run(configuration, running.token());
    const auto held = [&](bool microphone) {
        const DeviceProfile own = runTask(client.profile());
        return own.externalMedia && own.externalMedia->microphone == microphone;
    };
    // The reports the relay has seen: each one a PATCH of the own profile.
    const auto reports = [&] {
        std::size_t count = 0;
        for (const auto& request : relay.requests())
            if (request.method == "PATCH" && request.path == "/v1/profile") ++count;
        return count;
    };
    bench::PairedTimes times;
    for (auto _ : state) {
        std::size_t before = reports();
        QProcess recorder;
        const auto start = Clock::now();
        recorder.start(QStringLiteral("parecord"), {QStringLiteral("--raw"), QStringLiteral("/dev/null")});
        const bool reported =
            processEventsUntil([&] { return reports() > before; }, std::chrono::seconds(10)) && held(true);
        const auto reportedAt = Clock::now();
        recorder.kill();
        recorder.waitForFinished();
        if (!reported) {
            state.SkipWithError("the relay never heard of the recording");
            break;
        }
        // Withdrawn before the next round.
        before = reports();
        processEventsUntil([&] { return reports() > before; }, std::chrono::seconds(10));
        ProfilePresence alone;
        alone.externalMedia = ExternalMediaActivity{.camera = false, .microphone = false};
        const auto baselineStart = Clock::now();
        runTask(client.updatePresence(alone));
        const auto baselineEnd = Clock::now();
        times.add(reportedAt - start, baselineEnd - baselineStart);
    }
    running.cancel();
    runTask(std::move(run));
    times.report(state, 1e-3);
}
BENCHMARK(BM_RecordingElsewhereToItsRelayReport)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QCoreApplication>(
        argc, argv,
        {{"call audio device list", "BM_DeviceListBesideOneRoundTrip", 10.0},
         {"another process recording to its relay report", "BM_RecordingElsewhereToItsRelayReport", 1000.0}});
}
