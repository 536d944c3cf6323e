// Planned absences. Each figure beside a baseline measured in the same run:
// - the minute's tick over 500 strips of people with absences (their days worked out again where
//   they can have changed), beside 500 strips of people without absences; target ≤ 2 ms;
// - a day click in the month grid (the draft changed and the grid's cells made again), beside
//   making the cells again with nothing changed.
// Both measure the C++ side the views bind to; the QML redraw of the changed cells comes on top.
// - « Voir le profil »: a contact's profile made and shown in the side panel until its first frame
//   (names, status, strip of a planned week), beside the side panel shown empty.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "FrameTimes.h"
#include "PairedTimes.h"

#include "ParlumeCore/Friends/AbsenceDays.h"
#include "ZelvoChat/DirectScreen/ContactProfileViewModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Profiles/ProfileAbsenceCalendar.h"
#include "support/DirectoryStart.h"
#include "support/TestDevices.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>

using namespace parlume;
using Clock = std::chrono::steady_clock;
using Absence = ProfilePresence::Absence;

namespace {

const QTimeZone paris("Europe/Paris");
const QDateTime now(QDate(2026, 3, 2), QTime(9, 0), paris);

// A person's absences: a week of whole days and a morning, as the sheet writes them.
std::vector<Absence> plannedWeek(int person)
{
    std::vector<Absence> week;
    for (int day = 0; day < 5; ++day) {
        const QDate date = now.date().addDays(person % 7 + day);
        week.push_back(
            {truncatedUnixSeconds(date.startOfDay(paris)), truncatedUnixSeconds(date.addDays(1).startOfDay(paris))});
    }
    const QDate morning = now.date().addDays(person % 7 + 6);
    week.push_back({truncatedUnixSeconds(morning.startOfDay(paris)),
                    truncatedUnixSeconds(QDateTime(morning, QTime(12, 0), paris))});
    return week;
}

void BM_StripTickOver500(benchmark::State& state)
{
    std::vector<std::vector<Absence>> planned;
    for (int i = 0; i < 500; ++i)
        planned.push_back(plannedWeek(i));
    const std::vector<std::vector<Absence>> none(500);
    std::vector<zelvo::AbsenceStripContent> withAbsences(500);
    std::vector<zelvo::AbsenceStripContent> without(500);
    for (std::size_t i = 0; i < 500; ++i) {
        withAbsences[i].update(planned[i], now, paris);
        without[i].update(none[i], now, paris);
    }
    // Each tick a minute later, as the strips see it: the days are worked out again where a day
    // began or an absence ended (the mornings end at noon, within the run).
    const auto tick = [](std::vector<zelvo::AbsenceStripContent>& strips,
                         const std::vector<std::vector<Absence>>& lists, const QDateTime& at) {
        int changed = 0;
        for (std::size_t i = 0; i < strips.size(); ++i)
            if (strips[i].due(at) && strips[i].update(lists[i], at, paris)) ++changed;
        return changed;
    };
    bench::PairedTimes times;
    QDateTime at = now;
    for (auto _ : state) {
        at = at.addSecs(60);
        const auto start = Clock::now();
        benchmark::DoNotOptimize(tick(withAbsences, planned, at));
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(tick(without, none, at));
        const auto end = Clock::now();
        times.add(middle - start, end - middle);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_StripTickOver500)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_GridDayClick(benchmark::State& state)
{
    std::optional<std::vector<Absence>> draft = plannedWeek(0);
    const QDate clicked = now.date().addDays(20);
    bench::PairedTimes times;
    const auto cells = [&] {
        const AbsenceMonthShape shape = absenceMonthShape(clicked, Qt::Monday);
        const std::vector<QDate> marked = absenceDays(draft.value_or(std::vector<Absence>{}), paris);
        int selected = 0;
        for (int k = 0; k < shape.dayCount; ++k)
            selected += std::binary_search(marked.begin(), marked.end(), shape.monthStart.addDays(k)) ? 1 : 0;
        return selected;
    };
    for (auto _ : state) {
        const auto start = Clock::now();
        setAbsencePortion(draft, AbsencePortion::allDay, clicked, now, paris);
        benchmark::DoNotOptimize(cells());
        removeAbsenceOn(draft, clicked, paris);
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(cells());
        benchmark::DoNotOptimize(cells());
        const auto end = Clock::now();
        // A click there and back, against two unchanged redraws.
        times.add(middle - start, end - middle);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_GridDayClick)->Unit(benchmark::kMillisecond)->Iterations(2000);

// An account with one contact whose profile has a status and a planned week, and a window of the
// side panel's size.
struct ProfilePanel : parlume::testing::DirectoryParts {
    const QUuid contact = QUuid::createUuid();
    std::unique_ptr<zelvo::ConversationDirectory> directory;
    QQmlEngine engine;
    QQmlComponent profileView{&engine, QUrl(QStringLiteral("qrc:/ZelvoChat/ContactProfileView.qml"))};
    QQuickWindow window;

    ProfilePanel()
    {
        using namespace parlume::testing;
        auto settings = ConversationSettings::fromConfiguration(alice().configuration(QStringLiteral("https://r.fr")));
        settings.contacts.push_back({contact, QString(), QStringLiteral("Bob"), 1'700'000'000, std::nullopt});
        storeAccount(secrets, alice().identity, settings);
        directory = startDirectory(environment([] { return now; }));
        DeviceProfile profile;
        profile.message = QStringLiteral("En vadrouille jusqu’à jeudi");
        profile.absences = plannedWeek(0);
        directory->profiles().setContactProfile(contact, profile);
        window.resize(340, 690);
        window.show();
        bench::frameAfter(window, [] {});
    }
};

void BM_ProfileShownBesideEmptyPanel(benchmark::State& state)
{
    ProfilePanel panel;
    if (!panel.profileView.isReady()) {
        state.SkipWithError(qPrintable(panel.profileView.errorString()));
        return;
    }
    bench::PairedTimes times;
    for (auto _ : state) {
        std::unique_ptr<zelvo::ContactProfileViewModel> model;
        std::unique_ptr<QObject> view;
        const double shown = bench::frameAfter(panel.window, [&] {
            model = std::make_unique<zelvo::ContactProfileViewModel>(
                *panel.directory, panel.contact,
                zelvo::ContactProfileViewModel::Environment{
                    .clock = &panel.clock, .currentDate = [] { return now; }, .calendar = paris});
            view.reset(panel.profileView.createWithInitialProperties({{"model", QVariant::fromValue(model.get())}}));
            if (auto* item = qobject_cast<QQuickItem*>(view.get())) {
                item->setParentItem(panel.window.contentItem());
                item->setSize(panel.window.size());
            }
        });
        if (!qobject_cast<QQuickItem*>(view.get())) state.SkipWithError("the profile did not load");
        view.reset();
        model.reset();
        bench::frameAfter(panel.window, [] {});
        std::unique_ptr<QQuickItem> empty;
        const double emptyPanel = bench::frameAfter(panel.window, [&] {
            empty = std::make_unique<QQuickItem>();
            empty->setParentItem(panel.window.contentItem());
            empty->setSize(panel.window.size());
        });
        empty.reset();
        bench::frameAfter(panel.window, [] {});
        times.add(std::chrono::duration<double, std::milli>(shown),
                  std::chrono::duration<double, std::milli>(emptyPanel));
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_ProfileShownBesideEmptyPanel)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv,
        {{"tick, 500 strips", "BM_StripTickOver500", 2.0},
         // Within a frame.
         {"day click and back", "BM_GridDayClick", 16.7},
         // Within a tenth of a second.
         {"« Voir le profil » to its first frame", "BM_ProfileShownBesideEmptyPanel", 100.0}});
}
