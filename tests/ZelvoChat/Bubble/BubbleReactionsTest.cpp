// This device's reactions on a bubble: the toggle (occurrences and times, the dark skin tone,
// what changes nothing), the queue of whole selections that one writer sends in order, the
// failure that drops the rest, the preview that stays until the decorations agree or 2 s pass,
// the stamp, the sounds, the withdraw button, and the summary and groups the bubble shows.

#include <gtest/gtest.h>

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Messages/SingleEmoji.h"
#include "ZelvoChat/Bubble/BubbleReactionPicker.h"
#include "ZelvoChat/Bubble/BubbleReactions.h"

#include <QTimeZone>

#include "support/TaskRunner.h"

using namespace zelvo;
using parlume::MessageReactions;
using parlume::testing::drainEvents;
using parlume::testing::processEventsUntil;

namespace {

// This device in the tests: setConversation gets it, and changes made through toggleReaction are
// kept under it. peer is the author that bubble() fills in by default, so a reaction by me counts
// as one by somebody other than the author.
const QUuid me = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000a1}"));
const QUuid peer = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000b2}"));
const QUuid third = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000c3}"));
const QUuid messageId = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000d004}"));
// The dark skin tone form. The toggle turns other tones into it, so the expected values name
// thumbsUp even where a step passes the light or the plain thumb.
const QString thumbsUp = QStringLiteral("👍🏿");
const QString heart = QStringLiteral("❤️");
const QString laugh = QStringLiteral("😂");
// Whole seconds since the epoch. No test moves date, so every reaction added through the store
// carries exactly this time, and stored ones are given as start minus a few seconds to tell them
// apart.
constexpr std::int64_t start = 1'800'000'000;

// One call of decorate, with the payload already parsed back from JSON so that tests compare
// selections rather than text.
struct Write {
    QUuid message;
    parlume::MessageExtra::Kind kind;
    MessageReactions::Selection selection;
};

// Runs a real store against a hand-moved clock, a fixed date and a fake writer. A write is
// recorded in writes as soon as it begins and then hangs on its entry in pending, so a test
// decides when it succeeds or fails; the two vectors grow together, which makes writes[i] the
// write that pending[i] ends.
class BubbleReactionsTest : public ::testing::Test {
protected:
    // Moves only through advance(), and independently of date: advancing it runs out the preview
    // and stamp delays but does not make a message expire or change the time a new reaction gets.
    parlume::ManualClock clock;
    QDateTime date = QDateTime::fromSecsSinceEpoch(start, Qt::UTC);
    std::vector<Write> writes;
    // Each write waits for its completion; a completion's failure fails it.
    std::vector<parlume::Completion<void>> pending;
    std::vector<SoundSlot> sounds;
    // Filled by the callback that opens a sticker's details, which the fixture does not install; a
    // test that wants it calls setConversation again with a third argument.
    std::vector<std::pair<QUuid, QString>> opened;
    // Declared after everything its configuration points to. Members are destroyed in reverse
    // order, so the store goes first, while the clock, date and sounds that it uses still exist.
    BubbleReactionStore store{{.clock = &clock,
                               .currentDate = [this] { return date; },
                               .playSound = [this](SoundSlot slot) { sounds.push_back(slot); }}};

    BubbleReactionsTest()
    {
        // A plain lambda that returns the member coroutine's task. The arguments are taken by
        // value into that coroutine's frame, so a suspended write does not depend on this lambda,
        // which a later setConversation may replace.
        store.setConversation(me, [this](QUuid message, parlume::MessageExtra::Kind kind, QString payload) {
            return decorate(message, kind, std::move(payload));
        });
    }

    // Records the write before the first suspension, so writes shows what has begun, not what has
    // finished. The completion kept in pending and the awaited one are copies that share one
    // outcome: resolving the stored copy resumes this coroutine, and failing it throws from the
    // co_await.
    QCoro::Task<void> decorate(QUuid message, parlume::MessageExtra::Kind kind, QString payload)
    {
        writes.push_back({message, kind, *MessageReactions::Selection::fromJson(payload)});
        parlume::Completion<void> done;
        pending.push_back(done);
        co_await done;
    }

