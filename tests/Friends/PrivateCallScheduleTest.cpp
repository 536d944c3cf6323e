#include <gtest/gtest.h>

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Friends/PrivateCallSchedule.h"
#include "ParlumeCore/Friends/ProfileGenderCategory.h"
#include "ParlumeCore/Friends/UpcomingAbsence.h"

using namespace parlume;
using nlohmann::json;
using Day = PrivateCallSchedule::Day;
using Absence = ProfilePresence::Absence;

namespace {

const QTimeZone paris("Europe/Paris");
// A Monday.
const QDate monday(2026, 3, 2);

QDateTime on(QDate date, int hour, int minute = 0)
{
    return QDateTime(date, QTime(hour, minute), paris);
}

PrivateCallSchedule scheduleOf(std::set<Day> days, int start, int end)
{
    return PrivateCallSchedule{{*PrivateCallSchedule::Slot::make(std::move(days), start, end)}};
}

std::string decodingErrorOf(const json& j)
{
    try {
        Codec<PrivateCallSchedule>::decode(j);
    } catch (const DecodingError& error) {
        return error.what();
    }
    return "decoded";
}

} // namespace

TEST(PrivateCallSchedule, ASlotPastMidnightEndsOnTheFollowingDay)
{
    ASSERT_TRUE(paris.isValid());
    const QDate friday = monday.addDays(4), saturday = monday.addDays(5), sunday = monday.addDays(6);
    const auto night = scheduleOf({Day::friday}, 1320, 360);
    const struct {
        const char* why;
        QDateTime moment;
        bool inside;
    } cases[] = {
        {"Friday 23:00", on(friday, 23), true},
        {"Saturday 05:59", on(saturday, 5, 59), true},
        {"Saturday 06:00", on(saturday, 6), false},
        {"Friday 21:59", on(friday, 21, 59), false},
        {"Thursday 23:00", on(friday.addDays(-1), 23), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(night.contains(c.moment, paris), c.inside) << c.why;

    // The day before Sunday is Saturday.
    EXPECT_TRUE(scheduleOf({Day::saturday}, 1320, 360).contains(on(sunday, 3), paris));
    // A slot within the day.
    const auto lunch = scheduleOf({Day::monday, Day::wednesday}, 720, 810);
    EXPECT_TRUE(lunch.contains(on(monday, 12), paris));
    EXPECT_FALSE(lunch.contains(on(monday, 13, 30), paris));
    EXPECT_FALSE(lunch.contains(on(monday.addDays(1), 12), paris));
    // The moment is read in the calendar's zone: 11:00 UTC is 12:00 in Paris in March.
    EXPECT_TRUE(lunch.contains(QDateTime(monday, QTime(11, 0), Qt::UTC), paris));
    EXPECT_FALSE(lunch.contains(QDateTime(monday, QTime(11, 0), Qt::UTC), QTimeZone::utc()));
}

TEST(PrivateCallSchedule, DecodingRefusesEveryInvalidSlot)
{
    const auto decoded = Codec<PrivateCallSchedule>::decode(
        json{{"slots", json::array({{{"days", json::array({6, 2, 6})}, {"startMinute", 1320}, {"endMinute", 360}}})}});
    EXPECT_EQ(decoded, scheduleOf({Day::monday, Day::friday}, 1320, 360));
    EXPECT_EQ(Codec<PrivateCallSchedule>::decode(Codec<PrivateCallSchedule>::encode(decoded)), decoded);

    const auto empty = Codec<PrivateCallSchedule>::decode(json{{"slots", json::array()}});
    EXPECT_TRUE(empty.slots.empty());
    EXPECT_FALSE(empty.contains(on(monday, 12), paris));

    auto slot = [](json days, json start, json end) {
        return json{{"slots", json::array({{{"days", {1}}, {"startMinute", 0}, {"endMinute", 60}},
                                           {{"days", days}, {"startMinute", start}, {"endMinute", end}}})}};
    };
    const std::string invalidSlot = "key \"slots[1].startMinute\": Invalid private-call slot";
    EXPECT_EQ(decodingErrorOf(slot({2}, 600, 600)), invalidSlot);
    EXPECT_EQ(decodingErrorOf(slot({2}, 600, 1440)), invalidSlot);
    EXPECT_EQ(decodingErrorOf(slot({2}, -1, 600)), invalidSlot);
    EXPECT_EQ(decodingErrorOf(slot(json::array(), 600, 700)), invalidSlot);
    EXPECT_NE(decodingErrorOf(slot({0}, 600, 700)), "decoded");
    EXPECT_NE(decodingErrorOf(slot({8}, 600, 700)), "decoded");
    EXPECT_NE(decodingErrorOf(json{{"slots", json::array({{{"days", {1}}, {"startMinute", 1}}})}}), "decoded");

    EXPECT_FALSE(PrivateCallSchedule::Slot::make({}, 1, 2));
    EXPECT_FALSE(privateCallDayFromRawValue(0));
    EXPECT_EQ(privateCallDayFromRawValue(1), Day::sunday);
}

TEST(UpcomingAbsence, JoinsConsecutiveDaysWithinAWeek)
{
    const QDateTime now = on(monday, 9);
    auto days = [](QDate first, QDate last) {
        return UpcomingAbsence{first.startOfDay(paris), last.startOfDay(paris)};
    };
    auto absence = [](QDateTime from, QDateTime to) { return Absence::fromDates(from, to); };
    const QDate tuesday = monday.addDays(1), wednesday = monday.addDays(2);
    const struct {
        const char* why;
        std::vector<Absence> absences;
        std::optional<UpcomingAbsence> expected;
    } cases[] = {
        {"two hours on Monday", {absence(on(monday, 10), on(monday, 12))}, days(monday, monday)},
        {"ending at midnight", {absence(on(monday, 10), tuesday.startOfDay(paris))}, days(monday, monday)},
        {"Monday and Tuesday join",
         {absence(on(tuesday, 8), on(tuesday, 18)), absence(on(monday, 10), on(monday, 18))},
         days(monday, tuesday)},
        {"Monday and Wednesday do not",
         {absence(on(monday, 10), on(monday, 18)), absence(on(wednesday, 8), on(wednesday, 18))},
         days(monday, monday)},
        {"starting seven days after today",
         {absence(on(monday.addDays(7), 8), on(monday.addDays(8), 8))},
         days(monday.addDays(7), monday.addDays(8))},
        {"starting eight days after today",
         {absence(on(monday.addDays(8), 8), on(monday.addDays(9), 8))},
         std::nullopt},
        {"started last week, ends tomorrow",
         {absence(on(monday.addDays(-5), 8), on(tuesday, 12))},
         days(monday.addDays(-5), tuesday)},
        {"ended a second ago", {absence(on(monday, 7), now.addSecs(-1))}, std::nullopt},
        {"empty", {absence(on(tuesday, 7), on(tuesday, 7))}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpcomingAbsence::upcoming(c.absences, now, paris), c.expected) << c.why;
}

TEST(ProfileGenderCategory, TheShippedCatalogueIsReadOnceAndAMissingOneIsEmpty)
{
    const auto& catalogue = ProfileGenderCategory::catalogue();
    ASSERT_FALSE(catalogue.empty());
    for (const auto& category : catalogue) {
        EXPECT_FALSE(category.title.isEmpty());
        EXPECT_FALSE(category.choices.isEmpty()) << category.title.toStdString();
    }
    EXPECT_EQ(&ProfileGenderCategory::catalogue(), &catalogue);
    EXPECT_TRUE(ProfileGenderCategory::load(QStringLiteral(":/parlume/Absent.json")).empty());
    EXPECT_EQ(Codec<ProfileGenderCategory>::decode(json{{"title", "A"}, {"choices", {"x", "y"}}}),
              (ProfileGenderCategory{QStringLiteral("A"), {QStringLiteral("x"), QStringLiteral("y")}}));
}
