// The sidebar's conversation list. Each figure beside a baseline measured in the same run:
// - the four lists of 1,000 conversations (sort with French numeric collation, hidden test,
//   classification), beside sorting the same titles by their activity alone; target 3 ms;
// - one search keystroke over 5,000 conversations through the list model (the lists again and the
//   difference applied to the rows), beside the containment test of the same text over the same
//   titles; target 16 ms;
// - one row's content (preview line, badge, notes, date, unread mark, absence capsule) from the
//   directory and the inbox of a lived-in account, beside reading the same conversation's title
//   alone; target 50 µs;
// - the zone of a local time asked of the system, as each row did, beside the kept zone (in µs);
// - scrolling 5,000 full rows of the real row view (previews, stickers, styled statuses, unread
//   counts, absences, someone typing): the time from a scroll step to its frame on screen, beside a
//   frame with nothing changed; target p99 16.7 ms. Run it under Xvfb (xvfb-run) for the
//   desktop's frames; elsewhere it renders offscreen;
// - the cost of one typing figure in sight: the process's CPU time over wall time while it leaps,
//   beside the same window with nobody typing; target 1 % of a core above the baseline. Beside it,
//   the window's floor: a plain rectangle of the figure's size moved thirty times a second. With the
//   software renderer (QT_QUICK_BACKEND=software) a step repaints the figure's rectangle only;
//   with OpenGL on a software rasterizer (Xvfb's) every step draws the whole window.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "FrameTimes.h"
#include "PairedTimes.h"

#include "CpuTime.h"
#include "ParlumeCore/Async/LocalZone.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Inbox/ConversationInboxRowContent.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "ZelvoChat/Inbox/InboxSections.h"
#include "ZelvoChat/Notifications/ApplicationEvents.h"
#include "ZelvoChat/Stickers/InlineSticker.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "ZelvoChat/Workspace/SidebarConversationListModel.h"
#include "support/DirectoryStart.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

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

// An account of `count` contacts, a workspace root over it and the sidebar's list model. A lived-in
// one has a last message in every conversation (some with a sticker, some sent and read), unread
// messages in every fourth, a styled status in every third, absences planned in every eleventh.
struct Account : DirectoryParts {
    std::unique_ptr<zelvo::ConversationDirectory> directory;
    zelvo::VideoCallModel video;
    zelvo::MessageNotificationNavigation navigation;
    zelvo::ApplicationEvents events;
    zelvo::InboxNotifications inbox{zelvo::InboxNotifications::Environment{}};
    std::unique_ptr<zelvo::ConversationList> root;
    std::unique_ptr<zelvo::SidebarConversationListModel> sidebar;