    // Fills in a null message or author and uses the same key "m" for all calls. A second call
    // therefore updates the existing bubble, and tests go on using the pointer from the first call
    // after new decorations have arrived.
    BubbleReactions* bubble(BubbleReactionInputs inputs = {})
    {
        if (inputs.message.isNull()) inputs.message = messageId;
        if (inputs.author.isNull()) inputs.author = peer;
        store.update(QStringLiteral("m"), std::move(inputs));
        return store.find(QStringLiteral("m"));
    }
    // Inputs with writing allowed and no expiry; without an argument the decorations hold no
    // reactions at all.
    static BubbleReactionInputs writable(MessageDecorations decorations = {})
    {
        return {.decorations = std::move(decorations), .decorate = true};
    }
    // Lets every write begun so far finish.
    void finishWrites()
    {
        // An index and a fresh size() at each turn, because draining events can let the writer
        // begin its next queued write, which appends to pending and would invalidate iterators.
        // With three toggles, resolving entry 0 brings entry 1, and so on. Later calls start at 0
        // again, so resolving a completion twice has to change nothing.
        for (std::size_t i = 0; i < pending.size(); ++i) {
            pending[i].resolve();
            drainEvents();
        }
    }
    // Builds decorations as if they had been received, filling the selections and the occurrences
    // from one map so that they cannot disagree. Both optionals are set even for an empty map,
    // unlike in default decorations.
    static MessageDecorations stored(const std::map<QUuid, MessageDecorations::Occurrences>& occurrences)
    {
        MessageDecorations decorations;
        decorations.reactionSelections.emplace();
        decorations.reactionOccurrences.emplace();
        for (const auto& [participant, map] : occurrences) {
            // The subscript creates the entry, so a participant without emojis still gets an empty
            // list.
            auto& emojis = (*decorations.reactionSelections)[participant];
            for (const auto& [emoji, times] : map)
                emojis.push_back(emoji);
            (*decorations.reactionOccurrences)[participant] = map;
        }
        return decorations;
    }
};

