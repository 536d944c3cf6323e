/*
 * Checks when notifications are quiet: a moment is read as a wall-clock minute in a given time
 * zone and held against a window that includes its start and excludes its end. The switch and the
 * two bounds come from a settings store, with defaults for what is absent or of the wrong type.
 * The fixture gives each of its tests an empty store in a temporary folder, while the last test
 * applies the window rule to bare numbers, without a store.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Notifications/NotificationQuietHours.h"
#include "ParlumeCore/Settings/SettingsStore.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <vector>

using namespace parlume;

namespace {

using Q = NotificationQuietHours;

class NotificationQuietHoursTest : public ::testing::Test {
protected:
    // A moment whose wall-clock time in `zone` is hh:mm.
    static QDateTime at(int hour, int minute, const QTimeZone& zone = QTimeZone::utc())
    {
        // The date is arbitrary, as only the time of day matters. Converting to UTC removes the
        // original zone from the value, so isQuiet has to use the zone it is given.
        return QDateTime(QDate(2024, 3, 10), QTime(hour, minute), zone).toUTC();
    }

    // Building and reading the moment both in UTC makes hour and minute exactly what the window is
    // compared with.
    bool quietAt(int hour, int minute) const { return Q::isQuiet(at(hour, minute), QTimeZone::utc(), store); }

    // Must stay declared before the store, whose initialiser asks this folder for a path. Members
    // are destroyed in reverse, so the folder also outlives the store.
    QTemporaryDir dir;
    SettingsStore store{dir.filePath(QStringLiteral("settings.json"))};
};

struct Moment {
    int hour;
    int minute;
    bool quiet;
};

} // namespace

TEST_F(NotificationQuietHoursTest, WithNothingStoredTheNightUpTo6IsQuiet)
{
    // The key names are written out because settings already stored under them would no longer be
    // found after a rename.
    EXPECT_EQ(Q::enabledKey, QStringLiteral("zelvochat.notifications.quiet-hours.enabled"));
    EXPECT_EQ(Q::startKey, QStringLiteral("zelvochat.notifications.quiet-hours.start"));
    EXPECT_EQ(Q::endKey, QStringLiteral("zelvochat.notifications.quiet-hours.end"));
    // The default window is 0 to 360 minutes: 5:59 is minute 359 and still quiet, 6:00 is minute
    // 360 and no longer is.
    for (const auto& m : std::vector<Moment>{
             {0, 0, true}, {3, 0, true}, {5, 59, true}, {6, 0, false}, {12, 0, false}, {23, 59, false}}) {
        SCOPED_TRACE(::testing::Message() << m.hour << ":" << m.minute);
        EXPECT_EQ(quietAt(m.hour, m.minute), m.quiet);
    }
}

TEST_F(NotificationQuietHoursTest, AWindowAcrossMidnightIncludesItsStartAndExcludesItsEnd)
{
    store.setValue(Q::startKey, 1320); // 22:00
    store.setValue(Q::endKey, 420);    // 07:00
    // A start after the end wraps around midnight, so the quiet minutes are those from 1320 on and
    // those below 420. 6:59 is minute 419, the last quiet one.
    for (const auto& m : std::vector<Moment>{{22, 0, true},
                                             {23, 30, true},
                                             {0, 0, true},
                                             {6, 59, true},
                                             {7, 0, false},
                                             {12, 0, false},
                                             {21, 59, false}}) {
        SCOPED_TRACE(::testing::Message() << m.hour << ":" << m.minute);
        EXPECT_EQ(quietAt(m.hour, m.minute), m.quiet);
    }
}

TEST_F(NotificationQuietHoursTest, TheHourIsReadInTheGivenTimeZone)
{
    const QTimeZone paris(3600);                                // fixed UTC+1, so no tz data is needed
    const QDateTime halfPastMidnightInParis = at(0, 30, paris); // 23:30 UTC the day before
    // One instant gives two answers under the default window: minute 30 in the first zone is
    // inside it, minute 1410 in UTC is not.
    EXPECT_TRUE(Q::isQuiet(halfPastMidnightInParis, paris, store));
    EXPECT_FALSE(Q::isQuiet(halfPastMidnightInParis, QTimeZone::utc(), store));
}

TEST_F(NotificationQuietHoursTest, StoredSettingsDecideAtEveryCall)
{
    // The settings are raw Json so that a row can store a value of the wrong type.
    struct Case {
        const char* what;
        Json enabled; // null: not stored
        Json start;
        Json end;
        std::vector<Moment> moments;
    };
    // A bound of the wrong type falls back to its own default: the text "120" gives a window of 0
    // to 240, and the fraction 240.5 one of 120 to 360. A whole number out of range gets no such
    // fallback. An end of 1440 or a start of -60 makes the window never quiet, even at 3:00, which
    // the defaults would cover.
    const std::vector<Case> cases = {
        {"switched off", false, nullptr, nullptr, {{3, 0, false}}},
        {"switched off, whatever the window", false, 0, 1439, {{0, 0, false}, {12, 0, false}}},
        {"switch stored as text stays on", "false", nullptr, nullptr, {{3, 0, true}}},
        {"switch stored as a number stays on", 0, nullptr, nullptr, {{3, 0, true}}},
        {"start equal to end is never quiet", true, 600, 600, {{10, 0, false}, {3, 0, false}, {23, 59, false}}},
        {"end of 1440", nullptr, 1320, 1440, {{23, 0, false}, {3, 0, false}}},
        {"negative start", nullptr, -60, 360, {{3, 0, false}, {23, 30, false}}},
        {"end far beyond a day", nullptr, 0, 1LL << 40, {{3, 0, false}}},
        {"a start as text counts as absent", nullptr, "120", 240, {{1, 0, true}, {4, 0, false}}},
        {"an end as a fraction counts as absent", nullptr, 120, 240.5, {{5, 0, true}, {6, 0, false}}},
        {"a daytime window", true, 720, 840, {{11, 59, false}, {12, 0, true}, {13, 59, true}, {14, 0, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same store throughout: each change must show at the next question.
        store.setValue(Q::enabledKey, c.enabled);
        // Null is written as well, so that a bound from the row before does not carry over into
        // this one.
        store.setValue(Q::startKey, c.start);
        store.setValue(Q::endKey, c.end);
        for (const auto& m : c.moments) {
            SCOPED_TRACE(::testing::Message() << m.hour << ":" << m.minute);
            EXPECT_EQ(quietAt(m.hour, m.minute), m.quiet);
        }
    }
}

TEST(NotificationQuietHours, TheWindowRuleOnItsBounds)
{
    struct Case {
        std::int64_t minute, start, end;
        bool inside;
    };
    // An end of 0 with a later start means up to midnight. The last four rows need an explicit
    // range check: a plain wrapping comparison would accept 1440 as after 1320, -1 as before 420,
    // and 100 as before 420 despite a start of 1440.
    for (const auto& c : std::vector<Case>{{0, 0, 360, true},
                                           {359, 0, 360, true},
                                           {360, 0, 360, false},
                                           {1439, 1320, 0, true},
                                           {0, 1320, 0, false},
                                           {1320, 1320, 0, true},
                                           {1439, 0, 1439, false},
                                           {1438, 0, 1439, true},
                                           {500, 500, 500, false},
                                           {1440, 1320, 420, false},
                                           {-1, 1320, 420, false},
                                           {100, 1440, 420, false},
                                           {100, 1320, -1, false}}) {
        SCOPED_TRACE(::testing::Message() << c.minute << " in " << c.start << "..<" << c.end);
        EXPECT_EQ(Q::contains(c.minute, c.start, c.end), c.inside);
    }
}
