// Availability in words, in the calendar of Paris: the return day (today, tomorrow, a date, the
// afternoon), around midnight and across the spring change of hour; the next absence and the list
// of absences not over yet.

#include "ZelvoChat/Profiles/AvailabilityWording.h"

#include <gtest/gtest.h>

using parlume::DeviceProfile;
using parlume::ProfilePresence;
using zelvo::absenceLines;
using zelvo::availabilityDayText;
using zelvo::availabilityLabel;
using zelvo::upcomingAbsenceText;

namespace {

// The zone is explicit in the dates and in the calls that word them, so the results don't depend
// on the machine's own time zone.
const QTimeZone paris("Europe/Paris");

// A wall-clock time in Paris, in the fixed year 2026, whose spring change of hour falls on the
// 29th of March. Minutes default to the full hour.
QDateTime at(int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), paris);
}

// Profiles and absences hold moments as whole seconds since the epoch, so the Paris offset is
// resolved here. From at(3, 28, 23) to at(3, 29, 9) the clock moves ten hours, but the two values
// lie nine hours apart.
std::int64_t seconds(const QDateTime& date)
{
    return date.toSecsSinceEpoch();
}

TEST(AvailabilityWordingTest, TheReturnDay)
{
    struct Case {
        const char* name;
        QDateTime now;
        QDateTime back;
        const char* label;
    };
    // Calendar days decide the word, not elapsed time: 22:00 to 00:30 is two and a half hours yet
    // reads « demain », while 10:00 to 23:30 stays « aujourd’hui ». Noon already counts as
    // afternoon, as the return on 7 March at 12:00 shows; returns at 8:00, 9:00 or 00:30 get no
    // suffix.
    const std::vector<Case> cases{
        {"today in the afternoon", at(3, 3, 10), at(3, 3, 14), "De retour aujourd’hui après-midi"},
        {"tomorrow morning", at(3, 3, 10), at(3, 4, 8), "De retour demain"},
        {"in four days at noon", at(3, 3, 10), at(3, 7, 12), "De retour 7 mars après-midi"},
        {"just after midnight", at(3, 3, 22), at(3, 4, 0, 30), "De retour demain"},
        {"just before midnight", at(3, 3, 10), at(3, 3, 23, 30), "De retour aujourd’hui après-midi"},
        // The clocks go forward on the 29th of March: the day after is still « demain ».
        {"across the change of hour", at(3, 28, 23), at(3, 29, 9), "De retour demain"},
        {"the day of the change, afternoon", at(3, 29, 1), at(3, 29, 15), "De retour aujourd’hui après-midi"},
        {"a month away", at(3, 3, 10), at(4, 2, 9), "De retour 2 avr."},
    };
    for (const Case& c : cases) {
        DeviceProfile profile{.absentUntil = seconds(c.back)};
        EXPECT_EQ(availabilityLabel(ProfilePresence::Status::temporary, profile, c.now, paris),
                  QString::fromUtf8(c.label))
            << c.name;
        // The day text behind the fixed prefix must give the very same label, which keeps the two
        // functions from drifting apart in wording.
        EXPECT_EQ(QStringLiteral("De retour ") + availabilityDayText(c.back, c.now, paris), QString::fromUtf8(c.label))
            << c.name;
    }
}

TEST(AvailabilityWordingTest, TheStatusLabelWithoutAReturn)
{
    // With no field set, the wording can come from the status argument alone; even busy needs no
    // end time to read « Occupé ».
    const DeviceProfile none;
    EXPECT_EQ(availabilityLabel(ProfilePresence::Status::none, none, at(3, 3, 10), paris), "Aucun statut");
    EXPECT_EQ(availabilityLabel(ProfilePresence::Status::temporary, none, at(3, 3, 10), paris),
              "Temporairement indisponible");
    EXPECT_EQ(availabilityLabel(ProfilePresence::Status::vacation, none, at(3, 3, 10), paris), "En congé");
    EXPECT_EQ(availabilityLabel(ProfilePresence::Status::busy, none, at(3, 3, 10), paris), "Occupé");
    // A busy person who is also back at a known time is told by the return.
    DeviceProfile busy{.absentUntil = seconds(at(3, 4, 8)), .phoneBusyUntil = seconds(at(3, 3, 11))};
    // The status passed is busy and the phone is busy until 11:00, an hour from now, yet the
    // return on 4 March at 8:00 takes precedence.
    EXPECT_EQ(availabilityLabel(ProfilePresence::Status::busy, busy, at(3, 3, 10), paris), "De retour demain");
}