TEST_F(BubbleReactionsTest, TogglesOccurrencesAndChangesNothingWhereItMayNot)
{
    using Occurrences = MessageDecorations::Occurrences;
    // The arguments of one toggleReaction call. For a removal, occurrence is the zero-based index
    // among this device's choices of that emoji; the additions here all pass 0.
    struct Step {
        QString emoji;
        int occurrence;
        bool adding;
    };
    struct Case {
        const char* name;
        BubbleReactionInputs inputs;
        std::vector<Step> steps;
        // This device's displayed occurrences after the steps; none: no preview was made.
        std::optional<Occurrences> own;
        // True where an emoji is chosen more than once, which one time per emoji cannot express;
        // the preview must then carry its occurrences, and must not otherwise.
        bool usesOccurrences = false;
    };
    const QDateTime past = QDateTime::fromSecsSinceEpoch(start - 1, Qt::UTC);
    // Valid indexes are 0 and 1. Removing index 0 takes away start - 9 and leaves start - 5, while
    // index 2 is past the end and must change nothing.
    const MessageDecorations twoHearts = stored({{me, {{heart, {start - 9, start - 5}}}}});
    const std::vector<Case> cases{
        {"the same quick reaction three times",
         writable(),
         {{thumbsUp, 0, true}, {thumbsUp, 0, true}, {thumbsUp, 0, true}},
         Occurrences{{thumbsUp, {start, start, start}}},
         true},
        {"two skin tones are one emoji",
         writable(),
         {{QStringLiteral("👍🏻"), 0, true}, {QStringLiteral("👍"), 0, true}},
         Occurrences{{thumbsUp, {start, start}}},
         true},
        {"one of each: times, not occurrences",
         writable(),
         {{heart, 0, true}, {laugh, 0, true}},
         Occurrences{{heart, {start}}, {laugh, {start}}}},
        {"removing one of the stored choices",
         writable(twoHearts),
         {{heart, 0, false}},
         Occurrences{{heart, {start - 5}}}},
        {"removing the last choice drops the emoji",
         writable(stored({{me, {{heart, {start - 9}}}}})),
         {{heart, 0, false}},
         Occurrences{}},
        {"removal past the end", writable(twoHearts), {{heart, 2, false}}, std::nullopt},
        {"removal of an emoji not chosen", writable(twoHearts), {{laugh, 0, false}}, std::nullopt},
        {"an empty emoji", writable(), {{QString(), 0, true}}, std::nullopt},
        {"an expired message",
         BubbleReactionInputs{.expiresAt = past, .decorate = true},
         {{heart, 0, true}},
         std::nullopt},
        {"a conversation without decorate", BubbleReactionInputs{}, {{heart, 0, true}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's bubble with its preview and queue, so that bubble() makes a
        // new one under the same key. Sounds are cleared after the drain, so anything played late
        // by the old case is not counted against the new one.
        store.keepOnly({});
        drainEvents();
        sounds.clear();
        BubbleReactions* reactions = bubble(c.inputs);
        for (const Step& step : c.steps)
            reactions->toggleReaction(step.emoji, step.occurrence, step.adding);
        // No preview differs from an empty one: a refused step makes none and plays nothing, while
        // removing the last choice makes a preview with no emojis, which continues below.
        if (!c.own) {
            EXPECT_FALSE(reactions->preview().has_value());
            EXPECT_TRUE(sounds.empty());
            continue;
        }
        ASSERT_TRUE(reactions->preview().has_value());
        EXPECT_EQ(reactions->preview()->timesByEmoji({}), *c.own);
        EXPECT_EQ(reactions->preview()->occurrences.has_value(), c.usesOccurrences);
        const auto shown = reactions->displayedOccurrences();
        // An empty preview takes this device out of the displayed map altogether instead of
        // leaving an entry with no emojis.
        EXPECT_EQ(shown.contains(me), !c.own->empty());
    }
    // The cases leave their writes suspended; they are ended here, while the vectors and the store
    // are still alive.
    finishWrites();
}

TEST_F(BubbleReactionsTest, OneWriterSendsWholeSelectionsInOrderAndAFailureDropsTheRest)
{
    BubbleReactions* reactions = bubble(writable());
    // The toggles run back to back without the event loop. Each builds on the preview left by the
    // one before, so the selections grow from one heart to two hearts to two hearts and a laugh,
    // though nothing has been confirmed yet.
    reactions->toggleReaction(heart, 0, true);
    reactions->toggleReaction(heart, 0, true);
    reactions->toggleReaction(laugh, 0, true);
    drainEvents();
    // One writer: the first write is under way, the two others wait behind it.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(reactions->saving());
    EXPECT_EQ(reactions->queue().size(), 2u);
    EXPECT_EQ(writes[0].kind, parlume::MessageExtra::Kind::reaction);
    EXPECT_EQ(writes[0].message, messageId);
    finishWrites();
    finishWrites();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].selection.timesByEmoji({}), (MessageDecorations::Occurrences{{heart, {start}}}));
    EXPECT_EQ(writes[1].selection.timesByEmoji({}), (MessageDecorations::Occurrences{{heart, {start, start}}}));
    // emojis names heart once although it was chosen twice; the repeats live in the times. added
    // names the emoji of the latest change alone.
    EXPECT_EQ(writes[2].selection.emojis, (std::vector{heart, laugh}));
    EXPECT_EQ(writes[2].selection.added, laugh);
    EXPECT_FALSE(reactions->saving());
    EXPECT_FALSE(reactions->showsError());

    // The preview stays until the decorations show this device the same times.
    ASSERT_TRUE(reactions->preview().has_value());
    // One heart against the preview's two hearts and a laugh: the decorations lag behind, and
    // dropping the preview now would make reactions vanish for a moment. The next update matches
    // it exactly.
    bubble(writable(stored({{me, {{heart, {start}}}}})));
    EXPECT_TRUE(reactions->preview().has_value());
    bubble(writable(stored({{me, {{heart, {start, start}}, {laugh, {start}}}}})));
    EXPECT_FALSE(reactions->preview().has_value());

    // A failure on the second of three leaves the first written, drops the third and the preview.
    writes.clear();
    // Cleared together with writes, so that the indexes of both start at 0 again for the second
    // half.
    pending.clear();
    reactions->toggleReaction(thumbsUp, 0, true);
    reactions->toggleReaction(thumbsUp, 0, true);
    reactions->toggleReaction(thumbsUp, 0, true);
    // No events are processed before this, so the first toggle must have begun its write during
    // the call itself; only the queued ones wait for the event loop.
    pending[0].resolve();
    // pending[1] does not exist until the writer has resumed and taken the second selection from
    // the queue, so the failure below has to wait for it.
    ASSERT_TRUE(processEventsUntil([&] { return writes.size() == 2; }));
    pending[1].fail(std::make_exception_ptr(parlume::MessagingError(parlume::MessagingError::Case::invalidMessage)));
    ASSERT_TRUE(processEventsUntil([&] { return !reactions->saving(); }));
    drainEvents();
    // Still two: each selection is whole and built on the one before, so the third, which contains
    // the failed change, is not sent.
    EXPECT_EQ(writes.size(), 2u);
    EXPECT_TRUE(reactions->queue().empty());
    EXPECT_FALSE(reactions->preview().has_value());
    EXPECT_TRUE(reactions->showsError());
    EXPECT_EQ(reactions->actionError(),
              parlume::MessagingError(parlume::MessagingError::Case::invalidMessage).description());
    // Back to the stored reactions.
    EXPECT_EQ(reactions->displayedOccurrences().at(me).at(heart).size(), 2u);
    EXPECT_FALSE(reactions->displayedOccurrences().at(me).contains(thumbsUp));
    reactions->dismissError();
    EXPECT_FALSE(reactions->showsError());
}

