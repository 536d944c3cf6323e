// The sidebar's row of a conversation between two profiles of the application on the relay
// program: while Bob writes, Alice's row and then her open conversation say so beside the leaping
// figure; once he sends, the sentences go and his message is the row's preview; a sticker he
// sends from the drawer shows as the row's thumbnail.

#include "ZelvoChat/EndToEnd/TwoProfiles.h"

using namespace parlume::testing;
using namespace parlume::testing::endtoend;

namespace {

using ConversationRowsTest = TwoProfiles;

TEST_F(ConversationRowsTest, BobWritesThenSendsAStickerAndAlicesRowFollows)
{
    Application alice(QStringLiteral("alicerows"), address(), folder.path());
    Application bob(QStringLiteral("bobrows"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_rows"), bob, QStringLiteral("bob_rows"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_rows"));
    if (HasFatalFailure()) return;
    openConversation(bob);

    // Bob writes without sending: Alice's row says so in place of its preview.
    bob.type({QStringLiteral("composer")}, QStringLiteral("Je réfléchis"));
    const Application::Item row{QStringLiteral("conversationRow")};
    const Application::Item capsule{.name = QStringLiteral("typingCapsule"),
                                    .within = QStringLiteral("conversationRow")};
    ASSERT_TRUE(alice.until([&] { return alice.read(capsule, "visible").toBool(); })) << "Bob's writing never showed";
    const QStringList texts = alice.texts(capsule);
    ASSERT_EQ(texts.size(), 1) << texts.join(QLatin1Char('|')).toStdString();
    const QString sentence = texts[0];
    EXPECT_TRUE(sentence.startsWith(QStringLiteral("bob_rows ")) && sentence.endsWith(QStringLiteral("…")))
        << sentence.toStdString();
    EXPECT_EQ(alice.count({.name = QStringLiteral("typingFigure"), .within = QStringLiteral("conversationRow")}), 1);

    // Opened, the conversation shows the same sentence in its capsule under the transcript.
    openConversation(alice);
    const Application::Item paneText{QStringLiteral("conversationTypingText")};
    EXPECT_TRUE(alice.until([&] { return alice.read(paneText, "text").toString() == sentence; }))
        << alice.read(paneText, "text").toString().toStdString();

    const Application::Item paneCapsule{QStringLiteral("conversationTypingCapsule")};
    // It fades in.
    EXPECT_TRUE(alice.until([&] { return alice.read(paneCapsule, "visible").toBool(); }));

    // Sent, the message ends the sentence in the row and becomes its preview; the open
    // conversation's capsule fades out and lets its sentence go a moment later.
    bob.press({QStringLiteral("composer")}, QStringLiteral("Return"));
    EXPECT_TRUE(alice.until([&] { return !alice.read(paneCapsule, "visible").toBool(); }))
        << "the capsule keeps " << alice.read(paneText, "text").toString().toStdString();
    EXPECT_TRUE(alice.until([&] { return !alice.read(capsule, "visible").toBool(); })) << "the sentence stays";
    EXPECT_TRUE(alice.until([&] { return alice.texts(row).contains(QStringLiteral("Je réfléchis")); }))
        << alice.texts(row).join(QLatin1Char('|')).toStdString();

    // A sticker from Bob's drawer shows at the end of Alice's row.
    bob.click({QStringLiteral("emojiButton")});
    bob.click({QStringLiteral("stickerTab")});
    bob.click({QStringLiteral("stickerDrag"), std::nullopt, QStringLiteral("stickerGrid"), 1});
    const Application::Item thumbnail{.name = QStringLiteral("stickerThumbnail"),
                                      .within = QStringLiteral("conversationRow")};
    EXPECT_TRUE(alice.until([&] { return alice.read(thumbnail, "visible").toBool(); }))
        << "the row shows " << alice.texts(row).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(bob.get("directPane", "error").toString(), QString());
    EXPECT_TRUE(alice.running() && bob.running());
}

} // namespace
