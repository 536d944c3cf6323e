// The decorations of a message as the offline history keeps them: reading and writing the
// records of 10,000 messages (edits, reactions with their selections and times, sticker
// positions), from their JSON text back to it; target 20 ms. Baseline from the same run: the JSON
// library parsing the same text into its document tree and writing it out again, the way the
// records were read and written before they were read from the text as the parser walks it.

#include "ZelvoChat/Conversation/MessageDecorations.h"

#include <QCoreApplication>
#include <QUuid>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "PairedTimes.h"

#include <chrono>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// A lived-in mix: most messages bare, one in ten edited, one in eight with reactions in their
// three forms, one in fifty a placed sticker.
std::vector<zelvo::MessageDecorations> records(int count)
{
    const QUuid me = QUuid::fromString(u"6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161");
    const QUuid peer = QUuid::fromString(u"A1B2C3D4-E5F6-4789-9ABC-DEF012345678");
    std::vector<zelvo::MessageDecorations> made(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        zelvo::MessageDecorations& d = made[std::size_t(i)];
        const std::int64_t at = 1'781'000'000 + i;
        if (i % 5 == 0)
            d.editHistory[me] = {QStringLiteral("Premier jet %1").arg(i), QStringLiteral("Corrigé %1").arg(i)};
        if (i % 8 == 4) d.legacyReactions[peer] = QStringLiteral("👍🏿");
        if (i % 8 == 0) {
            d.reactionSelections = std::map<QUuid, std::vector<QString>>{
                {me, {QStringLiteral("❤️"), QStringLiteral("😂")}}, {peer, {QStringLiteral("👍🏿")}}};
            d.reactionTimes =
                std::map<QUuid, std::map<QString, std::int64_t>>{{peer, {{QStringLiteral("👍🏿"), at}}}};
            d.reactionOccurrences = std::map<QUuid, zelvo::MessageDecorations::Occurrences>{
                {me, {{QStringLiteral("❤️"), {at, at + 5}}, {QStringLiteral("😂"), {std::nullopt}}}}};
        }
        if (i % 50 == 0) d.stickerPositions[peer] = parlume::StickerPosition{120, 960, 64, 200, -45};
    }
    return made;
}

void BM_Decorations10000BesideJsonLibrary(benchmark::State& state)
{
    const QByteArray text = parlume::encodeJson(records(10'000));
    state.counters["kib"] = double(text.size()) / 1024;
    parlume::bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const auto read = parlume::decodeJson<std::vector<zelvo::MessageDecorations>>(text);
        const QByteArray written = parlume::encodeJson(read);
        const auto t1 = Clock::now();
        const std::string plain = parlume::Json::parse(text.begin(), text.end()).dump();
        const auto t2 = Clock::now();
        if (written != text) state.SkipWithError("the records did not write back the same");
        benchmark::DoNotOptimize(plain);
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_Decorations10000BesideJsonLibrary)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QCoreApplication>(
        argc, argv, {{"10,000 decoration records read and written", "BM_Decorations10000BesideJsonLibrary", 20}});
}
