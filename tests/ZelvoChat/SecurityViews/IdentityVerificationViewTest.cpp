// The key-verification sheet and the conversation security sheet over a real directory: which
// member is checked, what each way of checking says and records, this device's own link, and
// the rows of the security sheet that follow the reviews.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QThreadPool>

#include <atomic>
#include <future>

#include "ZelvoChat/Calls/MediaRoomClient.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Platform/MacBrowserDiagnostic.h"
#include "ZelvoChat/Security/ConversationIdentityReview.h"
#include "ZelvoChat/Security/IdentityVerificationLink.h"
#include "ZelvoChat/SecurityViews/ConversationDeviceInventory.h"
#include "ZelvoChat/SecurityViews/ConversationSecuritySheet.h"
#include "ZelvoChat/SecurityViews/IdentityVerificationView.h"
#include "support/DirectoryStart.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/TestRelay.h"

using namespace parlume;
using namespace parlume::testing;
using namespace zelvo;
using Identity = ConversationIdentityReview::Identity;
using Level = parlume::ConversationSecurity::Level;

namespace {

// The fingerprint goes in exactly as given, so tests can build links with another person's key or
// with lower-case letters.
QString linkTo(const QUuid& device, const QString& fingerprint)
{
    return QStringLiteral("parlume://verifier-cle/%1?empreinte=%2").arg(uuidText(device), fingerprint);
}

// Alice's device with Bob (and, when asked, Carol under Bob's id too) among its contacts.
struct Verification {
    // The order of construction matters: the view needs the directory, and the sheet needs both
    // the directory and the view. The contacts are a parameter so that a test can add members with
    // a marked, short or malformed key.
    explicit Verification(std::vector<ConversationSettings::Contact> contacts = {bob().contact()})
    {
        installation = std::make_unique<TestInstallation>(a.identity, accountOf(a, relay.address(), contacts));
        // The view's two outside effects are replaced by members of this object. Copied texts are
        // collected, and pictures are looked up by path without reading a file; a path not in the
        // map gives no codes. The callbacks capture `this`, so the object has to stay where it was
        // built.
        view = std::make_unique<IdentityVerificationView>(IdentityVerificationView::Environment{
            .directory = installation->directory.get(),
            .copy = [this](const QString& text) { copiedTexts.push_back(text); },
            .readCodes = [this](const QString& path) { return pictures.value(path); },
        });
        // The sheet gets the same view the tests hold, so what it opens can be observed there. The
        // call answer ignores the conversation and returns the current value of `call`.
        sheet = std::make_unique<ConversationSecuritySheet>(ConversationSecuritySheet::Environment{
            .directory = installation->directory.get(),
            .verification = view.get(),
            .call = [this](const QUuid&) { return call; },
        });
    }
    QString bobsFingerprint() const { return *keyFingerprint(b.key()); }
    // Reads the settings store anew on each call, so it shows what was really recorded about Bob's
    // key and not what the view says.
    Identity bobsIdentity() const
    {
        return ConversationIdentityReview::identity({b.id, QString(), b.key()}, a.key(), std::nullopt,
                                                    installation->directory->context().settingsStore());
    }

