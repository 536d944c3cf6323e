// What the friends views draw from the directory's data: the rows and shapes of the friend
// requests section, and the rows of the friends management panel.

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Friends/FriendRequestsSectionModel.h"
#include "ZelvoChat/Friends/FriendsManagementModel.h"
#include "ZelvoChat/Friends/FriendsSheetModel.h"
#include "ZelvoChat/Profiles/AvatarLeaveTick.h"
#include "ZelvoChat/Profiles/PeerImageProvider.h"

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/EncodedImage.h"
#include "support/FriendsActions.h"
#include "support/QRPictures.h"
#include "support/QuickItems.h"
#include "support/TestDevices.h"

#include <QAccessible>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using namespace parlume;
using namespace parlume::testing;
using zelvo::FriendRequestsSectionModel;
using zelvo::FriendsManagementModel;

// Qt's message handler is a plain function without a place for context, so what it records has to
// be global. Tests clear the list before they install the handler.
QStringList warnings;

// While installed it takes the place of the previous handler and keeps warnings and worse; debug
// and info messages are dropped.
void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // A remark about what the platform plugin can do depends on the machine that runs the test,
    // not on the views, so it must not fail a test.
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    if (type != QtDebugMsg && type != QtInfoMsg) warnings.append(message);
}

// Offers a relay, Alice's installation and small QML windows. Most tests write friend data
// straight into the directory's context and then read the models or the views built on it; the
// relay serves to see which actions were really sent.
class FriendsSectionsTest : public ::testing::Test {
protected:
    TestRelay relay;
    const TestDevice a = alice();

    // Takes the settings from the device's configuration and replaces their contacts with the
    // given ones, none by default. The device is registered with the relay first, since the
    // installation uses it as its account.
    std::unique_ptr<TestInstallation> install(std::vector<ConversationSettings::Contact> contacts = {})
    {
        relay.addDevice(a.configuration(relay.address()));
        auto settings = ConversationSettings::fromConfiguration(a.configuration(relay.address()));
        settings.contacts = std::move(contacts);
        return std::make_unique<TestInstallation>(a.identity, settings);
    }

    // A request waiting for this account.
    static FriendInvitation waiting(const QString& name, std::optional<bool> direct,
                                    std::optional<QString> displayName = std::nullopt)
    {
        // The id and the peer are new for each call, so two requests with the same name remain
        // distinct. `direct` has three states: true, false, and unset for a request that came
        // through a link.
        FriendInvitation request;
        request.id = QUuid::createUuid();
        request.peer = uuidText(QUuid::createUuid());
        request.name = name;
        request.direct = direct;
        request.displayName = displayName;
        return request;
    }

    // A window of the module's views: `qml` is an ApplicationWindow whose required properties
    // `properties` gives.
    static std::unique_ptr<QObject> loadViews(QQmlEngine& engine, const char* qml, const QVariantMap& properties)
    {
        // The module's views are found where the application serves them.
        engine.addImportPath(QStringLiteral("qrc:/"));
        // The component takes the caller's engine, which must outlive the window that is returned.
        // The tests declare the engine first, so it is destroyed last.
        QQmlComponent component(&engine);
        // The text has no file of its own; the address gives it a name in error messages and a
        // base for relative paths.
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/FriendsViews.qml")));
        // Required properties must have their values at the moment of creation, or QML refuses to
        // make the object. Setting them afterwards would be too late.
        std::unique_ptr<QObject> window(component.isReady() ? component.createWithInitialProperties(properties)
                                                            : nullptr);
        // Records the QML errors without ending the test and returns null; callers assert on the
        // result before they use the window.
        if (!window) ADD_FAILURE() << component.errorString().toStdString();
        return window;
    }
    // A window of one avatar, 48 points wide, named "avatar".
    static std::unique_ptr<QObject> avatarWindow(QQmlEngine& engine, const zelvo::AvatarPicture& picture)
    {
        // The picture is passed as a value type through a required property, and the object name
        // lets tests find the avatar and read its accessible name.
        return loadViews(engine, R"(
            import QtQuick
            import QtQuick.Controls
            import ZelvoChat
            ApplicationWindow {
                id: window
                required property avatarPicture picture
                width: 80
                height: 80
                visible: true
                ProfileAvatar { objectName: "avatar"; picture: window.picture; size: 48 }
            })",
                         {{QStringLiteral("picture"), QVariant::fromValue(picture)}});
    }
};

