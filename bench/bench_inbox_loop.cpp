// The inbox synchronisation loop, each case beside its target:
//   - rebuilding 500 conversations' previews from the offline history at the start of a run:
//     300 ms;
//   - a new message, from the relay's "messages" announcement on the connected stream to the
//     notification the desktop's notification service records: 300 ms. This case needs a session
//     bus of its own: run the program through tests/desktop/run-on-session-bus.sh (without a bus it
//     reports an error).

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "ZelvoChat/Platform/linux/FreedesktopNotificationCenter.h"
#include "relay/Relay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/MemoryOfflineHistory.h"
#include "support/MemorySecretStore.h"
#include "support/RecordingNotificationServer.h"
#include "support/RelayAccountSeeding.h"
#include "support/RelaySeeding.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

using namespace parlume;
using namespace parlume::testing;
using zelvo::InboxNotifications;

namespace {

// Bob's account on the loopback relay: his directory with an open offline history, and his inbox
// model posting to `center`.
struct Account {
    // Members are destroyed in reverse order, and this order relies on it: the folder outlasts
    // everything that keeps files in it, the relay's clock outlasts the relay that reads it, and
    // the store, clock and directory outlast the inbox that uses them.
    QTemporaryDir folder;
    SettingsStore store{folder.filePath(QStringLiteral("settings.json"))};
    ManualClock clock;
    SetRelayClock relayClock;
    Relay relay{Relay::Options{.clock = relayClock.reader()}};
    TestDevice me = bob();
    MemorySecretStore secrets;
    MemoryOfflineHistories histories{folder.filePath(QStringLiteral("histories"))};
    std::unique_ptr<zelvo::ConversationDirectory> directory;
    std::shared_ptr<zelvo::OfflineHistory> threads;
    std::unique_ptr<InboxNotifications> inbox;
    // Replaced at every start of the loop, since a cancelled source cannot serve another run. The
    // stream's source is a plain member because the stream is started once and cancelled only at
    // destruction.
    std::unique_ptr<CancellationSource> loopStop = std::make_unique<CancellationSource>();
    CancellationSource streamStop;
    std::unique_ptr<Started<void>> loop;
    std::unique_ptr<Started<void>> stream;

    // The order matters: the account must be in the secrets before the directory starts from them,
    // and the offline history must be open before the last opened one can be given its archive. A
    // null centre is accepted, for a case that measures no notifications.
    Account(std::vector<ConversationSettings::Contact> contacts, zelvo::NotificationCenter* center)
    {
        RelayAccountSeeding(relay).addDevice(me.configuration(relay.address()));
        auto settings = ConversationSettings::fromConfiguration(me.configuration(relay.address()));
        settings.contacts = std::move(contacts);
        storeAccount(secrets, me.identity, settings);
        directory = startDirectory(directoryEnvironment(secrets, store, &histories, &clock));
        runTask(directory->history().openOfflineHistory(true));
        threads = zelvo::OfflineHistory::create(account(), QStringLiteral("bench"), QByteArray(32, 'b'),
                                                folder.filePath(QStringLiteral("threads")));
        // The directory's history and the benchmark share this one archive, so rows stored through
        // `threads` are what the inbox finds when it reads the conversations.
        histories.opened().back()->threadArchive = threads;
        InboxNotifications::Environment inboxEnvironment;
        inboxEnvironment.notifications = center;
        inboxEnvironment.settings = &store;
        inboxEnvironment.clock = &clock;
        inbox = std::make_unique<InboxNotifications>(inboxEnvironment);
    }

    // The loop and the stream run on the inbox and the directory, so both are cancelled and waited
    // for before the inbox goes. The events still queued after that are delivered while the
    // directory and the relay exist.
    ~Account()
    {
        stopLoop();
        streamStop.cancel();
        processEventsUntil([&] { return !stream || stream->done(); });
        inbox.reset();
        drainEvents();
    }

    // Reads the settings of the started directory, so it can be called only once the constructor
    // has set `directory`.
    RelayConfiguration account() const { return directory->context().settings()->relayConfiguration(); }

    // A loop already running must be stopped first: assigning `loop` drops the earlier task, and
    // the new source leaves nothing that could cancel it.
    void startLoop()
    {
        loopStop = std::make_unique<CancellationSource>();
        loop = std::make_unique<Started<void>>(inbox->run(account(), *directory, loopStop->token()));
    }

    // Cancels, then processes events until the task has really ended, since cancelling only asks
    // it to stop. Before the first start `loop` is null and the wait ends at once, which lets the
    // benchmark call this on its first iteration too.
    void stopLoop()
    {
        loopStop->cancel();
        processEventsUntil([&] { return !loop || loop->done(); });
    }

