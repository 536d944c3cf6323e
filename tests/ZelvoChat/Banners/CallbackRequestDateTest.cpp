// The sending date of a call-back request as its lists write it, in Paris, around the night the
// clocks go forward.

#include <gtest/gtest.h>

#include "ZelvoChat/Banners/CallbackRequestDate.h"

namespace {

const QTimeZone paris("Europe/Paris");

std::int64_t at(int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), paris).toSecsSinceEpoch();
}

TEST(CallbackRequestDateTest, TodayYesterdayAndOtherDays)
{
    // Sunday 29 March 2026, 3:30 in Paris: the night's 2:00 was skipped, so 23:50 on Saturday is
    // under three hours ago and still yesterday; 00:10 is today.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(at(3, 29, 3, 30), Qt::UTC);
    struct Case {
        std::int64_t sentAt;
        const char* text;
    };
    const Case cases[] = {
        {at(3, 29, 0, 10), "Aujourd’hui à 00:10"},
        // A time later today (a clock a little ahead) is still today.
        {at(3, 29, 18, 0), "Aujourd’hui à 18:00"},
        {at(3, 28, 23, 50), "Hier à 23:50"},
        {at(3, 28, 0, 5), "Hier à 00:05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zelvo::callbackRequestDateText(c.sentAt, now, paris), QString::fromUtf8(c.text));
    }
    // Two days ago: the full form, with the abbreviated month, the year and the time.
    const QString older = zelvo::callbackRequestDateText(at(3, 27, 9, 5), now, paris);
    EXPECT_TRUE(older.contains(QStringLiteral("27")) && older.contains(QStringLiteral("mars")) &&
                older.contains(QStringLiteral("2026")) && older.contains(QStringLiteral("09:05")))
        << older.toStdString();
    EXPECT_FALSE(older.startsWith(QStringLiteral("Hier")));

    EXPECT_EQ(zelvo::callbackRequestDateLabel(at(3, 27, 9, 5), paris),
              QStringLiteral("Demande envoyée le vendredi 27 mars 2026 à 09:05"));
}

} // namespace