// Three texts come from one request. The title is the display name, or the name when that is unset
// or empty. The subtitle is the name with an at sign, for direct requests alone. The button labels
// use the name as it was addressed, not the display name.
TEST_F(FriendsSectionsTest, ARequestRowNamesItsSenderAsItWasAddressed)
{
    const auto installed = install();
    struct Row {
        const char* name;
        FriendInvitation request;
        QString title;
        QString subtitle;
        QString addressed;
    };
    // In the last row the title is "Dave" but the labels say "@dave_d": a display name is chosen
    // by the sender, so accepting and refusing refer to the name used for the request.
    const std::vector<Row> table{
        {"to a pseudonym, no display name", waiting(QStringLiteral("bob_b"), true), QStringLiteral("bob_b"),
         QStringLiteral("@bob_b"), QStringLiteral("@bob_b")},
        {"through a link, with a display name",
         waiting(QStringLiteral("bob_link"), std::nullopt, QStringLiteral("Bob Martin")), QStringLiteral("Bob Martin"),
         QString(), QStringLiteral("bob_link")},
        {"not direct, an empty display name", waiting(QStringLiteral("carole"), false, QString()),
         QStringLiteral("carole"), QString(), QStringLiteral("carole")},
        {"to a pseudonym, with a display name", waiting(QStringLiteral("dave_d"), true, QStringLiteral("Dave")),
         QStringLiteral("Dave"), QStringLiteral("@dave_d"), QStringLiteral("@dave_d")},
    };
    FriendStatus status;
    for (const Row& row : table)
        status.invites.push_back(row.request);
    installed->directory->context().setFriendStatus(status);
    FriendRequestsSectionModel section(*installed->directory, {});
    // Asserted, since the loop below indexes the table and the section side by side.
    ASSERT_EQ(section.rowCount(), int(table.size()));
    for (int i = 0; i < int(table.size()); ++i) {
        const Row& row = table[std::size_t(i)];
        SCOPED_TRACE(row.name);
        const QModelIndex index = section.index(i);
        EXPECT_EQ(index.data(FriendRequestsSectionModel::TitleRole).toString(), row.title);
        EXPECT_EQ(index.data(FriendRequestsSectionModel::SubtitleRole).toString(), row.subtitle);
        EXPECT_EQ(index.data(FriendRequestsSectionModel::AcceptLabelRole).toString(),
                  QStringLiteral("Accepter la demande de ") + row.addressed);
        EXPECT_EQ(index.data(FriendRequestsSectionModel::RefuseLabelRole).toString(),
                  QStringLiteral("Refuser la demande de ") + row.addressed);
        // The section starts enabled; the busy flag is tried after the loop.
        EXPECT_TRUE(index.data(FriendRequestsSectionModel::AnswerableRole).toBool());
    }

    // The embedder's busy flag stops every answer; an answer asked meanwhile sends nothing.
    section.setDisabled(true);
    EXPECT_FALSE(section.index(0).data(FriendRequestsSectionModel::AnswerableRole).toBool());
    // Calls the answer directly, past the buttons, so it is the model that has to refuse and not
    // just the view.
    runTask(section.answerNow(0, true));
    EXPECT_TRUE(friendsActions(relay, "accept").empty());

    // An answered request leaves by the directory's data alone; a new one comes in at its place.
    status.invites.erase(status.invites.begin() + 1);
    status.invites.insert(status.invites.begin(), waiting(QStringLiteral("eve_e"), true));
    installed->directory->context().setFriendStatus(status);
    // The same section object is read again: it must follow the context's new status without being
    // rebuilt.
    ASSERT_EQ(section.rowCount(), 4);
    EXPECT_EQ(section.index(0).data(FriendRequestsSectionModel::TitleRole).toString(), QStringLiteral("eve_e"));
    EXPECT_EQ(section.index(2).data(FriendRequestsSectionModel::TitleRole).toString(), QStringLiteral("carole"));
}