    // Leaves the stream running in `stream` and returns whether it connected within the wait; the
    // destructor ends it.
    bool connectStream()
    {
        stream = std::make_unique<Started<void>>(
            directory->context().relayEvents().run(account(), true, streamStop.token()));
        return processEventsUntil([&] { return directory->context().relayEvents().connected(); });
    }
};

void BM_RebuildFiveHundredPreviewsAtStart(benchmark::State& state)
{
    std::vector<ConversationSettings::Contact> contacts;
    for (int i = 0; i < 500; ++i)
        contacts.push_back(
            {QUuid::createUuid(), DeviceIdentity().publicKeyText(), QStringLiteral("Contact %1").arg(i)});
    // The contacts are passed as a copy, because their identifiers are needed again below to file
    // the rows.
    Account bob(contacts, nullptr);
    const auto sentAt = QDateTime::currentSecsSinceEpoch();
    // One row for each conversation, written straight to the archive and never sent through the
    // relay, so the previews have only the history to come from. Times run backwards from now:
    // contact 0 has the newest message and contact 499 one that is 499 seconds older.
    for (int i = 0; i < 500; ++i) {
        zelvo::OfflineHistoryRow row;
        row.message.id = QUuid::createUuid();
        row.message.sequence = i + 1;
        row.message.author = contacts[i].id;
        row.message.content = MessageContent::make(QStringLiteral("Dernier message de la conversation %1").arg(i));
        row.message.sentAt = sentAt - i;
        runTask(bob.threads->store(contacts[i].id, {row}, {}, {}));
    }

    for (auto _ : state) {
        // Ending the previous loop involves waiting for its task, so it is left out of the time;
        // the figure runs from the new start until the list holds one preview for each of the 500
        // contacts.
        state.PauseTiming();
        bob.stopLoop();
        state.ResumeTiming();
        bob.startLoop();
        if (!processEventsUntil([&] { return bob.inbox->previewList().previews().size() == 500; })) {
            state.SkipWithError("the previews were not rebuilt");
            break;
        }
    }
}
BENCHMARK(BM_RebuildFiveHundredPreviewsAtStart)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_MessageSignalToRecordedNotification(benchmark::State& state)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        state.SkipWithError("no session bus: run through tests/desktop/run-on-session-bus.sh");
        return;
    }
    RecordingNotificationServer server;
    if (!server.start()) {
        state.SkipWithError("the notification service name is taken");
        return;
    }
    // Declared before the account, whose inbox keeps a pointer to it, so that it is destroyed
    // after the inbox.
    zelvo::FreedesktopNotificationCenter center;
    const TestDevice alice = parlume::testing::alice();
    Account bob({alice.contact()}, &center);
    // The account's constructor registers Bob's device only; Alice's must be on the same relay
    // before she can send.
    RelayAccountSeeding(bob.relay).addDevice(alice.configuration(bob.relay.address()));
    if (!bob.connectStream()) {
        state.SkipWithError("the event stream did not connect");
        return;
    }
    bob.startLoop();
    // Sending waits until the loop is listening on the stream. A message sent earlier could be
    // picked up by the loop's opening synchronisation, and the figure would then not measure the
    // announcement's path.
    processEventsUntil([&] { return bob.directory->context().relayEvents().waiterCount() > 0; });
    const RelayClient client(alice.configurationWith(bob.me, bob.relay.address()));

    int sent = 0;
    for (auto _ : state) {
        // The relay reads a clock that is set by hand, so it is brought to the present before each
        // send; otherwise it would stay where the previous iteration left it.
        bob.relayClock.set(bob.relay, QDateTime::currentSecsSinceEpoch());
        auto envelope = alice.text(bob.me, QStringLiteral("Message %1").arg(++sent));
        runTask(client.send(envelope));
        // The relay announced the message when it stored it, before answering the send.
        const auto start = std::chrono::steady_clock::now();
        // The server's record grows over the whole run, so the count is compared with all messages
        // sent so far: the third iteration waits for three notifications.
        if (!processEventsUntil([&] { return server.notifies.size() == sent; })) {
            state.SkipWithError("no notification reached the server");
            break;
        }
        // Only this span is reported, as the benchmark uses manual time: encrypting, sending and
        // the wait below stay out. That wait lets the loop finish with this message and listen
        // again before the next one is sent.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        processEventsUntil([&] { return bob.directory->context().relayEvents().waiterCount() > 0; });
    }
}
BENCHMARK(BM_MessageSignalToRecordedNotification)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
