// The contacts and groups directory's hot paths, each beside its target:
//   - sorting 1,000 contacts (activeContacts) and 1,000 group titles: 3 ms each;
//   - one presentation change stored with 2,000 records, atomic write included: 5 ms;
//   - a group refresh of 100 groups of 8 members through the loopback relay: 30 ms.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Account/AccountKeychain.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/NameCollation.h"
#include "relay/Relay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/MemorySecretStore.h"
#include "support/RelayAccountSeeding.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <memory>

using namespace parlume;
using namespace parlume::testing;
using zelvo::AccountKeychain;
using zelvo::ConversationDirectory;

namespace {

// Names with accents, cases and numbers mixed, as a French contact list has them.
QString randomName(QRandomGenerator& random)
{
    // Static, so the list is built on the first call and later calls pay only for the two draws.
    static const QStringList words = {QStringLiteral("Élodie"), QStringLiteral("émile"), QStringLiteral("Zoé"),
                                      QStringLiteral("chloé"),  QStringLiteral("Anaïs"), QStringLiteral("Groupe"),
                                      QStringLiteral("forêt"),  QStringLiteral("Œuvre"), QStringLiteral("bruno")};
    // Nine words and the numbers 0 to 999 give 9,000 possible names, so a list of 1,000 very
    // likely holds some duplicates, which the sorts must then order too.
    return words[random.bounded(words.size())] + QLatin1Char(' ') + QString::number(random.bounded(1000));
}

// An account on a temporary folder with its directory started. The member order matters: the
// folder comes before the store whose path lies in it, and the directory comes last, so that it is
// destroyed before the store, the secrets and the clock it was started over.
struct Account {
    QTemporaryDir folder;
    SettingsStore store{folder.filePath(QStringLiteral("settings.json"))};
    MemorySecretStore secrets;
    ManualClock clock;
    std::unique_ptr<ConversationDirectory> directory;

    Account(const ConversationSettings& settings, const DeviceIdentity& identity)
    {
        // Stored first, so that the secrets already hold the account when the directory starts
        // over them.
        storeAccount(secrets, identity, settings);
        directory = startDirectory(directoryEnvironment(secrets, store, nullptr, &clock));
    }
};

// Leaves the contacts empty; a benchmark that needs some appends them before it builds its
// Account.
ConversationSettings settingsFor(const QString& address, const QUuid& device, const QString& token)
{
    ConversationSettings settings;
    settings.address = address;
    settings.device = device;
    settings.token = token;
    return settings;
}

void BM_SortContacts(benchmark::State& state)
{
    // The fixed seed draws the same names in the same order on each run, which keeps the figures
    // of two runs comparable.
    QRandomGenerator random(7);
    auto settings = settingsFor(QStringLiteral("https://relais.parlume.fr"), QUuid::createUuid(),
                                QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456"));
    // One key text serves all 1,000 contacts, so the setup creates a single identity for them.
    const QString key = DeviceIdentity().publicKeyText();
    for (int i = 0; i < 1000; ++i)
        settings.contacts.push_back({QUuid::createUuid(), key, randomName(random)});
    Account account(settings, DeviceIdentity());
    for (auto _ : state)
        benchmark::DoNotOptimize(account.directory->names().activeContacts());
}
BENCHMARK(BM_SortContacts)->Unit(benchmark::kMillisecond);

void BM_SortGroupTitles(benchmark::State& state)
{
    QRandomGenerator random(11);
    std::vector<QString> titles;
    for (int i = 0; i < 1000; ++i)
        titles.push_back(randomName(random));
    // The titles are drawn before the loop, so only the ordering is timed; DoNotOptimize keeps the
    // compiler from dropping a result nobody reads.
    for (auto _ : state)
        benchmark::DoNotOptimize(zelvo::NameCollation::order(titles));
}
BENCHMARK(BM_SortGroupTitles)->Unit(benchmark::kMillisecond);

void BM_PresentationChangeWith2000Records(benchmark::State& state)
{
    const auto settings = settingsFor(QStringLiteral("https://relais.parlume.fr"), QUuid::createUuid(),
                                      QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456"));
    Account account(settings, DeviceIdentity());
    // Each title goes to a new id, so the calls add up to 2,000 separate records, all made before
    // the timing starts.
    for (int i = 0; i < 2000; ++i)
        account.directory->presentations().setCustomTitle(QStringLiteral("Conversation %1").arg(i),
                                                          QUuid::createUuid());
    // A conversation outside the 2,000. Toggling it flips its pin at each iteration, so every
    // timed call has a real change to store.
    const QUuid chat = QUuid::createUuid();
    for (auto _ : state)
        account.directory->presentations().togglePinned(chat);
}
BENCHMARK(BM_PresentationChangeWith2000Records)->Unit(benchmark::kMillisecond);

void BM_RefreshHundredGroupsOfEight(benchmark::State& state)
{
    // Declared first, so the relay outlives the client and the account that talk to it.
    Relay relay;
    std::vector<DeviceIdentity> keys(8);
    std::vector<QUuid> ids;
    std::vector<QString> tokens;
    for (int i = 0; i < 8; ++i) {
        ids.push_back(QUuid::createUuid());
        // The index stands near the front, so the cut to 43 characters leaves the eight tokens
        // distinct.
        tokens.push_back(QStringLiteral("token%1_xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx").arg(i).left(43));
        RelayConfiguration configuration;
        configuration.address = relay.address();
        configuration.deviceID = uuidText(ids[i]);
        configuration.token = tokens[i];
        RelayAccountSeeding(relay).addDevice(configuration);
    }
    auto settings = settingsFor(relay.address(), ids[0], tokens[0]);
    std::vector<GroupChat::Member> members;
    // All eight devices are members, but device 0 is the account itself, so only the other seven
    // become its contacts.
    for (int i = 0; i < 8; ++i) {
        members.push_back({ids[i], QStringLiteral("Membre %1").arg(i), keys[i].publicKeyText()});
        if (i > 0) settings.contacts.push_back({ids[i], keys[i].publicKeyText(), members.back().name});
    }
    // Uses the address, id and token of device 0, the same ones the Account below opens with, so
    // the groups created here are those its refresh finds.
    const GroupClient owner(settings.relayConfiguration());
    QRandomGenerator random(3);
    for (int g = 0; g < 100; ++g)
        runTask(owner.create(GroupChat{QUuid::createUuid(), ids[0], randomName(random), members}, keys[0]));
    Account account(settings, keys[0]);
    // A first refresh outside the loop keeps any first-time work out of the figure.
    runTask(account.directory->groupSync().refreshGroups());
    // Emptying the list is inside the timed loop, so its cost counts in the figure along with the
    // refresh.
    for (auto _ : state) {
        // A changed list each time, so that the whole publication runs.
        account.directory->context().setGroups({}, true);
        runTask(account.directory->groupSync().refreshGroups());
    }
    // Read after the last refresh: 100 when every group came back. A smaller number shows in the
    // results but does not fail the benchmark.
    state.counters["groups"] = static_cast<double>(account.directory->context().groups().size());
}
// A fixed count bounds the run: 20 refreshes of 100 groups, whatever each one takes.
BENCHMARK(BM_RefreshHundredGroupsOfEight)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    // A core application is enough, as nothing here opens a window. The targets are not passed to
    // the runner.
    return runBenchmarks<QCoreApplication>(argc, argv);
}
