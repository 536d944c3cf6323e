// What a bubble writes after its text: the French time texts against the reference day, the
// timestamp record (time, clock while sending, receipt, read tint) and how its ticks are drawn.

#include <gtest/gtest.h>

#include "ZelvoChat/Bubble/MessageTimeText.h"
#include "ZelvoChat/Bubble/MessageTimestamp.h"

using namespace zelvo;
using Status = parlume::PreviewReceipt::Status;

// Each row gives a message's moment, the reference day and the exact French text expected. The
// reference day is an argument, so no row depends on the date the test runs.
TEST(MessageTimeTextTest, frenchTextTable)
{
    // A named zone keeps the expected clock times the same whatever zone the machine is set to.
    const QTimeZone paris("Europe/Paris");
    const MessageTimeText times(paris);
    const auto at = [&](int y, int m, int d, int h, int min) {
        return QDateTime(QDate(y, m, d), QTime(h, min), paris);
    };
    // `date` is when the message was sent and `day` is the day it is read against. "Hier" and the
    // bare clock time both come from comparing the two.
    struct Case {
        const char* what;
        QDateTime date;
        QDate day;
        QString text;
    };
    const QDate day(2026, 12, 19);
    // The last row gives its moment in UTC: 23:30 on 18 December is 00:30 on the 19th in Paris,
    // one hour ahead in winter. That is the reference day, so the clock stands alone. Compared by
    // UTC dates it would read "Hier".
    const std::vector<Case> cases = {
        {"earlier today: the clock alone", at(2026, 12, 19, 9, 5), day, QStringLiteral("09:05")},
        {"yesterday", at(2026, 12, 18, 23, 59), day, QStringLiteral("Hier · 23:59")},
        {"two days back this year: day and abbreviated month", at(2026, 12, 17, 14, 30), day,
         QStringLiteral("17 déc. · 14:30")},
        {"an earlier year carries it", at(2025, 3, 2, 8, 0), day, QStringLiteral("2 mars 2025 · 08:00")},
        {"after midnight, before the day is refreshed: the date form", at(2026, 12, 20, 0, 10), day,
         QStringLiteral("20 déc. · 00:10")},
        {"yesterday across the new year", at(2025, 12, 31, 22, 0), QDate(2026, 1, 1), QStringLiteral("Hier · 22:00")},
        {"the day is the zone's, not UTC's", QDateTime(QDate(2026, 12, 18), QTime(23, 30), QTimeZone::utc()), day,
         QStringLiteral("00:30")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(times.text(c.date, c.day), c.text);
    }
    // The overload taking seconds since the epoch has to agree with the first row of the table.
    EXPECT_EQ(times.text(at(2026, 12, 19, 9, 5).toSecsSinceEpoch(), day), QStringLiteral("09:05"));
}

TEST(MessageTimestampTest, recordTable)
{
    // An empty `expected` means that no record is made at all, which differs from a record whose
    // fields are all empty.
    struct Case {
        const char* what;
        MessageTimestamp::Inputs inputs;
        std::optional<MessageTimestamp> expected;
    };
    const QString t = QStringLiteral("10:00");
    const QColor tint = MessageTimestamp::readTintColor();
    // The rows also fix which input wins. Sending hides the receipt even when `read` is set, and
    // `read` beats `delivered`. Without `usesDefaultLook` the read tint stays empty, as in the
    // "read wins over delivered" row.
    const std::vector<Case> cases = {
        {"incoming without send time or preview: nothing drawn", {.outgoing = false}, std::nullopt},
        {"incoming: only the time", {.time = t, .outgoing = false}, MessageTimestamp{.time = t}},
        {"sending: the clock and no receipt, even when read",
         {.time = t, .outgoing = true, .hasPreview = true, .read = true},
         MessageTimestamp{.time = t, .sending = true}},
        {"accepted preview: sent",
         {.time = t, .outgoing = true, .hasPreview = true, .previewAccepted = true},
         MessageTimestamp{.time = t, .receipt = Status::sent}},
        {"delivered",
         {.time = t, .outgoing = true, .delivered = true},
         MessageTimestamp{.time = t, .receipt = Status::delivered}},
        {"read wins over delivered",
         {.time = t, .outgoing = true, .delivered = true, .read = true},
         MessageTimestamp{.time = t, .receipt = Status::read}},
        {"the default look carries the read tint",
         {.outgoing = true, .read = true, .usesDefaultLook = true, .matchesText = true},
         MessageTimestamp{.receipt = Status::read, .readTint = tint, .matchesText = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MessageTimestamp::of(c.inputs), c.expected);
    }
    // The rows above take the tint from the function itself, so they would pass with any colour.
    // This line pins the actual value.
    EXPECT_EQ(tint, QColor::fromRgbF(0.62f, 0.97f, 0.93f));
}

TEST(MessageTimestampTest, ticksTable)
{
    // `tint` says whether a read tint is available, and `matchesText` whether the ticks take the
    // text's colour. When both are set on a read message, the text's colour wins.
    struct Case {
        const char* what;
        Status status;
        bool tint;
        bool matchesText;
        MessageReceipt receipt;
    };
    // Opacity is 0.76 for sent and delivered, and rises to 1 for read or whenever the ticks match
    // the text. A tint passed with sent or delivered changes nothing.
    const std::vector<Case> cases = {
        {"sent: one tick at 0.76", Status::sent, true, false, {false, false, 0.76, QStringLiteral("Envoyé")}},
        {"delivered: two ticks at 0.76 in the surrounding colour",
         Status::delivered,
         true,
         false,
         {true, false, 0.76, QStringLiteral("Distribué")}},
        {"read with a tint: two tinted ticks at full opacity",
         Status::read,
         true,
         false,
         {true, true, 1, QStringLiteral("Lu")}},
        {"read matching the text: the text's colour", Status::read, true, true, {true, false, 1, QStringLiteral("Lu")}},
        {"read without a tint", Status::read, false, false, {true, false, 1, QStringLiteral("Lu")}},
        {"delivered matching the text: full opacity",
         Status::delivered,
         false,
         true,
         {true, false, 1, QStringLiteral("Distribué")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MessageReceipt::of(c.status, c.tint, c.matchesText), c.receipt);
    }

    // As the view draws it: the clock rather than ticks while sending, and one description.
    const auto sending = BubbleTimestamp::of(
        MessageTimestamp{.time = QStringLiteral("10:00"), .receipt = Status::read, .sending = true});
    EXPECT_TRUE(sending.sending);
    // The record carries a read receipt on purpose: while sending, neither the ticks nor the
    // spoken text may show it.
    EXPECT_FALSE(sending.ticks);
    EXPECT_EQ(sending.spoken, QStringLiteral("Envoi en cours"));
    const auto read = BubbleTimestamp::of(MessageTimestamp{.time = QStringLiteral("10:00"), .receipt = Status::read});
    EXPECT_TRUE(read.ticks && read.doubleTick);
    // The spoken text joins its parts with commas: state, time, then receipt. Without a time, a
    // sent message is just "Envoyé", with the word not repeated for the receipt.
    EXPECT_EQ(read.spoken, QStringLiteral("Envoyé, 10:00, Lu"));
    EXPECT_EQ(BubbleTimestamp::of(MessageTimestamp{.receipt = Status::sent}).spoken, QStringLiteral("Envoyé"));
    // No record gives a timestamp that is not shown, so the view needs no separate case for it.
    EXPECT_FALSE(BubbleTimestamp::of(std::nullopt).shown);
}
