// A message's details: the versions of its history under their labels, the rows, chips and time
// lines of its reactions, and the withdrawal of one of this device's placements, which goes
// through the bubble's writer like any other reaction change.

#include <gtest/gtest.h>

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Messages/MessageReactions.h"
#include "ZelvoChat/Bubble/BubbleReactions.h"
#include "ZelvoChat/Bubble/MessageDetailSheet.h"
#include "ZelvoChat/Bubble/MessageTimeText.h"
#include "support/TaskRunner.h"

using namespace zelvo;
using parlume::MessageReactions;

namespace {

// Three distinct ids, so that mixed-up roles show: me is this device, author sent the message,
// other is neither.
const QUuid me = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000a1}"));
const QUuid author = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000b2}"));
const QUuid other = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000c3}"));
const QString heart = QStringLiteral("❤️");
const QString laugh = QStringLiteral("😂");
// The zone is named rather than taken from the machine, so the expected days hold wherever the
// tests run.
const QTimeZone paris("Europe/Paris");
// 13 June 2026, 10:05 in Paris.
constexpr std::int64_t morning = 1'781'337'900;

// Labels follow the position in the list: the first version is Original, the last of several is
// Version actuelle, and those between are numbered with the original counted as 1. A message with
// no edit by its sender has one version, still called Original.
TEST(MessageDetailSheetTest, TheHistoryListsTheTextAsSentThenTheAuthorsEditsUnderTheirLabels)
{
    struct Row {
        const char* name;
        QString sent;
        std::map<QUuid, std::vector<QString>> edits;
        std::vector<std::pair<QString, QString>> expected;
    };
    const Row rows[] = {
        {"no edit", QStringLiteral("Salut"), {}, {{QStringLiteral("Original"), QStringLiteral("Salut")}}},
        {"two edits",
         QStringLiteral("Rdv 9h"),
         {{author, {QStringLiteral("Rdv 9 h"), QStringLiteral("Rdv 9 h 30")}}},
         {{QStringLiteral("Original"), QStringLiteral("Rdv 9h")},
          {QStringLiteral("Version 2"), QStringLiteral("Rdv 9 h")},
          {QStringLiteral("Version actuelle"), QStringLiteral("Rdv 9 h 30")}}},
        {"another sender's edit is no version",
         QStringLiteral("Salut"),
         {{other, {QStringLiteral("Piraté")}}},
         {{QStringLiteral("Original"), QStringLiteral("Salut")}}},
        {"a photo without caption, then one",
         QString(),
         {{author, {QStringLiteral("   ")}}},
         {{QStringLiteral("Original"), QStringLiteral("Sans légende")},
          {QStringLiteral("Version actuelle"), QStringLiteral("   ")}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The history is keyed by who made each edit, and author is passed as the sender, so edits
        // filed under other must drop out.
        const auto versions = messageVersions(row.sent, author, MessageDecorations{.editHistory = row.edits});
        std::vector<std::pair<QString, QString>> shown;
        for (const auto& version : versions)
            shown.emplace_back(version.label, version.text);
        EXPECT_EQ(shown, row.expected);
        // The flag tells the placeholder Sans légende from a text somebody typed. An edit made of
        // three spaces counts as a text and is shown as it is.
        EXPECT_EQ(versions.front().captionless, row.sent.isEmpty());
    }
}

TEST(MessageDetailSheetTest, ReactionChipsNameTheAuthorCountPlacementsAndListTheirTimes)
{
    const MessageTimeText times(paris);
    const QDate today(2026, 6, 13);
    const std::vector<ReactionGroup> groups{
        {heart,
         {{.device = author, .name = QStringLiteral("Bob"), .times = {morning}},
          {.device = me, .name = QStringLiteral("Moi"), .times = {morning - 86'400, std::nullopt, morning + 60}}}},
        {laugh, {{.device = other, .name = QStringLiteral("Zoé"), .times = {1, 2, 3, 4, 5, 6, 7}}}},
    };
    struct Row {
        const char* name;
        ReactionDetailInputs inputs;
        bool ownRemovable;
    };
    // A placement can be withdrawn when it belongs to inputs.device and decorate is true. The
    // second and third rows each take one of these conditions away.
    const Row rows[] = {
        {"this device with a writer", {.author = author, .device = me, .decorate = true, .day = today}, true},
        {"no writer: nothing to withdraw", {.author = author, .device = me, .decorate = false, .day = today}, false},
        {"no device", {.author = author, .device = std::nullopt, .decorate = true, .day = today}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto shown = reactionDetailRows(groups, row.inputs, times);
        ASSERT_EQ(shown.size(), 2u);
        const ReactionChipRow& bobs = shown[0].chips.at(0);
        EXPECT_EQ(bobs.countText, QStringLiteral("×1"));
        EXPECT_EQ(bobs.caption, QStringLiteral("Bob · A écrit le message"));
        EXPECT_TRUE(bobs.wroteMessage);
        EXPECT_EQ(bobs.accessibleValue, QStringLiteral("1 réaction"));
        EXPECT_FALSE(bobs.times.at(0).removable) << "another person's placement";

        const ReactionChipRow& mine = shown[0].chips.at(1);
        EXPECT_EQ(mine.caption, QStringLiteral("Moi"));
        // The placement without a time counts like the others: one the day before, one unknown and
        // one at 10:06 make three.
        EXPECT_EQ(mine.countText, QStringLiteral("×3"));
        EXPECT_EQ(mine.accessibleValue, QStringLiteral("3 réactions"));
        EXPECT_EQ(mine.timesHeight, 87);
        ASSERT_EQ(mine.times.size(), 3);
        // 86,400 seconds before 10:05 on 13 June is 10:05 on 12 June, the day before the one
        // passed in, hence the yesterday prefix.
        EXPECT_EQ(mine.times[0].text, times.text(morning - 86'400, today));
        EXPECT_TRUE(mine.times[0].text.startsWith(MessageTimeText::yesterdayPrefix));
        EXPECT_EQ(mine.times[1].text, QStringLiteral("Heure inconnue"));
        // The line with the unknown time is included: a placement can be withdrawn without its
        // time being known.
        for (const auto& line : mine.times)
            EXPECT_EQ(line.removable, row.ownRemovable);

        EXPECT_EQ(shown[1].chips.at(0).timesHeight, 168) << "seven lines scroll within 168 points";
    }
}

// Gives each test a store whose writer records what it is asked to write. The store points at
// clock and the writer appends to writes, so both are declared before it and outlive it.
class WithdrawalTest : public ::testing::Test {
protected:
    parlume::ManualClock clock;
    std::vector<MessageReactions::Selection> writes;
    BubbleReactionStore store{
        {.clock = &clock, .currentDate = [] { return QDateTime::fromSecsSinceEpoch(morning, Qt::UTC); }}};
    MessageTimeText times{paris};

    WithdrawalTest()
    {
        // The payload is parsed back into a Selection, so tests compare placements and not JSON
        // text. The co_return makes the lambda the coroutine the writer's type asks for.
        store.setConversation(me, [this](QUuid, parlume::MessageExtra::Kind, QString payload) -> QCoro::Task<void> {
            writes.push_back(*MessageReactions::Selection::fromJson(payload));
            co_return;
        });
    }

    // Puts a heart from this device, with the given times, beside one heart from the author. The
    // author's heart keeps the row in place once this device's placements are gone. The store
    // keeps the returned object, filed under the key m.
    BubbleReactions* bubble(std::vector<MessageDecorations::Time> mine)
    {
        MessageDecorations decorations;
        // Selections say who chose which emoji, occurrences say when; both must name the same
        // people and emojis to describe one state.
        decorations.reactionSelections = {{me, {heart}}, {author, {heart}}};
        decorations.reactionOccurrences = {{me, {{heart, std::move(mine)}}}, {author, {{heart, {morning}}}}};
        store.update(QStringLiteral("m"), {.message = QUuid::createUuid(),
                                           .author = author,
                                           .decorations = std::move(decorations),
                                           .decorate = true});
        return store.find(QStringLiteral("m"));
    }
};

TEST_F(WithdrawalTest, APlacementWithdrawnLeavesThroughTheWriterAndTheLastOneClosesItsPopover)
{
    BubbleReactions* reactions = bubble({morning - 60, morning});
    MessageDetailSheet details(reactions, QStringLiteral("Salut"), MessageDetailSheet::reactionsPage,
                               {.times = &times, .day = [] { return QDate(2026, 6, 13); }, .lookup = {}});
    EXPECT_EQ(details.title(), QStringLiteral("Réactions"));
    // Chips carry the device id in upper case without braces, and the search below compares
    // strings exactly, so the id is brought to that form first.
    const QString myDevice = me.toString(QUuid::WithoutBraces).toUpper();
    details.inspect(heart, myDevice);
    details.withdraw(heart, 0);
    // The write may arrive through the event loop, so events run until it does. ASSERT stops the
    // test before writes[0] is read from an empty vector.
    ASSERT_TRUE(parlume::testing::processEventsUntil([&] { return writes.size() == 1; }));
    // A write carries the whole remaining selection, not the change: from 10:04 and 10:05,
    // withdrawing index 0 leaves 10:05.
    EXPECT_EQ(writes[0].timesByEmoji({}), (MessageDecorations::Occurrences{{heart, {morning}}}))
        << "the first placement went, the second stays";
    // A copy of the chips, because own is an iterator into it. The assignment after the second
    // withdrawal ends that iterator's use.
    auto chips = details.reactions().at(0).chips;
    const auto own = std::ranges::find_if(chips, [&](const ReactionChipRow& chip) { return chip.device == myDevice; });
    ASSERT_NE(own, chips.end());
    EXPECT_TRUE(own->inspected) << "the popover stays while a placement is left";

    // Indices count the placements still there, so 0 now means the one that was at 1.
    details.withdraw(heart, 0);
    ASSERT_TRUE(parlume::testing::processEventsUntil([&] { return writes.size() == 2; }));
    // With its last placement gone the emoji has no entry at all, rather than an entry with an
    // empty list.
    EXPECT_TRUE(writes[1].timesByEmoji({}).empty());
    chips = details.reactions().at(0).chips;
    ASSERT_EQ(chips.size(), 1) << "only the author's chip is left";
    EXPECT_FALSE(chips.at(0).inspected);

    // Opened from a sticker, the page scrolls to that emoji's row, no popover open.
    details.showPage(MessageDetailSheet::history);
    // Called while the history page is showing, so focus has to change the page as well as pick
    // the row.
    details.focus(heart);
    EXPECT_TRUE(details.showsReactions());
    EXPECT_EQ(details.focusedRow(), 0);

    // The history page of the same sheet, and back.
    details.showPage(MessageDetailSheet::history);
    EXPECT_EQ(details.title(), QStringLiteral("Modifications"));
    EXPECT_EQ(details.versions().at(0).label, QStringLiteral("Original"));
}

} // namespace