TEST_F(BubbleReactionsTest, APreviewTheRelayNeverConfirmsGoesTwoSecondsAfterTheLastWrite)
{
    BubbleReactions* reactions = bubble(writable());
    reactions->toggleReaction(heart, 0, true);
    // The clock stands still during the write, so the two seconds count from its end: at 1900 ms
    // the preview is still there, at 2000 ms it is gone. The decorations never change here, which
    // leaves the delay as the only way out.
    finishWrites();
    ASSERT_FALSE(reactions->saving());
    ASSERT_TRUE(reactions->preview().has_value());
    clock.advance(std::chrono::milliseconds(1900));
    drainEvents();
    EXPECT_TRUE(reactions->preview().has_value());
    clock.advance(std::chrono::milliseconds(100));
    drainEvents();
    EXPECT_FALSE(reactions->preview().has_value());
    EXPECT_FALSE(reactions->hasStickers());
}

TEST_F(BubbleReactionsTest, AnAdditionStampsAndPlaysItsSlotARemovalNeither)
{
    BubbleReactions* reactions = bubble(writable(stored({{me, {{heart, {start - 3}}}}})));
    reactions->toggleReaction(thumbsUp, 0, true);
    // The fox has no sound slot of its own and plays the general one, unlike the thumb. As the
    // second addition it raises the stamp's revision to 2.
    reactions->toggleReaction(QStringLiteral("🦊"), 0, true);
    ASSERT_TRUE(reactions->stamped().has_value());
    // This device is not the message's author.
    EXPECT_EQ(*reactions->stamped(), (MessageReactionStickers::Stamp{QStringLiteral("🦊"), false, 2}));
    reactions->toggleReaction(heart, 0, false);
    EXPECT_EQ(sounds, (std::vector{SoundSlot::reactionThumbsUp, SoundSlot::reaction}));
    EXPECT_EQ(reactions->stamped()->revision, 2);

    // The stamp is cleared half a second after the latest one; the cell showing it plays it.
    const auto stampedCell = [&] {
        for (const auto& cell : reactions->cells()->cells())
            if (cell.stamped > 0) return cell.emoji;
        return QString();
    };
    EXPECT_EQ(stampedCell(), QStringLiteral("🦊"));
    clock.advance(std::chrono::milliseconds(300));
    // Stamps directly, without a toggle or a write, for a device that is the message's author. It
    // restarts the half second: the fox's would end at 500 ms, yet at 600 ms a stamp remains, and
    // it goes at 800 ms, 500 after this one.
    reactions->stamp(laugh, peer);
    EXPECT_TRUE(reactions->stamped()->byAuthor);
    clock.advance(std::chrono::milliseconds(300));
    drainEvents();
    EXPECT_TRUE(reactions->stamped().has_value());
    clock.advance(std::chrono::milliseconds(200));
    drainEvents();
    EXPECT_FALSE(reactions->stamped().has_value());
    EXPECT_EQ(stampedCell(), QString());
    finishWrites();
    finishWrites();
}

