// Applying one batched profile answer of 1,000 targets (600 contacts and 400 group members) on
// the main thread, the offline history's write included: target 5 ms. The counter "requests" is
// how many requests of at most 64 targets the cycle's batch takes (at most 16).

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "support/DirectoryStart.h"
#include "support/MemoryOfflineHistory.h"
#include "support/MemorySecretStore.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationDirectory;
using zelvo::VerifiedGroup;

namespace {

// Sets up one account, its directory and its groups once, then times only the applying of a
// freshly built answer in each round. State carries over between rounds: every round applies its
// answer to the directory the previous one left.
void BM_ApplyThousandTargetAnswer(benchmark::State& state)
{
    // Declared before the directory, so it is destroyed after it.
    DirectoryParts parts;
    const DeviceIdentity identity;
    ConversationSettings settings;
    settings.address = QStringLiteral("https://relais.parlume.fr");
    settings.device = QUuid::createUuid();
    settings.token = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456");
    // One key made once serves all the contacts, which keeps 600 key generations out of the setup.
    const QString key = DeviceIdentity().publicKeyText();
    for (int i = 0; i < 600; ++i)
        settings.contacts.push_back({QUuid::createUuid(), key, QStringLiteral("Contact %1").arg(i)});
    // The account has to be in the secret store before the directory is started on the same parts.
    storeAccount(parts.secrets, identity, settings);
    auto directory = startDirectory(parts.environment());
    runTask(directory->history().openOfflineHistory(true));

    // 50 groups of 8 other members each.
    std::vector<VerifiedGroup> groups;
    // Every member gets a new UUID, so no one is shared between groups and 50 × 8 gives 400
    // distinct members.
    for (int g = 0; g < 50; ++g) {
        VerifiedGroup group;
        group.details.group.id = QUuid::createUuid();
        group.accepted = true;
        for (int m = 0; m < 8; ++m)
            group.details.active.push_back(QUuid::createUuid());
        groups.push_back(group);
    }
    // The groups must be set before the members are asked for below, since those come from them.
    directory->context().setGroups(groups, true);
    const auto configuration = settings.relayConfiguration();
    const auto contacts = directory->profileTask().profileContacts();
    const auto members = directory->profileTask().profileMembers(configuration);

    int round = 0;
    for (auto _ : state) {
        // Every profile changes in every round, the heaviest answer there is.
        state.PauseTiming();
        ConversationDirectory::ProfileAnswer answer;
        // The counter lives outside the loop, so round 1 names a contact "Contact 1" and round 2
        // "Contact 2"; a constant suffix would make every later answer a repeat.
        const QString suffix = QString::number(++round);
        for (const QUuid& contact : contacts) {
            DeviceProfile profile;
            profile.displayName = QStringLiteral("Contact ") + suffix;
            answer[{.peer = contact}] = {profile, suffix, {}};
        }
        // A member's key carries the group as well as the peer, unlike a contact's.
        for (const auto& [member, group] : members) {
            DeviceProfile profile;
            profile.displayName = QStringLiteral("Membre ") + suffix;
            answer[{.peer = member, .group = group}] = {profile, suffix, {}};
        }
        state.ResumeTiming();
        // The answer is moved away here, which is why each round builds a new one while timing is
        // paused.
        runTask(directory->profileTask().applyProfileDeltas(std::move(answer), contacts, members, configuration));
    }
    const auto targets = contacts.size() + members.size();
    state.counters["targets"] = static_cast<double>(targets);
    // Division rounded up: with 1,000 targets and a limit of 64, 1,063 / 64 gives 16.
    state.counters["requests"] =
        static_cast<double>((targets + FriendsClient::profileBatchLimit - 1) / FriendsClient::profileBatchLimit);
}
BENCHMARK(BM_ApplyThousandTargetAnswer)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
