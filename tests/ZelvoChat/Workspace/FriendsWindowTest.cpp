// The friends window as people use it, through the application's own composition and views on
// one loopback relay: a pseudonym typed in the add field, an invitation shown as a QR code and read
// from a picture by the other side, the request answered in its section, the block undone from
// the management panel.

#include "RunningApplication.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ZelvoChat/DirectScreen/ConversationContactSettingsModel.h"
#include "ZelvoChat/Friends/FriendRequestsSectionModel.h"
#include "ZelvoChat/Friends/FriendsManagementModel.h"
#include "ZelvoChat/Friends/FriendsSheetModel.h"
#include "ZelvoChat/Inbox/InboxProfileCardModel.h"
#include "ZelvoChat/Platform/ChatAppearance.h"
#include "ZelvoChat/Profiles/OwnProfileViewModel.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/NavigationRailModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/FriendsActions.h"
#include "support/QRPictures.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "ZelvoChat/Onboarding/OnboardingView.h"
#include "support/DirectoryStart.h"
#include "support/OnboardingSteps.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationList;
using zelvo::FriendsSheetModel;

class FriendsWindowTest : public ::testing::Test {
protected:
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    QTemporaryDir folder;
    RunningApplication alices{a, relay};
    RunningApplication bobs{b, relay};

    // Both applications running, each account with its pseudonym.
    void startBoth(const QString& alicePseudo, const QString& bobPseudo)
    {
        alices.start();
        bobs.start();
        choosePseudo(alices, alicePseudo);
        choosePseudo(bobs, bobPseudo);
    }

    std::size_t sent(const char* action) const { return friendsActions(relay, action).size(); }

    // Opens the window as the workspace does for its sheet "friends".
    static QObject* openWindow(RunningApplication& person)
    {
        person.application().friends()->openWindow();
        QObject* sheet = person.view("friendsSheet");
        processEventsUntil([&] { return sheet && sheet->property("opened").toBool(); });
        return sheet;
    }
    static void closeWindow(RunningApplication& person)
    {
        person.root().sheets().closeSheet();
        QObject* sheet = person.view("friendsSheet");
        processEventsUntil([&] { return !sheet->property("visible").toBool(); });
    }

