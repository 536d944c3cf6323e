// The own profile and the availability between two profiles of the application on the relay
// program, through the windows' own QML: Alice sets « Indisponible pendant… » « 1 h » from her card
// and Bob's side panel for her says when she is back; she changes her name and photo in her profile
// sheet and Bob's row follows; she saves a gender in her own words and a username typed with an
// "@" and capitals, kept in lower case; she lets Bob see with whom she is in a call, and the switch
// moves once the relay's answer is read back.

#include "ZelvoChat/EndToEnd/TwoProfiles.h"

using namespace parlume::testing;
using namespace parlume::testing::endtoend;

namespace {

using OwnProfileTest = TwoProfiles;

TEST_F(OwnProfileTest, AvailabilityNamePhotoGenderUsernameAndSharing)
{
    Application alice(QStringLiteral("aliceprofile"), address(), folder.path());
    Application bob(QStringLiteral("bobprofile"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_prof"), bob, QStringLiteral("bob_prof"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_prof"));
    if (HasFatalFailure()) return;

    // 1. From her card's round button: « Indisponible pendant… », « 1 h ».
    alice.click({QStringLiteral("inbox.profile.availability")});
    alice.click({.showing = QStringLiteral("Indisponible pendant…")});
    alice.click({.name = QStringLiteral("availabilityDuration"), .showing = QStringLiteral("1 h")});
    const QString card = QStringLiteral("workspace.layout.profileCard");
    const Application::Item availability{QStringLiteral("inbox.profile.availability")};
    ASSERT_TRUE(alice.until([&] {
        return alice.read(availability, "value")
            .toString()
            .startsWith(QStringLiteral("Temporairement indisponible · retour aujourd’hui"));
    })) << alice.read(availability, "value").toString().toStdString()
        << " / " << alice.get(card, "statusError").toString().toStdString();

    // Bob opens their conversation's settings from its header: his panel says when she is back.
    openConversation(bob);
    bob.click({QStringLiteral("conversationAvatar")});
    const Application::Item presence{QStringLiteral("contactPresenceLine")};
    ASSERT_TRUE(bob.until([&] {
        return bob.read(presence, "text").toString().startsWith(QStringLiteral("De retour aujourd’hui"));
    })) << bob.read(presence, "text").toString().toStdString();

    // 2. Her profile sheet, from the card's name: a new name, then a photo.
    alice.click({QStringLiteral("profileCardName")});
    ASSERT_TRUE(alice.until([&] { return alice.get("workspace", "showsProfileSheet").toBool(); }));
    const QString sheet = QStringLiteral("workspace.layout.profileCard.ownProfile");
    alice.click({QStringLiteral("editDisplayName")});
    alice.click({QStringLiteral("draftDisplayName")});
    alice.press({QStringLiteral("draftDisplayName")}, QStringLiteral("Ctrl+A"));
    alice.act({QStringLiteral("draftDisplayName")}, {{QStringLiteral("type"), QStringLiteral("Alice Martin")}});
    alice.click({QStringLiteral("selectPhoto")});
    ASSERT_TRUE(alice.until([&] { return alice.get(sheet, "importingPhoto").toBool(); }));
    // The desktop's chooser is not the window's: the file it gives comes in as it would.
    const PhotoFile photo(900, 600, "png", Qt::darkMagenta);
    alice.call(sheet, "photoChosen", QJsonArray{QUrl::fromLocalFile(photo.path).toString()});
    ASSERT_TRUE(alice.until([&] { return !alice.get(sheet, "loadingPhoto").toBool(); }));
    const Application::Item save{QStringLiteral("saveProfile")};
    ASSERT_TRUE(alice.until([&] { return alice.read(save, "enabled").toBool(); }))
        << alice.get(sheet, "error").toString().toStdString();
    const Application::Item bobsRow{QStringLiteral("conversationRow")};
    const Application::Item bobsPhoto{.name = QStringLiteral("avatarPhoto"),
                                      .within = QStringLiteral("conversationRow")};
    const QString photoBefore = bob.read(bobsPhoto, "source").toString();
    alice.click(save);
    ASSERT_TRUE(alice.until([&] { return !alice.get(sheet, "editing").toBool(); }))
        << alice.get(sheet, "error").toString().toStdString();
    EXPECT_TRUE(bob.until([&] { return bob.texts(bobsRow).contains(QStringLiteral("Alice Martin")); }))
        << bob.texts(bobsRow).join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(bob.until([&] {
        const QString now = bob.read(bobsPhoto, "source").toString();
        return !now.isEmpty() && now != photoBefore;
    }));

    // 3. « Genre », at the foot of the sheet: « Autre », in her own words.
    alice.act({QStringLiteral("ownProfileScroll")}, {{QStringLiteral("wheel"), -720}});
    alice.click({QStringLiteral("editGender")});
    alice.type({QStringLiteral("genderSearch")}, QStringLiteral("autre"));
    alice.click({.name = QStringLiteral("genderChoice"), .showing = QStringLiteral("Autre")});
    alice.type({QStringLiteral("ownGenderField")}, QStringLiteral("Lune"));
    alice.click({QStringLiteral("saveGender")});
    const Application::Item gender{QStringLiteral("ownGender")};
    EXPECT_TRUE(alice.until([&] { return alice.read(gender, "text").toString().contains(QStringLiteral("Lune")); }))
        << alice.read(gender, "text").toString().toStdString();

    // 5. A username typed « @Alice_Profil » is saved as « alice_profil ».
    alice.click({QStringLiteral("editPseudo")});
    alice.click({QStringLiteral("draftPseudo")});
    alice.press({QStringLiteral("draftPseudo")}, QStringLiteral("Ctrl+A"));
    alice.act({QStringLiteral("draftPseudo")}, {{QStringLiteral("type"), QStringLiteral("@Alice_Profil")}});
    alice.press({QStringLiteral("draftPseudo")}, QStringLiteral("Return"));
    const Application::Item pseudo{QStringLiteral("ownPseudo")};
    EXPECT_TRUE(alice.until([&] { return alice.read(pseudo, "text").toString() == QStringLiteral("@alice_profil"); }))
        << alice.read(pseudo, "text").toString().toStdString() << " / "
        << alice.get(sheet, "error").toString().toStdString();
    alice.click({QStringLiteral("profileClose")});
    ASSERT_TRUE(alice.until([&] { return !alice.get("workspace", "showsProfileSheet").toBool(); }));

    // 4. « Montrer avec qui je suis en appel » for Bob: on once the relay's friend status says so.
    openConversation(alice);
    alice.click({QStringLiteral("conversationAvatar")});
    alice.click({QStringLiteral("sharingRow")});
    const Application::Item callPresence{.name = QStringLiteral("sharingSwitch"), .index = 1};
    ASSERT_TRUE(alice.until([&] { return alice.read(callPresence, "enabled").toBool(); }));
    EXPECT_FALSE(alice.read(callPresence, "checked").toBool());
    alice.click(callPresence);
    EXPECT_TRUE(alice.until([&] { return alice.read(callPresence, "checked").toBool(); }));
    EXPECT_FALSE(alice.read({.name = QStringLiteral("sharingFailure"), .index = 1}, "visible").toBool());
}

} // namespace