// A section is in one of three shapes: nothing, a card or a list. The options and the number of
// waiting requests decide which, and the empty text is a variant of the list.
TEST_F(FriendsSectionsTest, TheSectionTakesTheShapeOfItsEmbedder)
{
    const auto installed = install();
    // The defaults: neither compact nor prominent, and an empty section shows its text.
    const FriendRequestsSectionModel::Options window{};
    // The rail turns the empty text off, so it takes no room while nothing waits.
    const FriendRequestsSectionModel::Options rail{.compact = true, .prominent = true, .showsEmpty = false};
    // Differs from the rail by keeping the empty text: with no request it stays a list with that
    // text instead of vanishing or becoming a card.
    const FriendRequestsSectionModel::Options prominentWithEmpty{.prominent = true};
    struct Row {
        const char* name;
        FriendRequestsSectionModel::Options options;
        int requests;
        bool nothing;
        bool card;
        bool emptyText;
        int cardHeight;
    };
    // The height is 48 for each request, up to three: one gives 48, two give 96, and five give 144
    // where 5 × 48 would be 240. It is computed from the requests alone, so the window has a value
    // too although it shows no card.
    const std::vector<Row> table{
        {"the window, nothing waits", window, 0, false, false, true, 0},
        {"the window, two wait", window, 2, false, false, false, 96},
        {"the rail, nothing waits", rail, 0, true, false, false, 0},
        {"the rail, one waits", rail, 1, false, true, false, 48},
        {"the rail, five wait", rail, 5, false, true, false, 144},
        {"prominent with the empty text, nothing waits", prominentWithEmpty, 0, false, false, true, 0},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        FriendStatus status;
        for (int i = 0; i < row.requests; ++i)
            status.invites.push_back(waiting(QStringLiteral("ami_%1").arg(i), true));
        // The whole status is replaced for each row, so requests of the row before do not add up.
        installed->directory->context().setFriendStatus(status);
        const FriendRequestsSectionModel section(*installed->directory, row.options);
        EXPECT_EQ(section.showsNothing(), row.nothing);
        EXPECT_EQ(section.showsCard(), row.card);
        // The list is what remains when the section shows neither nothing nor a card, so the
        // expected value is derived and needs no column.
        EXPECT_EQ(section.showsList(), !row.nothing && !row.card);
        EXPECT_EQ(section.showsEmptyText(), row.emptyText);
        EXPECT_EQ(section.cardListHeight(), row.cardHeight);
    }
}

// A picture chosen in the window puts its invitation in the add field, and nothing else; what is
// not a picture of an invitation leaves the field as it was and says why.
TEST_F(FriendsSectionsTest, APictureFillsTheAddFieldOnlyWithAnInvitation)
{
    const auto installed = install();
    zelvo::FriendsSheetModel window(*installed->directory);
    QTemporaryDir folder;
    // A real invitation made from Bob's key, written fully encoded: the field is compared with
    // exactly this text.
    const QString invitation =
        FriendInvitationLink::create(relay.address(), bob().key()).url().toString(QUrl::FullyEncoded);
    // A link of the same application for another purpose. It decodes as a QR code, so the refusal
    // has to come from what it says and not from a failed reading.
    const QString pairing = QStringLiteral("parlume://associer?code=0123456789");
    const QString picturePath = folder.filePath(QStringLiteral("codes.png"));
    const QString notePath = folder.filePath(QStringLiteral("note.png"));
    QFile note(notePath);
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("pas une image");
    // Closed before the window reads it, so the bytes are on disk by then.
    note.close();
    // Gigabytes of pixels: refused before any is decoded.
    const QString hugePath = folder.filePath(QStringLiteral("huge.png"));
    QFile huge(hugePath);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // The header announces 10000 by 10000 pixels. The answer must be the same error as for a file
    // that is no picture.
    huge.write(pngAnnouncing(10000, 10000));
    huge.close();
    struct Row {
        const char* name;
        QStringList codes;
        QString path;
        QString field;
        QString error;
    };
    // Text already in the field, by which a failed reading can be told from one that emptied it.
    const QString before = QStringLiteral("ancien texte");
    // In the first row the picture holds two codes and the pairing code is listed first; the
    // reader must go past it and pick the invitation.
    const std::vector<Row> table{
        {"a pairing code and an invitation", {pairing, invitation}, picturePath, invitation, QString()},
        {"a pairing code alone", {pairing}, picturePath, before, zelvo::FriendsSheetModel::noInvitationCodeText},
        {"a file that is no picture", {}, notePath, before, zelvo::QRCodeImageError::description()},
        {"a picture too large to decode", {}, hugePath, before, zelvo::QRCodeImageError::description()},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        // Rows with codes write their picture here. The other two use the files made above, so
        // their path must not be overwritten.
        if (!row.codes.isEmpty()) ASSERT_TRUE(qrPicture(row.codes).save(row.path));
        // Puts the old text back, because the first row leaves an invitation in the field of the
        // shared window.
        window.editAddText(before);
        runTask(window.readInvitationQRCodeNow(row.path));
        EXPECT_EQ(window.addText(), row.field);
        EXPECT_EQ(window.error(), row.error);
        // The busy flag must fall after a failure as well, or the window would stay locked.
        EXPECT_FALSE(window.busy());
    }
    EXPECT_TRUE(friendsActions(relay, "claim").empty()) << "a link read from a picture went before a send";
}