    // The QR code the window shows, as a picture file such as a screenshot of it.
    QString pictureOf(const QUrl& shown)
    {
        const QByteArray png = QByteArray::fromBase64(shown.toString().section(QLatin1Char(','), 1).toLatin1());
        QImage code = QImage::fromData(png);
        EXPECT_FALSE(code.isNull());
        code = code.scaled(code.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        QImage picture(code.size() + QSize(64, 64), QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter(&picture).drawImage(32, 32, code);
        const QString path = folder.filePath(QStringLiteral("invitation.png"));
        EXPECT_TRUE(picture.save(path));
        return path;
    }
};

// The text of the add field decides between a link and a pseudonym before anything is sent.
TEST(FriendsAddFieldTest, ALinkIsALinkAndAPseudonymIsCleanedUp)
{
    const QString link = FriendInvitationLink::create(QStringLiteral("https://relais.parlume.fr"), alice().key())
                             .url()
                             .toString(QUrl::FullyEncoded);
    struct Row {
        const char* name;
        QString typed;
        std::optional<QString> handle;
        bool isLink = false;
    };
    const std::vector<Row> table{
        {"spaces, an at sign and capitals", QStringLiteral("  @Alice_B \n"), QStringLiteral("alice_b")},
        {"two letters", QStringLiteral("ab"), std::nullopt},
        {"three letters", QStringLiteral("abc"), QStringLiteral("abc")},
        {"24 letters", QString(24, QLatin1Char('z')), QString(24, QLatin1Char('z'))},
        {"25 letters", QString(25, QLatin1Char('z')), std::nullopt},
        {"digits and underscore", QStringLiteral("a_1_2"), QStringLiteral("a_1_2")},
        {"two words", QStringLiteral("alice b"), std::nullopt},
        {"two at signs", QStringLiteral("@@alice"), std::nullopt},
        {"a web address", QStringLiteral("https://exemple.fr/alice"), std::nullopt},
        {"an invitation link", QLatin1Char(' ') + link + QLatin1Char(' '), QString(), true},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const auto entry = FriendsSheetModel::readAddText(row.typed);
        ASSERT_EQ(entry.has_value(), row.handle.has_value());
        if (!entry) continue;
        EXPECT_EQ(entry->link.has_value(), row.isLink);
        EXPECT_EQ(entry->handle, *row.handle);
    }
}

// What the add field answers for each text, against the relay: only an exact pseudonym gets a
// request; a link of another relay keeps its text and shows why it failed. The request typed in
// the window is accepted in the other side's window.
TEST_F(FriendsWindowTest, TheAddFieldSendsOnlyToAnExactPseudonym)
{
    startBoth(QStringLiteral("alice_f"), QStringLiteral("bob_f"));
    FriendsSheetModel& window = *alices.application().friends();
    const QString otherRelay = FriendInvitationLink::create(QStringLiteral("https://ailleurs.exemple"), b.key())
                                   .url()
                                   .toString(QUrl::FullyEncoded);
    struct Row {
        const char* name;
        QString typed;
        QString status;
        QString error;
        // What the field holds afterwards.
        QString kept;
    };
    const std::vector<Row> table{
        {"two letters", QStringLiteral("bo"), {}, FriendsSheetModel::invalidEntryText, QStringLiteral("bo")},
        {"a prefix only",
         QStringLiteral("Bob"),
         {},
         FriendsSheetModel::notFoundText.arg(QStringLiteral("bob")),
         QStringLiteral("Bob")},
        {"one's own", QStringLiteral("@alice_f"), FriendsSheetModel::ownPseudoText, {}, QStringLiteral("@alice_f")},
        {"a link of another relay", otherRelay, {}, QStringLiteral("?"), otherRelay},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        window.editAddText(row.typed);
        runTask(window.sendRequestNow());
        EXPECT_EQ(window.status(), row.status);
        if (row.error == QStringLiteral("?"))
            EXPECT_FALSE(window.error().isEmpty());
        else
            EXPECT_EQ(window.error(), row.error);
        EXPECT_EQ(window.addText(), row.kept);
        EXPECT_EQ(sent("request") + sent("claim"), 0u);
    }

    // Typed in the window's field with spaces, an at sign and capitals, then Return.
    QQuickWindow* screen = alices.window();
    screen->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen));
    openWindow(alices);
    EXPECT_EQ(window.status(), QString()) << "an opening starts without messages";
    QQuickItem* field = alices.item("friendsAddField");
    ASSERT_TRUE(field);
    field->setProperty("text", QString());
    window.editAddText({});
    field->forceActiveFocus();
    type(screen, " @Bob_F ");
    QTest::keyClick(screen, Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return sent("request") == 1 && !window.busy(); }));
    EXPECT_EQ(window.status(), FriendsSheetModel::requestSentText);
    EXPECT_EQ(window.error(), QString());
    EXPECT_EQ(field->property("text").toString(), QString());
    // The request waits in "ZelvoQuests envoyées"; asked again, nothing more goes.
    ASSERT_EQ(window.sentRows().size(), 1);
    EXPECT_EQ(window.sentRows()[0].label, QStringLiteral("@bob_f"));
    window.editAddText(QStringLiteral("bob_f"));
    runTask(window.sendRequestNow());
    EXPECT_EQ(window.status(), FriendsSheetModel::alreadyPendingText);
    EXPECT_EQ(sent("request"), 1u);
    EXPECT_TRUE(shown(screen, FriendsSheetModel::alreadyPendingText));

    // B accepts it in the section of B's window: the row goes once the directory has refreshed.
    runTask(bobs.directory->access().refreshAccount());
    zelvo::FriendRequestsSectionModel& requests = *bobs.application().friends()->requests();
    ASSERT_EQ(requests.rowCount(), 1);
    const QModelIndex request = requests.index(0);
    EXPECT_EQ(request.data(zelvo::FriendRequestsSectionModel::TitleRole).toString(), QStringLiteral("alice_f"));
    EXPECT_EQ(request.data(zelvo::FriendRequestsSectionModel::AcceptLabelRole).toString(),
              QStringLiteral("Accepter la demande de @alice_f"));
    openWindow(bobs);
    ASSERT_TRUE(click(bobs.window(), QStringLiteral("Accepter")));
    ASSERT_TRUE(processEventsUntil([&] { return requests.rowCount() == 0; })) << requests.error().toStdString();
    EXPECT_EQ(requests.error(), QString());
    runTask(alices.directory->access().refreshAccount());
    EXPECT_TRUE(alices.directory->names().activeContact(b.id));
    EXPECT_TRUE(bobs.directory->names().activeContact(a.id));
    // Answered, the request no longer waits: A's window stops saying so.
    EXPECT_EQ(window.status(), QString());
    EXPECT_FALSE(shown(screen, FriendsSheetModel::alreadyPendingText));
}

