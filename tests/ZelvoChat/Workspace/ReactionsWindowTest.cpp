// Reacting in the running window, two people on one loopback relay: Alice hovers Bob's message,
// « Réagir » opens the quick reactions and one is chosen; a click on its sticker adds it again;
// Bob's bubble shows a pile of two. Alice chooses a group and an emoji in the
// full picker, then withdraws her reactions from it, and Bob's stickers go.

#include "RunningApplication.h"

#include "ZelvoChat/Bubble/BubbleReactionPicker.h"
#include "ZelvoChat/Bubble/BubbleReactions.h"
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace parlume;
using namespace parlume::testing;

const QString question = QStringLiteral("On se voit demain ?");
// The skin tone is part of the string. Quick reactions and cells are matched by exact equality, so
// a plain thumb would match neither.
const QString thumbsUp = QStringLiteral("👍🏿");

// At file scope because a Qt message handler is a plain function and cannot carry a fixture
// pointer.
QStringList warnings;
QtMessageHandler previousHandler = nullptr;

void recordWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Keeps messages of warning level and above that mention QML in any letter case, such as one
    // quoting a .qml path. Debug and info output never counts.
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(u"qml", Qt::CaseInsensitive))
        warnings.append(message);
    // Every message is passed on, kept or not, so the usual log output stays complete.
    if (previousHandler) previousHandler(type, context, message);
}

// The handler is installed before a test body creates its applications and restored after they are
// destroyed, so warnings from their start-up are caught too. The applications are locals of the
// test, so they also go before the relay they talk to.
class ReactionsWindowTest : public ::testing::Test {
protected:
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();

    ReactionsWindowTest()
    {
        // The list outlives a single test, so it is emptied for each one.
        warnings.clear();
        previousHandler = qInstallMessageHandler(recordWarning);
    }
    ~ReactionsWindowTest() override { qInstallMessageHandler(previousHandler); }

    // The reactions of the one message of a person's open conversation.
    static zelvo::BubbleReactions* reactionsOf(RunningApplication& person)
    {
        // The conversation must already be open, since its content is dereferenced at once, before
        // any waiting.
        zelvo::TranscriptPaneModel& content = *person.application().directPane()->content();
        zelvo::BubbleReactions* found = nullptr;
        processEventsUntil([&] {
            const auto& rows = content.rows()->rows();
            if (rows.empty()) return false;
            // The reactions are looked up by the key of the last row. An empty transcript or a row
            // not yet registered gives another turn of the wait; if it runs out, the result is
            // null and the caller must check it.
            found = content.reactions()->find(zelvo::TranscriptRowsModel::key(rows.back().id));
            return found != nullptr;
        });
        return found;
    }

    // A visible item of the window named `name`, in its popups too.
    static QQuickItem* named(QQuickWindow* window, const QString& name,
                             const std::function<bool(QQuickItem*)>& also = {})
    {
        // Depth first: an invisible item hides its whole subtree from the search, and the first
        // match in child order wins. The optional predicate tells apart items that share a name,
        // such as the emojis of a grid.
        const std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* item) -> QQuickItem* {
            if (!item->isVisible()) return nullptr;
            if (item->objectName() == name && (!also || also(item))) return item;
            for (QQuickItem* child : item->childItems())
                if (QQuickItem* hit = find(child)) return hit;
            return nullptr;
        };
        QQuickItem* hit = nullptr;
        // The search runs again on each turn, so an item created late is found. After a timeout
        // the last search has left null in the result.
        processEventsUntil([&] { return (hit = find(window->contentItem())) != nullptr; });
        return hit;
    }

    static QPoint centre(QQuickItem* item)
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    static void clickAt(QQuickWindow* window, QQuickItem* item, Qt::MouseButton button = Qt::LeftButton)
    {
        // The pointer moves first and its events are delivered, so hover state is up to date
        // before the press.
        QTest::mouseMove(window, centre(item));
        drainEvents();
        QTest::mouseClick(window, button, {}, centre(item));
        drainEvents();
    }

    // Hovers the bubble, then presses « Réagir ».
    static void openShortcuts(QQuickWindow* window, zelvo::BubbleReactions* reactions)
    {
        QQuickItem* frame = named(window, QStringLiteral("bubbleFrame"));
        ASSERT_TRUE(frame);
        QTest::mouseMove(window, centre(frame));
        // An item still fading in already counts as visible, so the parent's full opacity is
        // awaited before the click.
        QQuickItem* react = named(window, QStringLiteral("reactAction"),
                                  [](QQuickItem* item) { return item->parentItem()->opacity() == 1; });
        ASSERT_TRUE(react);
        clickAt(window, react);
        ASSERT_TRUE(processEventsUntil([&] { return reactions->showingShortcuts(); }));
    }

    static int othersCount(zelvo::BubbleReactions* reactions, const QString& emoji)
    {
        // Bob wrote the message, so Alice's reactions are not the author's, and they are counted
        // here in her own window as in his. An emoji without such a cell counts as 0.
        for (const auto& cell : reactions->cells()->cells())
            if (cell.emoji == emoji && !cell.byAuthor) return cell.count;
        return 0;
    }
};

