// How long the start of the application waits for its account: the directory reads the account
// ("linked-account-v2", "linked-account", "identity", "configuration") from GNOME Keyring and
// publishes it (target: at most 30 ms). Needs the Secret Service; run it by hand under the wrapper
// that starts a private one:
//
//     tests/keyring/run-with-keyring.sh build/bench/bench_account_load
//
// "Cold" opens a new connection to the service as a fresh start does; "warm" reloads through a
// store that is already connected.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Account/AccountKeychain.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Platform/linux/SecretServiceStore.h"
#include "support/DirectoryStart.h"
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

// A configured account with twenty contacts in the keyring; false when the keyring refused.
bool storeAccount(zelvo::SecretStore& store)
{
    ConversationSettings settings;
    settings.address = QStringLiteral("https://relais.parlume.fr");
    settings.device = QUuid::createUuid();
    settings.token = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456");
    for (int i = 0; i < 20; ++i) {
        settings.contacts.push_back(
            {QUuid::createUuid(), DeviceIdentity().publicKeyText(), QStringLiteral("Contact %1").arg(i), 1767225600});
    }
    try {
        runTask(
            store.save(AccountKeychain::service, AccountKeychain::identityItem, DeviceIdentity().rawRepresentation()));
        runTask(store.save(AccountKeychain::service, AccountKeychain::configurationItem, encodeJson(settings)));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Makes the directory and waits until its account is published; the time of that wait.
double loadOnce(zelvo::SecretStore& store, SettingsStore& settings, benchmark::State& state)
{
    const auto environment = directoryEnvironment(store, settings);
    const auto startedAt = SteadyClock::now();
    ConversationDirectory directory(environment);
    while (directory.loading())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const auto elapsed = std::chrono::duration<double>(SteadyClock::now() - startedAt).count();
    if (!directory.configured()) state.SkipWithError("the account did not load: is the Secret Service running?");
    return elapsed;
}

// A settings file of its own and the account in the keyring.
struct Account {
    QTemporaryDir folder;
    SettingsStore settings{folder.filePath(QStringLiteral("settings.json"))};
    bool stored = false;

    explicit Account(benchmark::State& state)
    {
        zelvo::SecretServiceStore store;
        stored = storeAccount(store);
        if (!stored) state.SkipWithError("the keyring refused the account: is the Secret Service running?");
    }
};

void BM_LoadAccountCold(benchmark::State& state)
{
    Account account(state);
    if (!account.stored) return;
    for (auto _ : state) {
        zelvo::SecretServiceStore store;
        state.SetIterationTime(loadOnce(store, account.settings, state));
    }
}
BENCHMARK(BM_LoadAccountCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_LoadAccountWarm(benchmark::State& state)
{
    Account account(state);
    if (!account.stored) return;
    zelvo::SecretServiceStore store;
    for (auto _ : state)
        state.SetIterationTime(loadOnce(store, account.settings, state));
}
BENCHMARK(BM_LoadAccountWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
