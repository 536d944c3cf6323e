// The inbox model's hot paths, each beside its target:
//   - commitState with 10,000 unread entries in 200 conversations: 1 ms unchanged, 10 ms changed;
//   - the intake of a 100-message page across 10 conversations, history store excluded: 16 ms.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Direct/ConversationRecords.h"
#include "ParlumeCore/Messages/MessageEnvelope.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "support/DirectoryStart.h"
#include "support/MemoryNotificationCenter.h"
#include "support/MemorySecretStore.h"
#include "support/TaskRunner.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <memory>

using namespace parlume;
using namespace parlume::testing;
using zelvo::InboxNotifications;

namespace {

// The model gets raw pointers to the centre, badge, store and clock, so it is declared last and
// destroyed first, while they still exist. The folder comes before the store for the same reason:
// the settings file's directory outlasts the store.
struct Inbox {
    QTemporaryDir folder;
    SettingsStore store{folder.filePath(QStringLiteral("settings.json"))};
    ManualClock clock;
    MemoryNotificationCenter center;
    MemoryLauncherBadge badge;
    std::unique_ptr<InboxNotifications> model;

    // Each construction loads an account with a fresh random device identifier, so two inboxes in
    // one run never share an account.
    Inbox()
    {
        InboxNotifications::Environment environment;
        environment.notifications = &center;
        environment.badge = &badge;
        environment.settings = &store;
        environment.clock = &clock;
        model = std::make_unique<InboxNotifications>(environment);
        RelayConfiguration account;
        account.address = QStringLiteral("https://relais.parlume.fr");
        account.deviceID = QUuid::createUuid().toString(QUuid::WithoutBraces);
        account.token = QStringLiteral("token");
        model->unreadState().load(account);
    }
};

// Fills 200 conversations with 50 entries each. Sequences follow c * 50 + i, from 0 to 9,999
// without repeats, so all lie below the cursor: conversation 3, entry 7 gets 157. Every fifth
// entry, 2,000 in all, carries the optional number and the others leave it empty, so a commit
// meets both kinds. Conversation identifiers are random, so two calls never build equal states.
InboxNotifications::State tenThousandUnread()
{
    InboxNotifications::State state;
    state.cursor = 10'000;
    for (int c = 0; c < 200; ++c) {
        auto& list = state.unread[QUuid::createUuid()];
        for (int i = 0; i < 50; ++i)
            list.push_back({QUuid::createUuid(), c * 50 + i,
                            i % 5 == 0 ? std::optional<std::int64_t>(4'000'000'000) : std::nullopt});
    }
    return state;
}

// The first commit, before the loop, absorbs the cost of the newly assigned state. The timed
// commits then find the state exactly as the previous one left it.
void BM_CommitUnchanged(benchmark::State& state)
{
    Inbox inbox;
    inbox.model->unreadState().state() = tenThousandUnread();
    inbox.model->commitState();
    for (auto _ : state)
        inbox.model->commitState();
}
BENCHMARK(BM_CommitUnchanged)->Unit(benchmark::kMillisecond);

void BM_CommitChanged(benchmark::State& state)
{
    Inbox inbox;
    auto base = tenThousandUnread();
    inbox.model->unreadState().state() = base;
    inbox.model->commitState();
    // Starts above the cursor and every seeded sequence, so the entries added below, from 20,001
    // on, cannot collide with an existing one.
    std::int64_t sequence = 20'000;
    for (auto _ : state) {
        // Copying some 10,000 entries would swamp the commit, so the copy, the edit and the
        // assignment happen with the timer stopped. The copy starts from the model's current
        // state, not from the base, so each iteration leaves one more unread entry and every
        // commit sees a real difference.
        state.PauseTiming();
        auto changed = *inbox.model->unreadState().state();
        changed.unread.begin()->second.push_back({QUuid::createUuid(), ++sequence, std::nullopt});
        inbox.model->unreadState().state() = std::move(changed);
        state.ResumeTiming();
        inbox.model->commitState();
    }
}
BENCHMARK(BM_CommitChanged)->Unit(benchmark::kMillisecond);

void BM_IntakeHundredMessagesTenConversations(benchmark::State& state)
{
    // This identity's public key addresses the envelopes, and the same identity is stored as the
    // account's below. The two must stay the same for the directory to read the page.
    const DeviceIdentity mine;
    const QUuid device = QUuid::createUuid();
    ConversationSettings settings;
    settings.address = QStringLiteral("https://relais.parlume.fr");
    settings.device = device;
    settings.token = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456");
    // Keeps each peer's identifier beside its key pair: the contact list takes the public half and
    // the envelopes are made with the whole identity, so the sender matches a known contact.
    std::vector<std::pair<QUuid, DeviceIdentity>> peers;
    for (int i = 0; i < 10; ++i) {
        peers.emplace_back(QUuid::createUuid(), DeviceIdentity());
        settings.contacts.push_back(
            {peers.back().first, peers.back().second.publicKeyText(), QStringLiteral("Contact %1").arg(i)});
    }
    std::vector<StoredMessage> page;
    for (int i = 0; i < 100; ++i) {
        // Deals the messages out in turn, ten to each conversation: the first peer gets sequences
        // 1, 11, 21 and so on up to 91. Neighbouring messages therefore always belong to different
        // conversations.
        const auto& [peer, identity] = peers[i % 10];
        StoredMessage stored;
        stored.sequence = i + 1;
        stored.envelope =
            MessageEnvelope::fromTextContent(QStringLiteral("Message numéro %1, avec un peu de texte").arg(i), peer,
                                             identity, device, mine.publicKeyText());
        stored.sentAt = QDateTime::currentSecsSinceEpoch();
        page.push_back(std::move(stored));
    }

    QTemporaryDir folder;
    SettingsStore store{folder.filePath(QStringLiteral("settings.json"))};
    MemorySecretStore secrets;
    storeAccount(secrets, mine, settings);
    // The environment is given secrets and settings but no histories, which keeps the history
    // store's cost out of the figure.
    auto directory = startDirectory(directoryEnvironment(secrets, store));

    for (auto _ : state) {
        // The same page is taken in on every iteration, so each needs a new model with an empty
        // state; entries left from the previous pass would change the work measured. The directory
        // is shared, as its start is not part of the intake.
        state.PauseTiming();
        Inbox inbox;
        inbox.model->unreadState().state() = InboxNotifications::State{};
        state.ResumeTiming();
        runTask(inbox.model->receiveDirectMessages(page, *directory, device, true, std::nullopt));
        inbox.model->commitState();
    }
}
BENCHMARK(BM_IntakeHundredMessagesTenConversations)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
