// The conversation model's main roads, each beside its target:
//   - a 1,000-message page applied to a model holding 10,000: the GUI thread's part (merge,
//     publish, transcript rows) under 20 ms ("gui_cpu_ms"), the opening off it;
//   - a send, from the call to the preview on screen: under 16 ms;
//   - pruning 10,000 messages: under 1 ms;
//   - the timeline of 10,000 messages with 100 visits and 50 missed calls: under 1 ms.
//   - one poll cycle bringing one message into a 10,000-message conversation: the GUI thread's part
//     under 3 ms ("gui_cpu_ms"), with one publish of `messages` ("publishes").

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "CpuTime.h"

#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Events/RelayEvents.h"

#include "ParlumeCore/Codec/Json.h"
#include "relay/DirectRoutes.h"
#include "relay/Relay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/HttpProbe.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/TestRelay.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <ctime>
#include <limits>
#include <thread>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationModel;
using zelvo::RelayEvents;

namespace {

const TestDevice a = alice();
const TestDevice b = bob();
const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

std::unique_ptr<ConversationModel> makeModel(ManualClock& clock)
{
    // Nothing listens there: a send fails once measured.
    const RelayConfiguration configuration = a.configurationWith(b, QStringLiteral("http://127.0.0.1:9"));
    ConversationModel::Environment environment;
    environment.clock = &clock;
    environment.currentDate = [] { return now; };
    return std::make_unique<ConversationModel>(configuration, RelayClient(configuration, clock), a.identity, 0,
                                               std::nullopt, nullptr, environment);
}

std::vector<ConversationModel::Message> heldMessages(int count)
{
    std::vector<ConversationModel::Message> messages;
    messages.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i)
        messages.push_back({QUuid::createUuid(), i, std::nullopt, b.id,
                            MessageContent::make(QStringLiteral("Message %1 du fil").arg(i)), false, 1'699'990'000 + i,
                            now.addDays(7)});
    return messages;
}

