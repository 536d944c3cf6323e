// A direct conversation's settings between two profiles of the application on the relay program,
// through Alice's window: « Ta gueule mec » then « 1 heure », and Bob's next message comes without
// a notification; she blocks Bob, and « Débloquer le contact… » takes the place of the two rows;
// she deletes the conversation, which leaves her list and keeps its messages in Bob's.

#include "ZelvoChat/EndToEnd/TwoProfiles.h"

using namespace parlume::testing;
using namespace parlume::testing::endtoend;

namespace {

using ConversationSettingsStoryTest = TwoProfiles;

TEST_F(ConversationSettingsStoryTest, AliceMutesBlocksThenDeletesHerConversationWithBob)
{
    Application alice(QStringLiteral("alicesettings"), address(), folder.path());
    Application bob(QStringLiteral("bobsettings"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_settings"), bob, QStringLiteral("bob_settings"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_settings"));
    if (HasFatalFailure()) return;
    openConversation(alice);
    openConversation(bob);

    // « Réglages de la conversation » from the header's avatar, then « Notifications et sons ».
    alice.click({QStringLiteral("conversationAvatar")});
    const Application::Item value{QStringLiteral("notificationsValue")};
    ASSERT_TRUE(alice.until([&] { return alice.read(value, "text").toString() == QStringLiteral("Actives"); }));
    alice.click({QStringLiteral("notificationsRow")});
    alice.click({QStringLiteral("muteMenuButton")});
    alice.click({QStringLiteral("muteLength"), QStringLiteral("1 heure")});
    ASSERT_TRUE(alice.until([&] { return alice.read(value, "text").toString() == QStringLiteral("En sourdine"); }))
        << alice.read(value, "text").toString().toStdString();
    EXPECT_EQ(alice.count({QStringLiteral("unmuteButton")}), 1);
    alice.click({QStringLiteral("notificationsClose")});

    // Bob writes while Alice looks elsewhere: his message reaches her list, with no notification.
    const qsizetype before = notifications.notifies.size();
    alice.set("workspaceWindow", "visible", false);
    write(bob, QStringLiteral("Tu dors ?"));
    alice.set("workspaceWindow", "visible", true);
    alice.call("workspaceWindow", "requestActivate");
    const Application::Item row{QStringLiteral("conversationRow")};
    EXPECT_TRUE(alice.until([&] { return alice.texts(row).contains(QStringLiteral("Tu dors ?")); }))
        << alice.texts(row).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(notifications.notifies.size(), before);

    // « Bloquer le contact… » and its confirmation: « Débloquer le contact… » alone, the pin row
    // without the archive row. The contact's rows close the panel, below the fold of a short window.
    alice.act({QStringLiteral("conversationSettingsContent")}, {{QStringLiteral("wheel"), -720}});
    alice.click({QStringLiteral("blockContactRow")});
    alice.click({QStringLiteral("contactSettingsConfirm")});
    ASSERT_TRUE(alice.until([&] { return alice.count({QStringLiteral("unblockContactRow")}) == 1; }));
    EXPECT_EQ(alice.count({QStringLiteral("blockContactRow")}), 0);
    EXPECT_EQ(alice.count({QStringLiteral("removeContactRow")}), 0);
    EXPECT_EQ(alice.count({QStringLiteral("archiveRow")}), 0);
    EXPECT_EQ(alice.count({QStringLiteral("pinRow")}), 1);

    // « Supprimer la conversation… », confirmed: gone from Alice's list; Bob's conversation (archived
    // by the block) still holds its messages.
    alice.click({QStringLiteral("deleteConversationRow")});
    alice.click({QStringLiteral("deleteConversationConfirm")});
    EXPECT_TRUE(alice.until([&] { return alice.count(row) == 0; }))
        << alice.texts(row).join(QLatin1Char('|')).toStdString();
    const Application::Item transcript{QStringLiteral("transcript")};
    EXPECT_TRUE(bob.until([&] { return bob.shows(transcript, QStringLiteral("Tu dors ?")); }))
        << bob.texts(transcript).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(alice.get("directPane", "error").toString(), QString());
    EXPECT_TRUE(alice.running() && bob.running());
}

} // namespace
