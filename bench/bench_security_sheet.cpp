// « Sécurité de la conversation » of a 50-member group, every member a contact with a rated report
// and browser: the sheet opened and its view drawn until its first frame, beside the header's
// evaluation of the same group alone (what every header does once a minute); target ≤ 100 ms.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "FrameTimes.h"
#include "PairedTimes.h"

#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/ConversationSecurityWatch.h"
#include "ZelvoChat/SecurityViews/ConversationSecuritySheet.h"
#include "ZelvoChat/SecurityViews/IdentityVerificationView.h"
#include "support/DirectoryStart.h"
#include "support/TestDevices.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>

using namespace parlume;
using Clock = std::chrono::steady_clock;

namespace {

// One fixed instant for the catalogue's dates, the directory's clock, the reports and both
// evaluations, so the ratings come out the same on whatever day the benchmark runs.
const QDateTime now(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

QString keyText(int n)
{
    // Distinct for n from 0 to 255, then repeating: 256 gives the key of 0. The 50 contacts stay
    // well inside that.
    QByteArray raw(32, char(n & 0xff));
    raw[1] = 0x5a;
    return encodeBase64(raw);
}

// Alice's account with 50 contacts, all in one accepted group, and a window of the sheet's size.
struct GroupSheet : parlume::testing::DirectoryParts {
    const QUuid group = QUuid::createUuid();
    // Declaration order matters from here: the verification view and the sheet are given the
    // directory's address, and the sheet also the catalogue's, so they are declared after them and
    // destroyed before them. Likewise the component follows the engine it is built on.
    std::unique_ptr<zelvo::ConversationDirectory> directory;
    std::optional<ConversationSecurity::Catalog> catalog;
    std::unique_ptr<zelvo::IdentityVerificationView> verification;
    std::unique_ptr<zelvo::ConversationSecuritySheet> sheet;
    std::vector<zelvo::ConversationSecurityMember> members;
    QQmlEngine engine;
    QQmlComponent view{&engine, QUrl(QStringLiteral("qrc:/ZelvoChat/ConversationSecuritySheetView.qml"))};
    QQuickWindow window;

    GroupSheet()
    {
        using namespace parlume::testing;
        const TestDevice a = alice();
        auto settings = ConversationSettings::fromConfiguration(a.configuration(QStringLiteral("https://r.fr")));
        zelvo::VerifiedGroup verified;
        verified.details.group.id = group;
        verified.details.group.owner = a.id;
        verified.accepted = true;
        // Alice is a member beside her 50 contacts, so the group holds 51 in all.
        verified.details.active = {a.id};
        verified.details.group.members.push_back({a.id, QStringLiteral("Alice"), a.key()});
        ConversationSecurity::Catalog rated;
        rated.reviewed = now.date().addDays(-1).toString(Qt::ISODate);
        // Versions 4.0 to 4.99 of each product, dated one day apart from 200 to 101 days before
        // now; the flag is set on 4.0, 4.25, 4.50 and 4.75. The reported 4.98 is thus listed,
        // dated 102 days back, unflagged (98 % 25 = 23), with one later version after it.
        for (const char* product : {"Testix", "Firefox"})
            for (int i = 0; i < 100; ++i)
                rated.products[QString::fromLatin1(product)].push_back(
                    {QStringLiteral("4.%1").arg(i), now.date().addDays(-200 + i).toString(Qt::ISODate), i % 25 == 0});
        catalog = rated;
        for (int i = 0; i < 50; ++i) {
            const QUuid id = QUuid::createUuid();
            const QString name = QStringLiteral("Membre %1").arg(i);
            settings.contacts.push_back({id, keyText(i), name, 1'700'000'000, std::nullopt});
            verified.details.active.push_back(id);
            verified.details.group.members.push_back({id, name, keyText(i)});
        }
        // Stored only once the loop has filled in the contacts, and before the directory is
        // started on the same parts.
        storeAccount(secrets, a.identity, settings);
        directory = startDirectory(environment([] { return now; }));
        directory->context().setGroups({verified}, true);
        for (const auto& contact : settings.contacts) {
            DeviceProfile profile;
            ProfileClient report{.version = QStringLiteral("1.0"), .device = QStringLiteral("Linux")};
            report.system = QStringLiteral("Testix");
            report.systemVersion = QStringLiteral("4.98");
            report.browser = QStringLiteral("Firefox 4.98");
            report.reportedAt = now.toSecsSinceEpoch() - 60;
            profile.lastClient = report;
            directory->profiles().setContactProfile(contact.id, profile);
        }
        verification = std::make_unique<zelvo::IdentityVerificationView>(
            zelvo::IdentityVerificationView::Environment{.directory = directory.get()});
        sheet = std::make_unique<zelvo::ConversationSecuritySheet>(zelvo::ConversationSecuritySheet::Environment{
            .directory = directory.get(), .verification = verification.get(), .catalog = &catalog, .currentDate = [] {
                return now;
            }});
        // Worked out once here, so that the baseline times the evaluation alone and not the
        // gathering of the members.
        members = zelvo::groupSecurityMembers(verified.details, *directory);
        window.resize(414, 512);
        window.show();
        // The window's first frame is drawn here, outside the measures.
        bench::frameAfter(window, [] {});
    }
};

void BM_GroupSheetBesideTheHeadersEvaluation(benchmark::State& state)
{
    GroupSheet shown;
    // A QML error shows here, before a round is timed.
    if (!shown.view.isReady()) {
        state.SkipWithError(qPrintable(shown.view.errorString()));
        return;
    }
    bench::PairedTimes times;
    for (auto _ : state) {
        std::unique_ptr<QObject> view;
        const double drawn = bench::frameAfter(shown.window, [&] {
            // Opened before the view exists, so the view is created on a model that already holds
            // the group. Opening, creation and first frame all count in the time.
            shown.sheet->open(shown.group);
            view.reset(shown.view.createWithInitialProperties({{"model", QVariant::fromValue(shown.sheet.get())}}));
            if (auto* item = qobject_cast<QQuickItem*>(view.get())) {
                // An item without a visual parent is not drawn.
                item->setParentItem(shown.window.contentItem());
                item->setWidth(shown.window.width());
            }
        });
        // Catches a view that failed to create (null) and a sheet that lists other than the 50
        // contacts, either of which would make the frame look cheap.
        if (!qobject_cast<QQuickItem*>(view.get()) || shown.sheet->identities().size() != 50) {
            state.SkipWithError("the sheet did not show the group");
            return;
        }
        // The view goes before its model is closed, then an untimed frame clears it from the
        // window, so each round starts from an empty one.
        view.reset();
        shown.sheet->close();
        bench::frameAfter(shown.window, [] {});
        const auto t0 = Clock::now();
        const auto level = zelvo::conversationSecurityLevel(*shown.directory, shown.members, now, &shown.catalog);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(level);
        times.add(std::chrono::duration<double, std::milli>(drawn), t1 - t0);
    }
    // The scale for milliseconds, as in the unit registered below.
    times.report(state, 1e-3);
}
BENCHMARK(BM_GroupSheetBesideTheHeadersEvaluation)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv)
{
    // The second string must match the registered function's name; 100.0 is the target in
    // milliseconds.
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv,
        {{"50-member group's security sheet to its first frame", "BM_GroupSheetBesideTheHeadersEvaluation", 100.0}});
}
