// Sealing and opening a large attachment in parts, beside the cipher alone.
//
// The file (256 MiB) lies on disk in a temporary folder. Sealing reads each 8 MiB part straight
// into its sealed buffer and seals it in place, as an upload does; opening reads the chunked body
// part by part from disk, opens each part and appends it to a private file, as a download does.
// The "raw" benchmarks run EVP ChaCha20-Poly1305 over the same bytes already in memory, in the same
// 8 MiB boxes: the ratio of the two is the price of the file handling and framing. Target: at
// least 0.85.
//
// Memory: each benchmark also reports the high-water mark of the resident set above what the
// process held before the operation (Linux VmHWM, reset through /proc/self/clear_refs). Target:
// at most two parts (16 MiB), whatever the size of the file.

#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Attachments/PrivateAttachmentFile.h"
#include "ResidentMemory.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

using namespace parlume;
using parlume::bench::peakAboveMiB;
using parlume::bench::resetPeak;

namespace {

constexpr std::int64_t fileSize = 256LL * 1024 * 1024;

struct Fixture {
    QTemporaryDir folder;
    QString plainPath;
    QString sealedPath;
    MessageFile file;
    QByteArray plaintext; // the same bytes in memory, for the raw cipher

    Fixture()
    {
        plaintext = QByteArray(fileSize, Qt::Uninitialized);
        RAND_bytes(reinterpret_cast<unsigned char*>(plaintext.data()), static_cast<int>(plaintext.size()));
        file.name = QStringLiteral("archive.tar");
        file.size = fileSize;
        file.kind = MessageFile::Kind::document;
        file.chunked = true;
        file.key = QByteArray(32, Qt::Uninitialized);
        RAND_bytes(reinterpret_cast<unsigned char*>(file.key.data()), 32);

        plainPath = folder.filePath(QStringLiteral("plain"));
        sealedPath = folder.filePath(QStringLiteral("sealed"));
        QFile plain(plainPath);
        QFile sealedFile(sealedPath);
        if (!plain.open(QIODevice::WriteOnly) || !sealedFile.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the benchmark files");
        plain.write(plaintext);
        for (std::int64_t n = 0; n < partCount(file); ++n) {
            const PartRange range = partRange(file, n);
            sealedFile.write(sealPart(file, QByteArrayView(plaintext).sliced(range.offset, range.length), n));
        }
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

void BM_RawChaCha20Poly1305Seal(benchmark::State& state)
{
    const Fixture& f = fixture();
    QByteArray out(attachmentPartSize + 16, Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    unsigned char nonce[12] = {};
    const auto* key = reinterpret_cast<const unsigned char*>(f.file.key.constData());
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    for (auto _ : state) {
        for (std::int64_t offset = 0; offset < fileSize; offset += attachmentPartSize) {
            int written = 0;
            EVP_EncryptInit_ex2(context.get(), EVP_chacha20_poly1305(), key, nonce, nullptr);
            EVP_EncryptUpdate(context.get(), o, &written,
                              reinterpret_cast<const unsigned char*>(f.plaintext.constData()) + offset,
                              static_cast<int>(attachmentPartSize));
            EVP_EncryptFinal_ex(context.get(), o + written, &written);
            EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, 16, o + attachmentPartSize);
            benchmark::DoNotOptimize(o);
        }
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
}

void BM_RawChaCha20Poly1305Open(benchmark::State& state)
{
    // Opening costs what sealing does, tag check included: the same pass of the cipher.
    const Fixture& f = fixture();
    QByteArray out(attachmentPartSize, Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    unsigned char nonce[12] = {};
    const auto* key = reinterpret_cast<const unsigned char*>(f.file.key.constData());
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    unsigned char tag[16] = {};
    for (auto _ : state) {
        for (std::int64_t offset = 0; offset < fileSize; offset += attachmentPartSize) {
            int written = 0;
            EVP_DecryptInit_ex2(context.get(), EVP_chacha20_poly1305(), key, nonce, nullptr);
            EVP_DecryptUpdate(context.get(), o, &written,
                              reinterpret_cast<const unsigned char*>(f.plaintext.constData()) + offset,
                              static_cast<int>(attachmentPartSize));
            EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, 16, tag);
            benchmark::DoNotOptimize(EVP_DecryptFinal_ex(context.get(), o + written, &written)); // fails: no real tag
        }
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
}

void BM_SealFileInParts(benchmark::State& state)
{
    const Fixture& f = fixture();
    const AttachmentBytes source = AttachmentBytes::fromFile(f.plainPath);
    const long baseline = resetPeak();
    for (auto _ : state) {
        for (std::int64_t n = 0; n < partCount(f.file); ++n) {
            QByteArray part = sealPart(f.file, source, n);
            benchmark::DoNotOptimize(part.data());
        }
    }
    state.counters["peak_above_baseline_MiB"] = peakAboveMiB(baseline);
    state.SetBytesProcessed(state.iterations() * fileSize);
}

void BM_OpenFileInParts(benchmark::State& state)
{
    const Fixture& f = fixture();
    const AttachmentBytes body = AttachmentBytes::fromFile(f.sealedPath);
    const long baseline = resetPeak();
    for (auto _ : state) {
        AttachmentBytes opened = decrypt(f.file, body);
        benchmark::DoNotOptimize(opened.size());
    }
    state.counters["peak_above_baseline_MiB"] = peakAboveMiB(baseline);
    state.SetBytesProcessed(state.iterations() * fileSize);
}

// The cipher half of opening: each sealed part read and opened in place, nothing written. Set
// beside the raw cipher it shows what the part framing costs; the difference to opening into the
// private file is the disk's.
void BM_OpenPartsInMemory(benchmark::State& state)
{
    const Fixture& f = fixture();
    const AttachmentBytes body = AttachmentBytes::fromFile(f.sealedPath);
    for (auto _ : state) {
        std::int64_t offset = 0;
        for (std::int64_t n = 0; n < partCount(f.file); ++n) {
            const std::int64_t length = partRange(f.file, n).length + 28;
            QByteArray part = body.read(offset, length);
            openPartInPlace(f.file, part, n);
            benchmark::DoNotOptimize(part.data());
            offset += length;
        }
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
}

BENCHMARK(BM_RawChaCha20Poly1305Seal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SealFileInParts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawChaCha20Poly1305Open)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenFileInParts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenPartsInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The private folders of the decryption go to a cache folder of their own, never the user's.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ZelvoChatBench"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