TEST_F(BubbleReactionsTest, ThePickersWithdrawButtonWritesTheSelectionWithoutTheChosenEmojis)
{
    BubbleReactions* reactions =
        bubble(writable(stored({{me, {{heart, {start - 9}}}}, {peer, {{laugh, {start - 8}}}}})));
    // The title follows the number of this device's own reactions: the heart alone gives
    // withdrawOne, a thumb added to it withdrawMany, and none an empty title. The peer's laugh
    // does not count.
    EXPECT_EQ(reactions->picker()->withdrawTitle(), BubbleReactionPicker::withdrawOne);
    reactions->toggleReaction(thumbsUp, 0, true);
    EXPECT_EQ(reactions->picker()->withdrawTitle(), BubbleReactionPicker::withdrawMany);
    reactions->picker()->setOpen(true);
    // Works on the displayed selection, so it also takes back the thumb whose write is still under
    // way; the empty selection queues behind that write and becomes writes[1].
    reactions->picker()->withdraw();
    EXPECT_FALSE(reactions->picker()->open());
    finishWrites();
    finishWrites();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_TRUE(writes[1].selection.emojis.empty());
    EXPECT_EQ(writes[1].selection.added, std::nullopt);
    EXPECT_EQ(reactions->picker()->withdrawTitle(), QString());
    // The others' reactions stay.
    EXPECT_EQ(reactions->displayedOccurrences().at(peer).at(laugh).size(), 1u);
    EXPECT_FALSE(reactions->displayedOccurrences().contains(me));
}