void BM_ApplyThousandMessagePageToTenThousand(benchmark::State& state)
{
    ManualClock clock;
    std::vector<StoredMessage> page;
    for (int i = 1; i <= 1000; ++i)
        page.push_back({10'000 + i, b.text(a, QStringLiteral("Nouveau %1").arg(i)), std::nullopt, 1'699'999'000 + i});
    const auto held = heldMessages(10'000);
    double gui = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto model = makeModel(clock);
        model->setMessages(held);
        state.ResumeTiming();
        gui -= cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID);
        runTask(model->pages().applyNewMessages(page, {}, true));
        gui += cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID);
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    state.counters["gui_cpu_ms"] = benchmark::Counter(gui / static_cast<double>(state.iterations()));
    state.SetLabel("target: gui_cpu_ms < 20");
}
BENCHMARK(BM_ApplyThousandMessagePageToTenThousand)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SendToPreview(benchmark::State& state)
{
    ManualClock clock;
    for (auto _ : state) {
        state.PauseTiming();
        auto model = makeModel(clock);
        model->setMessages(heldMessages(1000));
        model->composerDraft().setText(QStringLiteral("On se voit à midi ?"));
        state.ResumeTiming();
        Started<void> sending(model->composerSender().send());
        if (model->state().outgoingText.empty()) state.SkipWithError("no preview");
        state.PauseTiming();
        // The post fails and is resent once after a pause on the manual clock.
        processEventsUntil(
            [&] {
                const auto deadline = clock.nextDeadline();
                if (deadline && *deadline - clock.now() <= std::chrono::seconds(1)) clock.advanceTo(*deadline);
                return sending.done();
            },
            std::chrono::seconds(30));
        model.reset();
        state.ResumeTiming();
    }
    state.SetLabel("target < 16 ms");
}
BENCHMARK(BM_SendToPreview)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PruneTenThousandMessages(benchmark::State& state)
{
    // The older half has expired, as messages sent under one timer do: the prune finds them,
    // removes them and publishes the rest.
    ManualClock clock;
    auto model = makeModel(clock);
    std::vector<ConversationModel::Message> held = heldMessages(10'000);
    for (std::size_t i = 0; i < held.size() / 2; ++i)
        held[i].expiresAt = now.addSecs(-1);
    for (auto _ : state) {
        state.PauseTiming();
        model->setMessages({});
        model->setMessages(held);
        state.ResumeTiming();
        model->expiry().pruneExpired();
    }
    state.SetLabel("target < 1 ms");
}
BENCHMARK(BM_PruneTenThousandMessages)->Unit(benchmark::kMicrosecond);

void BM_TimelineOfTenThousandMessages(benchmark::State& state)
{
    ManualClock clock;
    const auto model = makeModel(clock);

    // Messages of sequences 1 to 10,000, sent a second apart from `sent`.
    const auto messages = heldMessages(10'000);
    constexpr std::int64_t sent = 1'699'990'000;
    std::vector<HippieVisit> visits;
    for (std::int64_t i = 1; i <= 100; ++i)
        visits.push_back({i * 100 + 5, QStringLiteral("passage"), sent + i * 100 + 5, std::nullopt});
    std::vector<MissedCall> calls;
    // Newest first, as the relay lists them.
    for (std::int64_t i = 50; i >= 1; --i)
        calls.push_back({QUuid::createUuid(), b.id, sent + i * 200 + 7, sent + 10'000'000});
    model->setHippieVisits(visits);
    model->setMissedCalls(calls);

    for (auto _ : state)
        benchmark::DoNotOptimize(model->transcript(messages));
    state.SetLabel("target: < 1 ms");
}
BENCHMARK(BM_TimelineOfTenThousandMessages)->Unit(benchmark::kMicrosecond);

// Runs the event loop, blocked while nothing happens, until `done` holds (checked every millisecond).
template <typename Done>
void runEventLoopUntil(Done done)
{
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    check.start(1);
    if (!done()) loop.exec();
}

void BM_PollCycleBringsOneMessageIntoTenThousand(benchmark::State& state)
{
    // Bob's poll rests on the relay's event stream; Alice's messages are posted from another
    // thread, so the GUI thread's time is the cycle's alone: the stream's line, the request, the
    // opening hand-off, merge, publish, archive check and delivery receipt.
    ManualClock clock;
    TestRelay relay;
    relay.addDevice(a.configuration(relay.address()));
    relay.addDevice(b.configuration(relay.address()));
    // The held messages are made up: the relay must not report them unavailable (it answers as a
    // relay of an older build, without the validity query).
    relay.failNext("POST", "/v1/message-validity", 404, std::numeric_limits<int>::max());
    RelayEvents::Environment environment;
    environment.clock = &clock;
    RelayEvents events(environment);
    CancellationSource streamRun;
    Started<void> stream(events.run(b.configuration(relay.address()), true, streamRun.token()));
    runEventLoopUntil([&] { return events.connected(); });

    const RelayConfiguration configuration = b.configurationWith(a, relay.address());
    ConversationModel::Environment modelEnvironment;
    modelEnvironment.clock = &clock;
    modelEnvironment.currentDate = [] { return now; };
    ConversationModel model(configuration, RelayClient(configuration, clock), b.identity, 0, std::nullopt, nullptr,
                            modelEnvironment);
    std::vector<ConversationModel::Message> held = heldMessages(10'000);
    for (auto& message : held)
        message.sequence -= 20'000; // below whatever the relay numbers
    model.setMessages(std::move(held));
    int publishes = 0;
    QObject::connect(&model, &ConversationModel::messagesChanged, [&] { ++publishes; });
    CancellationSource run;
    Started<void> loop(model.poll().runPolling(events, run.token()));
    runEventLoopUntil([&] { return model.state().receiving; });

    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Authorization", "Bearer " + a.token.toStdString()},
        {"X-Parlume-Expiring", "1"},
        {"Content-Type", "application/json"}};
    double gui = 0;
    int totalPublishes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const MessageEnvelope envelope = a.text(b, QStringLiteral("Tu arrives quand ?"));
        const std::string body = encodeJson(envelope).toStdString();
        publishes = 0;
        state.ResumeTiming();
        gui -= cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID);
        std::thread post([&] { HttpProbe::exchange(relay.port(), "POST", "/v1/messages", headers, body); });
        runEventLoopUntil([&] {
            return !model.state().messages.empty() && model.state().messages.back().id == envelope.id &&
                   model.state().pendingReceipts.empty();
        });
        gui += cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID);
        post.join();
        totalPublishes += publishes;
    }
    run.cancel();
    loop.finish();
    streamRun.cancel();
    stream.finish();
    state.counters["gui_cpu_ms"] = benchmark::Counter(gui / static_cast<double>(state.iterations()));
    state.counters["publishes"] =
        benchmark::Counter(static_cast<double>(totalPublishes) / static_cast<double>(state.iterations()));
    state.SetLabel("target: gui_cpu_ms < 3, publishes = 1");
}
BENCHMARK(BM_PollCycleBringsOneMessageIntoTenThousand)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
