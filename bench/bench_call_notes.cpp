// The checks every shared-notes packet passes, in both directions, on the media client's side:
// a 10 kB packet validated, against parsing its bytes as JSON alone (the floor of any check that
// reads them); and an oversized one refused, against the same parse of a 10 kB packet, since the
// refusal must come before any parsing. Then the notes kept at the end of a group call: 2 MiB of
// them posted into the group as the notes' file, target 1.5 s (baseline: a 2 MiB document posted to
// the same group as an attachment, through the same client); and in a call of two, into the
// conversation, target 2 s (baseline: the same bytes sent there as a document attachment).

#include <QCoreApplication>
#include <QJsonDocument>
#include <QUuid>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "CallBenchDevice.h"
#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/CallSharedNotes/NotesPacket.h"
#include "ZelvoChat/Calls/CallHangUp.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Conversation/DraftAttachment.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "relay/Relay.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QGuiApplication>

#include <chrono>
#include <functional>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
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

// One round: `baseline` (the same bytes sent as an attachment), then the notes' hand-over of
// `html` through `post`, each timed to its end.
void handOverBeside(bench::PairedTimes& times, const std::function<void()>& baseline,
                    const zelvo::CallHangUp::NotesSender& post, const QByteArray& html)
{
    const auto baselineStart = Clock::now();
    baseline();
    const auto baselineTime = Clock::now() - baselineStart;
    const auto start = Clock::now();
    runTask(post(html, MessageLifetime::oneDay));
    times.add(Clock::now() - start, baselineTime);
}

void BM_PostTwoMebibytesOfNotes(benchmark::State& state)
{
    relay::Relay relay;
    bench::CallBenchDevice a(alice(), {bob().contact()}, relay);
    bench::CallBenchDevice b(bob(), {alice().contact()}, relay);
    runTask(a.installation->groupCommands().createGroup(QUuid::createUuid(), QStringLiteral("La Cordée"),
                                                        {bob().contact()}));
    runTask(b.installation->groupSync().refreshGroups());
    const zelvo::VerifiedGroup group = a.installation->context().groups().front();
    const GroupClient client(a.configuration, a.installation.clock);
    // The watch's first poll, as the workspace runs it, tells the model its account.
    runTask(
        a.model.watch().pollDirectCallStatus(a.client, a.configuration, *a.installation.directory, false, false, {}));
    runTask(a.model.groups().startGroupCall(group, client, 0, 0, alice().identity, false, std::nullopt));
    if (!processEventsUntil([&] { return a.model.context().room != nullptr; }, 10s)) {
        state.SkipWithError("the group call did not start");
        return;
    }
    const zelvo::CallHangUp::NotesSender post = a.model.hangUps().makeMeetingNotesSender();
    if (!post) {
        state.SkipWithError("the notes have nowhere to go");
        return;
    }
    const QByteArray html = QByteArray("<p>") + QByteArray(2 * 1024 * 1024 - 8, 'n') + QByteArray("</p>");
    const std::vector<QUuid> members = {alice().id, bob().id};
    bench::PairedTimes times;
    for (auto _ : state) {
        handOverBeside(
            times,
            [&] {
                SealedMessageFile sealedFile =
                    sealed(html, QStringLiteral("document.html"), MessageFile::Kind::document, false, std::nullopt,
                           std::nullopt, std::nullopt, std::nullopt, false);
                const GroupPost attachment = GroupPost::make(QString(), {.file = std::move(sealedFile.file)});
                runTask(client.send(attachment, QUuid::createUuid(), group.details.group, members, alice().identity,
                                    {.sealedFile = std::move(sealedFile.body)}));
            },
            post, html);
    }
    times.report(state, 1e-3);
}

// The same hand-over at the end of a call of two: 2 MiB of notes posted into the conversation as
// the notes' file, target 2 s; baseline, the same bytes sent to Bob as a document attachment
// through the same conversation's model.
void BM_HandOverTwoMebibytesOfNotesInACallOfTwo(benchmark::State& state)
{
    relay::Relay relay;
    bench::CallBenchDevice a(alice(), {bob().contact()}, relay);
    bench::CallBenchDevice b(bob(), {alice().contact()}, relay);
    runTask(
        a.model.watch().pollDirectCallStatus(a.client, a.configuration, *a.installation.directory, false, false, {}));
    runTask(a.model.session().startDirectCall(bob().contact(), false, *a.installation.directory));
    runTask(
        b.model.watch().pollDirectCallStatus(b.client, b.configuration, *b.installation.directory, false, false, {}));
    runTask(b.model.session().answerCall(false));
    if (!processEventsUntil([&] { return b.model.context().room != nullptr; }, 10s)) {
        state.SkipWithError("Bob is not in the call");
        return;
    }
    const zelvo::CallHangUp::NotesSender post = a.model.hangUps().makeMeetingNotesSender();
    const std::shared_ptr<zelvo::ConversationModel> conversation =
        a.installation.directory->conversationModels().model(bob().contact());
    if (!post || !conversation) {
        state.SkipWithError("the notes have nowhere to go");
        return;
    }
    const QByteArray html = QByteArray("<p>") + QByteArray(2 * 1024 * 1024 - 8, 'n') + QByteArray("</p>");
    bench::PairedTimes times;
    for (auto _ : state) {
        zelvo::DraftAttachment attachment;
        attachment.kind = MessageFile::Kind::document;
        attachment.name = QStringLiteral("document.html");
        attachment.data = AttachmentBytes(html);
        handOverBeside(
            times, [&] { runTask(conversation->attachments().sendAttachment(std::move(attachment))); }, post, html);
    }
    times.report(state, 1e-3);
}

} // namespace

BENCHMARK(BM_ValidateTenKilobytePacket)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_RefuseOversizedPacket)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_PostTwoMebibytesOfNotes)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_HandOverTwoMebibytesOfNotesInACallOfTwo)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    // Targets in milliseconds: 50 µs for a valid packet; a refusal far below one parse; 1.5 s for
    // 2 MiB of notes posted into a group, 2 s handed over at the end of a call of two.
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv,
        {{"10 kB notes packet validated", "BM_ValidateTenKilobytePacket", 0.05},
         {"oversized notes packet refused", "BM_RefuseOversizedPacket", 0.05},
         {"2 MiB of meeting notes posted to a group", "BM_PostTwoMebibytesOfNotes", 1500},
         {"2 MiB of meeting notes handed over in a call of two", "BM_HandOverTwoMebibytesOfNotesInACallOfTwo", 2000}});
}
