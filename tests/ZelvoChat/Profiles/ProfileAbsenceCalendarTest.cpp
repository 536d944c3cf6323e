// « Absences prévues » over a real directory and the test relay: the days as drawn (weekday,
// number, month abbreviated or in full, the half, the month separator, the label), the presence's
// list winning even empty, no tick followed for a profile without absences, a day that drops out
// once its absence is over, at the next minute of the tick the strips share, and a page that slides
// on unless motion is reduced.

#include "ZelvoChat/Profiles/ProfileAbsenceCalendar.h"

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <QQuickItem>

#include "support/QmlWindow.h"
#include "support/QuickItems.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::absenceStripDays;
using zelvo::ProfileAbsenceCalendar;
using Absence = ProfilePresence::Absence;

namespace {

const QTimeZone paris("Europe/Paris");
// Friday 27 February 2026, 09:00 in Paris.
const QDateTime friday(QDate(2026, 2, 27), QTime(9, 0), paris);

std::int64_t at(int dayOffset, int hour)
{
    return truncatedUnixSeconds(QDateTime(friday.date().addDays(dayOffset), QTime(hour, 0), paris));
}

TEST(AbsenceStripDaysTest, EachDayAsDrawn)
{
    // Friday morning, then Monday 2 March the whole day: a new month between them.
    const auto days = absenceStripDays({{at(0, 8), at(0, 12)}, {at(3, 0), at(4, 0)}}, friday, paris);
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days[0].weekday, QStringLiteral("ven."));
    EXPECT_EQ(days[0].number, QStringLiteral("27"));
    EXPECT_EQ(days[0].month, QStringLiteral("févr."));
    EXPECT_EQ(days[0].half, QStringLiteral("Matin"));
    EXPECT_EQ(days[0].separator, QString()) << "the first day never has one";
    EXPECT_EQ(days[0].label, QStringLiteral("vendredi 27 février 2026, Matin"));
    EXPECT_EQ(days[1].half, QString());
    EXPECT_EQ(days[1].separator, QStringLiteral("mars 2026"));
    EXPECT_EQ(days[1].label, QStringLiteral("lundi 2 mars 2026, Journée entière"));

    const auto one = absenceStripDays({{at(1, 14), at(1, 18)}}, friday, paris);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].month, QStringLiteral("février")) << "a single day writes its month in full";
    EXPECT_EQ(one[0].half, QStringLiteral("Après-midi"));
}

struct StripTest : ::testing::Test {
    TestRelay relay;
    const TestDevice a = alice();
    std::unique_ptr<TestInstallation> device;
    QDateTime now = friday;

    void SetUp() override
    {
        relay.setNow(now.toSecsSinceEpoch());
        relay.addDevice(a.configuration(relay.address()));
        device = std::make_unique<TestInstallation>(
            a.identity, ConversationSettings::fromConfiguration(a.configuration(relay.address())));
        runTask(device->directory->enrollment().enroll(QStringLiteral("alice")));
    }
    std::unique_ptr<ProfileAbsenceCalendar> ownStrip()
    {
        return std::make_unique<ProfileAbsenceCalendar>(
            *device->directory, std::nullopt,
            ProfileAbsenceCalendar::Environment{
                .clock = &device->clock, .currentDate = [this] { return now; }, .calendar = paris});
    }
};

TEST_F(StripTest, NoTimerWithoutAbsencesAndADayGoesOnceOver)
{
    auto strip = ownStrip();
    runTask(device->directory->profiles().refreshOwnProfile());
    EXPECT_FALSE(strip->shown());
    EXPECT_FALSE(strip->ticking()) << "a profile without absences follows no clock";

    runTask(device->directory->profiles().savePresence(
        ProfilePresence{.absences = std::vector{Absence{at(0, 8), at(0, 10)}}}));
    ASSERT_TRUE(strip->shown());
    EXPECT_TRUE(strip->ticking());
    EXPECT_EQ(strip->days()[0].half, QStringLiteral("Matin"));

    // Ten o'clock passes: within the next minute the day drops out.
    now = now.addSecs(3600 + 1);
    device->clock.advance(std::chrono::seconds(60));
    EXPECT_TRUE(processEventsUntil([&] { return !strip->shown(); }));

    // An empty list in the presence hides the strip and stops its timer.
    runTask(device->directory->profiles().savePresence(ProfilePresence{.absences = std::vector<Absence>{}}));
    EXPECT_FALSE(strip->shown());
    EXPECT_FALSE(strip->ticking());
}

