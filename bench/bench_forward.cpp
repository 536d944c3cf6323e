// Preparing the forward of a 20 MB file to a contact: the cached bytes handed over by the part's
// download, a fresh key, the file sealed whole, the envelope sealed for the contact and the
// identity review asked; everything but the relay. Beside it, in the same loop and in alternating
// order, the sealing of the same bytes alone (what any send of that file costs). Target: the
// preparation within 200 ms.

#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ZelvoChat/Transcript/ForwardMessageSheet.h"

#include "relay/Relay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/RelayAccountSeeding.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"

#include <chrono>
#include <memory>

using namespace parlume;
using namespace parlume::testing;

namespace {

using Clock = std::chrono::steady_clock;

void BM_PrepareForwardOf20MBBesideSealing(benchmark::State& state)
{
    Relay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    RelayAccountSeeding(relay).addDevice(a.configuration(relay.address()));
    RelayAccountSeeding(relay).addDevice(b.configuration(relay.address()));
    TestInstallation alices(a.identity, accountOf(a, relay.address(), {b.contact()}));
    const QByteArray bytes(20'000'000, 'v');
    zelvo::ConversationMessage message{.id = QUuid::createUuid(), .author = b.id};
    message.content = MessageContent::make(
        QString(), {.file = sealed(bytes, QStringLiteral("film.webm"), MessageFile::Kind::video, false).file});
    const zelvo::ForwardMessagePart part{
        .message = message, .text = QString(), .download = [bytes](MessageFile) -> QCoro::Task<AttachmentBytes> {
            co_return AttachmentBytes(bytes);
        }};
    zelvo::ForwardMessageSheet sheet(*alices.directory, {part});
    const zelvo::ForwardMessageSheet::Destination bob{.id = b.id, .name = b.name, .isGroup = false};
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const auto delivery = runTask(sheet.prepare(part, bob));
        const auto t1 = Clock::now();
        const auto alone = sealed(bytes, QStringLiteral("film.webm"), MessageFile::Kind::video, false);
        const auto t2 = Clock::now();
        if (!delivery || alone.body.isEmpty()) {
            state.SkipWithError("nothing prepared");
            return;
        }
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_PrepareForwardOf20MBBesideSealing)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv, {{"forward of a 20 MB file prepared", "BM_PrepareForwardOf20MBBesideSealing", 200}});
}