// Sorts five accounts by who ended the relationship: those not stopped are friends, those stopped
// from this side are blocked, and one stopped from the other side is in neither list.
TEST_F(FriendsSectionsTest, TheManagementPanelListsFriendsAndTheAccountsThisOneBlocked)
{
    const TestDevice camille = carol();
    const TestDevice bastienDevice = bastien();
    const TestDevice unnamed = dave();
    const TestDevice blockedUs = odile();
    const QUuid stranger = QUuid::createUuid();
    auto unnamedContact = unnamed.contact();
    // A contact without a name, to see what the blocked list falls back on.
    unnamedContact.name.clear();
    const auto installed = install({camille.contact(), bastienDevice.contact(), unnamedContact, blockedUs.contact()});
    zelvo::ConversationDirectory& directory = *installed->directory;
    FriendStatus status;
    // The flag says whether this account did the blocking. Of four contacts two are stopped, which
    // leaves two friends; of three stopped entries two are flagged true, which gives two blocked
    // accounts.
    status.stopped = {{unnamed.id, true}, {stranger, true}, {blockedUs.id, false}};
    directory.context().setFriendStatus(status);
    // Alice's own title for the friend takes precedence over the contact's name, in the row and in
    // the removal's label.
    directory.presentations().setCustomTitle(QStringLiteral("Cam ❤"), camille.id);
    DeviceProfile withEmptyPseudo;
    // Set but empty, which is not the same as absent: a test for presence alone would draw a lone
    // at sign.
    withEmptyPseudo.pseudo = QString();
    directory.profiles().setContactProfile(bastienDevice.id, withEmptyPseudo);
    FriendsManagementModel panel(directory);

    struct FriendRowExpected {
        QString name;
        QString handle;
    };
    const auto friends = panel.friends();
    std::vector<FriendRowExpected> listed;
    for (const auto& row : friends) {
        listed.push_back({row.name, row.handle});
        EXPECT_EQ(row.removeLabel, QStringLiteral("Retirer ") + row.name);
    }
    ASSERT_EQ(listed.size(), 2u) << "a stopped relationship is listed as a friend";
    // Camille was given first among the contacts, yet Bastien comes first here: the rows do not
    // follow the order of the settings.
    EXPECT_EQ(listed[0].name, QStringLiteral("Bastien"));
    EXPECT_EQ(listed[0].handle, QString()) << "an empty pseudonym shows an at sign";
    EXPECT_EQ(listed[1].name, QStringLiteral("Cam ❤"));
    EXPECT_EQ(listed[1].handle, QString());

    const auto blocked = panel.blocked();
    ASSERT_EQ(blocked.size(), 2) << "a block by the other side is listed";
    // This account is still a contact, so its id stands in for the missing name. The stranger
    // below is not a contact and gets the general text.
    EXPECT_EQ(blocked[0].name, uuidText(unnamed.id));
    EXPECT_EQ(blocked[1].name, FriendsManagementModel::blockedAccountText);

    // The removal waits for its confirmation, which names the friend by its custom title;
    // closing it without the action sends nothing.
    panel.askRemoval(1);
    EXPECT_TRUE(panel.confirmsRemoval());
    EXPECT_EQ(panel.removalTitle(), QStringLiteral("Retirer Cam ❤"));
    panel.closeRemoval();
    EXPECT_FALSE(panel.confirmsRemoval());
    EXPECT_TRUE(friendsActions(relay, "remove").empty());

    // The panel's view and the rail's card load without a warning; "Débloquer" sends the unblock
    // of its row's account.
    status.invites = {waiting(QStringLiteral("eve_e"), true)};
    directory.context().setFriendStatus(status);
    FriendRequestsSectionModel card(directory, {.compact = true, .prominent = true, .showsEmpty = false});
    // The list is global and may hold messages from an earlier test.
    warnings.clear();
    // Installed before the engine exists, so warnings from loading the views are recorded too.
    const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
    QQmlEngine engine;
    std::unique_ptr<QObject> window = loadViews(
        engine, R"(
        import QtQuick
        import QtQuick.Controls
        import ZelvoChat
        ApplicationWindow {
            id: window
            required property FriendsManagementModel panel
            required property FriendRequestsSectionModel card
            width: 480
            height: 640
            visible: true
            Column {
                width: window.width
                FriendRequestsSection { width: parent.width; model: window.card }
                FriendsManagementView { width: parent.width; model: window.panel }
            }
        })",
        {{QStringLiteral("panel"), QVariant::fromValue(&panel)}, {QStringLiteral("card"), QVariant::fromValue(&card)}});
    ASSERT_TRUE(window);
    auto* content = qobject_cast<QQuickWindow*>(window.get())->contentItem();
    ASSERT_TRUE(shown(content, QStringLiteral("Comptes bloqués"), false));
    ASSERT_TRUE(shown(content, QStringLiteral("eve_e"), false));
    QQuickItem* unblock = shown(content, QStringLiteral("Débloquer"), true);
    ASSERT_TRUE(unblock);
    // Emits the button's signal by name, which runs its handler without a simulated mouse.
    QMetaObject::invokeMethod(unblock, "clicked");
    // The flag is up as soon as the click returns, so a second press during the request finds the
    // panel busy.
    EXPECT_TRUE(panel.busy());
    ASSERT_TRUE(processEventsUntil([&] { return !panel.busy(); }));
    // The window is destroyed while the handler is still in place: warnings raised by bindings
    // during the teardown count as well.
    window.reset();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    const auto unblocks = friendsActions(relay, "unblock");
    ASSERT_EQ(unblocks.size(), 1u);
    // The account in the request is that of the first blocked row, which shows that the button
    // passed on its own row and not a fixed one.
    EXPECT_NE(unblocks[0].body.find(uuidText(unnamed.id).toStdString()), std::string::npos);
}

