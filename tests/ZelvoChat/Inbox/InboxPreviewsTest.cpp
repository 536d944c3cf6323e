// The last-message line of a conversation and the line before it: what a message shows, which
// message may replace which, and how receipts, removals and new expiries change them.

#include <gtest/gtest.h>

#include "InboxFixture.h"
#include "ZelvoChat/Stickers/InlineSticker.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationMessage;
using zelvo::InboxNotifications;
using zelvo::InboxSelection;
using Preview = InboxNotifications::Preview;

namespace {

// This one id plays two parts in the tests: it is the key of the conversation in the inbox and the
// author of the messages built below, which makes them incoming from that peer.
const QUuid chat = QUuid::fromString(QStringLiteral("{5a0e6b1c-2d3e-4f50-8a6b-7c8d9e0f1a2b}"));
const QUuid me = QUuid::fromString(QStringLiteral("{b0b00000-e5f6-4789-9abc-def012345678}"));

// Size and key are fixed because the tests look at kind, name and the sticker mark. The mark is
// left unset, not set to false, when no sticker is asked for.
MessageFile file(MessageFile::Kind kind, const QString& name, bool sticker = false)
{
    MessageFile f;
    f.kind = kind;
    f.name = name;
    f.size = 1000;
    f.key = QByteArray(32, 'k');
    if (sticker) f.sticker = true;
    return f;
}

// A fresh id is drawn on each call, so two messages given the same sequence are still two
// different messages. Tests that must recognise a message later keep it in a variable and compare
// its id. The sending time rises with the sequence, so both orders agree.
ConversationMessage message(std::int64_t sequence, const QString& text, std::optional<MessageFile> attached = {})
{
    ConversationMessage m;
    m.id = QUuid::createUuid();
    m.sequence = sequence;
    m.author = chat;
    m.content = MessageContent::make(text, {.file = std::move(attached)});
    m.sentAt = 1'773'000'000 + sequence;
    return m;
}

// One message with what two functions must make of it: the first three expectations concern
// Preview::make, and the last says whether EarlierText::make yields a value at all.
struct BuildRow {
    const char* name;
    ConversationMessage message;
    QString text;
    bool hasMessageText;
    bool sticker;
    bool becomesEarlierText;
};

// Two inline stickers with two spaces between them. The text is not empty, yet it must count as
// having no message text, so neither sticker codes nor blanks may pass for words.
const QString stickerOnly = zelvo::InlineSticker::featured()[0].encodedText() + QStringLiteral("  ") +
                            zelvo::InlineSticker::featured()[1].encodedText();

class InboxPreviewsTest : public ::testing::Test, public InboxFixture {
protected:
    // at() throws when the conversation has no preview, so a test calls this after an update has
    // made one. It looks the entry up again on each call, which makes repeated checks see the
    // latest state.
    const Preview& preview() { return inbox->previewList().previews().at(chat); }
};

} // namespace

TEST_F(InboxPreviewsTest, AMessageShowsItsTextOrWhatStandsForIt)
{
    const BuildRow rows[] = {
        {"text", message(1, QStringLiteral("Salut")), QStringLiteral("Salut"), true, false, true},
        {"photo", message(1, {}, file(MessageFile::Kind::image, QStringLiteral("plage.jpg"))),
         QStringLiteral("plage.jpg"), true, false, false},
        {"voice", message(1, {}, file(MessageFile::Kind::voice, QStringLiteral("voix.m4a"))),
         QStringLiteral("Message vocal"), true, false, false},
        {"wizz", message(1, MessageContent::wizzText()), QStringLiteral("Weed"), false, false, false},
        {"sticker", message(1, {}, file(MessageFile::Kind::image, QStringLiteral("s.png"), true)), QString(), false,
         true, false},
        {"sticker with text", message(1, QStringLiteral("Bravo"), file(MessageFile::Kind::image, "s.png", true)),
         QStringLiteral("Bravo"), true, true, true},
        {"inline stickers and spaces", message(1, stickerOnly), stickerOnly, false, false, false},
        {"nothing", message(1, {}), QString(), false, false, false},
    };
    for (const auto& row : rows) {
        const Preview built = Preview::make(row.message);
        EXPECT_EQ(built.text, row.text) << row.name;
        EXPECT_EQ(built.hasMessageText, row.hasMessageText) << row.name;
        EXPECT_EQ(built.sticker.has_value(), row.sticker) << row.name;
        // Showing words is not enough to become the second line. The photo row shows "plage.jpg"
        // and has message text, but it yields no earlier text, while "Bravo" typed beside a
        // sticker does.
        EXPECT_EQ(Preview::EarlierText::make(row.message).has_value(), row.becomesEarlierText) << row.name;
    }
}