// A shows its invitation as a QR code; B reads a picture of it and sends the request, which makes
// them friends; then A blocks B and unblocks B from the management panel of the preferences. However
// often A switches modes or reopens the window, one invitation is made.
TEST_F(FriendsWindowTest, AnInvitationReadFromAPictureMakesTwoFriends)
{
    startBoth(QStringLiteral("alice_q"), QStringLiteral("bob_q"));
    FriendsSheetModel& inviting = *alices.application().friends();
    FriendsSheetModel& invited = *bobs.application().friends();
    QQuickWindow* screen = alices.window();

    openWindow(alices);
    ASSERT_TRUE(click(screen, QStringLiteral("Me faire ajouter")));
    ASSERT_TRUE(processEventsUntil([&] {
        return !inviting.busy() && !inviting.ownInvitation()->ownQrCode().isEmpty();
    })) << inviting.error().toStdString();
    EXPECT_EQ(inviting.ownInvitation()->ownHandle(), QStringLiteral("@alice_q"));
    ASSERT_TRUE(shown(screen, QStringLiteral("Mon pseudo")));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(click(screen, QStringLiteral("Ajouter un ami")));
        ASSERT_TRUE(click(screen, QStringLiteral("Me faire ajouter")));
        drainEvents();
        closeWindow(alices);
        openWindow(alices);
        ASSERT_TRUE(click(screen, QStringLiteral("Me faire ajouter")));
        drainEvents();
    }
    EXPECT_FALSE(inviting.ownInvitation()->ownQrCode().isEmpty());
    EXPECT_EQ(sent("create"), 1u);

    // "Copier mon lien" copies the same link as plain text, without a new invitation.
    ASSERT_TRUE(click(screen, QStringLiteral("Copier mon lien")));
    ASSERT_TRUE(processEventsUntil([&] { return inviting.status() == FriendsSheetModel::linkCopiedText; }));
    const auto link = alices.directory->friendRequests().usableOwnInvitationLink();
    ASSERT_TRUE(link);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), link->toString(QUrl::FullyEncoded));
    ASSERT_TRUE(click(screen, QStringLiteral("Copier mon @")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("@alice_q"));
    EXPECT_EQ(sent("create"), 1u);

    // B reads the picture: the link fills the field, and nothing goes before B sends.
    runTask(invited.readInvitationQRCodeNow(pictureOf(inviting.ownInvitation()->ownQrCode())));
    ASSERT_EQ(invited.error(), QString());
    EXPECT_EQ(invited.addText(), link->toString(QUrl::FullyEncoded));
    EXPECT_EQ(sent("claim"), 0u);
    runTask(invited.sendRequestNow());
    ASSERT_EQ(invited.error(), QString());
    EXPECT_EQ(invited.status(), FriendsSheetModel::requestSentText);
    EXPECT_EQ(sent("claim"), 1u);

    // The link's secret is the inviter's consent: no request waits on A's side, the two are friends.
    runTask(alices.directory->access().refreshAccount());
    EXPECT_EQ(inviting.requests()->rowCount(), 0);
    runTask(bobs.directory->access().refreshAccount());
    ASSERT_TRUE(alices.directory->names().activeContact(b.id));
    ASSERT_TRUE(bobs.directory->names().activeContact(a.id));
    // The claimed invitation is no longer shown: a new one would be made on request.
    EXPECT_TRUE(inviting.ownInvitation()->ownQrCode().isEmpty());

    // A blocks B; the management panel lists B as blocked and unblocks B.
    zelvo::FriendsManagementModel& management = *alices.application().friendsManagement();
    ASSERT_EQ(management.friends().size(), 1);
    runTask(alices.directory->friendRequests().sendControl(b.id, FriendsClient::Control::block));
    EXPECT_TRUE(management.friends().isEmpty());
    ASSERT_EQ(management.blocked().size(), 1);
    closeWindow(alices);
    alices.application().openPreferences();
    ASSERT_TRUE(processEventsUntil([&] { return click(screen, QStringLiteral("Gestion des amis")); }));
    QQuickItem* unblock = nullptr;
    ASSERT_TRUE(processEventsUntil([&] { return (unblock = clickable(screen, QStringLiteral("Débloquer"))); }));
    QMetaObject::invokeMethod(unblock, "clicked");
    ASSERT_TRUE(processEventsUntil([&] { return !management.busy(); }));
    EXPECT_EQ(management.error(), QString());
    EXPECT_TRUE(management.blocked().isEmpty());
    EXPECT_EQ(sent("unblock"), 1u);
}