    const TestDevice a = alice();
    const TestDevice b = bob();
    // Members are destroyed in reverse order, so the sheet goes before the view, and both go
    // before the installation whose directory they point to.
    TestRelay relay;
    std::unique_ptr<TestInstallation> installation;
    std::unique_ptr<IdentityVerificationView> view;
    std::unique_ptr<ConversationSecuritySheet> sheet;
    // One entry for each copy, in order, so copying the same link twice can be told from copying
    // it once.
    std::vector<QString> copiedTexts;
    QMap<QString, std::vector<QString>> pictures;
    // Empty means no call. A test sets it before opening the sheet to get the call's two rows.
    std::optional<ConversationSecuritySheet::CallSecurity> call;
};

// A link has to name the member being checked and carry the fingerprint of that member's key.
// Either one being wrong must leave the recorded review as it was.
TEST(IdentityVerificationViewTest, ATypedLinkVerifiesOnlyTheMembersOwnKey)
{
    Verification test;
    const QString right = linkTo(test.b.id, test.bobsFingerprint());
    const QString otherKey = linkTo(test.b.id, *keyFingerprint(carol().key()));
    struct Case {
        const char* name;
        QString typed;
        QString error;
        bool verified;
    };
    // The first case carries Bob's correct fingerprint under Carol's id, so only the id check can
    // refuse it. The second has the right id with Carol's fingerprint. Letter case in the
    // fingerprint and blanks around the link do not matter.
    const Case cases[] = {
        {"another contact's link, with Bob's fingerprint", linkTo(carol().id, test.bobsFingerprint()),
         IdentityVerificationView::otherContactText, false},
        {"a different key", otherKey, IdentityVerificationView::differentKeyText, false},
        {"empty", QStringLiteral("  \n"), IdentityVerificationView::invalidLinkText, false},
        {"not a link", QStringLiteral("bonjour"), IdentityVerificationView::invalidLinkText, false},
        {"lower-case fingerprint", linkTo(test.b.id, test.bobsFingerprint().toLower()), QString(), true},
        {"spaces around", QStringLiteral("  ") + right + QStringLiteral("\n"), QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one view; opening it again clears the messages of the previous case.
        test.view->open(test.b.id, std::nullopt);
        // Each case starts with the key marked compromised. A refused link must leave that mark in
        // place, and an accepted one must replace it, so both outcomes are visible in the store.
        ConversationIdentityReview::record({test.b.id, QString(), test.b.key()}, test.a.key(), true,
                                           test.installation->directory->context().settingsStore());
        test.view->setText(c.typed);
        // The button depends only on there being some text: « bonjour » enables it although it is
        // no link, and blanks with a line break do not.
        EXPECT_EQ(test.view->canVerifyTypedLink(), !c.typed.trimmed().isEmpty());
        // Also called for the blank text, where the button would be off: the method itself must
        // answer with the invalid-link text.
        test.view->verifyTypedLink();
        EXPECT_EQ(test.view->verificationError(), c.error);
        EXPECT_EQ(test.view->feedback(), c.verified ? IdentityVerificationView::verifiedText : QString());
        EXPECT_EQ(test.bobsIdentity(), c.verified ? Identity::verified : Identity::compromised);
        // The field keeps what was typed.
        EXPECT_EQ(test.view->text(), c.typed);
    }
}

// Messages and recorded state are separate: the test follows both through a success, a wrong key,
// a compromise and a reopening.
TEST(IdentityVerificationViewTest, ASuccessThenADifferentKeyShowsBothTexts)
{
    Verification test;
    test.view->open(test.b.id, std::nullopt);
    EXPECT_EQ(test.view->statusDetail(), QStringLiteral("À vérifier"));
    // The caller passes back the fingerprint that was on screen, which lets the view compare it
    // with the current one before recording anything.
    test.view->fingerprintsMatch(test.view->displayedFingerprint());
    EXPECT_EQ(test.view->feedback(), IdentityVerificationView::verifiedText);
    EXPECT_EQ(test.view->statusDetail(), QStringLiteral("Vérifiée"));
    EXPECT_EQ(test.view->statusLevel(), int(Level::optimal));
    // Bob's id with Carol's fingerprint. The refusal sets the error and leaves the earlier success
    // text, so both show together.
    test.view->verify(*IdentityVerificationLink::make(test.b.id, *keyFingerprint(carol().key())));
    EXPECT_EQ(test.view->feedback(), IdentityVerificationView::verifiedText);
    EXPECT_EQ(test.view->verificationError(), IdentityVerificationView::differentKeyText);

    // Marked compromised: both texts clear and the state reads « Clé compromise ».
    test.view->markCompromised();
    EXPECT_EQ(test.view->feedback(), QString());
    EXPECT_EQ(test.view->verificationError(), QString());
    EXPECT_EQ(test.view->statusDetail(), QStringLiteral("Clé compromise"));
    EXPECT_EQ(test.bobsIdentity(), Identity::compromised);
    // A fingerprint that is no longer the one shown is not recorded.
    test.view->fingerprintsMatch(*keyFingerprint(carol().key()));
    // Carol's fingerprint stands for a key that changed between being displayed and being
    // confirmed. The view reports the change and the review stays compromised.
    EXPECT_EQ(test.view->verificationError(), IdentityVerificationView::changedDuringText);
    EXPECT_EQ(test.bobsIdentity(), Identity::compromised);

    // Reopened: no text, no messages.
    test.view->setText(QStringLiteral("x"));
    // There is something to clear here: the typed x and the error left by the refused
    // confirmation.
    test.view->open(test.b.id, std::nullopt);
    EXPECT_EQ(test.view->text(), QString());
    EXPECT_EQ(test.view->verificationError(), QString());
}

// Three ways for a member to have no key to check. In each one a verification must end with the
// unavailable text and not with a comparison.
TEST(IdentityVerificationViewTest, MembersWithoutAUsableKeyHaveNothingToVerify)
{
    ConversationSettings::Contact short31 = carol().contact();
    // Valid Base64 that decodes to 31 bytes, so it is the length of the key that makes it unusable
    // and not its spelling.
    short31.publicKey = QString::fromLatin1(QByteArray(31, 'k').toBase64());
    Verification test({bob().contact(), short31});
    struct Case {
        const char* name;
        QUuid member;
        std::optional<QUuid> conversation;
    };
    // The last case uses Bob, whose key is good in a direct conversation. Naming a group that this
    // device does not have is enough to make him unavailable.
    const Case cases[] = {
        {"not a contact", dave().id, std::nullopt},
        {"a 31-byte key", carol().id, std::nullopt},
        {"a group this device does not know", test.b.id, QUuid::createUuid()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test.view->open(c.member, c.conversation);
        EXPECT_FALSE(test.view->available());
        // The method is called although the view is unavailable. In the group case the link is
        // even the right one for Bob, and it is still refused.
        test.view->verify(*IdentityVerificationLink::make(c.member, test.bobsFingerprint()));
        EXPECT_EQ(test.view->verificationError(), IdentityVerificationView::unavailableText);
    }
}

// The link is meant to be read by another device, so its exact text matters: address form, letter
// case and length are all fixed here.
TEST(IdentityVerificationViewTest, OwnLinkIsCopiedAsItsExactText)
{
    Verification test;
    test.view->open(test.b.id, std::nullopt);
    const QString own = test.view->ownLinkText();
    EXPECT_EQ(own, linkTo(test.a.id, *keyFingerprint(test.a.key())));
    // 23 characters up to the id, 36 for the id, 11 for "?empreinte=" and 64 for the fingerprint
    // make 134. Since bytes are counted, this also shows that the link has no character outside
    // ASCII.
    EXPECT_EQ(own.toUtf8().size(), 134);
    // Together with the equality above, this means that `uuidText` itself already gives upper-case
    // letters.
    EXPECT_TRUE(own.contains(uuidText(test.a.id).toUpper()));
    EXPECT_GT(test.view->qrSide(), 0);
    EXPECT_EQ(test.view->copyLabel(), QStringLiteral("Copier mon lien"));
    test.view->copyLink();
    test.view->copyLink();
    // The second copy is passed on too, although the label has already changed to « Lien copié ».
    EXPECT_EQ(test.copiedTexts, (std::vector<QString>{own, own}));
    EXPECT_EQ(test.view->copyLabel(), QStringLiteral("Lien copié"));
    test.view->open(test.b.id, std::nullopt);
    // The label belongs to one opening of the view and starts again with the next.
    EXPECT_EQ(test.view->copyLabel(), QStringLiteral("Copier mon lien"));
}

// A picture can hold several codes, and those that are not verification links are passed over.
TEST(IdentityVerificationViewTest, APictureVerifiesByItsFirstVerificationCode)
{
    Verification test;
    // The web address comes first on purpose: taking simply the first code of the picture would
    // make this one fail.
    test.pictures[QStringLiteral("/bob.png")] = {QStringLiteral("https://example.org"),
                                                 linkTo(test.b.id, test.bobsFingerprint())};
    // This picture does have a code, but not a verification link, and it must give the same text
    // as a picture with none.
    test.pictures[QStringLiteral("/none.png")] = {QStringLiteral("ZELVOCHAT-PAIR:123456")};
    test.view->open(test.b.id, std::nullopt);
    // Read before the good picture, so that the success that follows also has to clear this error.
    runTask(test.view->readQRCode(QStringLiteral("/none.png")));
    EXPECT_EQ(test.view->verificationError(), IdentityVerificationView::noCodeText);
    runTask(test.view->readQRCode(QStringLiteral("/bob.png")));
    EXPECT_EQ(test.view->feedback(), IdentityVerificationView::verifiedText);
    EXPECT_EQ(test.view->verificationError(), QString());
    EXPECT_EQ(test.bobsIdentity(), Identity::verified);
}

// A second picture chosen while the first is still read: the first one's answer is dropped.
TEST(IdentityVerificationViewTest, ASecondPictureDropsTheFirst)
{
    Verification test;
    // The first reading waits on this promise, which gives the test control over the order in
    // which the two readings end.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Written where the picture is read and polled from the test's own thread, hence atomic.
    std::atomic<bool> firstStarted = false;
    const QString other = linkTo(test.b.id, *keyFingerprint(carol().key()));
    const QString right = linkTo(test.b.id, test.bobsFingerprint());
    // The fixture's reader answers straight from its map. This view gets one that can be held, so
    // that two readings overlap.
    test.view = std::make_unique<IdentityVerificationView>(IdentityVerificationView::Environment{
        .directory = test.installation->directory.get(),
        .copy = [](const QString&) {},
        .readCodes = [&](const QString& path) -> std::vector<QString> {
            // Any path but the first is answered at once with Bob's correct link. The first ends
            // later with Carol's fingerprint, so a late answer that got through would show as a
            // different key.
            if (path != QStringLiteral("/first.png")) return {right};
            // Held until the second picture has been read.
            firstStarted = true;
            // This blocks the thread doing the reading. It must not be the test's thread, since
            // that is the one that later releases the promise.
            released.wait();
            return {other};
        },
    });
    test.view->open(test.b.id, std::nullopt);
    test.view->readImage(QUrl::fromLocalFile(QStringLiteral("/first.png")));
    // The first reading has to be under way before the second is chosen, or the two would not
    // overlap.
    ASSERT_TRUE(processEventsUntil([&] { return firstStarted.load(); }));
    runTask(test.view->readQRCode(QStringLiteral("/second.png")));
    EXPECT_EQ(test.view->feedback(), IdentityVerificationView::verifiedText);
    // Has to come before the wait for the thread pool below; in the other order the pool would
    // wait for a reading that nobody releases.
    release.set_value();
    // The first reading ends and is dropped: no « Clé différente », still verified.
    QThreadPool::globalInstance()->waitForDone();
    // Waiting for the pool ends the reading, and draining the events lets its answer reach the
    // view. Without both, the checks below could pass simply because the late answer had not yet
    // arrived.
    drainEvents();
    EXPECT_EQ(test.view->verificationError(), QString());
    EXPECT_EQ(test.bobsIdentity(), Identity::verified);
}

// A member who left the group has nothing to verify in that group.
TEST(IdentityVerificationViewTest, AMemberWhoLeftTheGroupHasNothingToVerify)
{
    Verification test;
    VerifiedGroup group;
    group.details.group.id = QUuid::createUuid();
    group.details.group.owner = test.a.id;
    // Bob is left out of the active members but stays, with his key, in the full list below. It is
    // therefore the active list that decides whether he can be checked.
    group.details.active = {test.a.id};
    group.details.group.members = {{test.a.id, QStringLiteral("Alice"), test.a.key()},
                                   {test.b.id, QStringLiteral("Bob"), test.b.key()}};
    group.accepted = true;
    test.installation->directory->context().setGroups({group}, true);
    test.view->open(test.b.id, group.details.group.id);
    EXPECT_FALSE(test.view->available());
    // The directory was given a copy of the group, so this change reaches it only through the next
    // `setGroups`.
    group.details.active.push_back(test.b.id);
    test.installation->directory->context().setGroups({group}, true);
    test.view->open(test.b.id, group.details.group.id);
    // Member, key and group are the same as before; only his place among the active members has
    // changed.
    EXPECT_TRUE(test.view->available());
}

// A link that arrives from outside must not verify anything by being opened; the user has to
// confirm it.
TEST(IdentityVerificationViewTest, AnIncomingLinkWaitsForItsButton)
{
    Verification test;
    const auto link = IdentityVerificationLink::make(test.b.id, test.bobsFingerprint());
    test.view->open(test.b.id, std::nullopt, link);
    EXPECT_TRUE(test.view->incoming());
    // The link is correct, so if opening alone had verified it, the state would already be
    // verified here.
    EXPECT_EQ(test.bobsIdentity(), Identity::unverified);
    test.view->verifyIncoming();
    EXPECT_EQ(test.bobsIdentity(), Identity::verified);
}

// Goes through the sheet's rows in turn: a direct conversation, the same one after a verification,
// an invited contact, a conversation without participants, and three states of a call.
TEST(ConversationSecuritySheetTest, RowsFollowTheReviewsAndTheCall)
{
    ConversationSettings::Contact invited = carol().contact();
    invited.verifiedByInvitation = true;
    Verification test({bob().contact(), invited});
    test.sheet->open(test.b.id);
    ASSERT_EQ(test.sheet->identities().size(), 1);
    EXPECT_EQ(test.sheet->identities()[0].detail, QStringLiteral("À vérifier"));
    EXPECT_TRUE(test.sheet->identities()[0].opensDetails);
    EXPECT_EQ(test.sheet->ownFingerprint(), displayedFingerprint(*keyFingerprint(test.a.key())));
    // The displayed form of the fingerprint is eight groups with single spaces between them.
    EXPECT_EQ(test.sheet->ownFingerprint().split(u' ').size(), 8);
    // Without a call there is only the row for messages and files; a call adds two more.
    ASSERT_EQ(test.sheet->criteria().size(), 1);
    EXPECT_EQ(test.sheet->criteria()[0].title, QStringLiteral("Messages et fichiers"));
    EXPECT_FALSE(test.sheet->software().isEmpty());
    EXPECT_EQ(test.sheet->software()[0].key, QStringLiteral("self/system"));

    // The row opens « Vérifier la clé » for Bob in this conversation; what it records shows here.
    test.sheet->verifyMember(test.sheet->identities()[0].key);
    ASSERT_TRUE(test.view->showing());
    test.view->fingerprintsMatch(test.view->displayedFingerprint());
    // The sheet is not opened again: reading its rows after the view has recorded the review is
    // enough to see the new state.
    EXPECT_EQ(test.sheet->identities()[0].detail, QStringLiteral("Vérifiée"));

    // A contact whose key came with an invitation.
    test.sheet->open(carol().id);
    ASSERT_EQ(test.sheet->identities().size(), 1);
    EXPECT_EQ(test.sheet->identities()[0].detail, QStringLiteral("Vérifiée par invitation"));

    // No participants: one row says so, and the level is at most « À vérifier ».
    test.sheet->open(QUuid::createUuid());
    // The id is random, so it belongs to neither a contact nor a known group. The sheet still
    // gives one row, and that row cannot be opened.
    ASSERT_EQ(test.sheet->identities().size(), 1);
    EXPECT_EQ(test.sheet->identities()[0].detail, QStringLiteral("Non disponibles"));
    EXPECT_FALSE(test.sheet->identities()[0].opensDetails);
    // Levels are compared as numbers, where a lower one is worse, so this reads as « À vérifier »
    // or below.
    EXPECT_LE(test.sheet->level(), int(Level::review));

    // A connected call whose every track is encrypted, and one still connecting.
    using parlume::ConversationSecurity::Encryption;
    using parlume::ConversationSecurity::Tunnel;
    struct Case {
        Encryption media;
        Tunnel tunnel;
        QString mediaText;
        QString tunnelText;
    };
    // Each pair is a call's media encryption and tunnel state, with the texts the two rows must
    // show for it. These values are handed to the sheet directly; how they are derived from a room
    // is tested at the end.
    const Case cases[] = {
        {Encryption::confirmed, Tunnel::inactive, QStringLiteral("Chiffrés de bout en bout"),
         QStringLiteral("Non utilisé")},
        {Encryption::unknown, Tunnel::unknown, QStringLiteral("Vérification en cours"), QStringLiteral("État inconnu")},
        {Encryption::absent, Tunnel::inactive, QStringLiteral("Chiffrement absent"), QStringLiteral("Non utilisé")},
    };
    for (const Case& c : cases) {
        // Set before the opening, so that the sheet finds the call when it builds its rows.
        test.call = ConversationSecuritySheet::CallSecurity{c.media, c.tunnel};
        test.sheet->open(test.b.id);
        ASSERT_EQ(test.sheet->criteria().size(), 3);
        EXPECT_EQ(test.sheet->criteria()[1].title, QStringLiteral("Audio et vidéo"));
        EXPECT_EQ(test.sheet->criteria()[1].detail, c.mediaText);
        EXPECT_EQ(test.sheet->criteria()[2].title, QStringLiteral("Tunnel d’appel ZelvoChat"));
        EXPECT_EQ(test.sheet->criteria()[2].detail, c.tunnelText);
        // The tunnel not in use caps the level at « À vérifier ».
        EXPECT_LE(test.sheet->level(), int(Level::review));
        // Missing encryption weighs more than the cap: the level must be exactly critical, which
        // also satisfies the upper bound above. In the confirmed case only the bound is checked.
        if (c.media == Encryption::absent) EXPECT_EQ(test.sheet->level(), int(Level::critical));
    }
}

// The participant rows: which key counts as accepted by invitation, a key that cannot be checked,
// and a key changed since its review, still clickable.
TEST(ConversationSecuritySheetTest, KeyRowsByInvitationMalformedAndChanged)
{
    // Bob is entered twice with the same key, once without and once with the invitation mark.
    ConversationSettings::Contact plain = bob().contact();
    ConversationSettings::Contact invited = bob().contact();
    invited.verifiedByInvitation = true;
    ConversationSettings::Contact malformed = carol().contact();
    malformed.publicKey = QStringLiteral("pas une clé");
    // The order matters: the unmarked entry comes first, so looking only at the first contact with
    // Bob's id would miss the invitation.
    Verification test({plain, invited, malformed});
    ConversationSecuritySheet& sheet = *test.sheet;
    struct Case {
        const char* name;
        QUuid conversation;
        QString detail;
        Level level;
        bool opens;
    };
    // Two contacts under Bob's id, the first without the mark: the second one's key is his
    // invitation key.
    sheet.open(test.b.id);
    ASSERT_EQ(sheet.identities().size(), 1);
    EXPECT_EQ(sheet.identities()[0].detail, QStringLiteral("Vérifiée par invitation"));
    EXPECT_EQ(sheet.identities()[0].level, int(Level::optimal));
    // Once verified through the sheet: « Vérifiée ».
    ConversationIdentityReview::record({test.b.id, QString(), test.b.key()}, test.a.key(), false,
                                       test.installation->directory->context().settingsStore());
    // Read from the same opened sheet. The user's own verification takes precedence over the
    // invitation mark, which is still in the settings.
    EXPECT_EQ(sheet.identities()[0].detail, QStringLiteral("Vérifiée"));
    // A key that is no key: a row that opens nothing.
    sheet.open(carol().id);
    ASSERT_EQ(sheet.identities().size(), 1);
    EXPECT_FALSE(sheet.identities()[0].opensDetails);
    sheet.verifyMember(sheet.identities()[0].key);
    // Asking to verify a row that opens nothing must leave the view hidden. This also gives the
    // last check of the test a known starting point.
    EXPECT_FALSE(test.view->showing());
    // Bob's key changed since its review: « Clé modifiée », critical, still clickable.
    ConversationSettings settings = *test.installation->directory->context().settings();
    // Both entries under Bob's id get the new key, so none of them still holds the one that was
    // reviewed.
    for (auto& contact : settings.contacts)
        if (contact.id == test.b.id) contact.publicKey = dave().key();
    test.installation->directory->context().setSettings(settings);
    sheet.open(test.b.id);
    EXPECT_EQ(sheet.identities()[0].detail, QStringLiteral("Clé modifiée"));
    EXPECT_EQ(sheet.identities()[0].level, int(Level::critical));
    EXPECT_TRUE(sheet.identities()[0].opensDetails);
    sheet.verifyMember(sheet.identities()[0].key);
    // The view was hidden before, so it is this row that opened it: a changed key must stay open
    // to a new check.
    EXPECT_TRUE(test.view->showing());
}

// « Appareils » and « Navigateurs »: a device list for each participant who is a contact (the
// group's id with it in a group), a browser line for every participant who reports one, this
// computer's default browser first once checked.
TEST(ConversationSecuritySheetTest, DevicesOfContactsAndEveryReportedBrowser)
{
    // The default contacts are Bob alone, so in the group below he is the only member who can have
    // a device list.
    Verification test;
    test.relay.addDevice(test.a.configuration(test.relay.address()));
    const TestDevice dave = carol(); // a member of the group who is not a contact
    ConversationSecuritySheet& sheet = *test.sheet;
    ConversationDirectory& directory = *test.installation->directory;
    const QString note = QStringLiteral("Navigateur non communiqué pour les derniers appareils signalés des contacts.");

    // A direct conversation: one list, no group; nothing reported, so the note.
    sheet.open(test.b.id);
    // Stops the test when there is no list, since the next lines use it through the pointer.
    ASSERT_TRUE(sheet.ownDevices());
    EXPECT_EQ(sheet.ownDevices()->title(), QStringLiteral("Mes appareils"));
    EXPECT_FALSE(sheet.ownDevices()->expanded());
    ASSERT_EQ(sheet.contactDevices().size(), 1);
    EXPECT_EQ(sheet.contactDevices()[0]->peer(), test.b.id);
    EXPECT_EQ(sheet.browsersNote(), note);

    // A group with Bob and Dave, each reporting a browser.
    VerifiedGroup group;
    group.details.group.id = QUuid::createUuid();
    group.details.group.owner = test.a.id;
    // All three are active, so a missing list for Dave cannot come from his having left the group.
    group.details.active = {test.a.id, test.b.id, dave.id};
    group.details.group.members = {{test.a.id, QStringLiteral("Alice"), test.a.key()},
                                   {test.b.id, QStringLiteral("Bob"), test.b.key()},
                                   {dave.id, QStringLiteral("Dave"), dave.key()}};
    group.accepted = true;
    directory.context().setGroups({group}, true);
    // This fixture supplies no clock of its own, so the report time is taken from the real one, a
    // minute back.
    const qint64 reported = QDateTime::currentSecsSinceEpoch() - 60;
    for (const auto& [id, browser] : {std::pair{test.b.id, "Firefox 128.0"}, std::pair{dave.id, "Chromium 126.0"}}) {
        DeviceProfile profile;
        profile.lastClient = ProfileClient{.version = QStringLiteral("1.0"), .device = QStringLiteral("Linux")};
        profile.lastClient->browser = QString::fromLatin1(browser);
        profile.lastClient->reportedAt = reported;
        // The two profiles come in by different ways: Bob's as a contact's profile, Dave's as one
        // known through the group. The browser rows must draw on both.
        if (id == test.b.id)
            directory.profiles().setContactProfile(id, profile);
        else
            directory.profiles().setGroupProfiles({{id, profile}});
    }
    sheet.open(group.details.group.id);
    ASSERT_EQ(sheet.contactDevices().size(), 1) << "Dave is no contact";
    EXPECT_EQ(sheet.contactDevices()[0]->title(), QStringLiteral("Appareils de Bob"));
    EXPECT_TRUE(sheet.browsersNote().isEmpty());
    QStringList titles;
    for (const SecuritySheetRow& row : sheet.browsers())
        titles.append(row.title);
    // The order follows the group's member list, and Alice, whose device this is, has no row among
    // the participants.
    const QStringList both{QStringLiteral("Bob · Navigateur utilisé"), QStringLiteral("Dave · Navigateur utilisé")};
    EXPECT_EQ(titles, both);
    // A participant's browser row is keyed by that person's id.
    EXPECT_EQ(sheet.browsers()[1].key, uuidText(dave.id));

    // This computer's browser once checked, first.
    MacBrowserDiagnostic::shared().recordCheck(QDateTime::currentDateTimeUtc(), std::nullopt);
    // One row more than before, without opening the sheet again.
    ASSERT_EQ(sheet.browsers().size(), 3);
    EXPECT_EQ(sheet.browsers()[0].title, QStringLiteral("Navigateur par défaut · cet ordinateur"));
    // The check was recorded without any browser, so the row exists but says that nothing was
    // identified.
    EXPECT_TRUE(sheet.browsers()[0].detail.startsWith(QStringLiteral("Navigateur non identifié · État inconnu")));

    // The group's list asks the relay with the group's id; a reopened sheet starts closed.
    sheet.contactDevices()[0]->setExpanded(true);
    // Only the end of the load matters here. The test registers no answer for this path, and what
    // it looks at is the request and not the rows.
    ASSERT_TRUE(processEventsUntil([&] { return !sheet.contactDevices()[0]->loading(); }));
    bool asked = false;
    // The presence of the group is tested before its value is read. If there were several such
    // requests, the last one would decide.
    for (const auto& request : test.relay.requests())
        if (request.path == "/v1/conversation-devices")
            asked = request.query.count("group") &&
                    request.query.find("group")->second == uuidText(group.details.group.id).toStdString();
    EXPECT_TRUE(asked);
    sheet.open(group.details.group.id);
    // The list was expanded before the sheet was reopened, so this shows that the state is not
    // carried over.
    EXPECT_FALSE(sheet.contactDevices()[0]->expanded());
}

// A media room as the sheet reads it: connected or not, sealing its media or not, and whose
// frames of which participant fail to open.
class ReadRoom final : public MediaRoom {
public:
    bool connected() const override { return isConnected; }
    const MediaParticipant& localParticipant() const override { return local; }
    std::vector<MediaParticipant> remoteParticipants() const override { return remote; }
    // Ends at once: the tests only read the room and have no connection to close.
    QCoro::Task<void> leave() override { co_return; }
    bool sealsMedia() const override { return seals; }
    // Fails for all tracks of the one named participant, whatever their kind. When `failing` is
    // empty, every participant with a non-empty identity opens.
    bool opensFrames(const QString& identity, MediaTrackPublication::Kind) const override
    {
        return identity != failing;
    }

    // By default the room is connected and seals its media but has no publication, so a case
    // changes only what it is about.
    bool isConnected = true;
    bool seals = true;
    QString failing;
    MediaParticipant local;
    std::vector<MediaParticipant> remote;
};

// How the state of a room becomes the two values shown for a call. Encryption is confirmed only
// when something is published, the room seals its media and the remote tracks open.
TEST(ConversationSecuritySheetTest, ACallIsEncryptedOnceEveryPublicationOpens)
{
    using parlume::ConversationSecurity::Encryption;
    using parlume::ConversationSecurity::Tunnel;
    // The identity is the one the failing case names, which is how `opensFrames` comes to refuse
    // this participant's track.
    const MediaParticipant bobWithAudio{QStringLiteral("bob"), std::nullopt, {{MediaTrackPublication::Kind::audio}}};
    struct Case {
        const char* name;
        bool connected;
        bool seals;
        bool published;
        QString failing;
        Encryption media;
        Tunnel tunnel;
    };
    // A room that is not connected gives unknown for both values, even with tracks published. Once
    // connected, no sealing or one track that does not open gives absent. Without any track there
    // is nothing to confirm, so the result is unknown and not confirmed.
    const Case cases[] = {
        {"not connected", false, true, true, QString(), Encryption::unknown, Tunnel::unknown},
        {"no frame encryption", true, false, true, QString(), Encryption::absent, Tunnel::inactive},
        {"one track that does not open", true, true, true, QStringLiteral("bob"), Encryption::absent, Tunnel::inactive},
        {"fully encrypted", true, true, true, QString(), Encryption::confirmed, Tunnel::inactive},
        {"no track yet", true, true, false, QString(), Encryption::unknown, Tunnel::inactive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadRoom room;
        room.isConnected = c.connected;
        room.seals = c.seals;
        room.failing = c.failing;
        // Publishes on both sides, audio and video locally and audio from Bob. Without this step
        // the room has no track at all, which is the last case.
        if (c.published) {
            room.local.publications = {{MediaTrackPublication::Kind::audio}, {MediaTrackPublication::Kind::video}};
            room.remote = {bobWithAudio};
        }
        // Needs only the room: no sheet, directory or relay takes part in this test.
        const auto security = ConversationSecuritySheet::callSecurity(room);
        EXPECT_EQ(security.media, c.media);
        // The tunnel is unknown only for the room that is not connected; in the four connected
        // cases it is inactive.
        EXPECT_EQ(security.tunnel, c.tunnel);
    }
}

} // namespace