TEST_F(InboxPreviewsTest, OnlyANewerMessageReplacesThePreview)
{
    inbox->previewList().updatePreview(message(0, QStringLiteral("zéro")), chat);
    EXPECT_FALSE(inbox->previewList().previews().contains(chat)) << "sequence 0 makes no preview";

    // The expiry is set before the first update because it has to travel twice: into the preview,
    // then into the earlier text once sequence 3 takes over.
    auto firstText = message(1, QStringLiteral("Premier"));
    firstText.expiresAt = QDateTime::fromSecsSinceEpoch(1'900'000'000, Qt::UTC);
    inbox->previewList().updatePreview(firstText, chat);
    // An equal sequence is not newer: 1 does not exceed the 1 already shown, so "Premier" stays
    // although this message has another id.
    inbox->previewList().updatePreview(message(1, QStringLiteral("même séquence")), chat);
    EXPECT_EQ(preview().text, QStringLiteral("Premier"));

    // A newer message carries the old text as its earlier text, expiry included.
    inbox->previewList().updatePreview(message(3, {}, file(MessageFile::Kind::image, QStringLiteral("s.png"), true)),
                                       chat);
    ASSERT_TRUE(preview().earlierText);
    EXPECT_EQ(preview().earlierText->id, firstText.id);
    EXPECT_EQ(preview().earlierText->text, QStringLiteral("Premier"));
    EXPECT_EQ(preview().earlierText->expires, 1'900'000'000);

    // An older text fills the earlier text only forward; a wizz never does.
    const auto second = message(2, QStringLiteral("Deuxième"));
    // Sequence 2 is below the previewed 3, so the first line stays, but above the 1 held as
    // earlier text, so the second line moves on. The next message, sequence 1, is below 2 and
    // changes neither.
    inbox->previewList().updatePreview(second, chat);
    EXPECT_EQ(preview().earlierText->id, second.id);
    inbox->previewList().updatePreview(message(1, QStringLiteral("ancien")), chat);
    EXPECT_EQ(preview().earlierText->id, second.id);

    // A newer sticker after a sticker keeps the earlier text as it was.
    inbox->previewList().updatePreview(message(4, {}, file(MessageFile::Kind::image, QStringLiteral("t.png"), true)),
                                       chat);
    EXPECT_EQ(preview().earlierText->id, second.id);

    // The wizz at sequence 5 takes the first line. The sticker it replaces has no text to hand
    // down, so the second line is still sequence 2.
    inbox->previewList().updatePreview(message(5, MessageContent::wizzText()), chat);
    EXPECT_TRUE(preview().isWeed);
    EXPECT_EQ(preview().earlierText->id, second.id);
}

TEST_F(InboxPreviewsTest, ReceiptsFollowOnlyTheOutgoingPreviewsOwnSequence)
{
    auto mine = message(7, QStringLiteral("Envoyé"));
    // Receipts are kept for an outgoing preview only; the other conversation below repeats the
    // match on sequence 7 with an incoming message and must stay without one.
    mine.outgoing = true;
    mine.author = me;
    inbox->previewList().updatePreview(mine, chat);
    // The map is keyed by the conversation's id in lower case without braces, and the second
    // argument names the conversations to look up in it.
    inbox->previewList().applyPreviewReceipts(
        std::map<QString, PreviewReceipt>{
            {chat.toString(QUuid::WithoutBraces).toLower(), {7, PreviewReceipt::Status::read}}},
        {chat});
    EXPECT_EQ(preview().receipt, PreviewReceipt::Status::read);
    // A receipt for sequence 6 says nothing about the previewed 7. It is not merely skipped: the
    // "read" set just before is cleared as well.
    inbox->previewList().applyPreviewReceipt(PreviewReceipt{6, PreviewReceipt::Status::delivered}, chat);
    EXPECT_EQ(preview().receipt, std::nullopt);

    const QUuid other = QUuid::createUuid();
    inbox->previewList().updatePreview(message(7, QStringLiteral("Reçu")), other);
    inbox->previewList().applyPreviewReceipt(PreviewReceipt{7, PreviewReceipt::Status::read}, other);
    EXPECT_EQ(inbox->previewList().previews().at(other).receipt, std::nullopt);
}

TEST_F(InboxPreviewsTest, RemovalsAndNewExpiriesReachPreviewsUnreadMarksAndNotifications)
{
    const auto earlier = message(1, QStringLiteral("Avant"));
    const auto sticker = message(2, {}, file(MessageFile::Kind::image, QStringLiteral("s.png"), true));
    inbox->previewList().updatePreview(earlier, chat);
    inbox->previewList().updatePreview(sticker, chat);
    InboxNotifications::State state;
    // The earlier message is listed twice on purpose, at index 0 and index 2, to show that a new
    // expiry stops at the first match while a removal takes out both.
    state.unread[chat] = {{earlier.id, 1, std::nullopt}, {sticker.id, 2, std::nullopt}, {earlier.id, 1, std::nullopt}};
    inbox->unreadState().state() = state;

    // A new expiry reaches the preview, the earlier text and the first unread entry of the message.
    inbox->applyMessageChange(earlier.id, false, 1'900'000'000);
    EXPECT_EQ(preview().earlierText->expires, 1'900'000'000);
    EXPECT_EQ(inbox->unreadState().state()->unread.at(chat)[0].expires, 1'900'000'000);
    EXPECT_EQ(inbox->unreadState().state()->unread.at(chat)[2].expires, std::nullopt);

    // Removing the earlier message drops the second line only.
    inbox->applyMessageChange(earlier.id, true, std::nullopt);
    EXPECT_FALSE(preview().earlierText);
    EXPECT_EQ(inbox->readMarking().unreadSequences(chat), std::set<std::int64_t>{2});

    // Removing the previewed message drops the preview, its mark, its notice and its notification.
    inbox->setForeground(true);
    // The notice is raised for the sticker's own id, so that whatever it announces belongs to the
    // message removed next.
    inbox->decisions().notifyMessage(InboxSelection{chat}, chat, QStringLiteral("Alice"), {}, QStringLiteral("x"),
                                     sticker.id, std::nullopt);
    inbox->applyMessageChange(sticker.id, true, std::nullopt);
    EXPECT_FALSE(inbox->previewList().previews().contains(chat));
    // The removed preview is not replaced by the earlier line. The conversation is marked as
    // invalidated instead, and the mark stays until an update supplies a preview again.
    EXPECT_EQ(inbox->previewList().invalidated(), std::set<QUuid>{chat});
    // The conversation's key itself must go once its last unread entry is removed, not stay behind
    // with an empty list.
    EXPECT_FALSE(inbox->unreadState().state()->unread.contains(chat));
    EXPECT_FALSE(inbox->decisions().messageNotice());
    // Notification identifiers use the upper-case form of the id, unlike the lower-case keys of
    // the receipt map, so a lookup in the wrong case would find nothing.
    EXPECT_TRUE(center.removedDelivered.contains(sticker.id.toString(QUuid::WithoutBraces).toUpper()));

    // A newer message rebuilds it.
    inbox->previewList().updatePreview(message(3, QStringLiteral("Nouveau")), chat);
    EXPECT_TRUE(inbox->previewList().invalidated().empty());
}
