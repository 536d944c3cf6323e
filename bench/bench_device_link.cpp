// Sealing and opening the account transfer of a device link, 1 MB (target: at most 10 ms for the
// two together). Baseline from the same run: the same box sealed and opened under a key already
// derived, which the transfer cannot do with less; the difference is the two key agreements and
// derivations.

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Crypto/SecretBox.h"
#include "ParlumeCore/Devices/DeviceLink.h"

namespace {

const QByteArray transfer(1 << 20, 'a');

void BM_SealAndOpenTransfer(benchmark::State& state)
{
    const parlume::DeviceIdentity existing;
    const parlume::DeviceIdentity joining;
    const auto link = parlume::DeviceLink::fromPairing(
        parlume::DevicePairingCode::random(), QStringLiteral("https://relais.parlume.fr"), existing.publicKeyText());
    for (auto _ : state) {
        const QString packet = link.sealTransfer(transfer, existing, joining.publicKeyText());
        const auto opened = link.openTransfer(packet, joining);
        if (opened.bytes().size() != transfer.size()) state.SkipWithError("the transfer did not open");
    }
    state.counters["target_ms"] = 10;
}
BENCHMARK(BM_SealAndOpenTransfer)->Unit(benchmark::kMillisecond)->MinTime(1);

void BM_SealAndOpenBoxOnly(benchmark::State& state)
{
    const QByteArray key(32, 'k');
    for (auto _ : state) {
        const QByteArray box = parlume::secretbox::seal(key, transfer);
        benchmark::DoNotOptimize(parlume::secretbox::open(key, box));
    }
}
BENCHMARK(BM_SealAndOpenBoxOnly)->Unit(benchmark::kMillisecond)->MinTime(1);

// Where the rest goes: the two key derivations, and the packet's text both ways.
void BM_TransferKeysOnly(benchmark::State& state)
{
    const parlume::DeviceIdentity existing;
    const parlume::DeviceIdentity joining;
    const auto link = parlume::DeviceLink::fromPairing(
        parlume::DevicePairingCode::random(), QStringLiteral("https://relais.parlume.fr"), existing.publicKeyText());
    for (auto _ : state) {
        benchmark::DoNotOptimize(link.derivedKey(existing, joining.publicKeyText(), "transfer"));
        benchmark::DoNotOptimize(link.derivedKey(joining, joining.publicKeyText(), "transfer"));
    }
}
BENCHMARK(BM_TransferKeysOnly)->Unit(benchmark::kMillisecond)->MinTime(1);

void BM_PacketTextOnly(benchmark::State& state)
{
    const QByteArray box = parlume::secretbox::seal(QByteArray(32, 'k'), transfer);
    for (auto _ : state) {
        const QString text = parlume::encodeBase64(box);
        benchmark::DoNotOptimize(parlume::decodeBase64Strict(QStringView(text)));
    }
}
BENCHMARK(BM_PacketTextOnly)->Unit(benchmark::kMillisecond)->MinTime(1);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
