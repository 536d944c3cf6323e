// The sidebar's conversation list. Each figure beside a baseline measured in the same run:
// - the four lists of 1,000 conversations (sort with French numeric collation, hidden test,
//   classification), beside sorting the same titles by their activity alone; target 3 ms;
// - one search keystroke over 5,000 conversations through the list model (the lists again and the
//   difference applied to the rows), beside the containment test of the same text over the same
//   titles; target 16 ms;
// - one row's content (preview line, badge, notes, date, unread mark) from the directory and the
//   inbox, beside reading the same conversation's title alone; target 50 µs;
// - scrolling 5,000 rows of the real row view: the time from a scroll step to its frame on screen,
//   beside a frame with nothing changed; target p99 16.7 ms. Run it under Xvfb (xvfb-run) for the
//   desktop's frames; elsewhere it renders offscreen.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "FrameTimes.h"
#include "PairedTimes.h"

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Inbox/ConversationInboxRowContent.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "ZelvoChat/Inbox/InboxSections.h"
#include "ZelvoChat/Notifications/ApplicationEvents.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "ZelvoChat/Workspace/SidebarConversationListModel.h"
#include "support/DirectoryStart.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

using namespace parlume;
using namespace parlume::testing;
using Clock = std::chrono::steady_clock;

namespace {

const QStringList firstNames{"Élodie", "Bastien", "Zoé",  "Anouk", "Marc",  "Groupe", "Yann",
                             "Chloé",  "Étienne", "Inès", "Louis", "Manon", "Noé",    "Sarah"};

QString titleOf(int i)
{
    return firstNames[i % firstNames.size()] + QStringLiteral(" %1").arg(i);
}

QUuid idOf(int i)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')));
}

std::vector<zelvo::InboxCandidate> candidates(int count)
{
    std::mt19937 random(7);
    std::vector<zelvo::InboxCandidate> all;
    for (int i = 0; i < count; ++i) {
        parlume::ConversationSettings::Contact contact{idOf(i), QString(), titleOf(i), std::nullopt, std::nullopt};
        zelvo::InboxCandidate candidate{.conversation = {contact}, .title = titleOf(i)};
        candidate.previewSentAt = 1'700'000'000 + std::int64_t(random() % 100'000);
        candidate.previewSequence = i;
        candidate.presentation.pinned = i % 50 == 0;
        candidate.presentation.archived = i % 40 == 0 ? std::optional(true) : std::nullopt;
        all.push_back(std::move(candidate));
    }
    return all;
}

void BM_SectionsOf1000BesideActivitySort(benchmark::State& state)
{
    const auto all = candidates(1000);
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto sections = zelvo::inboxSections(all, {}, std::nullopt);
        const auto t1 = Clock::now();
        std::vector<std::pair<double, QString>> plain;
        plain.reserve(all.size());
        for (const auto& candidate : all)
            plain.emplace_back(zelvo::inboxLatestActivity(candidate), candidate.title);
        std::sort(plain.begin(), plain.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(sections);
        benchmark::DoNotOptimize(plain);
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_SectionsOf1000BesideActivitySort)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// An account of `count` contacts, a workspace root over it and the sidebar's list model.
struct Account : DirectoryParts {
    std::unique_ptr<zelvo::ConversationDirectory> directory;
    zelvo::VideoCallModel video;
    zelvo::MessageNotificationNavigation navigation;
    zelvo::ApplicationEvents events;
    std::unique_ptr<zelvo::ConversationList> root;
    std::unique_ptr<zelvo::SidebarConversationListModel> sidebar;

    explicit Account(int count)
    {
        auto settings = ConversationSettings::fromConfiguration(alice().configuration(QStringLiteral("https://r.fr")));
        for (int i = 0; i < count; ++i)
            settings.contacts.push_back({idOf(i), QString(), titleOf(i), 1'700'000'000 + i, std::nullopt});
        storeAccount(secrets, alice().identity, settings);
        directory = startDirectory(environment());
        root = std::make_unique<zelvo::ConversationList>(zelvo::ConversationList::Environment{
            .directory = directory.get(),
            .video = &video,
            .settings = &store,
            .clock = &clock,
            .navigation = &navigation,
            .events = &events,
        });
        sidebar = std::make_unique<zelvo::SidebarConversationListModel>(*root, nullptr);
    }
};

void BM_SearchKeystrokeOver5000BesideContainment(benchmark::State& state)
{
    Account account(5000);
    const QStringList keystrokes{"é", "él", "élo", "élod", "élo", "él", "é", ""};
    QStringList titles;
    for (int i = 0; i < 5000; ++i)
        titles.append(titleOf(i));
    bench::PairedTimes times;
    int step = 0;
    for (auto _ : state) {
        const QString text = keystrokes[step++ % keystrokes.size()];
        const auto t0 = Clock::now();
        account.sidebar->setSearch(text);
        const auto t1 = Clock::now();
        int matches = 0;
        const QString lowered = text.toLower();
        for (const QString& title : titles)
            matches += title.toLower().contains(lowered) ? 1 : 0;
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(matches);
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_SearchKeystrokeOver5000BesideContainment)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_OneRowContentBesideTitle(benchmark::State& state)
{
    Account account(1000);
    zelvo::InboxNotifications inbox(zelvo::InboxNotifications::Environment{});
    const auto& contacts = account.directory->settings()->contacts;
    std::vector<zelvo::InboxConversation> entries;
    for (std::size_t i = 0; i < contacts.size(); i += 10)
        entries.push_back({contacts[i]});
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QTimeZone calendar = QTimeZone::systemTimeZone();
    bench::PairedTimes times;
    std::size_t next = 0;
    for (auto _ : state) {
        const zelvo::InboxConversation& entry = entries[next++ % entries.size()];
        const auto t0 = Clock::now();
        auto row = zelvo::ConversationInboxRowContent::of(entry, *account.directory, inbox, false, now, calendar);
        const auto t1 = Clock::now();
        auto title = entry.title(*account.directory);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(row);
        benchmark::DoNotOptimize(title);
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_OneRowContentBesideTitle)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Scroll5000RowsBesideStillFrame(benchmark::State& state)
{
    Account account(5000);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport ZelvoChat\n"
                      "ListView { width: 310; height: 640; required property SidebarConversationListModel rows;\n"
                      "  model: rows; spacing: 2\n"
                      "  delegate: ConversationInboxRow { required property int index; width: ListView.view.width }\n"
                      "}\n",
                      QUrl(QStringLiteral("qrc:/ZelvoChat/BenchScroll.qml")));
    QQuickWindow window;
    window.resize(310, 640);
    std::unique_ptr<QObject> list(
        component.createWithInitialProperties({{"rows", QVariant::fromValue(account.sidebar.get())}}));
    if (!list) {
        state.SkipWithError(component.errorString().toUtf8().constData());
        return;
    }
    auto* item = qobject_cast<QQuickItem*>(list.get());
    item->setParentItem(window.contentItem());
    window.show();
    processEventsUntil([&] { return window.isExposed(); });
    bench::scrollFrames(state, window, *item, 0, 48);
}
BENCHMARK(BM_Scroll5000RowsBesideStillFrame)->Iterations(1500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv,
        {{"sections of 1,000", "BM_SectionsOf1000BesideActivitySort", 3},
         {"keystroke over 5,000", "BM_SearchKeystrokeOver5000BesideContainment", 16},
         {"one row's content", "BM_OneRowContentBesideTitle", 0.05}});
}