// A friend's name and photo come from the friend's profile: the name shows as written, markup and
// all, down to the removal's confirmation, and a photo goes through the peer-picture decoder, so
// one that does not decode leaves the initials.
TEST_F(FriendsSectionsTest, AFriendsNameAndPhotoShowAsTheyCame)
{
    // The photo is optional, so a profile without a photo and one with an empty photo are separate
    // cases; both must end with the initials.
    struct PictureRow {
        const char* name;
        std::optional<QByteArray> photo;
        bool shown;
    };
    const std::vector<PictureRow> pictures{
        {"a PNG", encodedImage(8, 8, "png"), true},
        {"bytes that are no picture", QByteArray("pas une image"), false},
        {"a picture of too many pixels", pngAnnouncing(5000, 5000), false},
        {"an empty photo", QByteArray(), false},
        {"no photo", std::nullopt, false},
    };
    for (const PictureRow& row : pictures) {
        SCOPED_TRACE(row.name);
        const zelvo::AvatarPicture picture = zelvo::AvatarPicture::of(row.photo, QStringLiteral("Élodie Martin"));
        EXPECT_EQ(picture.hasImage, row.shown);
        // A decodable photo is handed to the view as an address of an image provider. For the
        // other rows the address must not have that scheme, so the view has nothing to request.
        EXPECT_EQ(picture.image.scheme() == QLatin1String("image"), row.shown)
            << picture.image.toString().left(40).toStdString();
        // The initials stay beneath a photo, shown while it is decoded.
        EXPECT_EQ(picture.initials, QStringLiteral("É"));
    }

    const TestDevice camille = carol();
    auto contact = camille.contact();
    // The same string serves as the contact's name and as the profile's display name, so the
    // result does not depend on which one the panel prefers.
    const QString markup = QStringLiteral("<b>x</b> Martin");
    contact.name = markup;
    const auto installed = install({contact});
    zelvo::ConversationDirectory& directory = *installed->directory;
    DeviceProfile profile;
    profile.displayName = markup;
    // Bytes that do not decode, so the row has to fall back to what is drawn without a photo.
    profile.avatar = QByteArray("pas une image");
    directory.profiles().setContactProfile(camille.id, profile);
    FriendsManagementModel panel(directory);
    ASSERT_EQ(panel.friends().size(), 1);
    ASSERT_EQ(panel.friends()[0].name, markup);
    ASSERT_FALSE(panel.friends()[0].avatar.hasImage);

    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
    QQmlEngine engine;
    std::unique_ptr<QObject> window = loadViews(engine, R"(
        import QtQuick
        import QtQuick.Controls
        import ZelvoChat
        ApplicationWindow {
            id: window
            required property FriendsManagementModel panel
            width: 480
            height: 640
            visible: true
            FriendsManagementView { width: window.width; model: window.panel }
        })",
                                                {{QStringLiteral("panel"), QVariant::fromValue(&panel)}});
    ASSERT_TRUE(window);
    auto* screen = qobject_cast<QQuickWindow*>(window.get());
    // Finding the item by the full text, tags included, shows that nothing was stripped or escaped
    // on the way.
    QQuickItem* name = shown(screen->contentItem(), markup, false);
    ASSERT_TRUE(name);
    // QML's Text guesses the format by default and would draw the tags as bold type. The format
    // must be plain explicitly, as the text property alone would look the same in both cases.
    EXPECT_EQ(name->property("textFormat").toInt(), int(Qt::PlainText));
    // A name that begins with a sign: the person symbol in place of the photo, no letter.
    EXPECT_TRUE(panel.friends()[0].avatar.personSymbol);
    // "Martin" is the second word of the name; its letter must not be used as an initial when the
    // first character is no letter.
    EXPECT_FALSE(shown(screen->contentItem(), QStringLiteral("M"), false));

    panel.askRemoval(0);
    // A popup is not an ordinary child in the window's content, so it is looked up by its object
    // name.
    QObject* confirm = screen->findChild<QObject*>(QStringLiteral("confirmRemoval"));
    ASSERT_TRUE(confirm);
    // Opening follows the model's state through bindings and may take some turns of the event
    // loop.
    ASSERT_TRUE(processEventsUntil([&] { return confirm->property("visible").toBool(); }));
    auto* label = confirm->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("Retirer ") + markup);
    // The confirmation has a text item of its own, so its format has to be checked separately from
    // the row's.
    EXPECT_EQ(label->property("textFormat").toInt(), int(Qt::PlainText));
    window.reset();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

} // namespace

