// Selecting a conversation in the workspace, to its pane built: the selection, the detail host's
// choice with the conversation model it makes, the 1,000 archived messages restored from a cold
// offline history (a new history object) and handed to the model. Target: under 100 ms.
// Besides the wall time it reports the CPU time of the GUI thread ("gui_cpu_ms").

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "CpuTime.h"

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Notifications/ApplicationEvents.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "ZelvoChat/Workspace/WorkspaceContent.h"
#include "support/DirectoryStart.h"
#include "support/MemoryOfflineHistory.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <ctime>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationMessage;
using zelvo::OfflineHistory;

namespace {

// Used both to write the archive and to check the restored thread, so a partial restore ends the
// run with an error instead of a flattering time.
constexpr int archived = 1000;
// The writer and the history reopened in each iteration must be given the same key, name and
// folder to reach the same archive.
const QByteArray key(32, 'k');

std::vector<OfflineHistory::Row> rows(const TestDevice& self, const TestDevice& peer)
{
    std::vector<OfflineHistory::Row> rows;
    for (std::int64_t sequence = 1; sequence <= archived; ++sequence) {
        // Sequences 3, 6, … 999 are this device's: 333 of its own messages against 667 from the
        // peer.
        const bool mine = sequence % 3 == 0;
        rows.push_back({ConversationMessage{QUuid::createUuid(), sequence, std::nullopt, mine ? self.id : peer.id,
                                            MessageContent::make(QStringLiteral("Message %1 : on se retrouve à midi "
                                                                                "devant la gare")
                                                                     .arg(sequence)),
                                            mine, 1767225000 + sequence, std::nullopt},
                        std::nullopt, false});
    }
    return rows;
}

void BM_SelectConversationToPaneBuilt(benchmark::State& state)
{
    // The order of these locals matters: root and the directory are handed pointers to the stores,
    // clock and models declared above them, and destruction in reverse order ends root first, then
    // the directory.
    const TestDevice self = alice();
    const TestDevice peer = bob();
    QTemporaryDir folder;
    SettingsStore store(folder.filePath(QStringLiteral("settings.json")));
    MemorySecretStore secrets;
    MemoryOfflineHistories histories(folder.filePath(QStringLiteral("history")));
    ManualClock clock;
    auto settings = ConversationSettings::fromConfiguration(self.configuration(QStringLiteral("http://127.0.0.1:9")));
    settings.contacts = {{.id = peer.id, .publicKey = peer.key(), .name = peer.name}};
    // The account goes into the secret store before startDirectory is given that store; the
    // directory has no other source for it here.
    storeAccount(secrets, self.identity, settings);
    auto directory =
        startDirectory({.secrets = &secrets, .settings = &store, .histories = &histories, .clock = &clock});
    zelvo::VideoCallModel video;
    zelvo::MessageNotificationNavigation navigation;
    zelvo::ApplicationEvents events;
    zelvo::ConversationList root({.directory = directory.get(),
                                  .video = &video,
                                  .settings = &store,
                                  .clock = &clock,
                                  .navigation = &navigation,
                                  .events = &events,
                                  .applicationActive = [] { return true; }});
    auto& content = *root.content();

    const QString archive = folder.filePath(QStringLiteral("archive"));
    {
        // The writer's scope closes before the loop, so the measured restore never goes through
        // the object that wrote the rows.
        const auto writer = OfflineHistory::create({}, QStringLiteral("bench"), key, archive);
        if (!runTask(writer->store(peer.id, rows(self, peer), {}, {}))) state.SkipWithError("archive not written");
    }

    // Sum of the thread's CPU time: each iteration subtracts the clock at its start and adds it at
    // its end, so readings of 500 and 530 ms add 30.
    double gui = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Undone outside the timing: with the peer still selected or its model kept, later
        // iterations would not build the pane again.
        root.setSelection(std::nullopt);
        directory->conversationModels().clearModels();
        const auto history = OfflineHistory::create({}, QStringLiteral("bench"), key, archive);
        state.ResumeTiming();
        // Read after the timing resumes, so the preparation above is left out. This clock counts
        // the calling thread alone; work done on other threads shows in the wall time only.
        gui -= cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID);
        root.setSelection(peer.id);
        const auto detail = content.conversationDetail(peer.id);
        const auto restored = runTask(history->restoreThread(peer.id, 0));
        if (!detail.model || !restored || restored->orderedMessages.size() != archived) {
            state.SkipWithError("pane not built");
            break;
        }
        detail.model->setMessages(restored->orderedMessages);
        gui += cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID);
    }
    // The mean per iteration: a sum of 600 ms over 20 iterations reports 30.
    state.counters["gui_cpu_ms"] = benchmark::Counter(gui / static_cast<double>(state.iterations()));
    state.SetLabel("target: < 100 ms");
}
BENCHMARK(BM_SelectConversationToPaneBuilt)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    // Must come before the application object is constructed, which is when Qt chooses its
    // platform plugin; it replaces a value set in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return runBenchmarks<QGuiApplication>(argc, argv);
}
