// What an open group screen costs the user: a page of 50 messages opened and merged into its
// state (beside the opening alone, the part no merge can save), the transcript index of a
// 10,000-message group rebuilt after a change (beside copying its messages), and the archive
// written after one new message in a thread of 100 and of 10,000 rows (the figures show whether
// the write follows the change or the thread).

#include "ParlumeCore/Archive/OfflineArchive.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Conversation/TranscriptMessageCache.h"
#include "ZelvoChat/GroupScreen/GroupThreadState.h"

#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"

#include <vector>

using namespace parlume;
using zelvo::GroupThreadState;
using zelvo::OfflineHistory;
using zelvo::OfflineHistoryRow;

namespace {

struct Fixture {
    DeviceIdentity me;
    DeviceIdentity author;
    QUuid meID = QUuid::createUuid();
    QUuid authorID = QUuid::createUuid();
    GroupChat group;
    std::vector<GroupMessage> page;
    const QDateTime now = QDateTime::currentDateTimeUtc();

    Fixture()
    {
        group.id = QUuid::createUuid();
        group.owner = authorID;
        group.title = QStringLiteral("Randonnée");
        group.members = {{authorID, QStringLiteral("Léa"), author.publicKeyText()},
                         {meID, QStringLiteral("Moi"), me.publicKeyText()}};
        RelayConfiguration configuration;
        configuration.address = QStringLiteral("http://127.0.0.1:1");
        configuration.deviceID = uuidText(authorID);
        configuration.token = QStringLiteral("benchTokenAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
        const GroupClient client(configuration);
        for (int n = 1; n <= 50; ++n) {
            const QUuid id = QUuid::createUuid();
            const QByteArray post = encodeJson(
                GroupPost::make(QStringLiteral("Message %1 : on se retrouve samedi à 10 h devant la gare.").arg(n)));
            const auto packets =
                client.sealPackets(post, group, id, {authorID, meID}, author, GroupPacket::Purpose::message);
            page.push_back({.id = id, .sequence = n, .sentAt = now.toSecsSinceEpoch(), .packet = packets[1]});
        }
    }

    std::vector<std::optional<OfflineHistoryRow>> open() const
    {
        std::vector<std::optional<OfflineHistoryRow>> rows;
        rows.reserve(page.size());
        for (const GroupMessage& message : page)
            rows.push_back(OfflineHistoryRow::fromGroupMessage(message, group, meID, me, now));
        return rows;
    }
};

Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

OfflineHistoryRow rowOf(std::int64_t sequence)
{
    OfflineHistoryRow row;
    row.message.id = QUuid::createUuid();
    row.message.sequence = sequence;
    row.message.author = QUuid::createUuid();
    row.message.content =
        MessageContent::make(QStringLiteral("Message %1 du groupe, assez long pour une ligne").arg(sequence));
    row.message.sentAt = 1'780'000'000 + sequence;
    row.sender = QStringLiteral("Léa");
    return row;
}

GroupThreadState stateOf(int messages)
{
    GroupThreadState state;
    for (int n = 1; n <= messages; ++n) {
        OfflineHistoryRow row = rowOf(n);
        state.messages.emplace(row.message.id, std::move(row));
    }
    return state;
}

// The reference: the 50 packets opened, nothing merged.
void BM_OpenPage50(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.open());
}

void BM_OpenAndMergePage50(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state) {
        GroupThreadState thread = stateOf(0);
        const auto rows = f.open();
        for (std::size_t i = 0; i < f.page.size(); ++i)
            thread.applyGroupMessage(f.page[i], rows[i], 0, f.now);
        benchmark::DoNotOptimize(thread.messages);
    }
}

// The reference: the messages of the group copied in order, as any rebuild must.
void BM_OrderedMessages10000(benchmark::State& state)
{
    const GroupThreadState thread = stateOf(10'000);
    for (auto _ : state)
        benchmark::DoNotOptimize(thread.orderedMessages());
}

void BM_Index10000(benchmark::State& state)
{
    GroupThreadState thread = stateOf(10'000);
    zelvo::TranscriptMessageCache cache;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::int64_t revision = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.refresh(++revision, thread.orderedMessages(), now));
}

// One new message stored into an archived thread of `state.range(0)` rows.
void BM_StoreOneMessage(benchmark::State& state)
{
    QTemporaryDir folder;
    RelayConfiguration account;
    account.address = QStringLiteral("http://127.0.0.1:1");
    account.deviceID = uuidText(QUuid::createUuid());
    account.token = QStringLiteral("benchTokenAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    const auto history = OfflineHistory::create(account, QStringLiteral("bench"), QByteArray(32, 'b'), folder.path());
    const QUuid thread = QUuid::createUuid();
    const GroupThreadState held = stateOf(int(state.range(0)));
    std::vector<OfflineHistoryRow> rows;
    for (const auto& [id, row] : held.messages)
        rows.push_back(row);
    std::int64_t sequence = state.range(0);
    testing::runTask(history->store(thread, rows, {}, {.checkpoint = zelvo::OfflineHistoryCheckpoint{sequence}}));
    for (auto _ : state) {
        ++sequence;
        testing::runTask(
            history->store(thread, {rowOf(sequence)}, {}, {.checkpoint = zelvo::OfflineHistoryCheckpoint{sequence}}));
    }
}

// The reference: the thread of 10,000 rows sealed and written whole, as every store wrote it before
// the journal.
void BM_WriteWholeThread10000(benchmark::State& state)
{
    QTemporaryDir folder;
    const parlume::OfflineArchive archive(folder.path(), QByteArray(32, 'b'));
    zelvo::OfflineHistoryThread thread;
    for (const auto& [id, row] : stateOf(10'000).messages)
        thread.rows.emplace(id, row);
    const QByteArray json = zelvo::encodeThread(thread);
    for (auto _ : state)
        archive.writeJson(json, QStringLiteral("thread"));
}

} // namespace

BENCHMARK(BM_OpenPage50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndMergePage50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderedMessages10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Index10000)->Unit(benchmark::kMillisecond);
// 256 stores: the journal is folded into the whole record four times among them.
BENCHMARK(BM_StoreOneMessage)->Arg(100)->Arg(10'000)->Iterations(256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteWholeThread10000)->Iterations(32)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