// A removes B from the preferences (the box's « Annuler » first sends nothing): that ends the
// friendship only. B is listed neither as a friend nor as blocked, each finds the other again and
// they become friends anew. Blocking is its own act, in the conversation's settings: B is listed
// under « Comptes bloqués », cannot find or ask A, and B's own removal does not lift it; A lifts it
// from the same settings.
TEST_F(FriendsWindowTest, ARemovalEndsTheFriendshipAndABlockIsItsOwnAct)
{
    startBoth(QStringLiteral("alice_r"), QStringLiteral("bob_r"));
    FriendsSheetModel& window = *alices.application().friends();
    zelvo::FriendsManagementModel& management = *alices.application().friendsManagement();
    QQuickWindow* screen = alices.window();
    // A asks B by pseudonym and B accepts.
    const auto befriend = [&] {
        window.editAddText(QStringLiteral("bob_r"));
        runTask(window.sendRequestNow());
        ASSERT_EQ(window.error(), QString());
        ASSERT_EQ(window.status(), FriendsSheetModel::requestSentText);
        runTask(bobs.directory->access().refreshAccount());
        const auto incoming = bobs.directory->friendRequests().incomingFriendRequests();
        ASSERT_EQ(incoming.size(), 1u);
        runTask(bobs.directory->friendRequests().respondToFriendRequest(incoming[0], true));
        runTask(alices.directory->access().refreshAccount());
        ASSERT_TRUE(alices.directory->names().activeContact(b.id));
        ASSERT_TRUE(bobs.directory->names().activeContact(a.id));
    };
    const auto finds = [](RunningApplication& person, const char* pseudo) {
        return runTask(person.directory->friendRequests().searchAccounts(QString::fromLatin1(pseudo))).size();
    };
    ASSERT_NO_FATAL_FAILURE(befriend());

    alices.application().openPreferences();
    ASSERT_TRUE(processEventsUntil([&] { return click(screen, QStringLiteral("Gestion des amis")); }));
    ASSERT_TRUE(processEventsUntil([&] { return clickable(screen, QStringLiteral("🗑")); }));
    ASSERT_TRUE(click(screen, QStringLiteral("🗑")));
    ASSERT_TRUE(processEventsUntil([&] { return clickable(screen, QStringLiteral("Annuler")); }))
        << "the removal box has no way out but its action";
    ASSERT_TRUE(click(screen, QStringLiteral("Annuler")));
    ASSERT_TRUE(processEventsUntil([&] { return !management.confirmsRemoval(); }));
    EXPECT_EQ(sent("remove"), 0u);
    ASSERT_TRUE(click(screen, QStringLiteral("🗑")));
    const QString confirm = management.removalTitle();
    ASSERT_TRUE(processEventsUntil([&] { return clickable(screen, confirm); }));
    ASSERT_TRUE(click(screen, confirm));
    ASSERT_TRUE(processEventsUntil([&] { return sent("remove") == 1 && !management.busy(); }));
    EXPECT_EQ(management.error(), QString());
    EXPECT_TRUE(management.friends().isEmpty());
    EXPECT_TRUE(management.blocked().isEmpty()) << "a removal is no block";
    runTask(bobs.directory->access().refreshAccount());
    EXPECT_FALSE(bobs.directory->names().activeContact(a.id));
    EXPECT_EQ(finds(alices, "bob_r"), 1u);
    EXPECT_EQ(finds(bobs, "alice_r"), 1u);
    ASSERT_NO_FATAL_FAILURE(befriend());
    EXPECT_EQ(management.friends().size(), 1);

    // The block, from the settings of the conversation with B, after its confirmation.
    alices.application().setShowPreferences(false);
    alices.application().directPane()->openPeer(b.id);
    alices.root().panels().showPanel(ConversationList::ChatPanel{ConversationList::ChatPanel::Kind::settings, b.id});
    zelvo::DesktopWorkspaceModel& layout = *alices.application().workspace()->layout();
    ASSERT_TRUE(processEventsUntil([&] { return clickable(screen, QStringLiteral("Bloquer le contact…")); }));
    EXPECT_TRUE(clickable(screen, QStringLiteral("Supprimer le contact…")));
    EXPECT_FALSE(clickable(screen, QStringLiteral("Débloquer le contact…")));
    ASSERT_TRUE(click(screen, QStringLiteral("Bloquer le contact…")));
    ASSERT_TRUE(processEventsUntil([&] { return clickable(screen, QStringLiteral("Bloquer le contact")); }));
    EXPECT_TRUE(shown(screen, zelvo::ConversationContactSettingsModel::archivedMessage));
    ASSERT_TRUE(click(screen, QStringLiteral("Bloquer le contact")));
    ASSERT_TRUE(processEventsUntil([&] {
        return sent("block") == 1 && !layout.contactSettings()->working() &&
               clickable(screen, QStringLiteral("Débloquer le contact…"));
    }));
    EXPECT_EQ(layout.contactSettings()->error(), QString());
    EXPECT_FALSE(clickable(screen, QStringLiteral("Bloquer le contact…")));
    ASSERT_EQ(management.blocked().size(), 1);
    EXPECT_EQ(management.blocked()[0].peer, b.id);
    EXPECT_TRUE(management.friends().isEmpty());

    // B is kept out: no search finds A, no request reaches A, and B's removal keeps A's block.
    runTask(bobs.directory->access().refreshAccount());
    EXPECT_EQ(finds(bobs, "alice_r"), 0u);
    EXPECT_THROW(runTask(bobs.directory->friendRequests().sendFriendRequest(parlume::FriendSearchResult{
                     .id = a.id, .pseudo = QStringLiteral("alice_r"), .publicKey = a.key()})),
                 MessagingError);
    runTask(bobs.directory->friendRequests().sendControl(a.id, FriendsClient::Control::remove));
    runTask(alices.directory->access().refreshAccount());
    ASSERT_EQ(management.blocked().size(), 1) << "the blocked side lifted the block";

    // A lifts it from the same row; the box says a new invitation is needed.
    ASSERT_TRUE(click(screen, QStringLiteral("Débloquer le contact…")));
    ASSERT_TRUE(processEventsUntil([&] { return clickable(screen, QStringLiteral("Débloquer le contact")); }));
    EXPECT_TRUE(shown(screen, zelvo::ConversationContactSettingsModel::unblockMessage));
    ASSERT_TRUE(click(screen, QStringLiteral("Débloquer le contact")));
    ASSERT_TRUE(processEventsUntil([&] { return sent("unblock") == 1 && !layout.contactSettings()->working(); }));
    EXPECT_TRUE(management.blocked().isEmpty());
    EXPECT_EQ(finds(bobs, "alice_r"), 1u);
}

