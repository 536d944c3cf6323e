// The second call's two figures that need no media server, between three devices on the loopback
// relay with the in-process media rooms, each device on its own manual clock:
//
// - A capture of a 1280 × 720 picture of a call to its message posted: timed from the press
//   (the newest frame of the video's sink, the PNG encoded off the main thread, the screenshot's
//   route chosen) until the relay filed the message in the call's conversation. Baseline, from
//   the same run: posting the same PNG into the same conversation.
// - Ten minutes on hold: Bob holds his call with Alice to answer Carol, and his clock runs ten
//   minutes a second at a time; every keep-alive of the held call is counted with the second it
//   left in, beside the answered call's own heartbeats over the same ten minutes. One every five
//   seconds, never two in the same second.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "PairedTimes.h"

#include "ZelvoChat/Calls/CallMeeting.h"
#include "ZelvoChat/Calls/CallScreenshots.h"

#include <QGuiApplication>
#include <QVideoFrame>
#include <QVideoSink>

#include <chrono>
#include <cstdio>

using namespace parlume;
using namespace parlume::testing;
using namespace parlume::testing::calls;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int rounds = 12;

int postsOf(const TestRelay& relay)
{
    int count = 0;
    for (const auto& request : relay.requests())
        count += request.method == "POST" && request.path == "/v1/messages";
    return count;
}

QVideoFrame pictureOf(QSize size)
{
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_RGBX8888));
    if (!frame.map(QVideoFrame::WriteOnly)) return frame;
    // A picture with detail, as a camera's: a flat one compresses to nothing.
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(frame.bits(0) + std::ptrdiff_t(y) * frame.bytesPerLine(0));
        for (int x = 0; x < size.width(); ++x)
            line[x] = 0xff000000u | quint32((x * 7 + y * 3) & 0xff) << 16 | quint32((x ^ y) & 0xff) << 8 |
                      quint32((x * y) & 0xff);
    }
    frame.unmap();
    return frame;
}

void BM_CaptureToItsMessageBesidePostingThePicture(benchmark::State& state)
{
    Meeting m;
    QVideoSink sink;
    sink.setVideoFrame(pictureOf({1280, 720}));
    zelvo::CallScreenshots shots(
        m.a.model, [&](QString) { return zelvo::ScreenShareSnapshot::capture(&sink, m.a.installation.clock); }, nullptr,
        [] {});
    const QString bobs = m.a.model.context().room->remoteParticipants().at(0).identity.value_or(QString());
    std::vector<double> measured, baseline;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            const int before = postsOf(m.relay);
            const auto pressed = Clock::now();
            runTask(shots.sendScreenshot(bobs));
            if (!processEventsUntil([&] { return postsOf(m.relay) > before; }, 20s)) {
                state.SkipWithError("the capture was not posted");
                return;
            }
            measured.push_back(std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());

            zelvo::DraftAttachment draft = runTask(zelvo::ScreenShareSnapshot::capture(&sink, m.a.installation.clock));
            const int again = postsOf(m.relay);
            const auto posting = Clock::now();
            runTask(m.a.model.context().captureDestination(std::move(draft)));
            if (!processEventsUntil([&] { return postsOf(m.relay) > again; }, 20s)) {
                state.SkipWithError("the picture was not posted");
                return;
            }
            baseline.push_back(std::chrono::duration<double, std::milli>(Clock::now() - posting).count());
        }
    }
    using bench::PairedTimes;
    state.counters["median_ms"] = PairedTimes::quantile(measured, 0.5);
    state.counters["posting_median_ms"] = PairedTimes::quantile(baseline, 0.5);
    std::printf("1280 x 720 capture pressed -> its message posted: median %.1f ms, p95 %.1f ms (target 1000 ms); "
                "posting the same PNG: median %.1f ms, p95 %.1f ms; %zu rounds\n",
                PairedTimes::quantile(measured, 0.5), PairedTimes::quantile(measured, 0.95),
                PairedTimes::quantile(baseline, 0.5), PairedTimes::quantile(baseline, 0.95), measured.size());
}
BENCHMARK(BM_CaptureToItsMessageBesidePostingThePicture)->Iterations(1)->Unit(benchmark::kMillisecond);

// Bob's commands on /v1/video with `action` naming `call`.
int commandsOf(const TestRelay& relay, const std::string& action, const QUuid& call)
{
    int count = 0;
    for (const auto& request : relay.requests()) {
        if (request.method != "POST" || request.path != "/v1/video") continue;
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (body.is_object() && body.value("action", "") == action &&
            QUuid(QString::fromStdString(body.value("id", ""))) == call)
            ++count;
    }
    return count;
}

void BM_TenMinutesOnHoldBesideTheAnsweredCallsHeartbeats(benchmark::State& state)
{
    Meeting m;
    VideoCallModel& bobs = m.b.model;
    const QUuid held = m.call();
    runTask(m.c.model.session().startDirectCall(bob().contact(), false, m.c.directory()));
    m.b.poll();
    if (!bobs.context().waitingCall) {
        state.SkipWithError("Carol's call does not wait");
        return;
    }
    runTask(bobs.waitingCalls().performWaitingAction(VideoCallModel::WaitingAction::hold, *bobs.context().waitingCall,
                                                     false));
    if (!bobs.context().heldCall ||
        !processEventsUntil([&] { return bobs.context().room && !bobs.context().connecting; }, 20s)) {
        state.SkipWithError("Bob did not hold Alice's call");
        return;
    }
    const QUuid answered = *bobs.context().activeCallID();
    std::vector<int> seconds;
    int mostInOneSecond = 0;
    int heartbeats = 0;
    for (auto _ : state) {
        int kept = commandsOf(m.relay, "presence", held);
        const int beatsBefore = commandsOf(m.relay, "presence", answered);
        for (int second = 1; second <= 600; ++second) {
            m.b.advance(1s);
            // Whatever the second wakes has time to reach the relay before the next one.
            processEventsUntil([] { return false; }, 15ms);
            const int now = commandsOf(m.relay, "presence", held);
            mostInOneSecond = std::max(mostInOneSecond, now - kept);
            for (int i = kept; i < now; ++i)
                seconds.push_back(second);
            kept = now;
        }
        heartbeats = commandsOf(m.relay, "presence", answered) - beatsBefore;
    }
    int shortest = 600;
    int longest = 0;
    for (std::size_t i = 1; i < seconds.size(); ++i) {
        shortest = std::min(shortest, seconds[i] - seconds[i - 1]);
        longest = std::max(longest, seconds[i] - seconds[i - 1]);
    }
    state.counters["keepalives"] = double(seconds.size());
    state.counters["most_in_one_second"] = mostInOneSecond;
    std::printf("ten minutes on hold: %zu keep-alives (120 expected), %d s to %d s apart, at most %d in one second; "
                "the answered call's heartbeats meanwhile: %d\n",
                seconds.size(), shortest, longest, mostInOneSecond, heartbeats);
}
BENCHMARK(BM_TenMinutesOnHoldBesideTheAnsweredCallsHeartbeats)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
