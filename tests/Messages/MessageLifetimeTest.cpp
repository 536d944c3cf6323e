#include "ParlumeCore/Messages/MessageLifetime.h"
#include "ParlumeCore/Codec/Json.h"

#include <gtest/gtest.h>

using namespace parlume;

namespace {

struct LifetimeRow {
    MessageLifetime lifetime;
    ConversationTimer timer;
    std::int64_t seconds;
    const char* label;
    int pickerPosition;
};

const LifetimeRow rows[] = {
    {MessageLifetime::permanent, ConversationTimer::off, 0, "Conserver", 0},
    {MessageLifetime::oneMinute, ConversationTimer::oneMinute, 60, "1 minute", 4},
    {MessageLifetime::fiveMinutes, ConversationTimer::fiveMinutes, 300, "5 minutes", 4},
    {MessageLifetime::oneHour, ConversationTimer::oneHour, 3600, "1 heure", 3},
    {MessageLifetime::oneDay, ConversationTimer::oneDay, 86400, "1 jour", 2},
    {MessageLifetime::thirtyHours, ConversationTimer::thirtyHours, 108000, "30 heures", 2},
    {MessageLifetime::oneWeek, ConversationTimer::oneWeek, 604800, "7 jours", 1},
};

} // namespace

TEST(MessageLifetime, SecondsLabelsAndMenuPositionsOfEveryCase)
{
    ASSERT_EQ(std::size(rows), allMessageLifetimes.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const LifetimeRow& row = rows[i];
        SCOPED_TRACE(row.label);
        EXPECT_EQ(allMessageLifetimes[i], row.lifetime);
        EXPECT_EQ(allConversationTimers[i], row.timer);
        EXPECT_EQ(rawValue(row.lifetime), row.seconds);
        EXPECT_EQ(rawValue(row.timer), row.seconds);
        EXPECT_EQ(messageLifetimeFromRawValue(row.seconds), row.lifetime);
        EXPECT_EQ(conversationTimerFromRawValue(row.seconds), row.timer);
        EXPECT_EQ(label(row.lifetime), QString::fromUtf8(row.label));
        EXPECT_EQ(label(row.timer), QString::fromUtf8(row.label));
        EXPECT_EQ(pickerPosition(row.lifetime), row.pickerPosition);
        EXPECT_EQ(pickerPosition(row.timer), row.pickerPosition);
        // The menu choice a value is shown under holds a value of the same neighbourhood.
        EXPECT_EQ(pickerPosition(messageLifetimePickerOptions().at(row.pickerPosition)), row.pickerPosition);
    }
}

TEST(MessageLifetime, MenusOfferFiveChoicesWithoutFiveMinutesOrOneDay)
{
    EXPECT_EQ(
        messageLifetimePickerOptions(),
        (QList<MessageLifetime>{MessageLifetime::permanent, MessageLifetime::oneWeek, MessageLifetime::thirtyHours,
                                MessageLifetime::oneHour, MessageLifetime::oneMinute}));
    EXPECT_EQ(
        conversationTimerPickerOptions(),
        (QList<ConversationTimer>{ConversationTimer::off, ConversationTimer::oneWeek, ConversationTimer::thirtyHours,
                                  ConversationTimer::oneHour, ConversationTimer::oneMinute}));
}

TEST(MessageLifetime, OtherNumbersOfSecondsGiveNoValue)
{
    for (std::int64_t seconds :
         std::initializer_list<std::int64_t>{-60, 1, 59, 120, 7200, 604801, std::numeric_limits<std::int64_t>::max()}) {
        EXPECT_FALSE(messageLifetimeFromRawValue(seconds)) << seconds;
        EXPECT_FALSE(conversationTimerFromRawValue(seconds)) << seconds;
    }
}

TEST(MessageLifetime, JsonIsTheNumberOfSecondsAndAnythingElseFailsTheRecord)
{
    const Json record = {{"lifetime", 86400}, {"timer", 0}};
    EXPECT_EQ(required<MessageLifetime>(record, "lifetime"), MessageLifetime::oneDay);
    EXPECT_EQ(required<ConversationTimer>(record, "timer"), ConversationTimer::off);
    EXPECT_EQ(dumpJson(Codec<MessageLifetime>::encode(MessageLifetime::thirtyHours)), "108000");

    for (const char* text :
         {R"({"lifetime":7200})", R"({"lifetime":60.0})", R"({"lifetime":"60"})", R"({"lifetime":true})"}) {
        SCOPED_TRACE(text);
        const Json bad = parseJson(QByteArray(text));
        try {
            required<MessageLifetime>(bad, "lifetime");
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.key(), "lifetime");
        }
    }
}
