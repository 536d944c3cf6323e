// Sealing and opening a large attachment in parts, beside the cipher alone.
//
// The file (256 MiB) lies on disk in a temporary folder. Sealing reads each 8 MiB part straight
// into its sealed buffer and seals it in place, as an upload does; opening reads the chunked body
// part by part from disk, opens each part and appends it to a private file, as a download does.
// Beside each, in the same loop and in alternating order, the raw cipher: EVP ChaCha20-Poly1305
// over the same bytes already in memory, in the same 8 MiB boxes with the same nonces, additional
// data and tags (the raw open checks every tag, as a real open does). The raw cipher's speed over
// the operation's is the share of the cipher's speed that the file handling and framing leave.
// Target: at least 0.85. The median of the pairs' ratios and its quartiles are printed at the end.
//
// Opening writes 256 MiB into a private file each time; closing the private file of the previous
// pass (the kernel frees its pages then) is left out of the timing. The figure holds while the
// written pages fit the page cache below the kernel's dirty threshold, as a download's do on a
// desktop; beyond that, or while other processes fill the page cache, the disk's write speed bounds
// opening whatever the cipher does: the pass that opens from the mapping without writing shows the
// cipher's half alone.
//
// Memory: each benchmark also reports the high-water mark of the resident set above what the
// process held before the operation (Linux VmHWM, reset through /proc/self/clear_refs). Target:
// at most two parts (16 MiB), whatever the size of the file. Opening adds the stretch of the
// sealed file's mapping it is reading (1 MiB; a kernel that maps the page cache in large folios
// maps a few MiB around it).

#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Attachments/PrivateAttachmentFile.h"
#include "ResidentMemory.h"

#include <benchmark/benchmark.h>

#include "PairedTimes.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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
    QByteArray plaintext;  // the same bytes in memory, for the raw cipher
    QByteArray sealedBody; // the chunked body in memory, for the raw cipher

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
            sealedBody += sealPart(file, QByteArrayView(plaintext).sliced(range.offset, range.length), n);
        }
        sealedFile.write(sealedBody);
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
using SteadyClock = std::chrono::steady_clock;

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// What sealing the file's parts does with the cipher: for each part a fresh nonce, the additional
// data, the plaintext and the tag.
class RawSeal {
public:
    explicit RawSeal(const Fixture& f) : f_(f) {}

    void operator()()
    {
        auto* o = reinterpret_cast<unsigned char*>(out_.data());
        for (std::int64_t n = 0; n < partCount(f_.file); ++n) {
            const PartRange range = partRange(f_.file, n);
            const QByteArray additionalData = partAdditionalData(f_.file, n);
            int written = 0;
            RAND_bytes(o, attachmentNonceSize);
            EVP_EncryptInit_ex2(context_.get(), EVP_chacha20_poly1305(), bytes(f_.file.key), o, nullptr);
            EVP_EncryptUpdate(context_.get(), nullptr, &written, bytes(additionalData),
                              static_cast<int>(additionalData.size()));
            EVP_EncryptUpdate(context_.get(), o + attachmentNonceSize, &written, bytes(f_.plaintext) + range.offset,
                              static_cast<int>(range.length));
            EVP_EncryptFinal_ex(context_.get(), o + attachmentNonceSize + written, &written);
            EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_AEAD_GET_TAG, attachmentTagSize,
                                o + attachmentNonceSize + range.length);
            benchmark::DoNotOptimize(o);
        }
    }

private:
    const Fixture& f_;
    QByteArray out_{attachmentPartSize + sealedBoxOverhead, Qt::Uninitialized};
    CipherContext context_{EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free};
};

// What opening the sealed body does with the cipher: for each part its nonce and additional data,
// the ciphertext, and the check of its tag. False when a tag does not match.
class RawOpen {
public:
    explicit RawOpen(const Fixture& f) : f_(f) {}

    bool operator()()
    {
        auto* o = reinterpret_cast<unsigned char*>(out_.data());
        const unsigned char* sealed = bytes(f_.sealedBody);
        bool authentic = true;
        for (std::int64_t n = 0; n < partCount(f_.file); ++n) {
            const PartRange range = partRange(f_.file, n);
            const QByteArray additionalData = partAdditionalData(f_.file, n);
            unsigned char tag[attachmentTagSize];
            std::memcpy(tag, sealed + attachmentNonceSize + range.length, attachmentTagSize);
            int written = 0;
            EVP_DecryptInit_ex2(context_.get(), EVP_chacha20_poly1305(), bytes(f_.file.key), sealed, nullptr);
            EVP_DecryptUpdate(context_.get(), nullptr, &written, bytes(additionalData),
                              static_cast<int>(additionalData.size()));
            EVP_DecryptUpdate(context_.get(), o, &written, sealed + attachmentNonceSize,
                              static_cast<int>(range.length));
            EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_AEAD_SET_TAG, attachmentTagSize, tag);
            authentic = EVP_DecryptFinal_ex(context_.get(), o + written, &written) == 1 && authentic;
            benchmark::DoNotOptimize(o);
            sealed += range.length + sealedBoxOverhead;
        }
        return authentic;
    }

private:
    const Fixture& f_;
    QByteArray out_{attachmentPartSize, Qt::Uninitialized};
    CipherContext context_{EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free};
};

