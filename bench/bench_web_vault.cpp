// The web-vault approval. Two figures, each beside its baseline from the same run:
// - sealing the vault key for the browser, the whole approval body (target: at most 1 ms);
//   baseline: the HPKE seal of the same 32 bytes alone;
// - « Autoriser » until the relay accepted the approval on loopback, with a password prompt that
//   answers at once and the key already in the (in-memory) secret store (target: at most 50 ms);
//   baseline: one account-devices request to the same relay.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "ParlumeCore/Devices/AccountDevicesClient.h"
#include "ParlumeCore/Devices/WebVaultApproval.h"
#include "ZelvoChat/WebVault/OwnerPresence.h"
#include "ZelvoChat/WebVault/WebVaultApprovalView.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/WebVaultBrowser.h"

#include <QGuiApplication>

namespace {

using namespace parlume;
using namespace parlume::testing;

const QString page = QStringLiteral("http://127.0.0.1:5173");

struct AtOnce : zelvo::OwnerPresence {
    QCoro::Task<void> confirm(QString, CancellationToken) override { co_return; }
};

void BM_ApprovalBody(benchmark::State& state)
{
    const RelayConfiguration account = alice().configuration(QStringLiteral("http://127.0.0.1:8765"));
    WebVaultBrowser browser;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const WebVaultApproval approval(browser.makeCode(account, page, now).text, page, account, now);
    const DeviceIdentity identity = alice().identity;
    const RelayConnection relay(account);
    const QByteArray key(32, 'k');
    for (auto _ : state)
        benchmark::DoNotOptimize(approval.approvalBody(key, identity, relay, now));
    state.counters["target_ms"] = 1;
}
BENCHMARK(BM_ApprovalBody)->Unit(benchmark::kMillisecond)->MinTime(1);

void BM_SealOnly(benchmark::State& state)
{
    const DeviceIdentity identity = alice().identity;
    const QString recipient = DeviceIdentity().publicKeyText();
    const QByteArray key(32, 'k');
    const QByteArray additional(220, 'a');
    for (auto _ : state)
        benchmark::DoNotOptimize(identity.seal(key, recipient, additional));
}
BENCHMARK(BM_SealOnly)->Unit(benchmark::kMillisecond)->MinTime(1);

struct Approving {
    TestRelay relay;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC);
    TestInstallation installation{alice().identity, accountOf(alice(), relay.address()), start};
    RelayConfiguration account = alice().configuration(relay.address());
    AtOnce presence;
    WebVaultBrowser browser;
    std::unique_ptr<zelvo::WebVaultApprovalView> view;

    Approving()
    {
        relay.addDevice(account);
        runTask(browser.enrol(account, QStringLiteral("Firefox")));
        view = std::make_unique<zelvo::WebVaultApprovalView>(zelvo::WebVaultApprovalView::Environment{
            .directory = installation.directory.get(),
            .secrets = &installation.secrets,
            .presence = &presence,
            .currentDate = [this] { return installation.date(); },
        });
    }
    void confirming()
    {
        view->open(page);
        view->setCode(browser.makeCode(account, page, installation.date()).text);
        runTask(view->verifyCodeNow());
    }
};

void BM_AuthorizeUntilAccepted(benchmark::State& state)
{
    Approving approving;
    // The key is made once; each approval reads it.
    approving.confirming();
    runTask(approving.view->authorizeNow());
    for (auto _ : state) {
        state.PauseTiming();
        approving.confirming();
        state.ResumeTiming();
        runTask(approving.view->authorizeNow());
        if (!approving.view->approved()) state.SkipWithError(approving.view->error().toStdString().c_str());
    }
    state.counters["target_ms"] = 50;
}
BENCHMARK(BM_AuthorizeUntilAccepted)->Unit(benchmark::kMillisecond)->MinTime(1);

void BM_AccountDevicesRequestOnly(benchmark::State& state)
{
    Approving approving;
    for (auto _ : state)
        benchmark::DoNotOptimize(runTask(AccountDevicesClient{approving.account}.devices()));
}
BENCHMARK(BM_AccountDevicesRequestOnly)->Unit(benchmark::kMillisecond)->MinTime(1);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