    explicit Account(int count, bool livedIn = false, ContinuousClock* rootClock = nullptr)
    {
        auto settings = ConversationSettings::fromConfiguration(alice().configuration(QStringLiteral("https://r.fr")));
        for (int i = 0; i < count; ++i)
            settings.contacts.push_back({idOf(i), QString(), titleOf(i), 1'700'000'000 + i, std::nullopt});
        storeAccount(secrets, alice().identity, settings);
        directory = startDirectory(environment());
        if (livedIn) fill(count);
        root = std::make_unique<zelvo::ConversationList>(zelvo::ConversationList::Environment{
            .directory = directory.get(),
            .video = &video,
            .settings = &store,
            .clock = rootClock ? rootClock : &clock,
            .navigation = &navigation,
            .events = &events,
        });
        sidebar = std::make_unique<zelvo::SidebarConversationListModel>(*root, livedIn ? &inbox : nullptr);
    }

    void fill(int count)
    {
        const std::int64_t now = QDateTime::currentSecsSinceEpoch();
        const auto& stickers = zelvo::InlineSticker::featured();
        std::map<QUuid, zelvo::InboxPreviews::Preview> previews;
        zelvo::InboxUnreadState::State unread;
        for (int i = 0; i < count; ++i) {
            zelvo::InboxPreviews::Preview preview;
            preview.id = QUuid::createUuid();
            preview.sequence = i + 1;
            preview.author = i % 2 ? alice().id : idOf(i);
            preview.outgoing = i % 2;
            preview.text = i % 7 == 0 ? QStringLiteral("Regarde ") + stickers[i % stickers.size()].encodedText()
                                      : QStringLiteral("On se retrouve à 18 h devant le cinéma, message %1").arg(i);
            preview.hasMessageText = true;
            preview.sentAt = now - 60 * i;
            if (preview.outgoing) preview.receipt = PreviewReceipt::Status::read;
            previews.emplace(idOf(i), preview);
            if (i % 4 == 0) unread.unread[idOf(i)] = {{preview.id, preview.sequence, std::nullopt}};

            DeviceProfile profile;
            if (i % 3 == 0) {
                profile.message = QStringLiteral("En vadrouille jusqu’à jeudi");
                profile.messageStyles = std::vector{ProfileMessageStyle{
                    .start = 0, .length = 13, .bold = true, .color = ProfileMessageStyle::Ink::purple}};
            }
            if (i % 11 == 0)
                profile.absences = std::vector{ProfilePresence::Absence{now + 86400 * (1 + i % 5), now + 86400 * 7}};
            if (i % 3 == 0 || i % 11 == 0) directory->profiles().setContactProfile(idOf(i), profile);
        }
        inbox.previewList().setPreviews(std::move(previews));
        inbox.unreadState().state() = std::move(unread);
        inbox.unreadState().commit();
    }

    // `typers` conversations from the top have their person typing, for the next 7 seconds.
    void type(int typers)
    {
        QStringList entries;
        for (int i = 0; i < typers; ++i)
            entries.append(QStringLiteral("7000:%1:%1").arg(sidebar->rows()[i].id.toString(QUuid::WithoutBraces)));
        directory->context().relayEvents().applyTypingState(entries);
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
    Account account(1000, true);
    const zelvo::InboxNotifications& inbox = account.inbox;
    const auto& contacts = account.directory->context().settings()->contacts;
    std::vector<zelvo::InboxConversation> entries;
    for (std::size_t i = 0; i < contacts.size(); i += 3)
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

// The zone of a local time as the rows took it before they kept one (asked of the system each
// time: Qt looks at /etc/localtime, /etc/TZ and /etc/timezone), beside the kept zone.
void BM_SystemZoneBesideKeptZone(benchmark::State& state)
{
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        QTimeZone system = QTimeZone::systemTimeZone();
        const auto t1 = Clock::now();
        QTimeZone kept = parlume::localZone();
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(system);
        benchmark::DoNotOptimize(kept);
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-6);
}
BENCHMARK(BM_SystemZoneBesideKeptZone)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The sidebar's list of `account` in a window of its own, its rows the real row view.
struct SidebarWindow {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> list;
    QQuickItem* item = nullptr;
    QString error;

    explicit SidebarWindow(Account& account)
    {
        QQmlComponent component(&engine);
        component.setData(
            "import QtQuick\nimport ZelvoChat\n"
            "ListView { width: 310; height: 640; required property SidebarConversationListModel rows;\n"
            "  model: rows; spacing: 2\n"
            "  delegate: ConversationInboxRow { required property int index; width: ListView.view.width;\n"
            "    stickerLoader: "
            "ListView.view.rows.stickerLoader }\n"
            "}\n",
            QUrl(QStringLiteral("qrc:/ZelvoChat/BenchScroll.qml")));
        window.resize(310, 640);
        list.reset(component.createWithInitialProperties({{"rows", QVariant::fromValue(account.sidebar.get())}}));
        if (!list) {
            error = component.errorString();
            return;
        }
        item = qobject_cast<QQuickItem*>(list.get());
        item->setParentItem(window.contentItem());
        account.root->workspaceFocus().setWindow(&window);
        window.show();
        processEventsUntil([&] { return window.isExposed(); });
    }
};

void BM_Scroll5000FullRowsBesideStillFrame(benchmark::State& state)
{
    Account account(5000, true);
    account.type(2);
    SidebarWindow view(account);
    if (!view.item) {
        state.SkipWithError(view.error.toUtf8().constData());
        return;
    }
    bench::scrollFrames(state, view.window, *view.item, 0, 48);
}
BENCHMARK(BM_Scroll5000FullRowsBesideStillFrame)->Iterations(1500)->Unit(benchmark::kMillisecond);

// The process's CPU time over `wall` of the event loop running, as a percentage of one core.
double corePercentOver(std::chrono::milliseconds wall)
{
    const double cpu0 = cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = Clock::now();
    // An event loop that sleeps between events, as the application's does.
    QEventLoop loop;
    QTimer::singleShot(wall, &loop, &QEventLoop::quit);
    loop.exec();
    const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return 100 * (cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / wallMs;
}

void BM_OneTypingFigureBesideNone(benchmark::State& state)
{
    // The figure leaps on the machine's clock, as in the application.
    Account account(20, true, &ContinuousClock::system());
    SidebarWindow view(account);
    if (!view.item) {
        state.SkipWithError(view.error.toUtf8().constData());
        return;
    }
    // The window's own floor: a plain rectangle of the figure's size moved by a pixel thirty times
    // a second, which costs a frame of the window each time and nothing else.
    QQmlComponent plain(&view.engine);
    plain.setData("import QtQuick\nRectangle { x: 280; y: 600; width: 19; height: 28; color: \"gray\" }\n", QUrl());
    std::unique_ptr<QObject> square(plain.create());
    auto* moving = qobject_cast<QQuickItem*>(square.get());
    moving->setParentItem(view.window.contentItem());
    QTimer steps;
    steps.setInterval(33);
    QObject::connect(&steps, &QTimer::timeout, moving, [moving] { moving->setX(moving->x() == 280 ? 281 : 280); });
    double typing = 0;
    double idle = 0;
    double frames = 0;
    int rounds = 0;
    for (auto _ : state) {
        account.type(0);
        idle += corePercentOver(std::chrono::seconds(2));
        steps.start();
        frames += corePercentOver(std::chrono::seconds(2));
        steps.stop();
        account.type(1);
        typing += corePercentOver(std::chrono::seconds(2));
        ++rounds;
    }
    if (!account.sidebar->typingFiguresMove()) state.SkipWithError("the figure never moved");
    state.counters["typing_core_percent"] = typing / rounds;
    state.counters["idle_core_percent"] = idle / rounds;
    state.counters["figure_core_percent"] = (typing - idle) / rounds;
    state.counters["plain_30fps_core_percent"] = (frames - idle) / rounds;
}
BENCHMARK(BM_OneTypingFigureBesideNone)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv,
        {{"sections of 1,000", "BM_SectionsOf1000BesideActivitySort", 3},
         {"keystroke over 5,000", "BM_SearchKeystrokeOver5000BesideContainment", 16},
         {"one row's content", "BM_OneRowContentBesideTitle", 0.05}});
}
