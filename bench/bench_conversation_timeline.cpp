// The pane's timeline: 10,000 messages with 100 visits and 50 missed calls merged into one list.
// Target: under 1 ms.

#include <benchmark/benchmark.h>

#include "ZelvoChat/Conversation/ConversationModel.h"
#include "support/TestDevices.h"

#include <QCoreApplication>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationModel;

namespace {

void BM_TimelineOfTenThousandMessages(benchmark::State& state)
{
    const TestDevice a = alice();
    const TestDevice b = bob();
    ManualClock clock;
    const RelayConfiguration configuration = a.configurationWith(b, QStringLiteral("http://127.0.0.1:9"));
    ConversationModel::Environment environment;
    // Only the clock's address goes in, so the clock is declared before the model and outlives it.
    environment.clock = &clock;
    ConversationModel model(configuration, RelayClient(configuration, clock), a.identity, 0, std::nullopt, nullptr,
                            environment);

    constexpr std::int64_t start = 1'700'000'000;
    std::vector<ConversationModel::Message> messages;
    messages.reserve(10'000);
    // Ids step by 10 and times by 60 s, which leaves gaps for the other entries to fall into.
    for (std::int64_t i = 1; i <= 10'000; ++i)
        messages.push_back({QUuid::createUuid(), i * 10, std::nullopt, b.id,
                            MessageContent::make(QStringLiteral("Message %1").arg(i)), false, start + i * 60,
                            std::nullopt});
    std::vector<HippieVisit> visits;
    // Visit 1 has id 1005 and time start + 6030, between message 100 (1000, + 6000) and message
    // 101 (1010, + 6060); visit 100 comes after the last message.
    for (std::int64_t i = 1; i <= 100; ++i)
        visits.push_back({i * 1000 + 5, QStringLiteral("passage"), start + i * 6000 + 30, std::nullopt});
    std::vector<MissedCall> calls;
    // Newest first, as the relay lists them.
    for (std::int64_t i = 50; i >= 1; --i)
        calls.push_back({QUuid::createUuid(), b.id, start + i * 12'000 + 15, start + 10'000'000});
    // Set before the loop, so that only the transcript call is timed.
    model.setHippieVisits(visits);
    model.setMissedCalls(calls);

    for (auto _ : state)
        benchmark::DoNotOptimize(model.transcript(messages));
    // Only a label: a slower run still succeeds.
    state.SetLabel("target: < 1 ms");
}
BENCHMARK(BM_TimelineOfTenThousandMessages)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the library's own flags, so whatever remains is a mistyped option.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
