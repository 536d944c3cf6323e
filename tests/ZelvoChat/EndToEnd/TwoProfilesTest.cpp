// Two profiles of the application, as two processes, on the relay program: they enrol, become
// friends by pseudonym and exchange a text each way, which shows in the other's pane and as a
// notification on the desktop's notification server, and then go through the other stories a user
// lives with a friend.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTcpServer>
#include <QTemporaryDir>

#include "ParlumeCore/Friends/FriendsClient.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/EndToEnd/TwoProfiles.h"
#include "support/DirectoryStart.h"
#include "support/EncodedVideo.h"
#include "support/LoopbackWebServer.h"
#include "support/TestDevices.h"

#include <algorithm>
#include <memory>
#include <set>

using namespace parlume::testing;
using namespace parlume::testing::endtoend;

namespace {

using TwoProfilesTest = TwoProfiles;

TEST_F(TwoProfilesTest, EnrolBecomeFriendsAndTalk)
{
    Application alice(QStringLiteral("alice"), address(), folder.path());
    Application bob(QStringLiteral("bob"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_e2e"), bob, QStringLiteral("bob_e2e"));
    if (HasFatalFailure()) return;

    befriend(alice, bob, QStringLiteral("bob_e2e"));
    if (HasFatalFailure()) return;

    // Alice finds Bob's conversation by a search in the sidebar, and opens it.
    const Application::Item search{QStringLiteral("sidebarSearch")};
    alice.type(search, QStringLiteral("BOB"));
    EXPECT_TRUE(alice.until([&] { return alice.count({QStringLiteral("conversationRow")}) == 1; }));
    alice.type(search, QStringLiteral("x"));
    const Application::Item empty{QStringLiteral("sidebarEmpty")};
    EXPECT_TRUE(alice.until([&] { return alice.read(empty, "visible").toBool(); })) << "a row matches \"BOBx\"";
    alice.press(search, QStringLiteral("Backspace"));
    EXPECT_TRUE(alice.until([&] { return !alice.read(empty, "visible").toBool(); }));

    // A text each way, each shown in the other's pane.
    openConversation(alice);
    alice.click({QStringLiteral("clearSearch")});
    EXPECT_EQ(alice.read(search, "text").toString(), QString());

    // Friends by pseudonym, neither has verified the other's key: both headers say so, over the
    // orange bevel of that level.
    openConversation(bob);
    for (Application* profile : {&alice, &bob}) {
        const Application::Item avatar{QStringLiteral("conversationAvatar")};
        EXPECT_TRUE(profile->until([&] {
            return profile->read(avatar, "tip").toString() ==
                   QStringLiteral("Sécurité de la conversation · À vérifier");
        })) << profile->read(avatar, "tip").toString().toStdString();
        EXPECT_EQ(profile->read({QStringLiteral("securityBevel")}, "level").toInt(), 3);
    }
    exchange(alice, bob, QStringLiteral("Salut Bob, c’est Alice <b>!</b>"));
    exchange(bob, alice, QStringLiteral("Bien reçu, Alice."));

    // Bob's window in front with no conversation open: Alice's next messages come as a card,
    // which a swipe sideways puts away and a click opens on her conversation.
    bob.call("directPane", "close");
    bob.call("workspaceWindow", "requestActivate");
    const Application::Item cardBody{QStringLiteral("bannerBody")};
    const Application::Item card{QStringLiteral("bannerOpen")};
    write(alice, QStringLiteral("Tu es là ?"));
    ASSERT_TRUE(bob.until([&] { return bob.read(cardBody, "visible").toBool(); })) << "no card on Bob's side";
    EXPECT_EQ(bob.read(cardBody, "text").toString(), QStringLiteral("Tu es là ?"));
    bob.act(card, {{QStringLiteral("drag"), QJsonArray{80, 0}}});
    EXPECT_TRUE(bob.until([&] { return !bob.read(cardBody, "visible").toBool(); })) << "the swipe left the card";
    EXPECT_FALSE(bob.get("directPane", "open").toBool()) << "the swipe opened the conversation";

    write(alice, QStringLiteral("Réponds-moi !"));
    ASSERT_TRUE(bob.until([&] { return bob.read(cardBody, "text").toString() == QStringLiteral("Réponds-moi !"); }))
        << "no second card on Bob's side";
    bob.click(card);
    ASSERT_TRUE(bob.until([&] { return bob.get("directPane", "open").toBool(); }));
    EXPECT_TRUE(bob.until([&] { return !bob.read(cardBody, "visible").toBool(); }));
    EXPECT_TRUE(bob.until([&] { return bob.shows({QStringLiteral("transcript")}, QStringLiteral("Réponds-moi !")); }))
        << bob.texts({QStringLiteral("transcript")}).join(QLatin1Char('\n')).toStdString();

    // Bob wizzes Alice from her conversation's header: one at a time, and Alice's side brings Bob's
    // conversation forward.
    const Application::Item wizz{QStringLiteral("wizzButton")};
    ASSERT_TRUE(bob.until([&] { return bob.read(wizz, "enabled").toBool(); })) << "Bob's wizz button stays disabled";
    alice.call("directPane", "close");
    const QString aliceSelected = alice.get("workspaceRoot", "selectedConversation").toString();
    bob.click(wizz);
    // A second click at once finds the button disabled: one wizz goes.
    const QJsonObject again = bob.onItem(wizz, {{QStringLiteral("click"), true}});
    EXPECT_TRUE(again.value(QStringLiteral("error")).toString().contains(QStringLiteral("disabled")))
        << QJsonDocument(again).toJson().toStdString();
    ASSERT_TRUE(alice.until([&] {
        const QString selected = alice.get("workspaceRoot", "selectedConversation").toString();
        return !selected.isEmpty() && selected != aliceSelected;
    })) << "Bob's wizz never reached Alice";
    EXPECT_FALSE(bob.get("wizz", "showsError").toBool());
    EXPECT_FALSE(bob.read(wizz, "enabled").toBool()) << "the cool-down ended early";
    EXPECT_TRUE(alice.running() && bob.running());
}

// Alice shows her invitation as a QR code in the friends window; Bob reads a picture of it in his
// own window and sends it: the two are friends.
TEST_F(TwoProfilesTest, AnInvitationCodeReadFromAPictureMakesFriends)
{
    // Profiles of their own: the other story's are enrolled on its relay.
    Application alice(QStringLiteral("alice-invitation"), address(), folder.path());
    Application bob(QStringLiteral("bob-invitation"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_qr"), bob, QStringLiteral("bob_qr"));
    if (HasFatalFailure()) return;

    // The friends window, from the rail's popover, in its mode "Me faire ajouter".
    const auto openFriends = [](Application& application) {
        application.click({QStringLiteral("friend-requests-rail")});
        application.click({QStringLiteral("friendRequestsAddFriend")});
    };
    const auto mode = [](const QString& name) {
        return Application::Item{.name = {}, .showing = name, .within = QStringLiteral("friendsMode")};
    };
    openFriends(alice);
    alice.click(mode(QStringLiteral("Me faire ajouter")));
    const Application::Item ownCode{QStringLiteral("ownQrCode")};
    ASSERT_TRUE(alice.until([&] { return alice.read(ownCode, "visible").toBool(); }))
        << alice.get("friends", "error").toString().toStdString();
    // Switching back and forth keeps the same code.
    const QString shown = alice.get("friends.ownInvitation", "ownQrCode").toString();
    alice.click(mode(QStringLiteral("Ajouter un ami")));
    ASSERT_TRUE(alice.until([&] { return !alice.read(ownCode, "visible").toBool(); }));
    alice.click(mode(QStringLiteral("Me faire ajouter")));
    ASSERT_TRUE(alice.until([&] { return alice.read(ownCode, "visible").toBool(); }));
    ASSERT_TRUE(alice.until([&] { return !alice.get("friends", "busy").toBool(); }));
    EXPECT_EQ(alice.get("friends.ownInvitation", "ownQrCode").toString(), shown);
    alice.click({.name = {}, .showing = QStringLiteral("Copier mon lien")});
    EXPECT_TRUE(alice.until([&] {
        return alice.read({QStringLiteral("friendsFeedback")}, "text").toString() == QStringLiteral("Lien copié.");
    })) << alice.get("friends", "error").toString().toStdString();
    EXPECT_EQ(alice.get("friends.ownInvitation", "ownQrCode").toString(), shown)
        << "copying the link made another invitation";

    // A screenshot of the code: four pixels a module, a white margin.
    QImage code = QImage::fromData(QByteArray::fromBase64(shown.section(QLatin1Char(','), 1).toLatin1()));
    ASSERT_FALSE(code.isNull());
    code = code.scaled(code.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QImage picture(code.size() + QSize(64, 64), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter(&picture).drawImage(32, 32, code);
    const QString file = QDir(folder.path()).filePath(QStringLiteral("invitation.png"));
    ASSERT_TRUE(picture.save(file));

    // The picture comes through the window's file chooser, which the platform draws: its choice
    // reaches the model as the chooser hands it over.
    openFriends(bob);
    bob.call("friends", "readInvitationQRCode", {QUrl::fromLocalFile(file).toString()});
    const Application::Item field{QStringLiteral("friendsAddField")};
    ASSERT_TRUE(bob.until([&] { return !bob.read(field, "text").toString().isEmpty(); }))
        << bob.get("friends", "error").toString().toStdString();
    EXPECT_TRUE(bob.read(field, "text").toString().startsWith(QLatin1String("parlume://invitation?")));
    bob.click({QStringLiteral("friendsSend")});
    ASSERT_TRUE(bob.until([&] {
        return bob.read({QStringLiteral("friendsFeedback")}, "text").toString() == QStringLiteral("Demande envoyée.");
    })) << bob.get("friends", "error").toString().toStdString();
    ASSERT_TRUE(bob.until([&] { return !bob.list("friends", "contacts").isEmpty(); }));
    // Alice's window, opened again, reads the friendship the invitation made.
    alice.click({QStringLiteral("friendsClose")});
    openFriends(alice);
    ASSERT_TRUE(alice.until([&] { return !alice.list("friends", "contacts").isEmpty(); }));
}

// A group made in the application's own new chat panel, then its settings opened: the panel's
// models reached through the window's own, over the relay program.
TEST_F(TwoProfilesTest, AGroupFromTheNewChatPanel)
{
    Application anna(QStringLiteral("anna"), address(), folder.path());
    Application bruno(QStringLiteral("bruno"), address(), folder.path());
    startBoth(anna, QStringLiteral("anna_e2e"), bruno, QStringLiteral("bruno_e2e"));
    if (HasFatalFailure()) return;
    befriend(anna, bruno, QStringLiteral("bruno_e2e"));
    if (HasFatalFailure()) return;
    // A third friend, whom Anna adds later.
    Application carla(QStringLiteral("carla"), address(), folder.path());
    start(carla, QStringLiteral("carla_e2e"));
    if (HasFatalFailure()) return;
    befriend(anna, carla, QStringLiteral("carla_e2e"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(anna.until([&] { return anna.list("friends", "contacts").size() == 2; }));

    const QString group =
        createGroup(anna, QStringLiteral("BRU"), QStringLiteral("bruno_e2e"), QStringLiteral("Les Deux"));
    if (HasFatalFailure()) return;
    EXPECT_TRUE(anna.until([&] {
        return anna.texts({QStringLiteral("conversationList")}).contains(QStringLiteral("Les Deux"));
    })) << anna.texts({QStringLiteral("conversationList")}).join(QLatin1Char('\n')).toStdString();
    // Bruno, running all along, finds the group in his sidebar without a restart.
    EXPECT_TRUE(bruno.until([&] {
        return bruno.shows({QStringLiteral("conversationList")}, QStringLiteral("Les Deux"));
    })) << bruno.texts({QStringLiteral("conversationList")}).join(QLatin1Char('\n')).toStdString();

    const QString settings = QStringLiteral("workspace.layout.groupPanels.groupSettings.management");
    anna.call("workspaceRoot.content", "openSettingsFor", {group});
    ASSERT_TRUE(anna.until([&] { return anna.get(settings, "hasGroup").toBool(); }));
    EXPECT_TRUE(anna.until([&] {
        return anna.read({QStringLiteral("conversationSettingsName")}, "text").toString() == QStringLiteral("Les Deux");
    }));
    EXPECT_EQ(anna.get(settings, "memberCountText").toString(), QStringLiteral("2 membres"));
    EXPECT_TRUE(anna.until([&] { return anna.count({QStringLiteral("groupMember")}) == 2; }))
        << anna.count({QStringLiteral("groupMember")});
    // The lifetime read from the relay, and changed there.
    ASSERT_TRUE(anna.until([&] { return anna.get(settings + QStringLiteral(".duration"), "canChange").toBool(); }));
    EXPECT_EQ(anna.get(settings + QStringLiteral(".duration"), "text").toString(), QStringLiteral("Conserver"));
    // The lifetime chosen in the panel's list.
    anna.click({QStringLiteral("groupDurationChoice")});
    anna.click({.name = {}, .showing = QStringLiteral("1 heure")});
    ASSERT_TRUE(anna.until([&] {
        return anna.get(settings + QStringLiteral(".duration"), "text").toString() == QStringLiteral("1 heure");
    }));

    // Carla added from the members: she is offered, picked and added for good.
    anna.click({QStringLiteral("groupAddParticipant")});
    anna.click({QStringLiteral("groupCandidate")});
    anna.click({QStringLiteral("groupAddConfirm")});
    EXPECT_TRUE(anna.until([&] { return anna.count({QStringLiteral("groupMember")}) == 3; }))
        << anna.count({QStringLiteral("groupMember")}) << " " << anna.get(settings, "error").toString().toStdString();
    EXPECT_TRUE(
        anna.until([&] { return anna.get(settings, "memberCountText").toString() == QStringLiteral("3 membres"); }));
    // And so does Carla, added later.
    EXPECT_TRUE(carla.until([&] {
        return carla.shows({QStringLiteral("conversationList")}, QStringLiteral("Les Deux"));
    })) << carla.texts({QStringLiteral("conversationList")}).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(anna.running() && bruno.running() && carla.running());
}

// Agathe writes into a group from its own screen: she types "@", picks Basile among the members
// and sends with Return; Basile, with the group on screen, reads it marked as mentioning him,
// answers, and wizzes the group from its header.
TEST_F(TwoProfilesTest, AGroupWrittenFromItsScreenWithAMentionAndAWizz)
{
    Application agathe(QStringLiteral("agathe"), address(), folder.path());
    Application basile(QStringLiteral("basile"), address(), folder.path());
    startBoth(agathe, QStringLiteral("agathe_e2e"), basile, QStringLiteral("basile_e2e"));
    if (HasFatalFailure()) return;
    befriend(agathe, basile, QStringLiteral("basile_e2e"));
    if (HasFatalFailure()) return;
    createGroup(agathe, QStringLiteral("BAS"), QStringLiteral("basile_e2e"), QStringLiteral("La Cordée"));
    if (HasFatalFailure()) return;
    // Basile sees the invitation and accepts it.
    acceptGroupInvitation(basile, QStringLiteral("La Cordée"));
    if (HasFatalFailure()) return;
    const QString screen = QStringLiteral("workspace.layout.groupConversation");
    ASSERT_TRUE(basile.until([&] { return basile.get(screen + QStringLiteral(".header"), "callDetail").isString(); }));

    // The screen knows its members once its first page came: "@" offers Basile.
    const Application::Item field{.name = QStringLiteral("composer"), .within = QStringLiteral("groupConversation")};
    ASSERT_TRUE(agathe.until([&] { return agathe.read({QStringLiteral("wizzButton")}, "enabled").toBool(); }));
    agathe.type(field, QStringLiteral("On grimpe samedi ? @"));
    agathe.click({QStringLiteral("mentionSuggestion")});
    agathe.press(field, QStringLiteral("Return"));
    EXPECT_TRUE(agathe.until([&] { return agathe.get(screen, "error").toString().isEmpty(); }));
    // The member's word after the "@": the pseudonym the directory knows him by.
    const QString sent = QStringLiteral("On grimpe samedi ? @basile_e2e");
    const Application::Item transcript{QStringLiteral("groupTranscript")};
    EXPECT_TRUE(agathe.until([&] { return agathe.shows(transcript, sent); }))
        << agathe.texts(transcript).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(basile.until([&] { return basile.shows(transcript, sent); }))
        << basile.texts(transcript).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(basile.shows(transcript, QStringLiteral("Tu es mentionné")));

    // Basile answers, then wizzes the group: one at a time.
    basile.type(field, QStringLiteral("Partant !"));
    basile.press(field, QStringLiteral("Return"));
    EXPECT_TRUE(agathe.until([&] { return agathe.shows(transcript, QStringLiteral("Partant !")); }))
        << agathe.texts(transcript).join(QLatin1Char('\n')).toStdString();
    const Application::Item wizz{QStringLiteral("wizzButton")};
    ASSERT_TRUE(basile.until([&] { return basile.read(wizz, "enabled").toBool(); }));
    const int rows = agathe.get(screen, "rowCount").toInt();
    basile.click(wizz);
    EXPECT_TRUE(basile.until([&] { return !basile.read(wizz, "enabled").toBool(); })) << "the cool-down follows";
    EXPECT_TRUE(agathe.until([&] { return agathe.get(screen, "rowCount").toInt() > rows; })) << "the wizz never came";
    EXPECT_FALSE(basile.get(screen + QStringLiteral(".header.wizz"), "showsError").toBool());
    EXPECT_TRUE(agathe.running() && basile.running());
}

// Bob keeps Alice's conversation on screen: what she writes comes in at the end of his transcript,
// which follows it; scrolled up with the wheel he stays where he reads until End brings him back;
// what he saw goes back to the relay as read.
TEST_F(TwoProfilesTest, AnOpenTranscriptFollowsNewMessagesAndAcknowledgesThem)
{
    // Profiles of their own: those of the other story keep its relay.
    Application alice(QStringLiteral("alicelit"), address(), folder.path());
    Application bob(QStringLiteral("boblit"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_lit"), bob, QStringLiteral("bob_lit"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_lit"));
    if (HasFatalFailure()) return;

    // Alice's first message goes from the clock to one tick, two ticks and the read tint, each
    // held in view by holding back who would answer next: the relay, then Bob's application, then
    // Bob himself, who opens the conversation last.
    openConversation(alice);
    const Application::Item clock{QStringLiteral("sendingClock")};
    const Application::Item ticks{QStringLiteral("receiptTicks")};
    const QString firstText = QStringLiteral("Tu lis ?");
    const auto holdRelay = [&](bool held) {
        if (const qint64 pid = relay.processId(); pid > 0) ::kill(pid_t(pid), held ? SIGSTOP : SIGCONT);
    };
    bob.hold(true);
    holdRelay(true);
    alice.type({QStringLiteral("composer")}, firstText);
    alice.press({QStringLiteral("composer")}, QStringLiteral("Return"));
    const bool clockShown = alice.until([&] { return alice.count(clock) == 1; });
    const bool noTickYet = alice.count(ticks) == 0;
    holdRelay(false);
    EXPECT_TRUE(clockShown) << "no clock while the message was on its way";
    EXPECT_TRUE(noTickYet) << "a tick before the relay took the message";
    const bool oneTick = alice.until([&] { return alice.count(ticks) == 1 && alice.count(clock) == 0; });
    const bool single = oneTick && !alice.read(ticks, "doubleTick").toBool();
    bob.hold(false);
    EXPECT_TRUE(oneTick) << "no tick once the relay took the message";
    EXPECT_TRUE(single) << "two ticks before Bob's device had the message";
    EXPECT_TRUE(alice.until([&] { return alice.read(ticks, "doubleTick").toBool(); }))
        << "Bob's device never told of the delivery";
    EXPECT_FALSE(alice.read(ticks, "tinted").toBool()) << "read before Bob opened the conversation";
    openConversation(bob);
    const Application::Item transcript{QStringLiteral("transcript")};
    EXPECT_TRUE(bob.until([&] { return bob.shows(transcript, firstText); }));
    EXPECT_TRUE(alice.until([&] { return alice.read(ticks, "tinted").toBool(); })) << "no read tint on Alice's side";

    // Alice's row tells her whether Bob read her last message.
    const Application::Item aliceRow{QStringLiteral("conversationRow")};
    const auto send = [&](const QString& text) {
        write(alice, text);
        EXPECT_TRUE(bob.until([&] { return bob.shows(transcript, text); }))
            << bob.texts(transcript).join(QLatin1Char('\n')).toStdString();
    };
    // A few, which all stay in view: each is seen, and acknowledged once.
    const QStringList first{firstText, QStringLiteral("Voici la suite."), QStringLiteral("Et la fin <i>en clair</i>.")};
    for (const QString& text : first.mid(1))
        send(text);
    EXPECT_EQ(bob.get("directPane.content", "rowCount").toInt(), first.size());
    EXPECT_TRUE(bob.get("directPane.content", "following").toBool());
    EXPECT_TRUE(bob.until([&] { return bob.get("directPane.content", "acknowledged").toInt() == first.size(); }))
        << bob.get("directPane.content", "acknowledged").toInt();
    EXPECT_TRUE(alice.until([&] { return alice.read(aliceRow, "receiptRead").toBool(); }));

    // More than the pane holds: the first ones leave it at the top.
    QStringList sent = first;
    for (int i = 1; i <= 12; ++i) {
        sent.append(QStringLiteral("Message %1 de la suite.").arg(i));
        send(sent.back());
    }
    EXPECT_TRUE(bob.until([&] { return !bob.shows(transcript, sent.front()); }))
        << "the pane holds them all: nothing to scroll";

    // The wheel up, until the last message leaves the pane: a new one does not pull Bob down.
    ASSERT_TRUE(bob.until([&] {
        bob.act(transcript, {{QStringLiteral("wheel"), 45}});
        return !bob.shows(transcript, sent.back());
    })) << "the wheel did not move the transcript";
    EXPECT_FALSE(bob.get("directPane.content", "following").toBool());
    const QStringList reading = bob.texts(transcript);
    const QString more = QStringLiteral("Tu es remonté ?");
    write(alice, more);
    ASSERT_TRUE(bob.until([&] { return bob.get("directPane.content", "rowCount").toInt() == sent.size() + 1; }));
    const QStringList after = bob.texts(transcript);
    EXPECT_EQ(after, reading) << "the transcript moved under Bob's reading:\n"
                              << reading.join(QLatin1Char('|')).toStdString() << "\nthen:\n"
                              << after.join(QLatin1Char('|')).toStdString();
    // Alice's row tells of her new message.
    ASSERT_TRUE(alice.until([&] { return alice.texts(aliceRow).contains(more); }))
        << alice.texts(aliceRow).join(QLatin1Char('\n')).toStdString();

    // End, in the focused transcript, goes back to the newest, which it follows again; Alice
    // learns that Bob read it.
    bob.click(transcript);
    bob.press(transcript, QStringLiteral("End"));
    EXPECT_TRUE(bob.until([&] { return bob.shows(transcript, more); }))
        << bob.texts(transcript).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(bob.until([&] { return bob.get("directPane.content", "following").toBool(); }));
    EXPECT_TRUE(alice.until([&] { return alice.read(aliceRow, "receiptRead").toBool(); }))
        << "Alice never learnt that Bob read her last message";
}

// Alice reacts twice with one emoji on Bob's message, from the hover's quick reactions, then by a
// click on her sticker: Bob's bubble shows a pile of two. She withdraws through the picker and
// Bob's pile goes.
TEST_F(TwoProfilesTest, AReactionPilesUpOnTheOthersBubbleAndGoesWhenWithdrawn)
{
    Application alice(QStringLiteral("alicereact"), address(), folder.path());
    Application bob(QStringLiteral("bobreact"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_react"), bob, QStringLiteral("bob_react"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_react"));
    if (HasFatalFailure()) return;
    openConversation(bob);
    openConversation(alice);
    const QString question = QStringLiteral("On réserve pour samedi ?");
    write(bob, question);
    const Application::Item transcript{QStringLiteral("transcript")};
    ASSERT_TRUE(alice.until([&] { return alice.shows(transcript, question); }));

    const Application::Item bubble{QStringLiteral("bubbleFrame"), std::nullopt, QStringLiteral("transcript")};
    const auto openShortcuts = [&] {
        alice.act(bubble, {{QStringLiteral("hover"), true}});
        alice.click({QStringLiteral("reactAction")});
    };
    openShortcuts();
    alice.click({QStringLiteral("quickReaction")});
    const Application::Item sticker{QStringLiteral("reactionSticker"), std::nullopt, QStringLiteral("transcript")};
    ASSERT_TRUE(alice.until([&] { return alice.read(sticker, "count").toInt() == 1; }));
    alice.click({QStringLiteral("reactionStickerTarget")});
    ASSERT_TRUE(alice.until([&] { return alice.read(sticker, "count").toInt() == 2; }));
    EXPECT_TRUE(bob.until([&] { return bob.read(sticker, "count").toInt() == 2; }))
        << "Bob's bubble shows " << bob.count(sticker) << " piles";

    // « Tous les émojis », then the withdraw button: Bob's pile goes.
    ASSERT_TRUE(alice.until([&] { return alice.read({QStringLiteral("reactAction")}, "enabled").toBool(); }));
    openShortcuts();
    alice.click({QStringLiteral("allEmojis")});
    const Application::Item withdraw{QStringLiteral("withdrawReactions")};
    ASSERT_TRUE(
        alice.until([&] { return alice.read(withdraw, "text").toString() == QStringLiteral("Retirer ma réaction"); }));
    alice.click(withdraw);
    EXPECT_TRUE(alice.until([&] { return alice.count(sticker) == 0; }));
    EXPECT_TRUE(bob.until([&] { return bob.count(sticker) == 0; })) << "Bob still sees the pile";
}

// Alice drops a photo on her field and sends it with a word; Bob's transcript shows its preview,
// decoded by his application, and a click on it opens the photo window.
TEST_F(TwoProfilesTest, APhotoDroppedOnTheFieldShowsInTheOtherTranscriptAndOpens)
{
    Application alice(QStringLiteral("alicepix"), address(), folder.path());
    Application bob(QStringLiteral("bobpix"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_pix"), bob, QStringLiteral("bob_pix"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_pix"));
    if (HasFatalFailure()) return;
    openConversation(bob);
    openConversation(alice);

    QImage picture(900, 600, QImage::Format_RGB32);
    picture.fill(QColor(60, 130, 200));
    QPainter(&picture).fillRect(0, 300, 900, 300, QColor(240, 200, 80));
    const QString path = folder.filePath(QStringLiteral("lac.jpg"));
    ASSERT_TRUE(picture.save(path, "jpeg"));
    alice.act({QStringLiteral("messageFieldDrop")},
              {{QStringLiteral("drop"), QJsonArray{QUrl::fromLocalFile(path).toString()}}});
    ASSERT_TRUE(alice.until([&] { return alice.get("directPane.composer.attachment", "shown").toBool(); }));
    write(alice, QStringLiteral("Le lac ce matin"));

    const Application::Item preview{QStringLiteral("attachmentPreview")};
    ASSERT_TRUE(bob.until([&] { return bob.read(preview, "status").toString() == QLatin1String("Ready"); }))
        << "no preview in Bob's transcript: " << bob.texts({QStringLiteral("transcript")}).join('|').toStdString()
        << " retry " << bob.count({QStringLiteral("attachmentRetry")});
    EXPECT_TRUE(bob.shows({QStringLiteral("transcript")}, QStringLiteral("Le lac ce matin")));
    bob.click({QStringLiteral("attachmentOpen")});
    const auto viewerShown = [&] {
        const QJsonObject answer =
            bob.request({{QStringLiteral("window"), QStringLiteral("image-viewer")},
                         {QStringLiteral("item"), QStringLiteral("viewerImage")},
                         {QStringLiteral("get"), QJsonArray{QStringLiteral("visible"), QStringLiteral("status")}}});
        const QJsonObject values = answer.value(QStringLiteral("values")).toObject();
        return values.value(QStringLiteral("visible")).toBool() &&
               values.value(QStringLiteral("status")).toString() == QLatin1String("Ready");
    };
    EXPECT_TRUE(bob.until(viewerShown)) << "the photo window did not show the photo";
}

// A group's thread on the screen of a member: Anna makes the group in her new chat panel with
// Bruno and Carol (a device of the test's own, on the same relay program), Carol writes into it,
// and Bruno, who selects the group in his sidebar, reads her messages under her name; his device
// tells the relay they came and were read. Anna then takes Bruno out: the relay refuses him, his
// screen empties and the group leaves his sidebar.
TEST_F(TwoProfilesTest, AGroupThreadOnAMembersScreen)
{
    Application anna(QStringLiteral("annagrp"), address(), folder.path());
    Application bruno(QStringLiteral("brunogrp"), address(), folder.path());
    startBoth(anna, QStringLiteral("anna_grp"), bruno, QStringLiteral("bruno_grp"));
    if (HasFatalFailure()) return;
    befriend(anna, bruno, QStringLiteral("bruno_grp"));
    if (HasFatalFailure()) return;

    // Carol asks Anna by her pseudonym; Anna accepts on her rail.
    const parlume::testing::TestDevice c = parlume::testing::carol();
    TestInstallation carol(c.identity, accountOf(c, address()));
    runTask(parlume::FriendsClient(c.configuration(address())).registerPseudo(QStringLiteral("carol_grp"), c.key()));
    runTask(parlume::FriendsClient(c.configuration(address())).updateProfile({.displayName = c.name}));
    const auto found = runTask(carol->friendRequests().searchAccounts(QStringLiteral("anna_grp")));
    ASSERT_EQ(found.size(), 1u);
    runTask(carol->friendRequests().sendFriendRequest(found.front()));
    const Application::Item railEntry{QStringLiteral("friend-requests-rail")};
    ASSERT_TRUE(anna.until([&] { return anna.read(railEntry, "count").toInt() == 1; }));
    anna.click(railEntry);
    anna.click({QStringLiteral("acceptRequest"), QStringLiteral("✓")});
    ASSERT_TRUE(anna.until([&] { return anna.list("friends", "contacts").size() == 2; }));
    anna.click({QStringLiteral("friendRequestsClose")});
    ASSERT_TRUE(processEventsUntil(
        [&] {
            runTask(carol->access().refreshAccount());
            return !carol->context().settings()->contacts.empty();
        },
        patience));

    // The group, from Anna's new chat panel: both friends picked.
    const QString panel = QStringLiteral("workspace.layout.groupPanels.newChat");
    anna.click({QStringLiteral("newChat")});
    anna.type({QStringLiteral("newChatSearch")}, QStringLiteral("BRU"));
    const QStringList brunos = anna.list(panel + QStringLiteral(".contacts"), "keys");
    ASSERT_EQ(brunos.size(), 1);
    anna.click({QStringLiteral("newChatContact")});
    anna.click({QStringLiteral("newChatClearSearch")});
    anna.type({QStringLiteral("newChatSearch")}, QStringLiteral("CAR"));
    ASSERT_TRUE(anna.until([&] { return anna.list(panel + QStringLiteral(".contacts"), "keys").size() == 1; }));
    anna.click({QStringLiteral("newChatContact")});
    EXPECT_TRUE(anna.until([&] { return anna.get(panel, "countText").toString() == QStringLiteral("2 sélectionnés"); }))
        << anna.get(panel, "countText").toString().toStdString();
    anna.type({QStringLiteral("newChatTitle")}, QStringLiteral("Randonnée"));
    anna.click({QStringLiteral("newChatCreate")});
    QString groupText;
    ASSERT_TRUE(anna.until([&] {
        groupText = anna.get("workspaceRoot", "selectedConversation").toString();
        return !groupText.isEmpty() && !brunos.contains(groupText);
    }));
    const QUuid group(groupText);

    // Carol writes twice into the group as her device knows it.
    ASSERT_TRUE(processEventsUntil(
        [&] {
            runTask(carol->groupSync().refreshGroups());
            return std::any_of(carol->context().groups().begin(), carol->context().groups().end(),
                               [&](const auto& g) { return g.id() == group; });
        },
        patience));
    const parlume::GroupClient carols(c.configuration(address()));
    runTask(carols.respondToInvitation(group, true));
    const auto post = [&](const QString& text) {
        const auto known = std::find_if(carol->context().groups().begin(), carol->context().groups().end(),
                                        [&](const auto& g) { return g.id() == group; });
        runTask(carols.send(parlume::GroupPost::make(text), QUuid::createUuid(), known->details.group,
                            known->details.active, c.identity));
    };
    post(QStringLiteral("On part à 9 h ?"));
    post(QStringLiteral("Pensez aux gourdes"));

    // Bruno selects the group in his sidebar: Carol's messages, in order, under her name.
    acceptGroupInvitation(bruno, QStringLiteral("Randonnée"));
    if (HasFatalFailure()) return;
    const Application::Item thread{QStringLiteral("groupTranscript")};
    ASSERT_TRUE(bruno.until([&] { return bruno.shows(thread, QStringLiteral("Pensez aux gourdes")); }))
        << bruno.texts(thread).join(QLatin1Char('\n')).toStdString();
    const QStringList shown = bruno.texts(thread);
    EXPECT_LT(shown.indexOf(QStringLiteral("On part à 9 h ?")), shown.indexOf(QStringLiteral("Pensez aux gourdes")));
    // The author's name is her profile's, which Bruno's device asks for once he is in the group; a
    // pseudonym alone would read « Participant ».
    EXPECT_TRUE(bruno.until([&] { return bruno.texts(thread).contains(c.name); }))
        << bruno.texts(thread).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(bruno.read({QStringLiteral("groupTitle")}, "text").toString(), QStringLiteral("Randonnée"));

    // Bruno's device reported both as come, and, shown in his focused window, as read.
    std::set<std::int64_t> received, read;
    EXPECT_TRUE(processEventsUntil(
        [&] {
            for (const auto& receipt : runTask(carols.receipts(group, 0))) {
                if (receipt.received.value_or(false)) received.insert(receipt.sequence);
                if (receipt.read.value_or(false)) read.insert(receipt.sequence);
            }
            return received.size() == 2 && read.size() == 2;
        },
        patience))
        << received.size() << " received, " << read.size() << " read; screen acknowledged "
        << bruno.get("workspace.layout.groupConversation", "acknowledged").toInt() << " rows "
        << bruno.get("workspace.layout.groupConversation", "rowCount").toInt() << " sheet "
        << bruno.get("workspaceRoot", "sheetName").toString().toStdString();

    // Anna takes Bruno out of the group from its settings: the relay refuses him from then on.
    const QString settings = QStringLiteral("workspace.layout.groupPanels.groupSettings.management");
    anna.call("workspaceRoot.content", "openSettingsFor", {groupText});
    ASSERT_TRUE(anna.until([&] { return anna.count({QStringLiteral("groupMember")}) == 3; }));
    anna.call(settings + QStringLiteral(".participants"), "askRemoval", {brunos.front()});
    anna.call(settings + QStringLiteral(".participants"), "confirmRemoval");
    ASSERT_TRUE(anna.until([&] { return anna.count({QStringLiteral("groupMember")}) == 2; }))
        << anna.get(settings, "error").toString().toStdString();
    runTask(carol->groupSync().refreshGroups());
    post(QStringLiteral("Bruno n’est plus là"));
    EXPECT_TRUE(bruno.until([&] {
        return !bruno.shows({QStringLiteral("conversationList")}, QStringLiteral("Randonnée"));
    })) << bruno.texts({QStringLiteral("conversationList")}).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(bruno.until([&] { return !bruno.shows(thread, QStringLiteral("On part à 9 h ?")); }))
        << "the screen still shows the thread";
    EXPECT_FALSE(bruno.shows(thread, QStringLiteral("Bruno n’est plus là")));
    EXPECT_TRUE(anna.running() && bruno.running());
}

// Bob taps the microphone of his window, which records hands-free; the panel's send button sends
// the take, and Alice's conversation row says a voice message came.
TEST_F(TwoProfilesTest, AVoiceMessageRecordedHandsFree)
{
    Application alice(QStringLiteral("alicevoice"), address(), folder.path());
    Application bob(QStringLiteral("bobvoice"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_voice"), bob, QStringLiteral("bob_voice"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_voice"));
    if (HasFatalFailure()) return;
    openConversation(bob);
    openConversation(alice);
    sendVoiceMessage(bob, alice);
    if (HasFatalFailure()) return;

    // Alice's transcript shows the player; this machine has no French speech model, which the
    // message says, and the message plays to its end.
    const Application::Item status{QStringLiteral("voiceTranscriptionText")};
    EXPECT_TRUE(alice.until([&] {
        return alice.read(status, "text").toString() ==
               QStringLiteral("La transcription sur cet appareil n’est pas disponible pour cette langue. Le vocal "
                              "reste lisible avec le bouton lecture.");
    })) << alice.read(status, "text").toString().toStdString();
    const Application::Item time{QStringLiteral("voiceTime")};
    EXPECT_TRUE(alice.until([&] { return alice.read(time, "text").toString() != QStringLiteral("—"); }));
    const QString duration = alice.read(time, "text").toString();
    EXPECT_EQ(duration, QStringLiteral("0:03"));
    alice.click({QStringLiteral("voicePlayToggle")});
    EXPECT_TRUE(alice.until([&] {
        return alice.read(time, "text").toString() == duration + QStringLiteral(" / ") + duration;
    })) << alice.read(time, "text").toString().toStdString();
    EXPECT_EQ(alice.read({QStringLiteral("voicePlaybackError")}, "visible").toBool(), false);
}

// With a speech model where the French one would lie (the tests lend Debian's English model),
// Alice's voice message transcribes itself; she drags along its track and plays it from there.
TEST_F(TwoProfilesTest, AVoiceMessageTranscribedOnTheReceiversComputer)
{
    const QString data = folder.filePath(QStringLiteral("alicedata"));
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/zelvochat/speech")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/pocketsphinx/model/en-us"),
                            data + QStringLiteral("/zelvochat/speech/fr-FR")));
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.toUtf8());
    Application alice(QStringLiteral("alicewords"), address(), folder.path());
    if (before.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", before);
    Application bob(QStringLiteral("bobwords"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_words"), bob, QStringLiteral("bob_words"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_words"));
    if (HasFatalFailure()) return;
    openConversation(bob);
    openConversation(alice);
    sendVoiceMessage(bob, alice);
    if (HasFatalFailure()) return;

    // The status row gives way to the transcript once it is made.
    const Application::Item status{QStringLiteral("voiceTranscriptionStatus")};
    EXPECT_TRUE(alice.until([&] { return !alice.read(status, "visible").toBool(); }))
        << alice.read({QStringLiteral("voiceTranscriptionText")}, "text").toString().toStdString();
    EXPECT_TRUE(alice.read({QStringLiteral("voiceTranscript")}, "visible").toBool());
    EXPECT_GT(alice.read({QStringLiteral("voiceTranscript")}, "length").toInt(), 0);
    const Application::Item time{QStringLiteral("voiceTime")};
    EXPECT_TRUE(alice.until([&] { return alice.read(time, "text").toString() == QStringLiteral("0:03"); }));
    // Dragged along the track and played: from there to its end.
    alice.act({QStringLiteral("voiceProgressTrack")}, {{QStringLiteral("drag"), QJsonArray{15, 0}}});
    alice.click({QStringLiteral("voicePlayToggle")});
    // At its end the sound has stopped: its last second shows while it still plays.
    const Application::Item icon{QStringLiteral("voicePlayIcon")};
    EXPECT_TRUE(alice.until([&] {
        return alice.read(time, "text").toString() == QStringLiteral("0:03 / 0:03") &&
               alice.read(icon, "source").toString().endsWith(QStringLiteral("play-fill.svg"));
    })) << alice.read(time, "text").toString().toStdString();

    // Dragged back past the track's start, the player waits there.
    const Application::Item track{QStringLiteral("voiceProgressTrack")};
    const double full = alice.read(track, "width").toDouble();
    ASSERT_GT(full, 0);
    alice.act(track, {{QStringLiteral("drag"), QJsonArray{-full, 0}}});
    EXPECT_TRUE(alice.until([&] { return alice.read(time, "text").toString() == QStringLiteral("0:00 / 0:03"); }))
        << alice.read(time, "text").toString().toStdString();

    // A click on the last word plays from that word's second: from then on the track never shows
    // less than that place (the duration is under 4 s), and it plays on to the end.
    const Application::Item transcript{QStringLiteral("voiceTranscript")};
    const int length = alice.read(transcript, "length").toInt();
    const QJsonObject clicked =
        alice.act(transcript, {{QStringLiteral("at"), length - 1}, {QStringLiteral("click"), true}});
    const QString link = clicked.value(QStringLiteral("link")).toString();
    ASSERT_TRUE(link.startsWith(QStringLiteral("zelvochat-voice-position:"))) << link.toStdString();
    const double second = link.section(QLatin1Char(':'), 1).toDouble();
    const Application::Item fill{QStringLiteral("voiceProgressFill")};
    double least = 1;
    EXPECT_TRUE(alice.until([&] {
        const double fraction = alice.read(fill, "width").toDouble() / full;
        least = std::min(least, fraction);
        return alice.read(time, "text").toString() == QStringLiteral("0:03 / 0:03") && fraction > 0.99;
    }));
    EXPECT_GE(least * 4.0, second - 0.3) << "played from " << least << " of the track, not from the word at " << second
                                         << " s";
}

// A link in Alice's message gets its card in both transcripts: each application reads the page
// (on the test's loopback HTTPS server) and its SVG icon itself.
TEST_F(TwoProfilesTest, AMessageLinkGetsItsCardOnBothSides)
{
    LoopbackWebServer site({QStringLiteral("journal.exemple.fr")});
    site.serve("/article", {200,
                            "<html><head><title>Les tortues marines reviennent</title>"
                            "<link rel=\"icon\" href=\"/icone.svg\"></head></html>",
                            {}});
    site.serve(
        "/icone.svg",
        {200, R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8"><circle cx="4" cy="4" r="4"/></svg>)", {}});
    qputenv("ZELVOCHAT_TEST_LINK_CERTIFICATES", site.certificateFile().toLocal8Bit());
    Application alice(QStringLiteral("alicelnk"), address(), folder.path());
    Application bob(QStringLiteral("boblnk"), address(), folder.path());
    qunsetenv("ZELVOCHAT_TEST_LINK_CERTIFICATES");
    startBoth(alice, QStringLiteral("alice_lnk"), bob, QStringLiteral("bob_lnk"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_lnk"));
    if (HasFatalFailure()) return;
    openConversation(bob);
    openConversation(alice);
    const Application::Item transcript{QStringLiteral("transcript")};
    const QString link = site.url(QStringLiteral("journal.exemple.fr"), QStringLiteral("/article")).toString();
    write(alice, QStringLiteral("Lis ça : ") + link);
    const QString title = QStringLiteral("Les tortues marines reviennent");
    EXPECT_TRUE(bob.until([&] { return bob.shows(transcript, title); }))
        << bob.texts(transcript).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(site.requested().contains("/icone.svg")); // the card's icon came from the page
    // Alice's own message gets its card too, read by her application.
    EXPECT_TRUE(alice.until([&] { return alice.shows(transcript, title); }))
        << alice.texts(transcript).join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(site.requested().count("/article"), 2);
}

// Alice calls Bob from his conversation's header: Bob's window rings, he answers without camera
// and both are in the call; Alice hangs up and the call leaves both windows.
TEST_F(TwoProfilesTest, ACallFromTheHeaderIsAnsweredAndHungUp)
{
    Application alice(QStringLiteral("alicecall"), address(), folder.path());
    Application bob(QStringLiteral("bobcall"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_call"), bob, QStringLiteral("bob_call"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_call"));
    if (HasFatalFailure()) return;
    openConversation(alice);

    ring(alice, bob);
    if (HasFatalFailure()) return;
    EXPECT_EQ(bob.get("workspace.layout.call", "statusText").toString(), QStringLiteral("Appel entrant"));
    bob.click({.name = {}, .showing = QStringLiteral("Répondre sans caméra"), .window = QStringLiteral("call")});
    EXPECT_TRUE(bob.until([&] { return bob.get("workspace.layout.call", "showsRoom").toBool(); }))
        << "Bob never joined";
    ASSERT_TRUE(bob.showRoom());
    EXPECT_TRUE(alice.until([&] { return alice.get("workspace.layout.call", "showsRoom").toBool(); }))
        << "Alice never joined";
    ASSERT_TRUE(alice.showRoom());

    alice.click({.name = {}, .showing = QStringLiteral("Raccrocher")});
    EXPECT_TRUE(alice.until([&] { return !alice.get("workspace.layout.call", "shown").toBool(); }));
    EXPECT_TRUE(bob.until([&] { return !bob.get("workspace.layout.call", "shown").toBool(); }))
        << "the call stays on Bob's window";
    EXPECT_TRUE(alice.running() && bob.running());
}

// Agathe calls her group from its screen: Basile's window rings with the group's invitation and
// he joins; her hang-up ends the call for both. Then Basile calls with video: Agathe's invitation says why no picture of her shows on
// a machine without a camera, and she ignores it.
TEST_F(TwoProfilesTest, AGroupCallRingsIsJoinedThenAnotherIsIgnored)
{
    Application agathe(QStringLiteral("agatheappel"), address(), folder.path());
    Application basile(QStringLiteral("basileappel"), address(), folder.path());
    startBoth(agathe, QStringLiteral("agathe_ring"), basile, QStringLiteral("basile_ring"));
    if (HasFatalFailure()) return;
    befriend(agathe, basile, QStringLiteral("basile_ring"));
    if (HasFatalFailure()) return;
    createGroup(agathe, QStringLiteral("BAS"), QStringLiteral("basile_ring"), QStringLiteral("Le Refuge"));
    if (HasFatalFailure()) return;
    const QString invitation = QStringLiteral("workspace.layout.groupInvitation");
    const QString call = QStringLiteral("workspace.layout.call");

    const Application::Item audio{.name = QStringLiteral("groupAudioCall"), .within = QStringLiteral("groupHeader")};
    ASSERT_TRUE(agathe.until([&] { return agathe.read(audio, "enabled").toBool(); }))
        << "the group's call buttons never became usable";
    agathe.click(audio);
    ASSERT_TRUE(basile.until([&] { return basile.get(invitation, "shown").toBool(); }))
        << "Basile's window does not ring";
    EXPECT_EQ(basile.get(invitation, "heading").toString(), QStringLiteral("Le Refuge"));
    EXPECT_EQ(basile.get(invitation, "kindText").toString(), QStringLiteral("Appel audio de groupe"));
    basile.click({.name = QStringLiteral("joinGroupCallButton"), .window = QStringLiteral("call")});
    EXPECT_TRUE(basile.until([&] { return basile.get(call, "showsRoom").toBool(); })) << "Basile never joined";
    ASSERT_TRUE(basile.showRoom());
    EXPECT_TRUE(agathe.until([&] { return agathe.get(call, "showsRoom").toBool(); })) << "Agathe never joined";
    ASSERT_TRUE(agathe.showRoom());
    EXPECT_FALSE(basile.get(invitation, "shown").toBool());

    // Agathe started the call and no notes were written: her hang-up ends it for both, with no
    // question to answer.
    agathe.click({.name = {}, .showing = QStringLiteral("Raccrocher")});
    ASSERT_TRUE(agathe.until([&] { return !agathe.get(call, "shown").toBool(); }));
    ASSERT_TRUE(basile.until([&] { return !basile.get(call, "shown").toBool(); }))
        << "the call Agathe ended stays on Basile's window";

    const Application::Item basilesRow{.name = QStringLiteral("conversationRow"),
                                       .showing = QStringLiteral("Le Refuge")};
    basile.click(basilesRow);
    const Application::Item video{.name = QStringLiteral("groupVideoCall"), .within = QStringLiteral("groupHeader")};
    ASSERT_TRUE(basile.until([&] { return basile.read(video, "enabled").toBool(); }));
    basile.click(video);
    ASSERT_TRUE(agathe.until([&] { return agathe.get(invitation, "shown").toBool(); }))
        << "the video call does not ring on Agathe's window";
    EXPECT_EQ(agathe.get(invitation, "kindText").toString(), QStringLiteral("Appel vidéo de groupe"));
    EXPECT_TRUE(agathe.until([&] { return agathe.get(invitation, "showsPreviewError").toBool(); }));
    EXPECT_EQ(agathe.get(invitation, "previewError").toString(),
              QStringLiteral("Autorise la caméra dans les réglages système pour afficher l’aperçu."));
    agathe.click({.name = QStringLiteral("ignoreGroupCallButton"), .window = QStringLiteral("call")});
    EXPECT_TRUE(agathe.until([&] { return !agathe.get(invitation, "shown").toBool(); }));
    EXPECT_FALSE(agathe.get(call, "shown").toBool()) << "ignoring a ring joined the call";
    EXPECT_TRUE(agathe.running() && basile.running());
}

} // namespace

// The emoji button's drawer and the stickers: Alice types an emoji from the drawer into her
// message, drags a sticker of the drawer onto Bob's message, where Bob sees it at the drop point,
// moves it in its editor, sends another sticker straight from the drawer, and sends three dropped
// photos from the send sheet as one album.
TEST_F(TwoProfilesTest, StickersFromTheDrawerLandOnMessagesAndPhotosGoAsAnAlbum)
{
    Application alice(QStringLiteral("alicestick"), address(), folder.path());
    Application bob(QStringLiteral("bobstick"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_stick"), bob, QStringLiteral("bob_stick"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_stick"));
    if (HasFatalFailure()) return;
    openConversation(bob);
    openConversation(alice);
    const QString question = QStringLiteral("Tu viens au marché ?");
    write(bob, question);
    const Application::Item transcript{QStringLiteral("transcript")};
    ASSERT_TRUE(alice.until([&] { return alice.shows(transcript, question); }));

    // An emoji of the drawer goes in at the caret, and the drawer closes.
    alice.type({QStringLiteral("composer")}, QStringLiteral("Oui "));
    alice.click({QStringLiteral("emojiButton")});
    alice.click({QStringLiteral("emojiCell"), std::nullopt, QStringLiteral("emojiGrid"), 47});
    const QString thumbs = QStringLiteral("👍🏿");
    ASSERT_TRUE(alice.until([&] {
        return alice.get("directPane", "draft").toString() == QStringLiteral("Oui ") + thumbs;
    })) << alice.get("directPane", "draft").toString().toStdString();
    EXPECT_FALSE(alice.get("directPane.drawer", "open").toBool());
    alice.press({QStringLiteral("composer")}, QStringLiteral("Return"));
    EXPECT_TRUE(bob.until([&] { return bob.shows(transcript, QStringLiteral("Oui ") + thumbs); }));

    // A sticker dragged from the drawer onto Bob's bubble, at 30 % of its width and half its height.
    alice.click({QStringLiteral("emojiButton")});
    alice.click({QStringLiteral("stickerTab")});
    const Application::Item cell{QStringLiteral("stickerDrag"), std::nullopt, QStringLiteral("stickerGrid")};
    const Application::Item target{QStringLiteral("bubbleFrame"), std::nullopt, QStringLiteral("transcript")};
    const auto number = [](Application& app, const Application::Item& item, const char* property) {
        return app.read(item, QString::fromLatin1(property)).toDouble();
    };
    ASSERT_TRUE(alice.until([&] { return alice.read(cell, "visible").toBool(); }));
    const double fromX = number(alice, cell, "sceneX") + number(alice, cell, "width") / 2;
    const double fromY = number(alice, cell, "sceneY") + number(alice, cell, "height") / 2;
    const double toX = number(alice, target, "sceneX") + number(alice, target, "width") * 0.3;
    const double toY = number(alice, target, "sceneY") + number(alice, target, "height") * 0.5;
    alice.act(cell, {{QStringLiteral("drag"), QJsonArray{toX - fromX, toY - fromY}}});
    const Application::Item placed{QStringLiteral("placedSticker"), std::nullopt, QStringLiteral("transcript")};
    ASSERT_TRUE(bob.until([&] { return bob.count(placed) == 1; }))
        << "Alice sees " << alice.count(placed) << ", error "
        << alice.get("directPane", "error").toString().toStdString();
    EXPECT_NEAR(number(bob, placed, "centreX"), 0.3, 0.02);
    EXPECT_NEAR(number(bob, placed, "centreY"), 0.5, 0.02);
    EXPECT_EQ(number(bob, placed, "stickerSize"), 64);

    // Alice moves her sticker in its editor: dragged on the miniature to the right, then saved.
    alice.click(placed);
    const Application::Item miniature{QStringLiteral("stickerMiniatureDrag")};
    ASSERT_TRUE(alice.until([&] { return alice.read(miniature, "visible").toBool(); }));
    alice.act(miniature, {{QStringLiteral("drag"), QJsonArray{number(alice, miniature, "width") * 0.2, 0}}});
    alice.click({QStringLiteral("stickerEditorSave")});
    EXPECT_TRUE(bob.until([&] { return std::abs(number(bob, placed, "centreX") - 0.7) < 0.02; }))
        << "Bob's sticker sits at " << number(bob, placed, "centreX");
    EXPECT_NEAR(number(bob, placed, "centreY"), 0.5, 0.02);

    // A sticker clicked in the drawer goes on its own.
    const qsizetype before = bob.list("directPane", "messages").size();
    alice.click({QStringLiteral("emojiButton")});
    alice.click({QStringLiteral("stickerDrag"), std::nullopt, QStringLiteral("stickerGrid"), 1});
    EXPECT_TRUE(bob.until([&] { return bob.list("directPane", "messages").size() == before + 1; }))
        << alice.get("directPane", "error").toString().toStdString();

    // Three photos dropped on the field open the sheet; sent from it, they reach Bob as one album.
    QJsonArray photos;
    for (int i = 0; i < 3; ++i) {
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 100, 160, 220));
        const QString path = folder.filePath(QStringLiteral("marche-%1.jpg").arg(i));
        ASSERT_TRUE(picture.save(path, "jpeg"));
        photos.append(QUrl::fromLocalFile(path).toString());
    }
    alice.act({QStringLiteral("messageFieldDrop")}, {{QStringLiteral("drop"), photos}});
    alice.click({QStringLiteral("sendSheetSend")});
    const Application::Item tiles{QStringLiteral("mosaicTile"), std::nullopt, QStringLiteral("transcript")};
    EXPECT_TRUE(bob.until([&] { return bob.count(tiles) == 3; }))
        << "Bob's transcript shows " << bob.count(tiles) << " tiles";
}

// Alice corrects her message in place from its menu and saves it with Return; Bob's bubble shows
// the new text marked « Modifié ». Escape leaves an edit without a change.
TEST_F(TwoProfilesTest, AMessageEditedInPlaceShowsMarkedOnTheOtherSide)
{
    Application alice(QStringLiteral("alice-edit"), address(), folder.path());
    Application bob(QStringLiteral("bob-edit"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_edit"), bob, QStringLiteral("bob_edit"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_edit"));
    if (HasFatalFailure()) return;
    openConversation(bob);
    openConversation(alice);
    const QString original = QStringLiteral("Rendez-vous à la gare");
    const QString corrected = QStringLiteral("Rendez-vous à la gare du Nord");
    write(alice, original);
    const Application::Item transcript{QStringLiteral("transcript")};
    ASSERT_TRUE(bob.until([&] { return bob.shows(transcript, original); }));

    const Application::Item bubble{QStringLiteral("bubbleFrame"), std::nullopt, QStringLiteral("transcript")};
    const Application::Item editEntry{.name = {}, .showing = QStringLiteral("Modifier le message…")};
    const Application::Item field{QStringLiteral("composer"), std::nullopt, QStringLiteral("inlineEditor")};
    const auto openEditor = [&] {
        alice.act(bubble, {{QStringLiteral("click"), true}, {QStringLiteral("button"), QStringLiteral("right")}});
        alice.click(editEntry);
        EXPECT_TRUE(alice.until([&] { return alice.read({QStringLiteral("inlineEditor")}, "visible").toBool(); }));
    };
    openEditor();
    EXPECT_TRUE(alice.shows({QStringLiteral("inlineEditor")}, QStringLiteral("Modification du message")));
    alice.press(field, QStringLiteral("Escape"));
    EXPECT_TRUE(alice.until([&] { return !alice.read({QStringLiteral("inlineEditor")}, "visible").toBool(); }));
    EXPECT_TRUE(alice.read({QStringLiteral("composerBar")}, "visible").toBool());

    openEditor();
    alice.press(field, QStringLiteral("Ctrl+End"));
    alice.act(field, {{QStringLiteral("type"), QStringLiteral(" du Nord")}});
    alice.press(field, QStringLiteral("Return"));
    EXPECT_TRUE(alice.until([&] { return !alice.read({QStringLiteral("inlineEditor")}, "visible").toBool(); }))
        << alice.texts({QStringLiteral("inlineEditor")}).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(bob.until([&] { return bob.shows(transcript, corrected); }))
        << bob.texts(transcript).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(bob.until([&] { return bob.shows(transcript, QStringLiteral("Modifié")); }));
    EXPECT_FALSE(bob.shows(transcript, original)) << "the bubble shows the edited text only";
    EXPECT_TRUE(alice.shows(transcript, QStringLiteral("Modifié")));
}

// Alice opens her conversation's settings from its header: « Messages éphémères » reads the
// timer from the relay, and a lifetime chosen in its popover is the one Bob's side then shows.
TEST_F(TwoProfilesTest, TheConversationsLifetimeIsChosenInItsSettings)
{
    Application alice(QStringLiteral("alice-lifetime"), address(), folder.path());
    Application bob(QStringLiteral("bob-lifetime"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_life"), bob, QStringLiteral("bob_life"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_life"));
    if (HasFatalFailure()) return;
    openConversation(bob);
    openConversation(alice);

    alice.click({QStringLiteral("conversationTitle")});
    const Application::Item value{QStringLiteral("conversationDurationValue")};
    ASSERT_TRUE(alice.until([&] { return alice.read(value, "visible").toBool(); })) << "no lifetime entry";
    EXPECT_TRUE(alice.shows({QStringLiteral("sidePanel")}, QStringLiteral("Messages éphémères")));
    ASSERT_TRUE(alice.until([&] { return alice.read(value, "text").toString() != QStringLiteral("—"); }))
        << "the timer was never read";
    const QString before = alice.read(value, "text").toString();
    alice.click({QStringLiteral("conversationDurationSetting")});
    ASSERT_TRUE(alice.until([&] { return alice.count({QStringLiteral("durationChoice")}) == 5; }));
    alice.click({QStringLiteral("durationChoice"), QStringLiteral("1 heure")});
    EXPECT_TRUE(alice.until([&] { return alice.read(value, "text").toString() == QStringLiteral("1 heure"); }))
        << "still " << alice.read(value, "text").toString().toStdString() << ", was " << before.toStdString();
    EXPECT_FALSE(alice.read({QStringLiteral("conversationDurationError")}, "visible").toBool());
    // Bob's composer names the conversation's new lifetime.
    EXPECT_TRUE(bob.until([&] {
        return bob.read({QStringLiteral("conversationDuration")}, "text").toString() == QStringLiteral("1 heure");
    })) << bob.read({QStringLiteral("conversationDuration")}, "text").toString().toStdString();
}

// Alice forwards Bob's message from its right-click menu: she picks Bob in the sheet and sends;
// Bob's transcript shows the copy under the label of its first author. The details of the same
// message open on its versions and turn to its reactions.
TEST_F(TwoProfilesTest, AMessageForwardedFromTheSheetArrivesUnderItsFirstAuthor)
{
    Application alice(QStringLiteral("alicefwd"), address(), folder.path());
    Application bob(QStringLiteral("bobfwd"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_fwd"), bob, QStringLiteral("bob_fwd"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_fwd"));
    if (HasFatalFailure()) return;
    openConversation(bob);
    openConversation(alice);
    const QString words = QStringLiteral("Le train part à 8 h 12");
    write(bob, words);
    const Application::Item transcript{QStringLiteral("transcript")};
    ASSERT_TRUE(alice.until([&] { return alice.shows(transcript, words); }));

    alice.call("directPane.content", "openDetail", {0, 0, QString()});
    ASSERT_TRUE(alice.until([&] { return alice.shows({QStringLiteral("versionLabel")}, QStringLiteral("Original")); }));
    alice.click({.name = {}, .showing = QStringLiteral("Réactions")});
    EXPECT_TRUE(alice.until([&] {
        return alice.read({QStringLiteral("messageDetailTitle")}, "text").toString() == QStringLiteral("Réactions");
    }));
    alice.click({QStringLiteral("detailClose")});
    ASSERT_TRUE(alice.until([&] { return !alice.get("directPane.content.sheets", "showsDetail").toBool(); }));

    // A right click on the bubble, « Plus », « Transférer », Bob, « Envoyer ».
    alice.act({QStringLiteral("bubbleText"), std::nullopt, QStringLiteral("transcript")},
              {{QStringLiteral("click"), true}, {QStringLiteral("button"), QStringLiteral("right")}});
    alice.click({.name = {}, .showing = QStringLiteral("Plus")});
    alice.click({.name = {}, .showing = QStringLiteral("Transférer")});
    alice.click({QStringLiteral("forwardDestination")});
    alice.click({QStringLiteral("forwardSend")});
    ASSERT_TRUE(alice.until([&] { return !alice.get("directPane.content.sheets", "showsForward").toBool(); }))
        << alice.get("directPane.content.sheets.forward", "error").toString().toStdString();
    EXPECT_TRUE(bob.until([&] {
        // Bob's own message, forwarded back to him, names him as its first author.
        return std::ranges::any_of(bob.texts(transcript), [](const QString& text) {
            return text.contains(QStringLiteral("Transféré de bob_fwd"));
        });
    })) << bob.texts(transcript).join(u'|').toStdString();
}

// Alice sends Bob two documents of one name and a 40-second video. Bob, who chose a folder for his
// downloads and switched the automatic ones off, saves each document from its row: they land in his
// folder as "compte-rendu.txt" and "compte-rendu (2).txt" and open. The video previews muted in
// its box, enlarges over his workspace with its sound, and closes when Alice deletes it.
TEST_F(TwoProfilesTest, DocumentsSaveIntoTheChosenFolderAndAVideoEnlargesUntilDeleted)
{
    Application alice(QStringLiteral("alicedoc"), address(), folder.path());
    Application bob(QStringLiteral("bobdoc"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_doc"), bob, QStringLiteral("bob_doc"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_doc"));
    if (HasFatalFailure()) return;
    openConversation(bob);
    openConversation(alice);

    const QString saved = folder.filePath(QStringLiteral("Pièces de Bob"));
    ASSERT_TRUE(QDir().mkpath(saved));
    const QString settings = QStringLiteral("workspace.layout.preferences.downloads");
    bob.set(settings, "automaticDownloads", false);
    bob.call(settings, "folderChosen", {QUrl::fromLocalFile(saved).toString()});
    EXPECT_EQ(bob.get(settings, "folderText").toString(), QStringLiteral("Pièces de Bob"));

    const auto drop = [&](const QString& name, const QByteArray& bytes, const QString& text) {
        const QString sent = QDir(folder.filePath(QStringLiteral("alice-") + text.left(4))).filePath(name);
        QDir().mkpath(QFileInfo(sent).path());
        QFile file(sent);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        alice.act({QStringLiteral("messageFieldDrop")},
                  {{QStringLiteral("drop"), QJsonArray{QUrl::fromLocalFile(sent).toString()}}});
        ASSERT_TRUE(alice.until([&] { return alice.get("directPane.composer.attachment", "shown").toBool(); }));
        write(alice, text);
        ASSERT_TRUE(bob.until([&] { return bob.shows({QStringLiteral("transcript")}, text); }));
    };
    const auto contents = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    drop(QStringLiteral("compte-rendu.txt"), "Réunion du lundi", QStringLiteral("Le compte rendu"));
    const Application::Item row{QStringLiteral("attachmentDocument")};
    bob.click(row);
    const QString first = QDir(saved).filePath(QStringLiteral("compte-rendu.txt"));
    EXPECT_TRUE(bob.until([&] { return bob.openedFiles().contains(QStringLiteral("open ") + first); }))
        << bob.openedFiles().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(contents(first), QByteArray("Réunion du lundi"));

    drop(QStringLiteral("compte-rendu.txt"), "Réunion du mardi", QStringLiteral("Le second compte rendu"));
    bob.click({QStringLiteral("attachmentDocument"), std::nullopt, {}, 1});
    const QString second = QDir(saved).filePath(QStringLiteral("compte-rendu (2).txt"));
    EXPECT_TRUE(bob.until([&] { return bob.openedFiles().contains(QStringLiteral("open ") + second); }))
        << bob.openedFiles().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(contents(second), QByteArray("Réunion du mardi"));
    EXPECT_EQ(contents(first), QByteArray("Réunion du lundi"));

    // Forty seconds of the test pattern, two frames a second.
    const QByteArray video = encodedVideo(folder.filePath(QStringLiteral("made.webm")),
                                          QStringLiteral("videotestsrc num-buffers=80 ! video/x-raw,width=160,"
                                                         "height=90,framerate=2/1 ! videoconvert ! vp8enc ! webmmux"));
    ASSERT_FALSE(video.isEmpty());
    drop(QStringLiteral("balade.webm"), video, QStringLiteral("La balade"));
    const Application::Item preview{QStringLiteral("attachmentVideoPreview")};
    EXPECT_TRUE(bob.until([&] { return bob.read(preview, "visible").toBool(); })) << "no preview in place";
    bob.click({QStringLiteral("attachmentVideoExpand")});
    const Application::Item controls{QStringLiteral("expandedVideoControls")};
    EXPECT_TRUE(bob.until([&] { return bob.read(controls, "visible").toBool(); }))
        << "failed: " << bob.read({QStringLiteral("expandedVideoFailure")}, "visible").toBool();
    // With its sound: the button offers to cut it.
    EXPECT_EQ(bob.read({QStringLiteral("expandedVideoMute")}, "text").toString(), QStringLiteral("Couper le son"));
    EXPECT_EQ(bob.read({QStringLiteral("expandedVideoDuration")}, "text").toString(), QStringLiteral("0:40"));

    // Alice deletes the video for both: Bob's enlarged view goes.
    const int last = alice.get("directPane.content", "rowCount").toInt() - 1;
    alice.call("directPane.deletion", "askRow", {last});
    ASSERT_TRUE(alice.until([&] { return alice.get("directPane.deletion", "shown").toBool(); }))
        << "rows " << last + 1 << ": " << alice.list("directPane", "messages").join('|').toStdString();
    alice.click({QStringLiteral("confirmDeletion")});
    EXPECT_TRUE(bob.until([&] { return bob.count({QStringLiteral("expandedVideo")}) == 0; }))
        << "the enlarged video stayed";
}

// Two photos dropped on a group's field go from its send sheet, with a caption, to the other
// member's screen; the group's microphone then records a voice message hands-free, which comes too.
TEST_F(TwoProfilesTest, PhotosFromTheSheetAndAVoiceMessageIntoAGroup)
{
    Application agathe(QStringLiteral("agathepix"), address(), folder.path());
    Application basile(QStringLiteral("basilepix"), address(), folder.path());
    startBoth(agathe, QStringLiteral("agathe_pix"), basile, QStringLiteral("basile_pix"));
    if (HasFatalFailure()) return;
    befriend(agathe, basile, QStringLiteral("basile_pix"));
    if (HasFatalFailure()) return;
    createGroup(agathe, QStringLiteral("BAS"), QStringLiteral("basile_pix"), QStringLiteral("Le Refuge"));
    if (HasFatalFailure()) return;
    acceptGroupInvitation(basile, QStringLiteral("Le Refuge"));
    if (HasFatalFailure()) return;
    const QString screen = QStringLiteral("workspace.layout.groupConversation");
    ASSERT_TRUE(basile.until([&] { return basile.get(screen + QStringLiteral(".header"), "callDetail").isString(); }));
    ASSERT_TRUE(agathe.until([&] { return agathe.read({QStringLiteral("wizzButton")}, "enabled").toBool(); }));

    QJsonArray photos;
    for (const QColor& colour : {QColor(60, 130, 200), QColor(240, 200, 80)}) {
        QImage picture(600, 400, QImage::Format_RGB32);
        picture.fill(colour);
        const QString path = folder.filePath(QStringLiteral("refuge-%1.jpg").arg(photos.size()));
        ASSERT_TRUE(picture.save(path, "jpeg"));
        photos.append(QUrl::fromLocalFile(path).toString());
    }
    agathe.act({.name = QStringLiteral("messageFieldDrop"), .within = QStringLiteral("groupConversation")},
               {{QStringLiteral("drop"), photos}});
    const Application::Item caption{QStringLiteral("sendSheetCaption")};
    ASSERT_TRUE(agathe.until([&] { return agathe.read(caption, "visible").toBool(); }));
    agathe.type(caption, QStringLiteral("Vue du refuge"));
    agathe.click({QStringLiteral("sendSheetSend")});
    ASSERT_TRUE(agathe.until([&] {
        return agathe.get(screen + QStringLiteral(".composerArea"), "sendSheet").isNull();
    })) << agathe.get(screen + QStringLiteral(".sendSheet"), "error").toString().toStdString();
    const Application::Item transcript{QStringLiteral("groupTranscript")};
    EXPECT_TRUE(basile.until([&] { return basile.shows(transcript, QStringLiteral("Vue du refuge")); }))
        << basile.texts(transcript).join(QLatin1Char('\n')).toStdString();
    // One album: a single row, its two photos as the tiles of one mosaic.
    EXPECT_EQ(basile.get(screen, "rowCount").toInt(), 1);
    EXPECT_TRUE(basile.until([&] { return basile.count({QStringLiteral("mosaicTile")}) == 2; }))
        << basile.count({QStringLiteral("mosaicTile")});
    EXPECT_EQ(agathe.get(screen, "error").toString(), QString());

    // The composer's paperclip: a document chosen in the file chooser goes with the next message.
    const QString notes = folder.filePath(QStringLiteral("itineraire.txt"));
    {
        QFile out(notes);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("Départ 7 h, col à 11 h");
    }
    agathe.click({.name = QStringLiteral("attachButton"), .within = QStringLiteral("groupConversation")});
    agathe.act({QStringLiteral("groupConversation")},
               {{QStringLiteral("choose"), QUrl::fromLocalFile(notes).toString()}});
    ASSERT_TRUE(agathe.until([&] {
        return agathe.shows({QStringLiteral("draftAttachmentName")}, QStringLiteral("itineraire.txt"));
    })) << agathe.get(screen, "error").toString().toStdString();
    const Application::Item field{.name = QStringLiteral("composer"), .within = QStringLiteral("groupConversation")};
    agathe.type(field, QStringLiteral("L’itinéraire"));
    agathe.press(field, QStringLiteral("Return"));
    EXPECT_TRUE(basile.until([&] { return basile.shows(transcript, QStringLiteral("itineraire.txt")); }))
        << basile.texts(transcript).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(agathe.get(screen, "error").toString(), QString());

    // « Modifier la durée… » on her message offers the group's five lifetimes; one minute goes to
    // the relay, and the row's messages take it on both sides.
    const int lastBubble =
        agathe.count({.name = QStringLiteral("bubbleFrame"), .within = QStringLiteral("groupTranscript")}) - 1;
    agathe.act(
        {.name = QStringLiteral("bubbleFrame"), .within = QStringLiteral("groupTranscript"), .index = lastBubble},
        {{QStringLiteral("click"), true}, {QStringLiteral("button"), QStringLiteral("right")}});
    agathe.click({.name = QStringLiteral("groupRowLifetime")});
    ASSERT_TRUE(agathe.until([&] { return agathe.count({QStringLiteral("lifetimeChoice")}) == 5; }))
        << agathe.count({QStringLiteral("lifetimeChoice")});
    agathe.click({.name = QStringLiteral("lifetimeChoice"), .showing = QStringLiteral("1 minute")});
    EXPECT_TRUE(
        agathe.until([&] { return !agathe.get(screen + QStringLiteral(".lifetimeChooser"), "choosing").toBool(); }));
    EXPECT_EQ(agathe.get(screen, "error").toString(), QString());

    const int rows = basile.get(screen, "rowCount").toInt();
    agathe.click({.name = QStringLiteral("microphonePress"), .within = QStringLiteral("groupConversation")});
    ASSERT_TRUE(agathe.until([&] {
        return agathe.get(screen + QStringLiteral(".composerArea.recorder"), "handsFree").toBool();
    })) << agathe.get(screen, "error").toString().toStdString();
    ASSERT_TRUE(agathe.until([&] {
        return agathe.get(screen + QStringLiteral(".composerArea.recorder.levels"), "elapsed").toDouble() > 3;
    }));
    agathe.click({.name = QStringLiteral("sendRecording"), .within = QStringLiteral("groupConversation")});
    EXPECT_TRUE(agathe.until(
        [&] { return !agathe.get(screen + QStringLiteral(".composerArea.recorder"), "active").toBool(); }));
    EXPECT_TRUE(basile.until([&] { return basile.get(screen, "rowCount").toInt() > rows; }))
        << "the voice message never came";
    EXPECT_EQ(agathe.get(screen, "error").toString(), QString());
    EXPECT_TRUE(agathe.running() && basile.running());
}

// The composer's sticker stuck onto a message without a drag onto it: Alice drops a sticker of the
// drawer on her composer, chooses « Poser l’autocollant ici… » in the menu of Bob's bubble, saves
// it in the editor over his message and sends it; then another, chosen from the keyboard (Shift+Tab
// back to the bubble, Return). Bob sees both on his message.
TEST_F(TwoProfilesTest, AComposerStickerIsStuckFromTheMenuOrTheKeyboard)
{
    Application alice(QStringLiteral("alicestuck"), address(), folder.path());
    Application bob(QStringLiteral("bobstuck"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_stuck"), bob, QStringLiteral("bob_stuck"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_stuck"));
    if (HasFatalFailure()) return;
    openConversation(bob);
    openConversation(alice);
    const QString question = QStringLiteral("On pique-nique où ?");
    write(bob, question);
    const Application::Item transcript{QStringLiteral("transcript")};
    ASSERT_TRUE(alice.until([&] { return alice.shows(transcript, question); }));

    const auto number = [](Application& app, const Application::Item& item, const char* property) {
        return app.read(item, QString::fromLatin1(property)).toDouble();
    };
    // The drawer's sticker `index` dropped on the composer: the composer's draft.
    const auto stickerOnComposer = [&](int index) {
        alice.click({QStringLiteral("emojiButton")});
        alice.click({QStringLiteral("stickerTab")});
        const Application::Item cell{QStringLiteral("stickerDrag"), std::nullopt, QStringLiteral("stickerGrid"), index};
        const Application::Item composer{QStringLiteral("composer")};
        if (!alice.until([&] { return alice.read(cell, "visible").toBool(); })) return false;
        const double fromX = number(alice, cell, "sceneX") + number(alice, cell, "width") / 2;
        const double fromY = number(alice, cell, "sceneY") + number(alice, cell, "height") / 2;
        const double toX = number(alice, composer, "sceneX") + number(alice, composer, "width") / 2;
        const double toY = number(alice, composer, "sceneY") + number(alice, composer, "height") / 2;
        alice.act(cell, {{QStringLiteral("drag"), QJsonArray{toX - fromX, toY - fromY}}});
        return alice.until([&] { return alice.read({QStringLiteral("chooseStickerTarget")}, "visible").toBool(); });
    };
    const Application::Item save{QStringLiteral("stickerEditorSave")};
    const Application::Item placed{QStringLiteral("placedSticker"), std::nullopt, QStringLiteral("transcript")};
    const auto saveAndSend = [&](int stickers) {
        if (!alice.until([&] { return alice.read(save, "enabled").toBool() && alice.read(save, "visible").toBool(); }))
            return false;
        alice.click(save);
        if (!alice.until([&] { return alice.count({QStringLiteral("draftStickerPreview")}) == 1; })) return false;
        alice.click({QStringLiteral("sendButton")});
        return bob.until([&] { return bob.count(placed) == stickers; });
    };

    ASSERT_TRUE(stickerOnComposer(0));
    alice.act({QStringLiteral("bubbleFrame"), std::nullopt, QStringLiteral("transcript")},
              {{QStringLiteral("click"), true}, {QStringLiteral("button"), QStringLiteral("right")}});
    alice.click({.name = QStringLiteral("menuEntry"), .showing = QStringLiteral("Poser l’autocollant ici…")});
    ASSERT_TRUE(saveAndSend(1)) << "Bob sees " << bob.count(placed) << " stickers, error "
                                << alice.get("directPane", "error").toString().toStdString();

    ASSERT_TRUE(stickerOnComposer(1));
    alice.click({QStringLiteral("chooseStickerTarget")});
    const Application::Item key{QStringLiteral("stickerTargetKey"), std::nullopt, QStringLiteral("transcript")};
    ASSERT_TRUE(alice.until([&] { return alice.count(key) == 1; }));
    for (int presses = 0; presses < 40 && !alice.read(key, "activeFocus").toBool(); ++presses)
        alice.press({}, QStringLiteral("Shift+Backtab"));
    ASSERT_TRUE(alice.read(key, "activeFocus").toBool()) << "Shift+Tab never reaches Bob's bubble";
    alice.press({}, QStringLiteral("Return"));
    ASSERT_TRUE(saveAndSend(2)) << "Bob sees " << bob.count(placed) << " stickers, error "
                                << alice.get("directPane", "error").toString().toStdString();
}

// A group's bubbles take stickers: Agathe drags a sticker of the drawer onto Basile's message,
// where Basile sees it at the drop point, and moves it in its editor. The header's ladybug then
// opens her problem report with the timing of the message she sent.
TEST_F(TwoProfilesTest, AStickerOnAGroupMessageAndTheProblemReport)
{
    Application agathe(QStringLiteral("agathestick"), address(), folder.path());
    Application basile(QStringLiteral("basilestick"), address(), folder.path());
    startBoth(agathe, QStringLiteral("agathe_stick"), basile, QStringLiteral("basile_stick"));
    if (HasFatalFailure()) return;
    befriend(agathe, basile, QStringLiteral("basile_stick"));
    if (HasFatalFailure()) return;
    createGroup(agathe, QStringLiteral("BAS"), QStringLiteral("basile_stick"), QStringLiteral("Le Bivouac"));
    if (HasFatalFailure()) return;
    acceptGroupInvitation(basile, QStringLiteral("Le Bivouac"));
    if (HasFatalFailure()) return;
    const QString screen = QStringLiteral("workspace.layout.groupConversation");
    ASSERT_TRUE(basile.until([&] { return basile.get(screen + QStringLiteral(".header"), "callDetail").isString(); }));
    ASSERT_TRUE(agathe.until([&] { return agathe.read({QStringLiteral("wizzButton")}, "enabled").toBool(); }));
    ASSERT_TRUE(basile.until([&] { return basile.read({QStringLiteral("wizzButton")}, "enabled").toBool(); }));

    const Application::Item transcript{QStringLiteral("groupTranscript")};
    const QString question = QStringLiteral("Qui monte la tente ?");
    const Application::Item basilesField{.name = QStringLiteral("composer"),
                                         .within = QStringLiteral("groupConversation")};
    basile.type(basilesField, question);
    basile.press(basilesField, QStringLiteral("Return"));
    ASSERT_TRUE(agathe.until([&] { return agathe.shows(transcript, question); }))
        << agathe.texts(transcript).join(QLatin1Char('\n')).toStdString();
    const Application::Item agathesField{.name = QStringLiteral("composer"),
                                         .within = QStringLiteral("groupConversation")};
    const QString answer = QStringLiteral("Moi");
    agathe.type(agathesField, answer);
    agathe.press(agathesField, QStringLiteral("Return"));
    ASSERT_TRUE(basile.until([&] { return basile.shows(transcript, answer); }));

    // Dragged onto Basile's bubble, at 40 % of its width and half its height.
    const auto number = [](Application& app, const Application::Item& item, const char* property) {
        return app.read(item, QString::fromLatin1(property)).toDouble();
    };
    agathe.click({.name = QStringLiteral("emojiButton"), .within = QStringLiteral("groupConversation")});
    agathe.click({QStringLiteral("stickerTab")});
    const Application::Item cell{QStringLiteral("stickerDrag"), std::nullopt, QStringLiteral("stickerGrid")};
    const Application::Item target{QStringLiteral("bubbleFrame"), std::nullopt, QStringLiteral("groupTranscript")};
    ASSERT_TRUE(agathe.until([&] { return agathe.read(cell, "visible").toBool(); }));
    const double fromX = number(agathe, cell, "sceneX") + number(agathe, cell, "width") / 2;
    const double fromY = number(agathe, cell, "sceneY") + number(agathe, cell, "height") / 2;
    const double toX = number(agathe, target, "sceneX") + number(agathe, target, "width") * 0.4;
    const double toY = number(agathe, target, "sceneY") + number(agathe, target, "height") * 0.5;
    agathe.act(cell, {{QStringLiteral("drag"), QJsonArray{toX - fromX, toY - fromY}}});
    const Application::Item placed{QStringLiteral("placedSticker"), std::nullopt, QStringLiteral("groupTranscript")};
    ASSERT_TRUE(basile.until([&] { return basile.count(placed) == 1; }))
        << "Agathe sees " << agathe.count(placed) << ", error " << agathe.get(screen, "error").toString().toStdString();
    EXPECT_NEAR(number(basile, placed, "centreX"), 0.4, 0.02);
    EXPECT_NEAR(number(basile, placed, "centreY"), 0.5, 0.02);

    // Moved in its editor: dragged on the miniature to the right, then saved.
    ASSERT_TRUE(agathe.until([&] { return agathe.read(placed, "enabled").toBool(); }));
    agathe.click(placed);
    const Application::Item miniature{QStringLiteral("stickerMiniatureDrag")};
    ASSERT_TRUE(agathe.until([&] { return agathe.read(miniature, "visible").toBool(); }));
    agathe.act(miniature, {{QStringLiteral("drag"), QJsonArray{number(agathe, miniature, "width") * 0.2, 0}}});
    agathe.click({QStringLiteral("stickerEditorSave")});
    // The miniature has the message's proportions: where it lands is Agathe's own bubble's say.
    ASSERT_TRUE(agathe.until([&] { return number(agathe, placed, "centreX") > 0.45; }));
    const double moved = number(agathe, placed, "centreX");
    EXPECT_TRUE(basile.until([&] { return std::abs(number(basile, placed, "centreX") - moved) < 0.01; }))
        << "Basile's sticker sits at " << number(basile, placed, "centreX") << ", Agathe's at " << moved;

    agathe.click({.name = QStringLiteral("problemReport"), .within = QStringLiteral("groupHeader")});
    ASSERT_TRUE(agathe.until([&] { return agathe.count({QStringLiteral("sendBugReport")}) > 0; }));
    agathe.click({QStringLiteral("bugReportTabOptions")});
    const Application::Item note{QStringLiteral("conversationReportNote")};
    ASSERT_TRUE(agathe.until([&] { return agathe.read(note, "visible").toBool(); }));
    // What the report would carry: the composer's timings go with the technical data.
    const QString report = agathe.get("workspace.bugReport", "previewText").toString();
    EXPECT_TRUE(report.contains(QStringLiteral("Envoi d’un message · "))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral(" ms · Terminé"))) << report.toStdString();
    EXPECT_EQ(agathe.get(screen, "error").toString(), QString());
}

// Alice reacts to her own message and corrects it from its menu; Bob sees both. Started again
// with no relay at all, his application shows them from its offline history: the corrected text
// marked « Modifié » and the reaction's pile.
TEST_F(TwoProfilesTest, AnEditAndAReactionSurviveTheReadersRestart)
{
    Application alice(QStringLiteral("alice-again"), address(), folder.path());
    auto bob = std::make_unique<Application>(QStringLiteral("bob-again"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_again"), *bob, QStringLiteral("bob_again"));
    if (HasFatalFailure()) return;
    befriend(alice, *bob, QStringLiteral("bob_again"));
    if (HasFatalFailure()) return;
    openConversation(*bob);
    openConversation(alice);
    const QString original = QStringLiteral("Le train part à 8 h");
    const QString corrected = QStringLiteral("Le train part à 8 h 40");
    write(alice, original);
    const Application::Item transcript{QStringLiteral("transcript")};
    ASSERT_TRUE(bob->until([&] { return bob->shows(transcript, original); }));

    const Application::Item bubble{QStringLiteral("bubbleFrame"), std::nullopt, QStringLiteral("transcript")};
    alice.act(bubble, {{QStringLiteral("hover"), true}});
    alice.click({QStringLiteral("reactAction")});
    alice.click({QStringLiteral("quickReaction")});
    const Application::Item pile{QStringLiteral("reactionSticker"), std::nullopt, QStringLiteral("transcript")};
    ASSERT_TRUE(alice.until([&] { return alice.count(pile) == 1; }));

    alice.act(bubble, {{QStringLiteral("click"), true}, {QStringLiteral("button"), QStringLiteral("right")}});
    alice.click({.name = {}, .showing = QStringLiteral("Modifier le message…")});
    const Application::Item field{QStringLiteral("composer"), std::nullopt, QStringLiteral("inlineEditor")};
    ASSERT_TRUE(alice.until([&] { return alice.read({QStringLiteral("inlineEditor")}, "visible").toBool(); }));
    alice.press(field, QStringLiteral("Ctrl+End"));
    alice.act(field, {{QStringLiteral("type"), QStringLiteral(" 40")}});
    alice.press(field, QStringLiteral("Return"));
    ASSERT_TRUE(bob->until([&] { return bob->shows(transcript, corrected) && bob->count(pile) == 1; }))
        << bob->texts(transcript).join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(bob->until([&] { return bob->shows(transcript, QStringLiteral("Modifié")); }));
    // Once his offline history holds them, Bob quits and the relay goes away.
    ASSERT_TRUE(bob->until([&] { return bob->get("directPane", "historyCurrent").toBool(); }));
    bob.reset();
    relay.terminate();
    ASSERT_TRUE(relay.waitForFinished(10'000));
    bob = std::make_unique<Application>(QStringLiteral("bob-again"), address(), folder.path());
    ASSERT_TRUE(bob->connect());
    openConversation(*bob);
    EXPECT_TRUE(bob->until([&] { return bob->shows(transcript, corrected); }))
        << bob->texts(transcript).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(bob->shows(transcript, QStringLiteral("Modifié")));
    EXPECT_FALSE(bob->shows(transcript, original));
    EXPECT_TRUE(bob->until([&] { return bob->count(pile) == 1; })) << "Bob's bubble shows " << bob->count(pile);
}

// Alice's application dies of a segmentation fault, on command; the crash writer leaves its report
// in her diagnostic-reports folder. Her next start offers its excerpt in the bug-report sheet, and
// "Envoyer le rapport" files it with the relay program, which answers its receipt. The relay takes
// five a day: the sixth crash of the day is offered too, and refused with the limit's text.
TEST_F(TwoProfilesTest, ACrashIsOfferedAtTheNextStartAndFiledWithTheRelay)
{
    QTemporaryDir state;
    const QByteArray stateHome = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    auto alice = std::make_unique<Application>(QStringLiteral("alicecrash"), address(), folder.path());
    start(*alice, QStringLiteral("alice_crash"));
    if (HasFatalFailure()) return;
    const QDir reports(state.filePath(QStringLiteral("zelvochat/DiagnosticReports")));
    for (int crash = 1; crash <= 6; ++crash) {
        SCOPED_TRACE(crash);
        alice->request({{QStringLiteral("crash"), true}});
        ASSERT_TRUE(processEventsUntil([&] { return !alice->running(); }, patience));
        alice.reset();
        EXPECT_EQ(reports.entryList({QStringLiteral("pending-*.raw")}, QDir::Files).size(), 1);

        alice = std::make_unique<Application>(QStringLiteral("alicecrash"), address(), folder.path());
        ASSERT_TRUE(alice->connect());
        ASSERT_TRUE(alice->until([&] { return alice->count({QStringLiteral("sendBugReport")}) > 0; }));
        alice->click({QStringLiteral("showCrashExcerpt")});
        ASSERT_TRUE(alice->until([&] { return alice->count({QStringLiteral("crashExcerpt")}) > 0; }));
        const QString excerpt = alice->read({QStringLiteral("crashExcerpt")}, QStringLiteral("text")).toString();
        EXPECT_TRUE(excerpt.startsWith(QStringLiteral("Linux · SIGSEGV\nZelvoChat "))) << excerpt.toStdString();
        const QStringList lines = excerpt.split(u'\n');
        EXPECT_GT(lines.size(), lines.indexOf(QStringLiteral("Pile d’appels")) + 1) << "with frames";
        EXPECT_FALSE(excerpt.contains(u'/')) << "module names, no path";
        alice->click({QStringLiteral("sendBugReport")});
        if (crash <= 5) {
            // The sheet says the relay took it, with the report's reference.
            EXPECT_TRUE(alice->until([&] {
                return alice->count({.name = {}, .showing = QStringLiteral("Rapport envoyé")}) > 0;
            })) << alice->get("workspace.bugReport", "failure").toString().toStdString();
            EXPECT_TRUE(
                alice->get("workspace.bugReport", "receipt").toString().startsWith(QStringLiteral("Référence : ")));
        } else {
            EXPECT_TRUE(alice->until([&] {
                return alice->get("workspace.bugReport", "failure").toString() ==
                       QStringLiteral("La limite de cinq rapports par jour est atteinte. Réessaie demain.");
            }));
            EXPECT_TRUE(alice->get("workspace.bugReport", "receipt").toString().isEmpty());
        }
    }
    if (stateHome.isEmpty())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", stateHome);
}
