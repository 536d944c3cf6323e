// The checks every shared-notes packet passes, in both directions, on the media client's side:
// a 10 kB packet validated, against parsing its bytes as JSON alone (the floor of any check that
// reads them); and an oversized one refused, against the same parse of a 10 kB packet, since the
// refusal must come before any parsing.

#include <QCoreApplication>
#include <QJsonDocument>
#include <QUuid>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "ZelvoChat/CallSharedNotes/NotesPacket.h"

#include <chrono>

using namespace parlume;
using Clock = std::chrono::steady_clock;

namespace {

QByteArray packetOf(qsizetype dataLetters)
{
    zelvo::NotesPacket packet;
    packet.scope = QStringLiteral("salle-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    packet.from = QUuid::createUuid().toString(QUuid::WithoutBraces);
    packet.sender = QStringLiteral("7f3a9c0e5b2d4816a1e0c3b5d7f9a2c4");
    packet.kind = QStringLiteral("update");
    packet.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    packet.count = 3;
    packet.data = QString(dataLetters, u'Q');
    return packet.encoded();
}

void BM_ValidateTenKilobytePacket(benchmark::State& state)
{
    const QByteArray bytes = packetOf(7996);
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto baselineStart = Clock::now();
        QJsonDocument parsed = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(parsed);
        const auto baseline = Clock::now() - baselineStart;
        const auto start = Clock::now();
        auto valid = zelvo::notespackets::validated(bytes);
        benchmark::DoNotOptimize(valid);
        const auto measured = Clock::now() - start;
        if (!valid) state.SkipWithError("the packet was refused");
        times.add(measured, baseline);
    }
    state.counters["bytes"] = double(bytes.size());
    times.report(state, 1e-3);
}

void BM_RefuseOversizedPacket(benchmark::State& state)
{
    const QByteArray fits = packetOf(7996);
    const QByteArray oversized = fits + QByteArray(200'000, ' ');
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto baselineStart = Clock::now();
        QJsonDocument parsed = QJsonDocument::fromJson(fits);
        benchmark::DoNotOptimize(parsed);
        const auto baseline = Clock::now() - baselineStart;
        const auto start = Clock::now();
        auto valid = zelvo::notespackets::validated(oversized);
        benchmark::DoNotOptimize(valid);
        const auto measured = Clock::now() - start;
        if (valid) state.SkipWithError("an oversized packet passed");
        times.add(measured, baseline);
    }
    times.report(state, 1e-3);
}

} // namespace

BENCHMARK(BM_ValidateTenKilobytePacket)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_RefuseOversizedPacket)->Unit(benchmark::kMicrosecond)->Iterations(2000);

int main(int argc, char** argv)
{
    // Targets in milliseconds: 50 µs for a valid packet; a refusal far below one parse.
    return runPairedBenchmarks<QCoreApplication>(
        argc, argv,
        {{"10 kB notes packet validated", "BM_ValidateTenKilobytePacket", 0.05},
         {"oversized notes packet refused", "BM_RefuseOversizedPacket", 0.05}});
}
