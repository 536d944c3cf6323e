// Cost of one sealed box beside the X25519 work it cannot avoid.
//
// Sealing in auth mode does one ephemeral key generation and two key agreements (ephemeral with
// the recipient, this device with the recipient); opening does two key agreements (this device
// with the ephemeral key, with the sender). The "raw" benchmarks do exactly those X25519
// operations through the same OpenSSL calls, on keys parsed in advance; the ratio of a box to
// its raw operations is the price of everything else (key text parsing, HKDF, ChaCha20-Poly1305,
// allocations). Target: at most 1.25.

#include "ParlumeCore/Crypto/DeviceIdentity.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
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

void BM_SealBox(benchmark::State& state)
{
    const DeviceIdentity sender;
    const DeviceIdentity recipient;
    const QString recipientKey = recipient.publicKeyText();
    for (auto _ : state) {
        SealedMessage box = sender.seal(plaintext, recipientKey, additionalData);
        benchmark::DoNotOptimize(box);
    }
}
BENCHMARK(BM_SealBox);

void BM_OpenBox(benchmark::State& state)
{
    const DeviceIdentity sender;
    const DeviceIdentity recipient;
    const QString senderKey = sender.publicKeyText();
    const SealedMessage box = sender.seal(plaintext, recipient.publicKeyText(), additionalData);
    for (auto _ : state) {
        QByteArray opened = recipient.open(box, senderKey, additionalData);
        benchmark::DoNotOptimize(opened);
    }
}
BENCHMARK(BM_OpenBox);

// The sender's own copy: the recipient key is this device's own text.
void BM_SealOwnCopy(benchmark::State& state)
{
    const DeviceIdentity sender;
    const QString ownKey = sender.publicKeyText();
    for (auto _ : state) {
        SealedMessage box = sender.seal(plaintext, ownKey, additionalData);
        benchmark::DoNotOptimize(box);
    }
}
BENCHMARK(BM_SealOwnCopy);

void BM_RawX25519Keygen(benchmark::State& state)
{
    for (auto _ : state) {
        Key key = generateKey();
        benchmark::DoNotOptimize(key.get());
    }
}
BENCHMARK(BM_RawX25519Keygen);

void BM_RawX25519Derive(benchmark::State& state)
{
    const Key a = generateKey();
    const Key b = generateKey();
    unsigned char out[32];
    for (auto _ : state) {
        derive(a.get(), b.get(), out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_RawX25519Derive);

// Keygen + DH(eph, R) + DH(S, R).
void BM_RawSealOperations(benchmark::State& state)
{
    const Key sender = generateKey();
    const Key recipient = generateKey();
    unsigned char out[64];
    for (auto _ : state) {
        Key ephemeral = generateKey();
        derive(ephemeral.get(), recipient.get(), out);
        derive(sender.get(), recipient.get(), out + 32);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_RawSealOperations);

// DH(R, eph) + DH(R, S).
void BM_RawOpenOperations(benchmark::State& state)
{
    const Key sender = generateKey();
    const Key recipient = generateKey();
    const Key ephemeral = generateKey();
    unsigned char out[64];
    for (auto _ : state) {
        derive(recipient.get(), ephemeral.get(), out);
        derive(recipient.get(), sender.get(), out + 32);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_RawOpenOperations);

// Shows every run as usual and keeps the time per iteration of each benchmark (the median when
// repetitions are asked for) to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.function_name;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && !medians_.count(name))) {
                nanoseconds_[name] = run.GetAdjustedRealTime() * toNanoseconds(run.time_unit);
                if (median) medians_[name] = true;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        printRatio("seal", "BM_SealBox", "BM_RawSealOperations");
        printRatio("open", "BM_OpenBox", "BM_RawOpenOperations");
        printRatio("seal own copy", "BM_SealOwnCopy", "BM_RawSealOperations");
    }

private:
    static double toNanoseconds(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kNanosecond:
            return 1;
        case benchmark::kMicrosecond:
            return 1e3;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kSecond:
            return 1e9;
        }
        return 1;
    }

    void printRatio(const char* what, const char* box, const char* raw) const
    {
        const auto b = nanoseconds_.find(box);
        const auto r = nanoseconds_.find(raw);
        if (b == nanoseconds_.end() || r == nanoseconds_.end() || r->second <= 0) return;
        const double ratio = b->second / r->second;
        std::printf("ratio %-14s %8.2f us / raw X25519 %8.2f us = %.3f (target <= 1.25: %s)\n", what, b->second / 1e3,
                    r->second / 1e3, ratio, ratio <= 1.25 ? "met" : "MISSED");
    }

    std::map<std::string, double> nanoseconds_;
    std::map<std::string, bool> medians_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
