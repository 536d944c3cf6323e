// Memory of a download that the relay answers with far more than it asked for: part 0 of a chunked
// file (8 MiB of plaintext, 8,388,636 bytes sealed) answered with 16 times that length, once with
// the length announced in a Content-Length and once sent in chunks with no length at all. The
// download must refuse the answer (invalidFile) having read little more than the part.
//
// Figure: the high-water mark of the resident set above what the process held just before the
// download (Linux VmHWM, reset through /proc/self/clear_refs), the worst of the runs. Target: no
// more than the part's sealed size.

#include "BenchmarkMain.h"
#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Attachments/AttachmentDownload.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Relay/RelayDoor.h"
#include "ResidentMemory.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStandardPaths>

#include <algorithm>

using namespace parlume;
using namespace parlume::testing;

namespace {

constexpr std::int64_t partSealedSize = attachmentPartSize + sealedBoxOverhead;

MessageFile chunkedDocument()
{
    MessageFile file;
    file.name = QStringLiteral("rapport.pdf");
    file.size = 4 * attachmentPartSize;
    file.kind = MessageFile::Kind::document;
    file.chunked = true;
    file.key = QByteArray(32, 'k');
    return file;
}

void BM_PartAnsweredWithSixteenTimesItsLength(benchmark::State& state)
{
    const bool announced = state.range(0) != 0;
    RelayQuota::shared().resetForTesting(ContinuousClock::system());
    TestRelay relay;
    relay.on("GET", "/v1/attachments", TestRelay::filler(16 * partSealedSize, announced));
    relay.on("GET", "/v1/warm-up", TestRelay::respond(200, "{}"));
    const RelayDoor door(alice().configuration(relay.address()));
    RelayRequest request = door.request(relay.url(QStringLiteral("v1/attachments?id=1")));
    request.timeout = std::chrono::seconds(60);
    // The session, its network thread and the first connection exist before anything is measured.
    RelayRequest warmUp;
    warmUp.url = relay.url(QStringLiteral("v1/warm-up"));
    runTask(sendRelayRequest(warmUp));

    double worstMiB = 0;
    for (auto _ : state) {
        const long baseline = bench::resetPeak();
        try {
            runTask(downloadParts(door, chunkedDocument(), request, true));
            state.SkipWithError("the oversized part was accepted");
            return;
        } catch (const MessagingError& error) {
            if (!error.is(MessagingError::Case::invalidFile)) {
                state.SkipWithError("the download failed otherwise than with invalidFile");
                return;
            }
        }
        worstMiB = std::max(worstMiB, bench::peakAboveMiB(baseline));
    }
    state.counters["peak_above_baseline_MiB"] = worstMiB;
    state.counters["part_sealed_MiB"] = static_cast<double>(partSealedSize) / (1024.0 * 1024.0);
}

BENCHMARK(BM_PartAnsweredWithSixteenTimesItsLength)
    ->ArgName("announced")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The private folders of the download go to a cache folder of their own, never the user's.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("ZelvoChatBench"));
    return runBenchmarks<QCoreApplication>(argc, argv);
}