// The suggestions come with each opening; a relay that refuses them with 400 shows nothing, any
// other failure its text. "Ajouter" asks the account, which leaves the list at once and stays out
// of it while the request waits.
TEST_F(FriendsWindowTest, SuggestionsComeWithTheWindowAndLeaveOnceAsked)
{
    startBoth(QStringLiteral("alice_s"), QStringLiteral("bob_s"));
    FriendsSheetModel& window = *alices.application().friends();
    struct Row {
        const char* name;
        int status;
        bool showsError;
    };
    for (const Row& row : {Row{"refused with 400", 400, false}, Row{"failed with 500", 500, true}}) {
        SCOPED_TRACE(row.name);
        relay.failNext("POST", "/v1/friends", row.status);
        runTask(window.openedNow());
        EXPECT_EQ(!window.error().isEmpty(), row.showsError) << window.error().toStdString();
        EXPECT_TRUE(window.suggestionRows().isEmpty());
    }

    openWindow(alices);
    ASSERT_TRUE(processEventsUntil([&] { return window.suggestionRows().size() == 1; }));
    EXPECT_EQ(window.suggestionRows()[0].handle, QStringLiteral("@bob_s"));
    ASSERT_TRUE(click(alices.window(), QStringLiteral("Ajouter")));
    ASSERT_TRUE(processEventsUntil([&] { return !window.busy(); }));
    EXPECT_EQ(window.status(), FriendsSheetModel::requestSentText);
    EXPECT_TRUE(window.suggestionRows().isEmpty());
    EXPECT_EQ(window.sentRows().size(), 1);
    EXPECT_EQ(sent("request"), 1u);
    runTask(window.openedNow());
    EXPECT_TRUE(window.suggestionRows().isEmpty()) << "an account asked already is suggested again";
}

