// The offline history's main roads, each beside its target:
//   - restoring a 10,000-message conversation cold (a new history object): under 100 ms;
//   - restoring it again, warm and unchanged: under 1 ms;
//   - storing a poll that adds one message to it: under 40 ms on the worker, 2 ms on the GUI
//     thread;
//   - the inbox previews of 200 conversations of 500 messages: under 300 ms;
//   - the start-up sweep of the same 200 conversations (100,000 messages): under 1.5 s, off the
//     GUI thread.
// Besides the wall time each reports the CPU time of the GUI thread ("gui_cpu_ms") and of the
// worker ("worker_cpu_ms").

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "CpuTime.h"

#include "ParlumeCore/Archive/OfflineArchive.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <ctime>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationMessage;
using zelvo::MessageDecorations;
using zelvo::OfflineHistory;

namespace {

const QUuid peer = QUuid::fromString(u"6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161");
const QUuid self = QUuid::fromString(u"A1B2C3D4-E5F6-4789-9ABC-DEF012345678");
const QByteArray key(32, 'k');

QUuid numbered(int group, std::int64_t n)
{
    return QUuid::fromString(
        QStringLiteral("%1-0000-4000-8000-%2").arg(group, 8, 10, QLatin1Char('0')).arg(n, 12, 10, QLatin1Char('0')));
}

OfflineHistory::Row row(int conversation, std::int64_t sequence)
{
    const bool mine = sequence % 3 == 0;
    std::optional<QDateTime> expiresAt;
    if (sequence % 10 == 0) expiresAt = QDateTime::currentDateTimeUtc().addDays(7);
    return {ConversationMessage{numbered(conversation, sequence), sequence, std::nullopt, mine ? self : peer,
                                MessageContent::make(QStringLiteral("Message %1 : on se retrouve à midi devant la "
                                                                    "gare, n’oublie pas les billets")
                                                         .arg(sequence)),
                                mine, 1767225000 + sequence, expiresAt},
            std::nullopt, false};
}

OfflineHistory::Thread thread(int conversation, std::int64_t count)
{
    OfflineHistory::Thread thread;
    for (std::int64_t sequence = 1; sequence <= count; ++sequence) {
        thread.rows.emplace(numbered(conversation, sequence), row(conversation, sequence));
        if (sequence % 20 == 0)
            thread.decorations[numbered(conversation, sequence)].editHistory[peer] = {QStringLiteral("édité")};
    }
    thread.sequence = count;
    return thread;
}

// CPU time spent on the GUI thread and on the other threads (the history's worker: nothing else
// runs) while the timed operations run; on a busy machine these move less than the wall time.
class CpuCounters {
public:
    void start()
    {
        gui_ -= cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID);
        process_ -= cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID);
    }
    void stop()
    {
        gui_ += cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID);
        process_ += cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID);
    }
    void report(benchmark::State& state) const
    {
        const double runs = double(state.iterations());
        state.counters["gui_cpu_ms"] = benchmark::Counter(gui_ / runs);
        state.counters["worker_cpu_ms"] = benchmark::Counter((process_ - gui_) / runs);
    }

private:
    double gui_ = 0;
    double process_ = 0;
};

struct Folder {
    QTemporaryDir root;
    QString path() const { return root.path() + QStringLiteral("/OfflineHistory/bench"); }
    std::shared_ptr<OfflineHistory> open() const
    {
        return OfflineHistory::create({}, QStringLiteral("bench"), key, path());
    }
};

const QUuid bigConversation = numbered(1, 0);

void BM_RestoreColdTenThousand(benchmark::State& state)
{
    Folder folder;
    OfflineArchive(folder.path(), key).writeJson(encodeThread(thread(1, 10'000)), uuidText(bigConversation));
    CpuCounters cpu;
    for (auto _ : state) {
        const auto history = folder.open();
        cpu.start();
        const auto restored = runTask(history->restoreThread(bigConversation, 0));
        cpu.stop();
        if (!restored || restored->orderedMessages.size() != 10'000) state.SkipWithError("not restored");
    }
    cpu.report(state);
    state.SetLabel("target < 100 ms");
}
BENCHMARK(BM_RestoreColdTenThousand)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RestoreWarmUnchanged(benchmark::State& state)
{
    Folder folder;
    OfflineArchive(folder.path(), key).writeJson(encodeThread(thread(1, 10'000)), uuidText(bigConversation));
    const auto history = folder.open();
    const QUuid revision = runTask(history->restoreThread(bigConversation, 0))->revision;
    for (auto _ : state) {
        if (runTask(history->restoreThread(bigConversation, 0, revision))) state.SkipWithError("changed");
    }
    state.SetLabel("target < 1 ms");
}
BENCHMARK(BM_RestoreWarmUnchanged)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_StorePollAddingOneMessage(benchmark::State& state)
{
    Folder folder;
    OfflineHistory::Thread stored = thread(1, 10'000);
    OfflineArchive(folder.path(), key).writeJson(encodeThread(stored), uuidText(bigConversation));
    const auto history = folder.open();
    runTask(history->restoreThread(bigConversation, 0));
    // What the conversation model holds and hands over after each poll.
    std::vector<OfflineHistory::Row> rows;
    for (const auto& [id, r] : stored.rows)
        rows.push_back(r);
    std::int64_t sequence = 10'000;
    CpuCounters cpu;
    for (auto _ : state) {
        state.PauseTiming();
        rows.push_back(row(1, ++sequence));
        OfflineHistory::Checkpoint checkpoint{sequence, 0, 0, stored.decorations};
        auto handed = rows;
        state.ResumeTiming();
        cpu.start();
        if (!runTask(history->store(bigConversation, std::move(handed), {}, {0, std::nullopt, checkpoint})))
            state.SkipWithError("store failed");
        cpu.stop();
    }
    cpu.report(state);
    state.SetLabel("target < 40 ms, GUI thread < 2 ms");
}
BENCHMARK(BM_StorePollAddingOneMessage)->Unit(benchmark::kMillisecond)->Iterations(20);

// 200 conversations of 500 messages.
struct ManyConversations : Folder {
    ManyConversations()
    {
        const OfflineArchive archive(path(), key);
        for (int conversation = 1; conversation <= 200; ++conversation)
            archive.writeJson(encodeThread(thread(conversation, 500)), uuidText(numbered(conversation, 0)));
    }
};

void BM_InboxPreviewsTwoHundredThreads(benchmark::State& state)
{
    const ManyConversations folder;
    CpuCounters cpu;
    for (auto _ : state) {
        const auto history = folder.open();
        cpu.start();
        const auto previews = runTask(history->inboxPreviews(), std::chrono::minutes(2));
        cpu.stop();
        if (previews.size() != 200) state.SkipWithError("missing");
    }
    cpu.report(state);
    state.SetLabel("target < 300 ms");
}
BENCHMARK(BM_InboxPreviewsTwoHundredThreads)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StartupSweepHundredThousandRows(benchmark::State& state)
{
    const ManyConversations folder;
    CpuCounters cpu;
    for (auto _ : state) {
        const auto history = folder.open();
        cpu.start();
        runTask(history->sweepThreads(runTask(history->storedThreadIDs())), std::chrono::minutes(2));
        cpu.stop();
    }
    cpu.report(state);
    state.SetLabel("target < 1.5 s, off the GUI thread");
}
BENCHMARK(BM_StartupSweepHundredThousandRows)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
