/*
 * Checks how absences, kept as start and end seconds, are turned into calendar days and back. The
 * first tests read and edit a day's portion (morning, afternoon or all day) in an optional list
 * that the edit functions change in place. The later ones cover the month grid, the strip of
 * coming days with the moment it next changes, and paging through it. Times are built in the Paris
 * zone and the current time is passed in, so neither the machine's zone nor its clock affects the
 * results.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Friends/AbsenceDays.h"

using namespace parlume;
using Absence = ProfilePresence::Absence;

namespace {

const QTimeZone paris("Europe/Paris");
// A Monday in March 2026; the clocks go forward on Sunday 29 March and back on Sunday 25 October.
const QDate monday(2026, 3, 2);

std::int64_t at(QDate date, int hour, int minute = 0)
{
    return truncatedUnixSeconds(QDateTime(date, QTime(hour, minute), paris));
}
// Asks the zone for the first moment of the day. An end written as dayStart of the next day is
// exclusive, which is how a whole day is stored throughout these tests.
std::int64_t dayStart(QDate date)
{
    return truncatedUnixSeconds(date.startOfDay(paris));
}
QDateTime when(QDate date, int hour, int minute = 0)
{
    return QDateTime(date, QTime(hour, minute), paris);
}

using List = std::optional<std::vector<Absence>>;

// The portion depends on which sides of noon the entries touch, taken together. From 11:59 to
// 11:59 the next day touches both sides of d, so it reads as all day, as do a morning and an
// afternoon stored apart. A day with no entry also reads allDay, so the result alone does not tell
// whether the day is marked.
TEST(AbsenceDaysTest, ADaysEntriesReadAsOnePortion)
{
    const QDate d = monday;
    struct Case {
        const char* what;
        std::vector<Absence> absences;
        AbsencePortion expected;
    };
    const std::vector<Case> cases{
        {"none", {}, AbsencePortion::allDay},
        {"from noon", {{at(d, 12), dayStart(d.addDays(1))}}, AbsencePortion::afternoon},
        {"to noon", {{dayStart(d), at(d, 12)}}, AbsencePortion::morning},
        {"the whole day", {{dayStart(d), dayStart(d.addDays(1))}}, AbsencePortion::allDay},
        {"11:59 to the next day", {{at(d, 11, 59), at(d.addDays(1), 11, 59)}}, AbsencePortion::allDay},
        {"two entries", {{dayStart(d), at(d, 12)}, {at(d, 12), dayStart(d.addDays(1))}}, AbsencePortion::allDay},
        {"a range's middle day", {{dayStart(d.addDays(-1)), dayStart(d.addDays(2))}}, AbsencePortion::allDay},
        {"a range's last morning", {{dayStart(d.addDays(-2)), at(d, 12)}}, AbsencePortion::morning},
    };
    for (const Case& c : cases)
        EXPECT_EQ(absencePortionOn(c.absences, d, paris), c.expected) << c.what;
}

TEST(AbsenceDaysTest, AClickMarksTheWholeDayAndASecondClearsIt)
{
    // No list at all is the starting state; the first successful edit creates it.
    List list;
    const QDateTime now = when(monday, 9);
    const QDate thursday = monday.addDays(3);
    ASSERT_EQ(setAbsencePortion(list, AbsencePortion::allDay, thursday, now, paris).result,
              AbsenceDayEdit::Result::changed);
    EXPECT_EQ(list, (List{{{dayStart(thursday), dayStart(thursday.addDays(1))}}}));
    EXPECT_EQ(absenceDays(*list, paris), std::vector<QDate>{thursday});

    // Removing a day distinguishes an empty list from a missing one: the first stays empty, and
    // the missing one further down is not created by a removal that has nothing to remove.
    removeAbsenceOn(list, thursday, paris);
    EXPECT_EQ(list, List{std::vector<Absence>{}}) << "an emptied list stays a list";
    List absent;
    removeAbsenceOn(absent, thursday, paris);
    EXPECT_EQ(absent, std::nullopt);

    // A portion replaces whatever covers the day, and the list stays by start.
    list = std::vector<Absence>{{dayStart(monday.addDays(5)), dayStart(monday.addDays(6))},
                                {dayStart(thursday), at(thursday, 12)},
                                {at(thursday, 12), dayStart(thursday.addDays(1))}};
    // Thursday's two halves are both dropped and replaced by a single morning. The entry for
    // Saturday, listed first on input, moves behind it because the result is ordered by start.
    ASSERT_EQ(setAbsencePortion(list, AbsencePortion::morning, thursday, now, paris).result,
              AbsenceDayEdit::Result::changed);
    EXPECT_EQ(list, (List{{{dayStart(thursday), at(thursday, 12)},
                           {dayStart(monday.addDays(5)), dayStart(monday.addDays(6))}}}));
    EXPECT_EQ(absencePortionOn(*list, thursday, paris), AbsencePortion::morning);
    ASSERT_EQ(setAbsencePortion(list, AbsencePortion::afternoon, thursday, now, paris).result,
              AbsenceDayEdit::Result::changed);
    // The afternoon replaces the morning and is not added to it; otherwise the day would read as
    // all day.
    EXPECT_EQ(list->front(), (Absence{at(thursday, 12), dayStart(thursday.addDays(1))}));
    EXPECT_EQ(absencePortionOn(*list, thursday, paris), AbsencePortion::afternoon);
}

TEST(AbsenceDaysTest, APeriodOverByNowIsRefused)
{
    List list;
    const QDateTime afterNoon = when(monday, 14);
    // The morning ends at 12:00 and it is 14:00, so nothing of it is left to mark. The refusal
    // carries the text to show and leaves the list as it was, here still missing and not created
    // empty.
    const AbsenceDayEdit morning = setAbsencePortion(list, AbsencePortion::morning, monday, afterNoon, paris);
    EXPECT_EQ(morning.result, AbsenceDayEdit::Result::refused);
    EXPECT_EQ(morning.error, QStringLiteral("Cette période est déjà terminée."));
    EXPECT_EQ(list, std::nullopt);
    EXPECT_EQ(setAbsencePortion(list, AbsencePortion::afternoon, monday, afterNoon, paris).result,
              AbsenceDayEdit::Result::changed)
        << "the afternoon of today ends at midnight";
}

TEST(AbsenceDaysTest, SixtyDaysAtMostYetAMarkedDayMayChangeItsPortion)
{
    List list;
    const QDateTime now = when(monday, 9);
    // Marks 60 days in a row, from 2 March to 30 April, so the run also crosses the clock change.
    // The loop uses ASSERT because one refused day would make the count below meaningless.
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(setAbsencePortion(list, AbsencePortion::allDay, monday.addDays(i), now, paris).result,
                  AbsenceDayEdit::Result::changed);
    const AbsenceDayEdit more = setAbsencePortion(list, AbsencePortion::allDay, monday.addDays(60), now, paris);
    EXPECT_EQ(more.error, QStringLiteral("60 jours d’absence maximum."));
    // Neighbouring whole days stay separate entries, so there are still 60 of them, and the
    // refused day added none.
    EXPECT_EQ(list->size(), 60u);
    // The day being changed must not count twice against the limit. With 60 days marked, replacing
    // one leaves 60, so the edit is allowed although a new day is not.
    EXPECT_EQ(setAbsencePortion(list, AbsencePortion::morning, monday.addDays(10), now, paris).result,
              AbsenceDayEdit::Result::changed);
}

TEST(AbsenceDaysTest, DaysOfAClockChangeLast23And25Hours)
{
    struct Case {
        QDate day;
        int hours;
    };
    for (const Case& c : {Case{QDate(2026, 3, 29), 23}, Case{QDate(2026, 10, 25), 25}, Case{monday, 24}}) {
        List list;
        ASSERT_EQ(setAbsencePortion(list, AbsencePortion::allDay, c.day, when(monday, 9), paris).result,
                  AbsenceDayEdit::Result::changed);
        // The end is the next midnight in the zone, not the start plus 86400 seconds: 23 hours
        // give 82800 seconds and 25 hours give 90000.
        EXPECT_EQ(list->front().end - list->front().start, c.hours * 3600) << c.day.toString().toStdString();
        EXPECT_EQ(absenceDays(*list, paris), std::vector<QDate>{c.day});
        // Noon is the wall clock's 12:00. Adding twelve hours to midnight would read 13:00 on 29
        // March and 11:00 on 25 October, and would put the border between the halves in the wrong
        // place.
        EXPECT_EQ(noonOf(c.day, paris)->time(), QTime(12, 0));
    }
}

TEST(AbsenceDaysTest, ARangeFromAnotherDeviceListsEachDayAndSplitsWhenOneChanges)
{
    // Monday to Wednesday as one entry.
    List list = std::vector<Absence>{{dayStart(monday), dayStart(monday.addDays(3))}};
    // The entry ends as Thursday begins, and that end is excluded, so Thursday is not listed.
    EXPECT_EQ(absenceDays(*list, paris), (std::vector<QDate>{monday, monday.addDays(1), monday.addDays(2)}));

    // Taking Tuesday out of the middle leaves a piece on each side, so one entry becomes two.
    removeAbsenceOn(list, monday.addDays(1), paris);
    EXPECT_EQ(list, (List{{{dayStart(monday), dayStart(monday.addDays(1))},
                           {dayStart(monday.addDays(2)), dayStart(monday.addDays(3))}}}))
        << "the other days stay";

    list = std::vector<Absence>{{dayStart(monday), dayStart(monday.addDays(3))}};
    ASSERT_EQ(setAbsencePortion(list, AbsencePortion::morning, monday.addDays(2), when(monday, 9), paris).result,
              AbsenceDayEdit::Result::changed);
    // Only the part covering Wednesday is cut off. Monday and Tuesday remain one entry, and it is
    // not merged with the new morning although the two touch at Wednesday 00:00.
    EXPECT_EQ(list, (List{{{dayStart(monday), dayStart(monday.addDays(2))},
                           {dayStart(monday.addDays(2)), at(monday.addDays(2), 12)}}}));
}

TEST(AbsenceDaysTest, TheMonthGridStartsOnTheFirstWeekday)
{
    struct Case {
        QDate month;
        Qt::DayOfWeek first;
        int leading;
        int days;
    };
    // leading is the number of blank cells before the 1st. A month starting on Sunday needs six
    // when weeks start on Monday and none when they start on Sunday. The February row also covers
    // a leap year.
    const std::vector<Case> cases{
        {QDate(2026, 6, 17), Qt::Monday, 0, 30}, // 1 June 2026 is a Monday
        {QDate(2026, 3, 2), Qt::Monday, 6, 31},  // 1 March 2026 is a Sunday
        {QDate(2026, 3, 2), Qt::Sunday, 0, 31},
        {QDate(2028, 2, 10), Qt::Monday, 1, 29}, // 1 February 2028 is a Tuesday
    };
    for (const Case& c : cases) {
        const AbsenceMonthShape shape = absenceMonthShape(c.month, c.first);
        // Any day of the month may be passed in: 17 June gives the grid starting on 1 June.
        EXPECT_EQ(shape.monthStart, QDate(c.month.year(), c.month.month(), 1));
        EXPECT_EQ(shape.leading, c.leading) << c.month.toString().toStdString();
        EXPECT_EQ(shape.dayCount, c.days);
    }
}

TEST(AbsenceDaysTest, TheStripListsTheHalvesStillToCome)
{
    const QDate today = monday;
    const QDate tomorrow = today.addDays(1);
    using Day = AbsenceCalendarDay;
    struct Case {
        const char* what;
        std::vector<Absence> absences;
        QDateTime now;
        std::vector<Day> expected;
    };
    // The two flags stand for morning and afternoon, split at noon with the end excluded, so 08:00
    // to 12:00 sets only the first. An entry that is over no longer counts: at 09:00 the entry
    // from 8 to 10 still sets the morning, at 11:00 it does not. Entries whose end is not after
    // their start are ignored, and past days are left out.
    const std::vector<Case> cases{
        {"yesterday 09:00 to tomorrow 12:00",
         {{at(today.addDays(-1), 9), at(tomorrow, 12)}},
         when(today, 8),
         {{today, true, true}, {tomorrow, true, false}}},
        {"14:00 to 18:00 today", {{at(today, 14), at(today, 18)}}, when(today, 10), {{today, false, true}}},
        {"two entries before ten",
         {{at(today, 8), at(today, 10)}, {at(today, 15), at(today, 16)}},
         when(today, 9),
         {{today, true, true}}},
        {"two entries at eleven",
         {{at(today, 8), at(today, 10)}, {at(today, 15), at(today, 16)}},
         when(today, 11),
         {{today, false, true}}},
        {"ends at noon", {{at(tomorrow, 8), at(tomorrow, 12)}}, when(today, 9), {{tomorrow, true, false}}},
        {"starts at noon", {{at(tomorrow, 12), at(tomorrow, 20)}}, when(today, 9), {{tomorrow, false, true}}},
        {"start not before end",
         {{at(tomorrow, 12), at(tomorrow, 12)}, {at(tomorrow, 14), at(tomorrow, 13)}},
         when(today, 9),
         {}},
        {"over", {{at(today, 8), at(today, 9)}}, when(today, 10), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(absenceCalendarDays(c.absences, c.now, paris), c.expected) << c.what;
}

TEST(AbsenceDaysTest, TheStripsDaysHoldUntilADayBeginsOrAnAbsenceEnds)
{
    const QDate today = monday;
    const QDate tomorrow = today.addDays(1);
    const QDate longDay(2026, 10, 25);
    struct Case {
        const char* what;
        std::vector<Absence> absences;
        QDateTime now;
        std::int64_t changesAt;
    };
    // The expected moment is the earlier of the next midnight and the first end among absences
    // still running. An absence yet to come does not bring it forward, since the strip already
    // lists it. Entries that are over or empty are skipped; counting them would give a moment that
    // is past or changes nothing.
    const std::vector<Case> cases{
        {"no absence", {}, when(today, 9), dayStart(tomorrow)},
        {"one ending this morning", {{at(today, 8), at(today, 10)}}, when(today, 9), at(today, 10)},
        {"the first of two ends",
         {{at(today, 8), at(today, 10)}, {at(today, 9), at(today, 11)}},
         when(today, 9),
         at(today, 10)},
        {"one to come", {{at(tomorrow, 8), at(tomorrow, 12)}}, when(today, 9), dayStart(tomorrow)},
        {"one over already", {{at(today, 7), at(today, 8)}}, when(today, 9), dayStart(tomorrow)},
        {"an empty entry", {{at(today, 10), at(today, 10)}}, when(today, 9), dayStart(tomorrow)},
        {"a day of 25 hours", {}, when(longDay, 23, 30), dayStart(longDay.addDays(1))},
    };
    for (const Case& c : cases) {
        const std::optional<std::int64_t> changes = absenceCalendarChangesAt(c.absences, c.now, paris);
        // ASSERT guards the dereference of the optional in the loop below.
        ASSERT_EQ(changes, c.changesAt) << c.what;
        // Until then, every minute reads the same days.
        const std::vector<AbsenceCalendarDay> days = absenceCalendarDays(c.absences, c.now, paris);
        // The moment itself is excluded, because the days may differ from then on. From 09:00 to
        // midnight this makes 900 comparisons, one for each minute.
        for (std::int64_t t = truncatedUnixSeconds(c.now); t < *changes; t += 60)
            ASSERT_EQ(absenceCalendarDays(c.absences, dateFromUnixSeconds(t), paris), days) << c.what << " at " << t;
    }
}

TEST(AbsenceDaysTest, APageMovesByTheDaysTheViewportHolds)
{
    EXPECT_EQ(absenceCalendarPageTarget(0, 300, +1, 10), 3);
    EXPECT_EQ(absenceCalendarPageTarget(0, 150, +1, 10), 1);
    // The last argument is the number of days, so the highest index is 9. Three days on from index
    // 8 would be 11 and is held at 9; three back from index 1 would be -2 and is held at 0.
    EXPECT_EQ(absenceCalendarPageTarget(8, 300, +1, 10), 9) << "never past the last day";
    EXPECT_EQ(absenceCalendarPageTarget(1, 300, -1, 10), 0) << "never before the first";
}

} // namespace
