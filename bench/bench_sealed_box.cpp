// Cost of one sealed box beside the X25519 work it cannot avoid.
//
// Sealing in auth mode does one ephemeral key generation and two key agreements (ephemeral with
// the recipient, this device with the recipient); opening does two key agreements (this device
// with the ephemeral key, with the sender). The "raw" benchmarks do exactly those X25519
// operations through the same OpenSSL calls, on keys parsed in advance; the ratio of a box to
// its raw operations is the price of everything else (key text parsing, HKDF, ChaCha20-Poly1305,
// allocations). Target: at most 1.25.
//
// The box and its raw operations are timed in the same loop, pair after pair, in alternating
// order, so that both see the same machine: a ratio of medians from separate runs flips with
// whatever else the machine does meanwhile. Each block of pairs gives one ratio; the figure is the
// median of the blocks' ratios, printed with their quartiles.

#include "ParlumeCore/Crypto/DeviceIdentity.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "PairedTimes.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

using namespace parlume;

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Key generateKey()
{
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"), EVP_PKEY_free);
    if (!key) throw std::runtime_error("X25519 key generation");
    return key;
}

void derive(EVP_PKEY* privateKey, EVP_PKEY* peer, unsigned char* out)
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_pkey(nullptr, privateKey, nullptr), EVP_PKEY_CTX_free);
    std::size_t length = 32;
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer_ex(ctx.get(), peer, 0) != 1 ||
        EVP_PKEY_derive(ctx.get(), out, &length) != 1)
        throw std::runtime_error("X25519 key agreement");
}

// A short text message and the additional data of a real record.
const QByteArray plaintext =
    QByteArray(R"({"text":"On se retrouve à 18 h devant la gare ? Je t’envoie le plan.","replyExcerpt":null})");
const QByteArray additionalData =
    "fr.parlume.message.v1|0C5AD0B6-7B0E-4F4B-9E0C-5F0F8C5B2A11|6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161|"
    "A1B2C3D4-E5F6-4789-9ABC-DEF012345678|incoming";

using Clock = std::chrono::steady_clock;

constexpr int pairsPerBlock = 32;

// One benchmark iteration is one block of pairs, and one sample of the paired times (per box).
template <typename Box, typename Raw>
void measurePaired(benchmark::State& state, Box&& box, Raw&& raw)
{
    bench::PairedTimes times;
    for (auto _ : state) {
        Clock::duration boxTime{}, rawTime{};
        for (int i = 0; i < pairsPerBlock; ++i) {
            const bool boxFirst = i % 2 == 0;
            const auto t0 = Clock::now();
            boxFirst ? box() : raw();
            const auto t1 = Clock::now();
            boxFirst ? raw() : box();
            const auto t2 = Clock::now();
            boxTime += boxFirst ? t1 - t0 : t2 - t1;
            rawTime += boxFirst ? t2 - t1 : t1 - t0;
        }
        times.add(boxTime / pairsPerBlock, rawTime / pairsPerBlock);
    }
    times.report(state, 1e-6);
}

// Keygen + DH(eph, R) + DH(S, R).
struct RawSeal {
    Key sender = generateKey();
    Key recipient = generateKey();
    unsigned char out[64];

    void operator()()
    {
        Key ephemeral = generateKey();
        derive(ephemeral.get(), recipient.get(), out);
        derive(sender.get(), recipient.get(), out + 32);
        benchmark::DoNotOptimize(out);
    }
};

// DH(R, eph) + DH(R, S).
struct RawOpen {
    Key sender = generateKey();
    Key recipient = generateKey();
    Key ephemeral = generateKey();
    unsigned char out[64];

    void operator()()
    {
        derive(recipient.get(), ephemeral.get(), out);
        derive(recipient.get(), sender.get(), out + 32);
        benchmark::DoNotOptimize(out);
    }
};

void measureSealBesideRaw(benchmark::State& state, const DeviceIdentity& sender, const QString& recipientKey)
{
    RawSeal raw;
    measurePaired(
        state,
        [&] {
            SealedMessage box = sender.seal(plaintext, recipientKey, additionalData);
            benchmark::DoNotOptimize(box);
        },
        raw);
}

void BM_SealBesideRaw(benchmark::State& state)
{
    const DeviceIdentity sender;
    const DeviceIdentity recipient;
    measureSealBesideRaw(state, sender, recipient.publicKeyText());
}
BENCHMARK(BM_SealBesideRaw)->MinTime(2.0);

void BM_OpenBesideRaw(benchmark::State& state)
{
    const DeviceIdentity sender;
    const DeviceIdentity recipient;
    const QString senderKey = sender.publicKeyText();
    const SealedMessage box = sender.seal(plaintext, recipient.publicKeyText(), additionalData);
    RawOpen raw;
    bool allOpened = true;
    measurePaired(
        state,
        [&] {
            const QByteArray opened = recipient.open(box, senderKey, additionalData);
            allOpened = allOpened && opened == plaintext;
        },
        raw);
    if (!allOpened) state.SkipWithError("a box did not open to its plaintext");
}
BENCHMARK(BM_OpenBesideRaw)->MinTime(2.0);

// The sender's own copy: the recipient key is this device's own text.
void BM_SealOwnCopyBesideRaw(benchmark::State& state)
{
    const DeviceIdentity sender;
    measureSealBesideRaw(state, sender, sender.publicKeyText());
}
BENCHMARK(BM_SealOwnCopyBesideRaw)->MinTime(2.0);

void printRatio(const bench::PairedReporter& reporter, const char* what, const char* benchmark)
{
    const bench::PairedReporter::Figures* f = reporter.figures(benchmark);
    if (!f) return;
    std::printf("ratio %-14s %8.2f us / raw X25519 %8.2f us = %.3f (quartiles %.3f-%.3f over %.0f blocks; "
                "target <= 1.25: %s)\n",
                what, f->measured, f->baseline, f->ratio, f->ratioQ1, f->ratioQ3, f->pairs,
                f->ratio <= 1.25 ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::PairedReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatio(reporter, "seal", "BM_SealBesideRaw");
    printRatio(reporter, "open", "BM_OpenBesideRaw");
    printRatio(reporter, "seal own copy", "BM_SealOwnCopyBesideRaw");
    benchmark::Shutdown();
    return reporter.failed() ? 1 : 0;
}