TEST_F(StripTest, StripsShareOneTickThatOutlivesAnyOfThem)
{
    runTask(device->directory->profiles().savePresence(
        ProfilePresence{.absences = std::vector{Absence{at(0, 8), at(0, 10)}}}));
    auto first = ownStrip();
    auto second = ownStrip();
    ASSERT_TRUE(first->ticking() && second->ticking());

    // The first strip goes; the tick goes on for the second, which drops the day once it is over.
    first.reset();
    now = now.addSecs(3600 + 1);
    device->clock.advance(std::chrono::seconds(60));
    EXPECT_TRUE(processEventsUntil([&] { return !second->shown(); }));

    // A strip made afterwards starts the tick again.
    runTask(device->directory->profiles().savePresence(
        ProfilePresence{.absences = std::vector{Absence{at(0, 8), at(0, 12)}}}));
    auto third = ownStrip();
    ASSERT_TRUE(third->shown());
    now = now.addSecs(2 * 3600);
    device->clock.advance(std::chrono::seconds(60));
    EXPECT_TRUE(processEventsUntil([&] { return !third->shown(); }));
}

TEST_F(StripTest, PagesMoveByTheViewportsDays)
{
    std::vector<Absence> week;
    for (int i = 0; i < 10; ++i)
        week.push_back({at(i, 0), at(i + 1, 0)});
    runTask(device->directory->profiles().savePresence(ProfilePresence{.absences = week}));
    auto strip = ownStrip();
    ASSERT_EQ(strip->days().size(), 10);
    EXPECT_EQ(strip->pageTarget(0, 300, +1), 3);
    EXPECT_EQ(strip->pageTarget(0, 150, +1), 1);
    EXPECT_EQ(strip->pageTarget(9, 300, +1), 9);
}

// The strip as drawn, in a window too narrow for its ten days: « Voir les dates suivantes » slides
// a page on, or jumps there when the user asked for less motion.
TEST_F(StripTest, APageSlidesOnUnlessMotionIsReduced)
{
    std::vector<Absence> days;
    for (int i = 0; i < 10; ++i)
        days.push_back({at(i, 0), at(i + 1, 0)});
    runTask(device->directory->profiles().savePresence(ProfilePresence{.absences = days}));
    for (const bool reduceMotion : {false, true}) {
        ProfileAbsenceCalendar strip(*device->directory, std::nullopt,
                                     {.clock = &device->clock,
                                      .currentDate = [this] { return now; },
                                      .calendar = paris,
                                      .reduceMotion = reduceMotion});
        QQmlEngine engine;
        const QmlWindow loaded = loadQmlWindow(engine, R"(
            import QtQuick
            import QtQuick.Controls
            import ZelvoChat
            ApplicationWindow {
                id: window
                required property ProfileAbsenceCalendarModel strip
                width: 240
                height: 140
                visible: true
                ProfileAbsenceCalendar { width: parent.width; model: window.strip }
            })",
                                               {{QStringLiteral("strip"), QVariant::fromValue(&strip)}});
        ASSERT_TRUE(loaded.window()) << loaded.errors.toStdString();
        QQuickWindow& quick = *loaded.window();
        QQuickItem* list = nullptr;
        QQuickItem* next = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            list = drawnOne(quick, QStringLiteral("absenceStripDays"));
            next = drawnOne(quick, QStringLiteral("absencePageNext"));
            return list && next && next->isEnabled();
        }));
        const double start = list->property("contentX").toDouble();
        ASSERT_TRUE(QMetaObject::invokeMethod(next, "clicked"));
        if (reduceMotion) {
            EXPECT_GT(list->property("contentX").toDouble(), start) << "the page is there at once";
        } else {
            EXPECT_EQ(list->property("contentX").toDouble(), start) << "the page slides from where it was";
            EXPECT_TRUE(processEventsUntil([&] { return list->property("contentX").toDouble() > start + 40; }));
        }
    }
}

} // namespace