// Without a pseudonym of its own, the account is sent to its profile sheet, and a saved profile
// leads back here with the text still in the field.
TEST_F(FriendsWindowTest, ASendWithoutAnOwnPseudonymAsksForTheProfile)
{
    alices.start();
    FriendsSheetModel& window = *alices.application().friends();
    openWindow(alices);
    window.editAddText(QStringLiteral("bob_s"));
    runTask(window.sendRequestNow());
    ASSERT_TRUE(alices.root().sheets().sheet());
    EXPECT_EQ(alices.root().sheets().sheet()->kind, ConversationList::Sheet::Kind::profile);
    EXPECT_TRUE(alices.root().sheets().sheet()->returnToFriends);
    EXPECT_EQ(window.error(), QString());
    EXPECT_EQ(sent("search"), 0u);
    // The pseudonym saved in the sheet: back to the friends window.
    zelvo::OwnProfileViewModel& sheet = *alices.application().workspace()->layout()->profileCard()->ownProfile();
    sheet.beginEditing(int(zelvo::OwnProfileViewModel::Field::username));
    sheet.setDraftPseudo(QStringLiteral("@Alice_S"));
    runTask(sheet.saveNow());
    EXPECT_EQ(sheet.error(), QString());
    EXPECT_EQ(alices.directory->context().ownPseudo(), QStringLiteral("alice_s"));
    EXPECT_EQ(alices.root().sheetName(), QStringLiteral("friends"));
    EXPECT_EQ(window.addText(), QStringLiteral("bob_s"));
}