// The one avatar view every list uses: a person on leave is washed out under its mark and read as
// "En congés"; the absence's start counts, the second before it does not.
TEST_F(FriendsSectionsTest, AnAvatarOnLeaveShowsItsMark)
{
    // A fixed moment instead of the machine's time, so that the border of the absence can be
    // tested to the second.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    const std::int64_t t = now.toSecsSinceEpoch();
    // The two passes differ by one second in the start of the absence: at t the person is on
    // leave, at t + 1 not yet. The end is the same in both.
    for (const bool onLeave : {true, false}) {
        SCOPED_TRACE(onLeave);
        const auto picture = zelvo::AvatarPicture::of(
            std::nullopt, QStringLiteral("Élodie Martin"),
            {.vacationPeriods = std::vector<ProfilePresence::Absence>{{onLeave ? t : t + 1, t + 60}}, .at = now});
        // Checks the value first; if it were wrong, the checks on the view would say nothing about
        // the view.
        ASSERT_EQ(picture.onLeave, onLeave);
        QQmlEngine engine;
        std::unique_ptr<QObject> window = avatarWindow(engine, picture);
        ASSERT_TRUE(window);
        auto* screen = qobject_cast<QQuickWindow*>(window.get());
        // The initials are there in both cases: the mark is added to the avatar and does not
        // replace them.
        EXPECT_TRUE(shown(screen->contentItem(), QStringLiteral("É"), false));
        EXPECT_EQ(shown(screen->contentItem(), QStringLiteral("Zzz"), false) != nullptr, onLeave);
        auto* avatar = screen->findChild<QQuickItem*>(QStringLiteral("avatar"));
        ASSERT_TRUE(avatar);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(avatar);
        ASSERT_TRUE(accessible);
        // Compares two truth values, so the pass without leave also proves that the accessible
        // name is something else.
        EXPECT_EQ(accessible->text(QAccessible::Name) == QStringLiteral("En congés"), onLeave);
    }
}