// One pass of the operation and one of its baseline per iteration, in alternating order, then the
// clean-up outside both timings; the benchmark's own time is the operation's. The operation and
// the baseline return false when they failed.
template <typename Operation, typename Baseline, typename CleanUp>
void measureBesideRaw(benchmark::State& state, Operation&& operation, Baseline&& baseline, CleanUp&& cleanUp)
{
    const auto timed = [](auto&& pass, bool& ok) {
        const auto start = SteadyClock::now();
        ok = pass();
        return SteadyClock::now() - start;
    };
    bench::PairedTimes times;
    bool operationFirst = true;
    for (auto _ : state) {
        bool operationOk = false, baselineOk = false;
        SteadyClock::duration operationTime{}, baselineTime{};
        if (operationFirst) {
            operationTime = timed(operation, operationOk);
            baselineTime = timed(baseline, baselineOk);
        } else {
            baselineTime = timed(baseline, baselineOk);
            operationTime = timed(operation, operationOk);
        }
        operationFirst = !operationFirst;
        cleanUp();
        if (!operationOk || !baselineOk) {
            state.SkipWithError(operationOk ? "a part did not authenticate in the raw cipher"
                                            : "the operation did not give the whole file");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(operationTime).count());
        times.add(operationTime, baselineTime);
    }
    times.report(state, 1e-3);
    state.SetBytesProcessed(state.iterations() * fileSize);
}

void BM_SealFileInParts(benchmark::State& state)
{
    const Fixture& f = fixture();
    const AttachmentBytes source = AttachmentBytes::fromFile(f.plainPath);
    RawSeal raw(f);
    raw(); // its buffer, in the baseline
    const long baseline = resetPeak();
    measureBesideRaw(
        state,
        [&] {
            for (std::int64_t n = 0; n < partCount(f.file); ++n) {
                QByteArray part = sealPart(f.file, source, n);
                benchmark::DoNotOptimize(part.data());
            }
            return true;
        },
        [&] {
            raw();
            return true;
        },
        [] {});
    state.counters["peak_above_baseline_MiB"] = peakAboveMiB(baseline);
}

void BM_OpenFileInParts(benchmark::State& state)
{
    const Fixture& f = fixture();
    RawOpen raw(f);
    // Once, beforehand, the content; in the runs, the size: the timing of a failure is no result.
    if (!(decrypt(f.file, AttachmentBytes::fromFile(f.sealedPath)) == AttachmentBytes(f.plaintext))) {
        state.SkipWithError("the opened file differs from the plaintext");
        return;
    }
    AttachmentBytes opened;
    raw(); // its buffer, in the baseline
    const long baseline = resetPeak();
    measureBesideRaw(
        state,
        [&] {
            // As a download opens the body it has just received: the sealed file opened anew.
            opened = decrypt(f.file, AttachmentBytes::fromFile(f.sealedPath));
            return opened.size() == fileSize;
        },
        raw,
        // Closing the private file frees its 256 MiB of pages: the clean-up of a download, not
        // its opening.
        [&] { opened = {}; });
    state.counters["peak_above_baseline_MiB"] = peakAboveMiB(baseline);
}

// The cipher half of opening: each sealed part opened from where it lies in the mapped file,
// nothing written. Beside the raw cipher it shows what the part framing costs; its difference to
// opening into the private file is the writing's.
void BM_OpenPartsFromMapping(benchmark::State& state)
{
    const Fixture& f = fixture();
    RawOpen raw(f);
    const AttachmentBytes body = AttachmentBytes::fromFile(f.sealedPath);
    const QByteArrayView sealed = body.view();
    measureBesideRaw(
        state,
        [&] {
            std::int64_t offset = 0;
            for (std::int64_t n = 0; n < partCount(f.file); ++n) {
                const std::int64_t length = partRange(f.file, n).length + sealedBoxOverhead;
                QByteArray part = openPart(f.file, sealed.sliced(offset, length), n);
                benchmark::DoNotOptimize(part.data());
                offset += length;
            }
            return true;
        },
        raw, [] {});
}

void paired(benchmark::internal::Benchmark* benchmark)
{
    benchmark->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(16);
}

BENCHMARK(BM_SealFileInParts)->Apply(paired);
BENCHMARK(BM_OpenFileInParts)->Apply(paired);
BENCHMARK(BM_OpenPartsFromMapping)->Apply(paired);

// The raw cipher's speed over the operation's, with the quartiles of the pairs.
void printShare(const bench::PairedReporter& reporter, const char* what, const char* benchmark, bool targeted)
{
    const bench::PairedReporter::Figures* f = reporter.figures(benchmark);
    if (!f) return;
    const double share = 1 / f->ratio;
    std::printf("%-33s %7.1f ms, raw cipher %7.1f ms: %.2f of the raw speed (quartiles %.2f-%.2f over %.0f pairs)",
                what, f->measured, f->baseline, share, 1 / f->ratioQ3, 1 / f->ratioQ1, f->pairs);
    if (targeted) std::printf("; target >= 0.85: %s", share >= 0.85 ? "met" : "MISSED");
    std::printf("\n");
}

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
    bench::PairedReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printShare(reporter, "seal into parts", "BM_SealFileInParts", true);
    printShare(reporter, "open into the private file", "BM_OpenFileInParts", true);
    printShare(reporter, "open from the mapping, unwritten", "BM_OpenPartsFromMapping", false);
    benchmark::Shutdown();
    return reporter.failed() ? 1 : 0;
}