// The rail's card of requests takes the application's accent, which follows the appearance: a
// deep teal when light, the desktop's bright teal when dark.
TEST_F(FriendsWindowTest, TheRequestCardTakesTheAccentOfTheAppearance)
{
    alices.parts.store.setValue(zelvo::ChatAppearance::themeKey, QStringLiteral("light"));
    alices.start();
    zelvo::FriendRequestsSectionModel& card = *alices.application().workspace()->layout()->rail()->friendRequests();
    EXPECT_EQ(card.accentText(), QStringLiteral("#005b6b"));
    QSignalSpy changes(&card, &zelvo::FriendRequestsSectionModel::accentChanged);
    alices.parts.store.setValue(zelvo::ChatAppearance::themeKey, QStringLiteral("dark"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(card.accentText(), QStringLiteral("#40c8e0"));
    EXPECT_EQ(card.cardFillText(), QStringLiteral("#2440c8e0")) << "the fill is the accent at 14 %";
    EXPECT_EQ(alices.application().friends()->requests()->accentText(), card.accentText());
    alices.parts.store.setValue(zelvo::ChatAppearance::themeKey, QStringLiteral("light"));
    EXPECT_EQ(card.accentText(), QStringLiteral("#005b6b"));
}

QStringList warnings;

void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    if (type != QtDebugMsg && type != QtInfoMsg) warnings.append(message);
}

// Someone else on the relay: an installation with its pseudonym, no window.
struct OtherAccount {
    TestInstallation installed;

    OtherAccount(TestRelay& relay, const TestDevice& device, const QString& pseudo)
        : installed(device.identity, [&] {
              relay.addDevice(device.configuration(relay.address()));
              return ConversationSettings::fromConfiguration(device.configuration(relay.address()));
          }())
    {
        zelvo::OnboardingView onboarding({.directory = installed.directory.get(), .defaultRelay = relay.address()});
        createAccountThrough(onboarding, pseudo);
    }
    void ask(const QString& pseudo)
    {
        const auto found = runTask(installed->friendRequests().searchAccounts(pseudo));
        ASSERT_EQ(found.size(), 1u);
        runTask(installed->friendRequests().sendFriendRequest(found.front()));
    }
};

// The window of an account that has been around: requests waiting, one sent, accounts suggested.
// It loads without a warning, and its picture is saved where ZELVO_SCREENSHOT_DIR says (the
// user guide's picture comes from tests/ZelvoChat/Workspace/friends-screenshot.sh, which runs it
// under Xvfb), else in a temporary folder.
TEST_F(FriendsWindowTest, TheWindowOfALivedInAccountDrawn)
{
    alices.start();
    choosePseudo(alices, QStringLiteral("alice"));
    std::vector<std::unique_ptr<OtherAccount>> others;
    const std::vector<std::pair<TestDevice, QString>> people{
        {damien(), QStringLiteral("bob_lefevre")}, {carol(), QStringLiteral("carole_m")},
        {dave(), QStringLiteral("david_r")},       {odile(), QStringLiteral("odile")},
        {bastien(), QStringLiteral("bastien_92")}, {capucine(), QStringLiteral("capucine")},
    };
    for (const auto& [device, pseudo] : people)
        others.push_back(std::make_unique<OtherAccount>(relay, device, pseudo));
    for (std::size_t i = 0; i < 3; ++i)
        others[i]->ask(QStringLiteral("alice"));
    FriendsSheetModel& window = *alices.application().friends();
    window.editAddText(QStringLiteral("capucine"));
    runTask(window.sendRequestNow());
    ASSERT_EQ(window.error(), QString());

    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
    openWindow(alices);
    ASSERT_TRUE(processEventsUntil([&] {
        return window.suggestionRows().size() == 2 && window.requests()->rowCount() == 3;
    })) << window.suggestionRows().size()
        << " suggestions, " << window.requests()->rowCount() << " requests";
    QQuickWindow* screen = alices.window();
    ASSERT_TRUE(shown(screen, QStringLiteral("ZelvoPopulo")));
    ASSERT_TRUE(shown(screen, QStringLiteral("ZelvoQuests envoyées")));
    // No pointer over a button: no tooltip in the picture.
    QTest::mouseMove(screen, QPoint(screen->width() - 1, screen->height() - 1));
    const QImage picture = screen->grabWindow();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    QDir folder(qEnvironmentVariable("ZELVO_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("zelvo-shots"))));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    EXPECT_TRUE(picture.save(folder.filePath(QStringLiteral("friends.png"))));
}

// The relay suggests neither a friend nor an account a request waits with, and a list loaded before
// a friendship never offers the new friend: "Ajouter" on it sends nothing.
TEST_F(FriendsWindowTest, SuggestionsNeverOfferAFriendNorAnAccountAskedAlready)
{
    startBoth(QStringLiteral("alice_p"), QStringLiteral("bob_p"));
    OtherAccount carole(relay, carol(), QStringLiteral("carole_p"));
    const TestDevice o = odile();
    OtherAccount other(relay, o, QStringLiteral("odile_p"));
    carole.ask(QStringLiteral("alice_p"));
    const auto suggested = runTask(FriendsClient(a.configuration(relay.address())).suggestions());
    QStringList pseudos;
    for (const auto& account : suggested)
        pseudos.append(account.pseudo);
    pseudos.sort();
    EXPECT_EQ(pseudos, (QStringList{QStringLiteral("bob_p"), QStringLiteral("odile_p")})) << "the relay's list";

    FriendsSheetModel& window = *alices.application().friends();
    const auto handles = [&] {
        QStringList shownHandles;
        for (const auto& row : window.suggestionRows())
            shownHandles.append(row.handle);
        return shownHandles;
    };
    QObject* sheet = openWindow(alices);
    ASSERT_TRUE(processEventsUntil([&] { return handles().size() == 2; })) << handles().join(u' ').toStdString();
    EXPECT_TRUE(handles().contains(QStringLiteral("@bob_p")));
    // Only the sheet's own rows count: once Bob is a friend, the sidebar's row shows his handle too.
    auto* sheetItems = qobject_cast<QQuickItem*>(sheet->property("contentItem").value<QObject*>());
    ASSERT_TRUE(sheetItems);
    ASSERT_TRUE(processEventsUntil([&] { return shown(sheetItems, QStringLiteral("@bob_p"), false) != nullptr; }));

    // B asks A, and A accepts in the window; the suggestions stay as the opening loaded them.
    const auto alice = runTask(bobs.directory->friendRequests().searchAccounts(QStringLiteral("alice_p")));
    ASSERT_EQ(alice.size(), 1u);
    runTask(bobs.directory->friendRequests().sendFriendRequest(alice.front()));
    runTask(alices.directory->access().refreshAccount());
    const auto incoming = alices.directory->friendRequests().incomingFriendRequests();
    ASSERT_EQ(incoming.size(), 2u);
    for (const auto& request : incoming) {
        if (request.name == QStringLiteral("bob_p"))
            runTask(alices.directory->friendRequests().respondToFriendRequest(request, true));
    }
    runTask(alices.directory->access().refreshAccount());
    ASSERT_TRUE(alices.directory->names().activeContact(b.id));
    EXPECT_EQ(handles(), QStringList{QStringLiteral("@odile_p")}) << "a friend is offered";
    QQuickWindow* screen = alices.window();
    // The view's list follows the model's at its next pass.
    EXPECT_TRUE(processEventsUntil([&] { return !shown(sheetItems, QStringLiteral("@bob_p"), false); }));
    const std::size_t requests = sent("request");
    ASSERT_TRUE(click(screen, QStringLiteral("Ajouter")));
    ASSERT_TRUE(processEventsUntil([&] { return !window.busy(); }));
    EXPECT_EQ(window.status(), FriendsSheetModel::requestSentText);
    ASSERT_EQ(friendsActions(relay, "request").size(), requests + 1);
    const auto to = nlohmann::json::parse(friendsActions(relay, "request").back().body).value("deviceID", "");
    EXPECT_EQ(QUuid::fromString(QString::fromStdString(to)), o.id);
}

} // namespace