TEST_F(BubbleReactionsTest, QuickRowPickerAndStickerClicks)
{
    BubbleReactions* reactions = bubble(writable(stored({{me, {{heart, {start - 9}}}}})));
    // The emojis marked as this device's choices, in the order of the list.
    const auto selected = [](ReactionChoiceList* list) {
        std::vector<QString> emojis;
        for (const auto& choice : list->choices())
            if (choice.selected) emojis.push_back(choice.emoji);
        return emojis;
    };
    ASSERT_EQ(reactions->quick()->count(), int(MessageReactions::quick().size()));
    EXPECT_EQ(selected(reactions->quick()), std::vector{heart});

    // A quick reaction closes the shortcuts first, then reacts after the current event.
    reactions->setShowingShortcuts(true);
    reactions->react(laugh);
    EXPECT_FALSE(reactions->showingShortcuts());
    EXPECT_TRUE(writes.empty());
    drainEvents();
    ASSERT_EQ(writes.size(), 1u);
    // While the write runs the controls wait.
    reactions->setShowingShortcuts(true);
    // The request to show the shortcuts is ignored, not postponed, while the laugh's write is
    // pending.
    EXPECT_FALSE(reactions->showingShortcuts());
    finishWrites();

    // « Tous les émojis » opens the picker on its first group; a group shows its emojis.
    reactions->openPicker();
    drainEvents();
    ASSERT_TRUE(reactions->picker()->open());
    EXPECT_EQ(reactions->picker()->category(), 0);
    EXPECT_EQ(reactions->picker()->emojis()->count(), int(MessageReactions::groups()[0].emojis.size()));
    // An index into MessageReactions::groups(); changing it must refill the emoji list at once,
    // without the event loop.
    reactions->picker()->setCategory(2);
    const auto& hearts = MessageReactions::groups()[2].emojis;
    ASSERT_EQ(reactions->picker()->emojis()->count(), int(hearts.size()));
    EXPECT_EQ(reactions->picker()->emojis()->choices().front().emoji, hearts.front());
    reactions->picker()->choose(hearts[3]);
    EXPECT_FALSE(reactions->picker()->open());
    finishWrites();
    // The writer receives the emoji after the skin tone has been applied, so the expected value
    // goes through the same function instead of using the picker's text as it is.
    EXPECT_EQ(writes.back().selection.added, parlume::SingleEmoji::withDarkSkinTone(hearts[3]));

    // A sticker: a plain click adds; a right click or Control opens the details when offered.
    const std::size_t before = writes.size();
    // No details callback is installed yet. These clicks must then do nothing, rather than fall
    // back to adding a reaction.
    reactions->clickSticker(heart, Qt::RightButton, 0);
    reactions->clickSticker(heart, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(writes.size(), before);
    // Same device and same writer, with a details callback added; the existing bubble has to pick
    // it up without another update.
    store.setConversation(me, store.decorate(), [this](QUuid m, QString e) { opened.emplace_back(m, e); });
    reactions->clickSticker(heart, Qt::RightButton, 0);
    EXPECT_EQ(opened, (std::vector<std::pair<QUuid, QString>>{{messageId, heart}}));
    reactions->clickSticker(heart, Qt::LeftButton, 0);
    finishWrites();
    EXPECT_EQ(writes.size(), before + 1);
    EXPECT_EQ(reactions->stickerHint(), BubbleReactions::addHint);
    // Without decorate: no adding, the details by the accessibility action.
    BubbleReactions* readOnly = bubble({.decorations = stored({{peer, {{heart, {start}}}}})});
    EXPECT_EQ(readOnly->stickerHint(), BubbleReactions::detailsHint);
    EXPECT_FALSE(readOnly->offersPalette());
    readOnly->activateSticker(heart);
    EXPECT_EQ(opened.size(), 2u);
}

TEST(ReactionSummaryTest, SummaryRowsAndGroups)
{
    using Occurrences = MessageDecorations::Occurrences;
    struct Case {
        const char* name;
        std::map<QUuid, Occurrences> displayed;
        // No value means no summary at all. An empty list means that there is a summary because
        // others reacted, but the author did not.
        std::optional<std::vector<MessageReactionStickers::Group>> author;
        std::vector<MessageReactionStickers::Group> others;
    };
    // Counts add up occurrences, not people: two devices with two hearts each give 4, and an
    // occurrence whose time is unknown counts like the rest.
    const std::vector<Case> cases{
        {"nobody reacted: no summary", {}, std::nullopt, {}},
        {"only the author",
         {{peer, {{heart, {1}}, {laugh, {2, 3}}}}},
         std::vector<MessageReactionStickers::Group>{{heart, 1}, {laugh, 2}},
         {}},
        {"only others", {{me, {{heart, {1}}}}}, std::vector<MessageReactionStickers::Group>{}, {{heart, 1}}},
        {"two others twice each",
         {{me, {{heart, {1, 2}}}}, {third, {{heart, {3, std::nullopt}}}}},
         std::vector<MessageReactionStickers::Group>{},
         {{heart, 4}}},
        {"the same emoji on both sides",
         {{peer, {{heart, {1}}}}, {me, {{heart, {2}}, {laugh, {3}}}}},
         std::vector<MessageReactionStickers::Group>{{heart, 1}},
         {{heart, 1}, {laugh, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto summary = MessageReactionStickers::of(c.displayed, peer, false);
        ASSERT_EQ(summary.has_value(), c.author.has_value());
        if (!summary) continue;
        EXPECT_EQ(summary->author, *c.author);
        EXPECT_EQ(summary->others, c.others);
        // The wider minimum applies when the author and the others both have groups to show; one
        // side alone needs 68.
        EXPECT_EQ(summary->contentMinimumWidth(), !c.author->empty() && !c.others.empty() ? 114 : 68);
    }

    // Groups: per emoji in text order, people as a French reader sorts them, equal names by id.
    const QUuid low = QUuid::fromString(QStringLiteral("{10000000-0000-0000-0000-000000000000}"));
    const QUuid high = QUuid::fromString(QStringLiteral("{f0000000-0000-0000-0000-000000000000}"));
    // high and low share the name Zoé, so their ids decide and low comes first. Élodie must
    // precede both, although the code of É is greater than that of Z. The empty laugh list of low
    // must not make it a person in that group.
    const std::map<QUuid, Occurrences> displayed{
        {high, {{heart, {5}}}}, {low, {{heart, {6}}, {laugh, {}}}}, {me, {{heart, {7}}}}, {peer, {{laugh, {8}}}}};
    const std::map<QUuid, QString> names{{high, QStringLiteral("Zoé")},
                                         {low, QStringLiteral("Zoé")},
                                         {me, QStringLiteral("Élodie")},
                                         {peer, QStringLiteral("émile")}};
    const auto groups = reactionGroups(displayed, [&](const QUuid& id) -> std::optional<ReactionPersonLook> {
        return ReactionPersonLook{names.at(id), {}};
    });
    ASSERT_EQ(groups.size(), 2u);
    // Text order compares UTF-16 units: the heart begins with 2764 and the laugh with D83D, so the
    // heart's group comes first.
    EXPECT_EQ(groups[0].emoji, heart);
    std::vector<QUuid> order;
    for (const auto& person : groups[0].people)
        order.push_back(person.device);
    EXPECT_EQ(order, (std::vector{me, low, high}));
    // An empty list is skipped; without a look-up everybody is « Participant ».
    ASSERT_EQ(groups[1].people.size(), 1u);
    EXPECT_EQ(groups[1].people[0].device, peer);
    EXPECT_EQ(reactionGroups(displayed, {})[1].people[0].name, QStringLiteral("Participant"));
    // Accents do not push a name past the other letters.
    EXPECT_TRUE(reactionPersonPrecedes({me, QStringLiteral("élodie")}, {low, QStringLiteral("Fabien")}));
}

} // namespace