TEST(AvailabilityWordingTest, AbsencesInWords)
{
    const QDateTime now = at(3, 3, 10);
    using Absence = ProfilePresence::Absence;
    const Absence morning{seconds(at(3, 5, 0)), seconds(at(3, 5, 12))};
    // An absence ends just before its end second: one that ends on 6 March at 0:00 is worded as 5
    // March, and the week that ends on 14 March at 0:00 reads « au 13 mars ».
    const Absence afternoon{seconds(at(3, 5, 12)), seconds(at(3, 6, 0))};
    const Absence wholeDay{seconds(at(3, 5, 0)), seconds(at(3, 6, 0))};
    const Absence week{seconds(at(3, 9, 0)), seconds(at(3, 14, 0))};
    // It ends exactly at the current second, the edge at which an absence no longer counts.
    const Absence over{seconds(at(3, 2, 0)), seconds(now)};
    // Five days ahead but with start equal to end, so it is dropped for having no duration, not
    // for being past.
    const Absence empty{seconds(at(3, 8, 0)), seconds(at(3, 8, 0))};
    struct Case {
        const char* name;
        std::optional<std::vector<Absence>> absences;
        std::optional<QString> lines;
    };
    // The afternoon is given before the morning and the lines still come out by start. Lines with
    // equal wording are merged into one, and when no line is left the result is nullopt, not an
    // empty string.
    const std::vector<Case> cases{
        {"none", std::nullopt, std::nullopt},
        {"an empty list", std::vector<Absence>{}, std::nullopt},
        {"morning and afternoon", std::vector{afternoon, morning},
         QStringLiteral("Absent le 5 mars\nAbsent le 5 mars après-midi")},
        {"a morning and the whole day word the same", std::vector{morning, wholeDay},
         QStringLiteral("Absent le 5 mars")},
        {"a range", std::vector{week}, QStringLiteral("Absent de 9 mars au 13 mars")},
        {"over at this second, or empty", std::vector{over, empty}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(absenceLines(c.absences, now, paris), c.lines) << c.name;

    EXPECT_EQ(upcomingAbsenceText(std::nullopt, now, paris), std::nullopt);
    EXPECT_EQ(upcomingAbsenceText(std::vector{wholeDay}, now, paris), QStringLiteral("Absent le 5 mars"));
    // Days in a row join; a week ahead is the limit.
    EXPECT_EQ(
        upcomingAbsenceText(std::vector{wholeDay, Absence{seconds(at(3, 6, 0)), seconds(at(3, 7, 0))}}, now, paris),
        QStringLiteral("Absent de 5 mars au 6 mars"));
    // This absence starts 17 days after the current moment, past the one-week limit, so there is
    // no text although the absence is valid.
    EXPECT_EQ(upcomingAbsenceText(std::vector{Absence{seconds(at(3, 20, 0)), seconds(at(3, 21, 0))}}, now, paris),
              std::nullopt);
}

TEST(AvailabilityWordingTest, SortingKeepsEqualStartsInOrder)
{
    // Two absences start at 10 and the longer one comes first. A sort that also compared ends
    // would put {10, 15} before {10, 20}; the expected order moves just {30, 40}.
    std::vector<ProfilePresence::Absence> absences{{30, 40}, {10, 20}, {10, 15}};
    zelvo::sortAbsencesByStart(absences);
    EXPECT_EQ(absences, (std::vector<ProfilePresence::Absence>{{10, 20}, {10, 15}, {30, 40}}));
}

} // namespace
