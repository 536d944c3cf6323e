// A first contact-book sync between two devices of one account on the loopback relay: the first
// device uploads its 500 contacts, the second downloads and merges them, each merge saved on its
// own (target: under 15 s for both passes).

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Account/AccountKeychain.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "relay/Relay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/MemoryOfflineHistory.h"
#include "support/MemorySecretStore.h"
#include "support/RelayAccountSeeding.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

using namespace parlume;
using namespace parlume::testing;
using zelvo::AccountKeychain;
using zelvo::ConversationDirectory;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Both the number seeded into the first account and the number the second must hold after its
// sync, so the final check follows any change made here.
constexpr int contactCount = 500;

// One device of the account with its own token, its secret store and its directory.
struct Device {
    // Members are destroyed in reverse order: the directory goes first, while the settings,
    // secrets and histories it was given still exist, and the temporary folder holding their paths
    // goes last.
    QTemporaryDir folder;
    SettingsStore settings{folder.filePath(QStringLiteral("settings.json"))};
    MemorySecretStore secrets;
    MemoryOfflineHistories histories{folder.filePath(QStringLiteral("history"))};
    std::unique_ptr<ConversationDirectory> directory;

    Device(const ConversationSettings& account, const DeviceIdentity& identity)
    {
        // The account is stored first because the directory is started from an environment built
        // on this same secret store.
        storeAccount(secrets, identity, account);
        directory = startDirectory(directoryEnvironment(secrets, settings, &histories));
    }
};

void BM_FirstContactSync500(benchmark::State& state)
{
    for (auto _ : state) {
        // A new relay and identity for each iteration keep every run a first sync, with nothing
        // left over from the previous one.
        Relay relay;
        const DeviceIdentity identity;
        RelayConfiguration first = freshRelayConfiguration(relay.address());
        // The copy keeps both devices on the same relay and account; only the token replaced below
        // tells them apart.
        RelayConfiguration second = first;
        second.token = randomRelaySecret();
        RelayAccountSeeding(relay).addDevice(first);
        RelayAccountSeeding(relay).addDevice(second);

        ConversationSettings firstAccount = ConversationSettings::fromConfiguration(first);
        for (int i = 0; i < contactCount; ++i) {
            firstAccount.contacts.push_back({QUuid::createUuid(), DeviceIdentity().publicKeyText(),
                                             QStringLiteral("Contact %1").arg(i), 1767225600, std::nullopt});
        }
        // Both devices share one identity, but only this one starts with the 500 contacts; the
        // other's settings come straight from its configuration.
        Device uploader(firstAccount, identity);
        Device downloader(ConversationSettings::fromConfiguration(second), identity);

        const auto startedAt = SteadyClock::now();
        // The upload must finish before the download starts, or the second device could find
        // nothing to merge. Each pass has its own five-minute limit.
        runTask(uploader.directory->access().syncAccountContacts(), std::chrono::minutes(5));
        runTask(downloader.directory->access().syncAccountContacts(), std::chrono::minutes(5));
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - startedAt).count());
        if (downloader.directory->context().settings()->contacts.size() != static_cast<std::size_t>(contactCount))
            state.SkipWithError("the second device did not receive every contact");
    }
}
// Manual time counts only what SetIterationTime reports, so creating the relay, the 500 keys and
// both directories stays out of the figure.
BENCHMARK(BM_FirstContactSync500)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