// The avatar's photo reaches the view decoded off the GUI thread, over the initials drawn while it
// comes; the leave mark follows the one shared tick, and is lost at the first tick after the end.
TEST_F(FriendsSectionsTest, AnAvatarsPhotoAndLeaveMarkFollowTheSharedTick)
{
    // Time has two sources here: this clock decides when the tick wakes, and the variable below is
    // the date it reads then. The test has to move both.
    parlume::ManualClock clock;
    QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    const std::int64_t t = now.toSecsSinceEpoch();
    // The tick is shared by the whole process and outlives this test, whereas the clock and the
    // date given to it are local variables.
    zelvo::AvatarLeaveTick& tick = zelvo::AvatarLeaveTick::shared();
    parlume::CancellationSource ticking;
    parlume::detach(tick.run(
        clock, [&] { return now; }, ticking.token()));
    // Cancels the tick however the test ends, including a failed assertion. Declared after the
    // clock and the date, the guard runs before they are destroyed.
    const auto stop = qScopeGuard([&] { ticking.cancel(); });
    // The first value is there as soon as the tick starts, without any advance of the clock.
    EXPECT_EQ(tick.seconds(), double(t));
    // The absence began a minute ago and ends in ten seconds, so the mark is on at first and one
    // step of thirty seconds goes past its end.
    const auto picture = zelvo::AvatarPicture::of(
        encodedImage(300, 200, "jpeg"), QStringLiteral("Élodie Martin"),
        {.vacationPeriods = std::vector<ProfilePresence::Absence>{{t - 60, t + 10}}, .at = now});
    ASSERT_TRUE(picture.hasImage);
    QQmlEngine engine;
    // Registered before the window is loaded, because the photo's address is resolved through it.
    // The engine takes ownership of the provider, so the test does not delete it.
    engine.addImageProvider(zelvo::PeerImageProvider::providerName, new zelvo::PeerImageProvider);
    std::unique_ptr<QObject> window = avatarWindow(engine, picture);
    ASSERT_TRUE(window);
    auto* screen = qobject_cast<QQuickWindow*>(window.get());
    auto* photo = screen->findChild<QQuickItem*>(QStringLiteral("avatarPhoto"));
    ASSERT_TRUE(photo);
    // Image.Ready
    EXPECT_TRUE(processEventsUntil([&] { return photo->property("status").toInt() == 1; }));
    EXPECT_TRUE(photo->isVisible());
    // The mark lies over a photo just as it does over initials.
    EXPECT_TRUE(shown(screen->contentItem(), QStringLiteral("Zzz"), false));

    // The date moves first and the clock second: the tick wakened by the clock then reads t + 30,
    // which is past the end at t + 10. In the opposite order it could still read the old date and
    // keep the mark.
    now = now.addSecs(30);
    clock.advance(std::chrono::seconds(30));
    EXPECT_TRUE(processEventsUntil([&] { return !shown(screen->contentItem(), QStringLiteral("Zzz"), false); }));
    QAccessibleInterface* accessible =
        QAccessible::queryAccessibleInterface(screen->findChild<QQuickItem*>(QStringLiteral("avatar")));
    ASSERT_TRUE(accessible);
    // With the leave over, the accessible name goes back to the person's name; the picture value
    // itself was not replaced, so the change comes from the tick.
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Élodie Martin"));
}
