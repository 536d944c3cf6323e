// What the workspace tells the inbox around its loop: the conversation on screen and the window's
// focus, a conversation removed through a sequence, and the account left behind.

#include <gtest/gtest.h>

#include "InboxFixture.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::InboxNotifications;
using zelvo::InboxSelection;
using Unread = InboxNotifications::Unread;

namespace {

// Calls the inbox directly, as its workspace would, and checks which notices, previews, unread
// entries and notifications survive. States are assigned and committed by hand, without loading an
// account. Focus changes act on the in-app notice, whereas forgetting and resetting act on the
// stored lists as well. Each of those two also raises the unread revision by one, which is how a
// step already under way learns that its unread result is out of date.
const QUuid chatA = QUuid::fromString(QStringLiteral("{5a0e6b1c-2d3e-4f50-8a6b-7c8d9e0f1a2b}"));
const QUuid chatB = QUuid::fromString(QStringLiteral("{c4a1d2e3-0f1e-4d2c-9b3a-112233445566}"));

// Each call makes a new id, so a test that compares ids has to keep the message it made.
zelvo::ConversationMessage message(std::int64_t sequence, const QString& text, std::int64_t sentAt)
{
    zelvo::ConversationMessage made;
    made.id = QUuid::createUuid();
    made.sequence = sequence;
    made.author = chatA;
    made.content = MessageContent::make(text);
    made.sentAt = sentAt;
    return made;
}

class InboxVisibilityTest : public ::testing::Test, public InboxFixture {
protected:
    // An in-app notice for `chat`, as a message arriving while the window has focus shows it.
    void noticeFor(const QUuid& chat)
    {
        // Focus with no conversation on screen is the situation in which a notice for any chat can
        // show; a conversation left visible by an earlier case could hide it.
        inbox->setVisibleConversation(std::nullopt, true);
        inbox->decisions().notifyMessage(InboxSelection{chat}, chat, QStringLiteral("Alice"), std::nullopt,
                                         QStringLiteral("Coucou"), QUuid::createUuid(), now());
        // Leaves only this helper when it fails; the calling test goes on.
        ASSERT_TRUE(inbox->decisions().messageNotice());
    }
};

} // namespace

TEST_F(InboxVisibilityTest, FocusHidesTheNoticeOfTheConversationOnScreenOnly)
{
    struct Case {
        const char* name;
        std::optional<QUuid> visible;
        bool focus;
        bool noticeStays;
    };
    // The notice is for chatA in every case. It survives only while the window has focus and chatA
    // is not on screen; losing focus removes it whichever conversation is visible.
    for (const Case& c :
         {Case{"focus lost", chatA, false, false}, Case{"focus lost elsewhere", chatB, false, false},
          Case{"the notice's conversation", chatA, true, false}, Case{"another conversation", chatB, true, true},
          Case{"no conversation", std::nullopt, true, true}}) {
        SCOPED_TRACE(c.name);
        // Raised again for each case, because the one before may have hidden it.
        noticeFor(chatA);
        std::optional<InboxSelection> selection;
        if (c.visible) selection = InboxSelection{*c.visible};
        inbox->setVisibleConversation(selection, c.focus);
        EXPECT_EQ(inbox->decisions().messageNotice().has_value(), c.noticeStays);
        EXPECT_EQ(inbox->context().foreground, c.focus);
    }
}

TEST_F(InboxVisibilityTest, ForgettingThroughASequenceKeepsWhatComesAfterIt)
{
    const auto earlier = message(9, QStringLiteral("Avant"), now());
    auto last = message(12, QString(), now());
    // A wizz follows a text message, so the preview shows the wizz and keeps the text of sequence
    // 9 as its earlier text.
    last.content = MessageContent::make(MessageContent::wizzText());
    inbox->previewList().updatePreview(earlier, chatA);
    inbox->previewList().updatePreview(last, chatA);
    // Without this the later check that the earlier text is gone would prove nothing.
    ASSERT_TRUE(inbox->previewList().previews().at(chatA).earlierText);

    InboxNotifications::State state;
    const Unread eight{QUuid::createUuid(), 8, std::nullopt};
    const Unread ten{QUuid::createUuid(), 10, std::nullopt};
    const Unread eleven{QUuid::createUuid(), 11, std::nullopt};
    state.unread[chatA] = {eight, ten, eleven};
    inbox->unreadState().state() = state;
    inbox->commitState();
    const auto revision = inbox->unreadState().revision();

    // The limit is inclusive: 8 and 10 go, 11 stays. The preview at 12 stays too, but loses its
    // earlier text, which came from sequence 9.
    inbox->forgetConversation(chatA, 10);
    EXPECT_EQ(inbox->previewList().previews().at(chatA).id, last.id);
    EXPECT_FALSE(inbox->previewList().previews().at(chatA).earlierText);
    EXPECT_EQ(inbox->unreadState().state()->unread.at(chatA), std::vector<Unread>{eleven});
    EXPECT_EQ(center.removedDelivered, (QStringList{uuidText(eight.id), uuidText(ten.id)}));
    EXPECT_EQ(inbox->unreadState().counts().at(chatA), 1);
    EXPECT_EQ(inbox->unreadState().revision(), revision + 1);

    // Below every entry: nothing goes, but a loop step in flight still drops its unread result.
    inbox->forgetConversation(chatA, 1);
    EXPECT_EQ(inbox->unreadState().revision(), revision + 2);
    EXPECT_EQ(inbox->unreadState().counts().at(chatA), 1);

    // Through the preview itself: it goes too.
    inbox->forgetConversation(chatA, 12);
    EXPECT_FALSE(inbox->previewList().previews().contains(chatA));
    // The remaining entry, 11, lies below 12 and goes along with the preview.
    EXPECT_EQ(inbox->totalUnread(), 0);
}

TEST_F(InboxVisibilityTest, AResetEmptiesTheModelTheBadgeAndTheNotificationCentre)
{
    inbox->previewList().updatePreview(message(3, QStringLiteral("Salut"), now()), chatA);
    InboxNotifications::State state;
    state.unread[chatA] = {Unread{QUuid::createUuid(), 3, std::nullopt}};
    inbox->unreadState().state() = state;
    inbox->commitState();
    ASSERT_EQ(badge.current(), 1);
    // This also puts the inbox in the foreground, so the check after the reset sees a real change.
    noticeFor(chatB);
    const auto revision = inbox->unreadState().revision();

    inbox->reset();
    EXPECT_FALSE(inbox->unreadState().state());
    EXPECT_TRUE(inbox->previewList().previews().empty());
    EXPECT_EQ(inbox->totalUnread(), 0);
    EXPECT_EQ(badge.current(), 0);
    EXPECT_FALSE(inbox->decisions().messageNotice());
    EXPECT_FALSE(inbox->context().foreground);
    // The centre is cleared as a whole, once for delivered and once for pending notifications, and
    // not id by id.
    EXPECT_EQ(center.removedAllDelivered, 1);
    EXPECT_EQ(center.removedAllPending, 1);
    EXPECT_EQ(inbox->unreadState().revision(), revision + 1);
}