TEST_F(ReactionsWindowTest, ReactPileUpChooseFromThePickerAndWithdraw)
{
    RunningApplication alices(a, relay, {b});
    RunningApplication bobs(b, relay, {a});
    alices.start();
    bobs.start();
    choosePseudo(alices, QStringLiteral("alice_r"));
    choosePseudo(bobs, QStringLiteral("bob_r"));
    {
        zelvo::DirectPaneModel& pane = *bobs.application().directPane();
        pane.openPeer(a.id);
        pane.setDraft(question);
        // Runs the send to its end, so the error read next is its final result.
        runTask(pane.sendNow());
        ASSERT_EQ(pane.error(), QString());
    }
    // The same message is expected with a different prefix in each window: « Moi » for its sender,
    // his name for Alice.
    QQuickWindow* bobsWindow = openOn(bobs, a.id, QStringLiteral("Moi : ") + question);
    zelvo::BubbleReactions* bobsReactions = reactionsOf(bobs);
    ASSERT_TRUE(bobsReactions);

    QQuickWindow* window = openOn(alices, b.id, QStringLiteral("Bob : ") + question);
    zelvo::BubbleReactions* reactions = reactionsOf(alices);
    ASSERT_TRUE(reactions);
    ASSERT_TRUE(reactions->canReact());

    // The quick reactions: the first one.
    openShortcuts(window, reactions);
    QQuickItem* quick = named(window, QStringLiteral("quickReaction"),
                              [](QQuickItem* item) { return item->property("emoji").toString() == thumbsUp; });
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->property("Accessible.name"), QVariant());
    clickAt(window, quick);
    // Read without waiting: the click alone must close the shortcuts, before the save has to
    // finish.
    EXPECT_FALSE(reactions->showingShortcuts());
    ASSERT_TRUE(processEventsUntil([&] { return othersCount(reactions, thumbsUp) == 1; }));

    // A click on her sticker adds the same reaction once more.
    ASSERT_TRUE(processEventsUntil([&] { return !reactions->saving(); }));
    // Looked up only once the first save has ended, so the second reaction starts from a settled
    // state.
    QQuickItem* sticker = named(window, QStringLiteral("reactionStickerTarget"));
    ASSERT_TRUE(sticker);
    clickAt(window, sticker);
    ASSERT_TRUE(processEventsUntil([&] { return othersCount(reactions, thumbsUp) == 2; }));
    ASSERT_TRUE(processEventsUntil([&] { return !reactions->saving() && !reactions->preview(); }));

    // Bob sees a pile of two.
    ASSERT_TRUE(
        processEventsUntil([&] { return othersCount(bobsReactions, thumbsUp) == 2; }, std::chrono::seconds(20)));
    QQuickItem* pile = named(bobsWindow, QStringLiteral("reactionSticker"));
    ASSERT_TRUE(pile);
    // Two equal reactions are one sticker whose count is 2, not two stickers.
    EXPECT_EQ(pile->property("count").toInt(), 2);

    // The full picker: a group, then one of its emojis.
    openShortcuts(window, reactions);
    QQuickItem* all = named(window, QStringLiteral("allEmojis"));
    ASSERT_TRUE(all);
    clickAt(window, all);
    ASSERT_TRUE(processEventsUntil([&] { return reactions->picker()->open(); }));
    QQuickItem* category = named(window, QStringLiteral("emojiCategory"));
    ASSERT_TRUE(category);
    // The signal is raised directly with index 2 instead of working the control by mouse. The wait
    // that follows shows whether it took effect.
    QMetaObject::invokeMethod(category, "activated", Q_ARG(int, 2));
    ASSERT_TRUE(processEventsUntil([&] { return reactions->picker()->category() == 2; }));
    // Indices start at 0: this is the second emoji of the third group, the same group as the
    // category just chosen. The two indices must change together.
    const QString chosen = parlume::MessageReactions::groups()[2].emojis[1];
    QQuickItem* emoji = named(window, QStringLiteral("pickerEmoji"),
                              [&](QQuickItem* item) { return item->property("emoji").toString() == chosen; });
    ASSERT_TRUE(emoji);
    clickAt(window, emoji);
    EXPECT_FALSE(reactions->picker()->open());
    ASSERT_TRUE(processEventsUntil([&] { return othersCount(reactions, chosen) == 1; }));
    ASSERT_TRUE(processEventsUntil([&] { return !reactions->saving(); }));

    // « Retirer mes réactions » writes her selection without them: Bob's stickers go.
    openShortcuts(window, reactions);
    clickAt(window, named(window, QStringLiteral("allEmojis")));
    ASSERT_TRUE(processEventsUntil([&] { return reactions->picker()->open(); }));
    QQuickItem* withdraw = named(window, QStringLiteral("withdrawReactions"));
    ASSERT_TRUE(withdraw);
    EXPECT_EQ(withdraw->property("text").toString(), QStringLiteral("Retirer mes réactions"));
    clickAt(window, withdraw);
    // Covers both emojis at once: the two thumbs and the single one from the picker must all be
    // gone, and the save ended.
    ASSERT_TRUE(processEventsUntil([&] { return !reactions->hasStickers() && !reactions->saving(); }));
    EXPECT_TRUE(processEventsUntil([&] { return !bobsReactions->hasStickers(); }, std::chrono::seconds(20)));
    // Checked last, so it covers both windows over the whole story, and the messages themselves
    // are printed on failure.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

} // namespace
