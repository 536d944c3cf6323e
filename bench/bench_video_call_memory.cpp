// The memory of a video call as it goes on, on this machine. Run beside a server of its own:
//
//     tests/support/run-with-media-server.sh build/bench/bench_video_call_memory
//
// Two applications composed as the entry point does (DesktopServices, the application object,
// their QML windows) in this process, on the loopback relay and the media server, in the test
// source mode (a tone and a moving test pattern, 640x360 at 30 fps each way). Alice calls with
// « Appel vidéo », Bob answers « Répondre avec caméra »; once each decodes the other's pictures,
// the call runs one minute in real time (real media, every frame sealed and opened; the profiles'
// clock follows the machine's, so heartbeats and polls come as often as for a person).
//
// The figure: what the process's resident set grows by over that minute, from the moment both
// pictures flow (the growth a 30-minute call keeps adding is the one of its first minute, once its
// buffers and jitter queues are full), and the peak above the start. Baseline, from the same run:
// the same two applications one minute in the same loop with no call. Also printed, not a target:
// what the call itself took when it started (resident set once the pictures flow, against the
// idle one before the call).

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "ResidentMemory.h"

#include "support/MediaServerProfiles.h"
#include "support/TaskRunner.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

using namespace parlume;
using namespace parlume::testing;
using Clock = std::chrono::steady_clock;
using Kind = zelvo::MediaTrackPublication::Kind;

namespace {

constexpr std::chrono::seconds minute{60};

// Runs the event loop for `span` of the machine's time, moving `clock` as the machine's moves,
// or until `done`; false when `done` never came.
bool following(ManualClock& clock, std::chrono::seconds span, const std::function<bool()>& done = {})
{
    const auto start = Clock::now();
    auto last = start;
    while (Clock::now() - start < span) {
        if (done && done()) return true;
        const auto now = Clock::now();
        clock.advance(std::chrono::duration_cast<ManualClock::Duration>(now - last));
        last = now;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return !done;
}

double residentMiB()
{
    return double(bench::statusKiB("VmRSS")) / 1024.0;
}

void BM_VideoCallMemoryOverItsFirstMinuteBesideIdle(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("ZELVO_MEDIA_SERVER")) {
        state.SkipWithError("no media server: run through tests/support/run-with-media-server.sh");
        return;
    }
    MediaServerProfiles calls;
    zelvo::VideoCallModel& alice = calls.video(*calls.alices);
    zelvo::VideoCallModel& bob = calls.video(*calls.bobs);
    for (auto _ : state) {
        // The idle minute first: the same windows, the event streams and the call watches running.
        following(calls.clock, std::chrono::seconds(5));
        const double idleStart = residentMiB();
        following(calls.clock, minute);
        const double idleEnd = residentMiB();

        const QString videoCall = QStringLiteral("Appel vidéo");
        const bool callable = following(calls.clock, std::chrono::seconds(30), [&] {
            const QQuickItem* button = clickable(&calls.alices->window(), videoCall);
            return button && button->isEnabled();
        });
        if (!callable || !click(&calls.alices->window(), videoCall)) {
            state.SkipWithError("Alice cannot call");
            return;
        }
        const QString answer = QStringLiteral("Répondre avec caméra");
        if (!following(calls.clock, std::chrono::seconds(30),
                       [&] { return bob.sounds().ringing() && clickable(&calls.bobs->window(), answer); }) ||
            !click(&calls.bobs->window(), answer)) {
            state.SkipWithError("Bob's window does not ring");
            return;
        }
        const auto pictures = [&](DesktopProfile& listener, const TestDevice& speaker) {
            const auto received = calls.received(listener, speaker);
            return received ? received->decodedVideoFrames.load() : quint64(0);
        };
        const bool flowing = following(calls.clock, std::chrono::seconds(30), [&] {
            return pictures(*calls.alices, calls.b) > 0 && pictures(*calls.bobs, calls.a) > 0;
        });
        if (!flowing) {
            const std::string failure =
                "the pictures never flowed both ways: " + alice.context().error.value_or(QString()).toStdString() +
                " / " + bob.context().error.value_or(QString()).toStdString();
            state.SkipWithError(failure.c_str());
            return;
        }
        const double callStart = residentMiB();
        const quint64 framesBefore = pictures(*calls.alices, calls.b);
        // The highest resident set of the minute, read as it runs.
        double highest = callStart;
        following(calls.clock, minute, [&] {
            highest = std::max(highest, residentMiB());
            return false;
        });
        const double callEnd = residentMiB();
        const double peak = highest - callStart;
        const double framesPerSecond = double(pictures(*calls.alices, calls.b) - framesBefore) / double(minute.count());
        if (!alice.context().room || !bob.context().room) {
            state.SkipWithError("the call ended during its minute");
            return;
        }
        click(&calls.alices->window(), QStringLiteral("Raccrocher"));
        following(calls.clock, std::chrono::seconds(10),
                  [&] { return !alice.context().activeCallID() && !bob.context().activeCallID(); });

        state.counters["minute_growth_MiB"] = callEnd - callStart;
        state.counters["minute_peak_MiB"] = peak;
        state.counters["idle_growth_MiB"] = idleEnd - idleStart;
        state.counters["call_start_MiB"] = callStart - idleEnd;
        state.counters["fps_at_alice"] = framesPerSecond;
        std::printf("video call, first minute once both pictures flow: resident set %+.1f MiB (peak %+.1f MiB above "
                    "its start), Bob's pictures decoded at Alice %.1f/s; baseline, the same minute without a call: "
                    "%+.1f MiB; the call's start took %.1f MiB (%.1f MiB idle, %.1f MiB in the call)\n",
                    callEnd - callStart, peak, framesPerSecond, idleEnd - idleStart, callStart - idleEnd, idleEnd,
                    callStart);
    }
}
BENCHMARK(BM_VideoCallMemoryOverItsFirstMinuteBesideIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
