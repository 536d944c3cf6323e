// A conversation's security level in the running application, two profiles on the relay: the
// header's tooltip and bevel, its « Plus d’actions » menu and the settings row, and a level that
// follows what the other device reports about its system.

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "ParlumeCore/Security/ConversationSecurity.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/DirectScreen/ConversationViewModel.h"
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/Platform/MacBrowserDiagnostic.h"
#include "ZelvoChat/Security/ConversationSecurityControl.h"
#include "ZelvoChat/SecurityViews/ConversationDeviceInventory.h"
#include "ZelvoChat/SecurityViews/ConversationSecuritySheet.h"
#include "ZelvoChat/SecurityViews/IdentityVerificationView.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/DesktopProfile.h"
#include "support/QRPictures.h"
#include "support/QuickItems.h"
#include "support/WarningWatch.h"
#include "support/WindowScreenshot.h"

using namespace parlume;
using namespace parlume::testing;
using Level = parlume::ConversationSecurity::Level;

namespace {

// Alice and Bob in the application, friends on the relay, each with the conversation open.
// `byInvitation`: each accepted the other's key through an invitation link.
class SecurityPair {
public:
    // The relay enrolment comes first because both accounts are then built with the relay's
    // address and with the other device as their contact. Nothing is shown yet: a test calls
    // open() before it looks at a window.
    explicit SecurityPair(bool byInvitation)
    {
        enrolAsFriends(relay, relay.address(), a, b);
        // The invitation flag is only ever raised here. With `byInvitation` false the contact
        // stays exactly as the device describes it, which is the case where a key is still to be
        // verified.
        auto contactOf = [byInvitation](const TestDevice& device) {
            ConversationSettings::Contact contact = device.contact();
            if (byInvitation) contact.verifiedByInvitation = true;
            return contact;
        };
        // Simulated time starts at the relay's own time, so the profiles and the relay agree on
        // the date from the outset.
        const QDateTime start = QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC);
        // Both in front: each reports its device as the application does while the user is there.
        const auto active = [] { return true; };
        // Both profiles are handed the same `clock`, so one advance in within() moves time for
        // Alice and for Bob together.
        alices =
            std::make_unique<DesktopProfile>(a, accountOf(a, relay.address(), {contactOf(b)}), clock, start, active);
        bobs = std::make_unique<DesktopProfile>(b, accountOf(b, relay.address(), {contactOf(a)}), clock, start, active);
    }

    ::testing::AssertionResult open()
    {
        // Alice is brought all the way to an open conversation before Bob is started. The first
        // step that fails ends the whole call with its own message, so a test asserts on the
        // result instead of going on with half a pair.
        for (DesktopProfile* profile : {alices.get(), bobs.get()}) {
            QQuickWindow& window = profile->window();
            window.resize(1000, 700);
            window.show();
            if (!QTest::qWaitForWindowExposed(&window)) return ::testing::AssertionFailure() << "never exposed";
            // The event stream has to be up before the conversation is used, because the tests
            // later wait for changes made on the other device without reloading anything.
            if (!processEventsUntil([&] { return profile->directory().context().relayEvents().connected(); }))
                return ::testing::AssertionFailure() << "no event stream";
            // Row 0 is the conversation with the other one of the pair, the single contact the
            // constructor gave the account.
            clickCentre(window, listRow(namedItem(window, "conversationList"), 0));
            if (!processEventsUntil([&] { return profile->app().directPane()->isOpen(); }))
                return ::testing::AssertionFailure() << "the conversation never opened";
        }
        return ::testing::AssertionSuccess();
    }

    // Whether `condition` holds within `bound` of the shared clock, moved a second at a time.
    bool within(std::chrono::seconds bound, const std::function<bool()>& condition)
    {
        // The condition is tried before the clock first moves, and the bound itself is included. A
        // bound of 60 seconds gives 61 tries, the last one after 60 advances. The real wait is
        // much shorter than the simulated one, about 100 milliseconds for a try that fails, so
        // roughly six seconds when the condition never holds. After a failure the clock stands one
        // second past the bound.
        for (auto passed = std::chrono::seconds(0); passed <= bound; passed += std::chrono::seconds(1)) {
            if (processEventsUntil(condition, std::chrono::milliseconds(100))) return true;
            clock.advance(std::chrono::seconds(1));
        }
        return false;
    }

    // This and the next accessor follow the workspace's layout to its conversation and dereference
    // what they find, so they are for use once open() has succeeded.
    static zelvo::ConversationSecurityControl& security(DesktopProfile& profile)
    {
        return *profile.app().workspace()->layout()->conversation()->security();
    }
    static zelvo::ConversationViewModel& conversation(DesktopProfile& profile)
    {
        return *profile.app().workspace()->layout()->conversation();
    }
    static QString tip(DesktopProfile& profile)
    {
        // A missing avatar gives an empty text. A polling condition that compares the tooltip then
        // simply stays false until the header is drawn, and a failure message can print the value
        // at any time.
        QQuickItem* avatar = namedItem(profile.window(), "conversationAvatar");
        return avatar ? avatar->property("tip").toString() : QString();
    }
    // The header bar's bevel, drawn from the level its content publishes.
    static QQuickItem* bevel(DesktopProfile& profile)
    {
        // Exactly one bevel and exactly one bar must be drawn. A duplicate yields null just as a
        // missing item does, so a header drawn twice fails the colour checks instead of passing on
        // whichever item came first.
        const auto bevels = drawnNamed(profile.window(), QStringLiteral("securityBevel"));
        if (bevels.size() != 1 || drawnNamed(profile.window(), QStringLiteral("securityBar")).size() != 1)
            return nullptr;
        return bevels.front();
    }
    // The colour its bar is drawn with.
    static QColor bar(DesktopProfile& profile)
    {
        // Without a bevel the result is an invalid QColor, which equals no valid tint, so the
        // comparison in a test fails and does not crash.
        QQuickItem* drawn = bevel(profile);
        return drawn ? drawn->property("colour").value<QColor>() : QColor();
    }
    static bool dark(DesktopProfile& profile)
    {
        // False means either a light appearance or no bevel at all. The tests can leave the two
        // undistinguished because they compare bar() next, and that is invalid when the bevel is
        // missing.
        QQuickItem* drawn = bevel(profile);
        return drawn && drawn->property("dark").toBool();
    }

    // The order of these members matters. The devices, the relay and the clock exist before the
    // constructor's body uses them, and since members are destroyed in reverse, both profiles are
    // gone before the clock, the relay and the devices they were built from.
    const TestDevice a = alice();
    const TestDevice b = bob();
    TestRelay relay;
    ManualClock clock;
    std::unique_ptr<DesktopProfile> alices;
    std::unique_ptr<DesktopProfile> bobs;
};

TEST(ConversationSecurityHeaderTest, FriendsByPseudonymHaveKeysToVerify)
{
    // The watch sits outside the inner block so that it outlives the pair and is still there while
    // the windows and profiles are torn down. The other tests are laid out the same way.
    WarningWatch watch;
    {
        SecurityPair pair(false);
        ASSERT_TRUE(pair.open());
        // Neither side accepted an invitation, so the level has to be the same seen from Alice and
        // from Bob.
        for (DesktopProfile* profile : {pair.alices.get(), pair.bobs.get()}) {
            ASSERT_TRUE(processEventsUntil([&] {
                return SecurityPair::tip(*profile) == QStringLiteral("Sécurité de la conversation · À vérifier");
            })) << SecurityPair::tip(*profile).toStdString();
            // The expected tint is asked for with the appearance the bevel reports for itself, so
            // the check holds in light and in dark.
            const bool dark = SecurityPair::dark(*profile);
            EXPECT_EQ(SecurityPair::bar(*profile), zelvo::ConversationSecurity::tint(Level::review, dark));
        }

        // « Plus d’actions », last of the header: its entry names the level and opens the
        // conversation's security sheet.
        DesktopProfile& alices = *pair.alices;
        QQuickWindow& window = alices.window();
        clickCentre(window, namedItem(window, "conversationSecurityMenu"));
        // The popover is found as an object of the window, whether or not it is on screen, so
        // finding it does not show that the click worked. Its `opened` property does, and waiting
        // for it also keeps the next click from going to a menu still on its way in.
        QObject* popover = window.findChild<QObject*>(QStringLiteral("conversationSecurityPopover"));
        ASSERT_TRUE(popover);
        ASSERT_TRUE(processEventsUntil([&] { return popover->property("opened").toBool(); }));
        QQuickItem* entry = nullptr;
        // The contact's profile has a button with this same object name, used at the end of the
        // test. The text tells them apart: « Sécurité · À vérifier » has the prefix with the dot,
        // « Sécurité de la conversation » does not.
        for (QQuickItem* candidate : drawnNamed(window, QStringLiteral("conversation-security")))
            if (candidate->property("text").toString().startsWith(QStringLiteral("Sécurité ·"))) entry = candidate;
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->property("text").toString(), QStringLiteral("Sécurité · À vérifier"));
        clickCentre(window, entry);
        // « Sécurité de la conversation »: Bob's key to verify, this device's fingerprint.
        zelvo::ConversationSecuritySheet& sheet = *alices.app().conversationSecurity();
        ASSERT_TRUE(processEventsUntil([&] { return sheet.showing(); }));
        EXPECT_FALSE(popover->property("visible").toBool());
        QQuickItem* participant = nullptr;
        // The pointer is set anew on each poll and goes back to null unless exactly one row is
        // drawn, so an item seen on an earlier poll is never kept. The waits for buttons and rows
        // below follow the same pattern.
        ASSERT_TRUE(processEventsUntil([&] {
            const auto rows = drawnNamed(window, QStringLiteral("securityParticipant"));
            participant = rows.size() == 1 ? rows.front() : nullptr;
            return participant != nullptr;
        }));
        // `value(0)` gives a default entry when the list is empty, so a missing identity shows up
        // as a failed comparison, not as an access out of range.
        EXPECT_EQ(sheet.identities().value(0).detail, QStringLiteral("À vérifier"));
        ASSERT_EQ(drawnNamed(window, QStringLiteral("ownFingerprint")).size(), 1u);
        EXPECT_EQ(drawnNamed(window, QStringLiteral("ownFingerprint")).front()->property("text").toString(),
                  sheet.ownFingerprint());
        // « Mes appareils », opened, lists this computer as « Cet appareil ».
        QQuickItem* ownDevices = nullptr;
        // The user's own devices and the contact's are lists with one object name, so the title
        // picks the right one.
        for (QQuickItem* list : drawnNamed(window, QStringLiteral("securityDeviceList")))
            if (list->property("text").toString() == QStringLiteral("Mes appareils")) ownDevices = list;
        ASSERT_TRUE(ownDevices);
        clickCentre(window, ownDevices);
        // The count runs over the whole window. One activity therefore means this computer is the
        // only entry of the opened list and that Bob's list, which was not opened, draws none.
        ASSERT_TRUE(processEventsUntil([&] {
            const auto activities = drawnNamed(window, QStringLiteral("securityDeviceActivity"));
            return activities.size() == 1 &&
                   activities.front()->property("text").toString() == QStringLiteral("Cet appareil");
        })) << sheet.ownDevices()->message().toStdString();
        // Bob, a contact, has his own list; none of his devices is reported beyond the one shown.
        ASSERT_EQ(sheet.contactDevices().size(), 1);
        EXPECT_EQ(sheet.contactDevices().front()->title(), QStringLiteral("Appareils de Bob"));
        // The row opens « Vérifier la clé »; the fingerprints compared by eye match.
        clickCentre(window, participant);
        zelvo::IdentityVerificationView& verification = *alices.app().identityVerification();
        ASSERT_TRUE(processEventsUntil([&] { return verification.showing(); }));
        // showing() is the state of the model, whereas the drawn button proves that the view is on
        // screen and can take the click that follows.
        ASSERT_TRUE(processEventsUntil(
            [&] { return drawnNamed(window, QStringLiteral("identityVerificationReadQr")).size() == 1; }));
        clickCentre(window, namedItem(window, "identityVerificationCompare"));
        QQuickItem* match = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            const auto buttons = drawnNamed(window, QStringLiteral("identityVerificationMatch"));
            match = buttons.size() == 1 ? buttons.front() : nullptr;
            return match != nullptr;
        }));
        clickCentre(window, match);
        ASSERT_TRUE(processEventsUntil(
            [&] { return verification.feedback() == QStringLiteral("Clé vérifiée sur cet appareil."); }));
        // The security sheet was never reopened, so its row has to follow the new verdict while
        // the verification view is in use.
        EXPECT_TRUE(
            processEventsUntil([&] { return sheet.identities().value(0).detail == QStringLiteral("Vérifiée"); }));
        // Marked compromised after confirming: the key reads « Clé compromise ».
        clickCentre(window, namedItem(window, "identityVerificationCompromise"));
        // The first click only asks for confirmation. The key changes once the second button,
        // which is drawn after it, is clicked.
        QQuickItem* confirm = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            const auto buttons = drawnNamed(window, QStringLiteral("identityVerificationConfirmCompromise"));
            confirm = buttons.size() == 1 ? buttons.front() : nullptr;
            return confirm != nullptr;
        }));
        clickCentre(window, confirm);
        EXPECT_TRUE(
            processEventsUntil([&] { return sheet.identities().value(0).detail == QStringLiteral("Clé compromise"); }));
        // The verification view is closed before the sheet it was opened from. Waiting until the
        // participant row is no longer drawn keeps the clicks that follow from landing on a sheet
        // that is still leaving.
        verification.close();
        sheet.close();
        ASSERT_TRUE(
            processEventsUntil([&] { return drawnNamed(window, QStringLiteral("securityParticipant")).empty(); }));

        // The conversation's settings show the level too.
        alices.app().directPane()->openSettings();
        zelvo::DesktopWorkspaceModel& layout = *alices.app().workspace()->layout();
        ASSERT_TRUE(processEventsUntil([&] { return layout.property("showsDirectSettings").toBool(); }));
        QQuickItem* value = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            const auto values = drawnNamed(window, QStringLiteral("conversationSecurityValue"));
            value = values.size() == 1 ? values.front() : nullptr;
            return value != nullptr;
        }));
        // The level comes from the compromised key of the step above: the same conversation read «
        // À vérifier » when the test began.
        EXPECT_EQ(value->property("text").toString(), QStringLiteral("Très faible"));

        // « Vérifier l’empreinte », below it: « Vérifier la clé » for Bob, whose key reads compromised.
        QQuickItem* verify = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            const auto rows = drawnNamed(window, QStringLiteral("verifyFingerprintRow"));
            verify = rows.size() == 1 ? rows.front() : nullptr;
            return verify != nullptr;
        }));
        clickCentre(window, verify);
        ASSERT_TRUE(processEventsUntil([&] { return verification.showing(); }));
        // The member is asserted before it is dereferenced. Its id shows that the row leads to
        // Bob's key, and the empty feedback shows that the message of the earlier visit is not
        // carried over to this one.
        ASSERT_TRUE(verification.member());
        EXPECT_EQ(verification.member()->id, pair.b.id);
        EXPECT_FALSE(verification.incoming());
        EXPECT_EQ(verification.statusDetail(), QStringLiteral("Clé compromise"));
        EXPECT_TRUE(verification.feedback().isEmpty());
        verification.close();
        ASSERT_TRUE(processEventsUntil(
            [&] { return drawnNamed(window, QStringLiteral("identityVerificationReadQr")).empty(); }));

        // « Voir le profil »: the contact's profile, whose button names the level and opens the
        // security sheet again.
        clickCentre(window, namedItem(window, "contactProfileRow"));
        QQuickItem* button = nullptr;
        // The button is recognised by its full text, because the object name is shared with the
        // menu entry. It is not reset between polls, since one sighting is enough.
        ASSERT_TRUE(processEventsUntil([&] {
            for (QQuickItem* candidate : drawnNamed(window, QStringLiteral("conversation-security")))
                if (candidate->property("text").toString() == QStringLiteral("Sécurité de la conversation"))
                    button = candidate;
            return button != nullptr;
        }));
        // The profile takes the place of the settings, so the flag awaited earlier must be off
        // again.
        EXPECT_FALSE(layout.property("showsDirectSettings").toBool());
        // The conversion gives null if the property is absent or holds another type, hence the
        // assertion before the label is read.
        auto* shownLevel = button->property("security").value<zelvo::ConversationSecurityControl*>();
        ASSERT_TRUE(shownLevel);
        EXPECT_EQ(shownLevel->label(), QStringLiteral("Très faible"));
        clickCentre(window, button);
        EXPECT_TRUE(processEventsUntil([&] { return sheet.showing(); }));
    }
}

TEST(ConversationSecurityHeaderTest, AnInvitationPairIsGoodUntilTheOtherSystemIsExploited)
{
    WarningWatch watch;
    {
        // The test's catalogue: one product, whose 4.2 fixes an exploited issue.
        parlume::ConversationSecurity::Catalog catalog;
        SecurityPair pair(true);
        // The date is that of Alice's profile, which runs on the simulated clock, so the
        // catalogue's age does not depend on the day the test is run. If that date is the 10th,
        // the catalogue was reviewed on the 9th and the fix dates from the 7th.
        const QDate today = pair.alices->date().date();
        catalog.reviewed = today.addDays(-1).toString(Qt::ISODate);
        catalog.products[QStringLiteral("Testix")] = {
            {QStringLiteral("4.2"), today.addDays(-3).toString(Qt::ISODate), true}};
        // Only Alice receives this catalogue, as hers is the header under test. It is in place
        // before the windows open.
        pair.alices->advisoryCatalog = catalog;
        ProfileClient report{.version = QStringLiteral("1.0"), .device = QStringLiteral("Linux")};
        report.system = QStringLiteral("Testix");
        report.systemVersion = QStringLiteral("4.2");
        // The source reads `report` anew each time it is asked and returns a copy, so changing the
        // variable later in the test is enough to change what Bob's device reports next.
        pair.bobs->directory().profileTask().setClientReportSource([&] { return std::optional(report); });
        ASSERT_TRUE(pair.open());
        DesktopProfile& alices = *pair.alices;
        // The report is awaited before the level is looked at, so that « Bonne » is a verdict on
        // system 4.2 and not on a contact whose system is still unknown. If it never comes, the
        // message tells a profile without any client (« no client ») from a client that gave no
        // system version (« none »).
        ASSERT_TRUE(pair.within(std::chrono::seconds(120),
                                [&] {
                                    // The lookup is repeated on each poll because Bob's profile
                                    // may not be there yet. The order of the tests matters: the
                                    // entry is checked before its client, and the client before
                                    // its version.
                                    const auto& profiles = alices.directory().profiles().contactProfiles();
                                    const auto found = profiles.find(pair.b.id);
                                    return found != profiles.end() && found->second.lastClient &&
                                           found->second.lastClient->systemVersion == QStringLiteral("4.2");
                                }))
            << "Bob's report never reached Alice: "
            << (alices.directory().profiles().contactProfiles().count(pair.b.id) &&
                        alices.directory().profiles().contactProfiles().at(pair.b.id).lastClient
                    ? alices.directory()
                          .profiles()
                          .contactProfiles()
                          .at(pair.b.id)
                          .lastClient->systemVersion.value_or("none")
                          .toStdString()
                    : std::string("no client"));
        ASSERT_TRUE(processEventsUntil([&] {
            return SecurityPair::tip(alices) == QStringLiteral("Sécurité de la conversation · Bonne");
        })) << SecurityPair::tip(alices).toStdString();
        const bool dark = SecurityPair::dark(alices);
        EXPECT_EQ(SecurityPair::bar(alices), zelvo::ConversationSecurity::tint(Level::good, dark));

        // Bob's device now reports 4.1, which the catalogue's exploited fix is for: within the
        // minute Alice's header falls to « Faible ».
        report.systemVersion = QStringLiteral("4.1");
        zelvo::MacBrowserDiagnostic::shared().recordCheck(
            pair.bobs->date(), zelvo::MacBrowserDiagnostic::Reading{QStringLiteral("Firefox")});
        // Nothing is clicked in Alice's window here, so the change has to reach her header by
        // itself. Version 4.1 is below 4.2, and that entry is flagged as exploited, which takes
        // the level from « Bonne » to « Faible » although her key for Bob is unchanged.
        const bool fell = pair.within(std::chrono::seconds(60), [&] {
            return SecurityPair::tip(alices) == QStringLiteral("Sécurité de la conversation · Faible");
        });
        ASSERT_TRUE(fell) << SecurityPair::tip(alices).toStdString();
        EXPECT_EQ(SecurityPair::bar(alices), zelvo::ConversationSecurity::tint(Level::low, dark));

        // The picture of the user guide: the header at « Faible », its menu open.
        QQuickWindow& window = alices.window();
        clickCentre(window, namedItem(window, "conversationSecurityMenu"));
        QObject* popover = window.findChild<QObject*>(QStringLiteral("conversationSecurityPopover"));
        ASSERT_TRUE(popover);
        // The picture is taken only once the menu is fully open, otherwise it could show the
        // header alone.
        ASSERT_TRUE(processEventsUntil([&] { return popover->property("opened").toBool(); }));
        saveWindowScreenshot(window, QStringLiteral("security-header.png"));
    }
}

} // namespace

namespace {

// The drawn item named `name`, once there is exactly one.
QQuickItem* drawnOnce(QQuickWindow& window, const char* name)
{
    // The result is null when the wait ends with no such item or with several, so the outcome of
    // the wait itself need not be looked at. Callers assert on the pointer or pass it straight to
    // a click.
    QQuickItem* found = nullptr;
    processEventsUntil([&] {
        const auto items = drawnNamed(window, QString::fromLatin1(name));
        found = items.size() == 1 ? items.front() : nullptr;
        return found != nullptr;
    });
    return found;
}

} // namespace

// Alice reads a picture of Bob's « Mon QR et mon lien »: his key is verified and the header turns
// « Bonne ». Marked compromised, her sends to him are refused until she verifies him again.
TEST(ConversationSecurityHeaderTest, AQRPictureVerifiesAndACompromisedKeyStopsSends)
{
    WarningWatch watch;
    {
        SecurityPair pair(false);
        ASSERT_TRUE(pair.open());
        DesktopProfile& alices = *pair.alices;
        QQuickWindow& window = alices.window();
        zelvo::ConversationSecuritySheet& sheet = *alices.app().conversationSecurity();
        zelvo::IdentityVerificationView& verification = *alices.app().identityVerification();

        // Bob's own link, as his sheet shows it, in a picture.
        const QString bobsLink = pair.bobs->app().identityVerification()->ownLinkText();
        ASSERT_FALSE(bobsLink.isEmpty());
        // The folder and the picture in it are deleted when this object goes out of scope, so it
        // has to live until the picture has been read.
        QTemporaryDir folder;
        const QString picture = folder.filePath(QStringLiteral("bob.png"));
        // Saving returns false on failure, which is caught here and not later as a picture that
        // cannot be read.
        ASSERT_TRUE(qrPicture({bobsLink}).save(picture));

        // The sheet is opened through the control directly, as the way through the menu is covered
        // by the first test.
        SecurityPair::security(alices).open();
        ASSERT_TRUE(processEventsUntil([&] { return sheet.showing(); }));
        QQuickItem* participant = drawnOnce(window, "securityParticipant");
        ASSERT_TRUE(participant);
        clickCentre(window, participant);
        ASSERT_TRUE(processEventsUntil([&] { return verification.showing(); }));
        ASSERT_TRUE(drawnOnce(window, "identityVerificationReadQr"));
        // What the file chooser of « Lire le QR depuis une image… » hands over.
        verification.readImage(QUrl::fromLocalFile(picture));
        // Reading the picture gives its result later, hence the wait. A failure prints the error
        // the view holds, which says more than the missing feedback.
        ASSERT_TRUE(processEventsUntil([&] {
            return verification.feedback() == QStringLiteral("Clé vérifiée sur cet appareil.");
        })) << verification.verificationError().toStdString();
        EXPECT_TRUE(
            processEventsUntil([&] { return sheet.identities().value(0).detail == QStringLiteral("Vérifiée"); }));
        // This pair met by pseudonym, as in the first test where the header stays at « À vérifier
        // ». The verified key alone raises it to « Bonne ».
        EXPECT_TRUE(processEventsUntil([&] {
            return SecurityPair::tip(alices) == QStringLiteral("Sécurité de la conversation · Bonne");
        })) << SecurityPair::tip(alices).toStdString();
        verification.close();
        // The verification view must be gone before the picture of the sheet is taken, and before
        // the participant row is clicked again.
        ASSERT_TRUE(processEventsUntil(
            [&] { return drawnNamed(window, QStringLiteral("identityVerificationReadQr")).empty(); }));
        // The sheet with a verified contact, for the user guide.
        saveWindowScreenshot(window, QStringLiteral("security-sheet.png"));

        // « Marquer la clé comme compromise », confirmed: Alice's sends are refused.
        clickCentre(window, drawnOnce(window, "securityParticipant"));
        ASSERT_TRUE(processEventsUntil([&] { return verification.showing(); }));
        QQuickItem* compromise = drawnOnce(window, "identityVerificationCompromise");
        ASSERT_TRUE(compromise);
        clickCentre(window, compromise);
        QQuickItem* confirm = drawnOnce(window, "identityVerificationConfirmCompromise");
        ASSERT_TRUE(confirm);
        clickCentre(window, confirm);
        ASSERT_TRUE(
            processEventsUntil([&] { return verification.statusDetail() == QStringLiteral("Clé compromise"); }));
        zelvo::DirectPaneModel& pane = *alices.app().directPane();
        pane.setDraft(QStringLiteral("Tu es là ?"));
        // The task is run to its end, so the error and the relay's store can be read straight
        // after it without another wait.
        runTask(pane.sendNow());
        EXPECT_EQ(pane.error(),
                  QStringLiteral("Vérifie les clés dans le panneau de sécurité avant de reprendre l’échange."));
        // The error alone would not show that the message stayed on the device. The relay holding
        // nothing from Alice to Bob proves that the refusal came before the upload.
        EXPECT_TRUE(pair.relay.seeding().storedMessages(pair.a.id, pair.b.id).empty());
        // Her call to him does not start either.
        SecurityPair::conversation(alices).startCall(false);
        zelvo::VideoCallModel& calls = alices.root().context().video;
        // Starting a call returns before its outcome is known, so the refusal is awaited as an
        // error of the call model. The text is the one the refused message gave.
        ASSERT_TRUE(processEventsUntil([&] { return calls.context().error.has_value(); }));
        EXPECT_EQ(*calls.context().error,
                  QStringLiteral("Vérifie les clés dans le panneau de sécurité avant de reprendre l’échange."));
        // A refused call must leave no active call behind.
        EXPECT_FALSE(calls.context().activeCallConversationID());
        // The window says so in its « Appel » alert, which the user dismisses.
        QObject* alert = window.findChild<QObject*>(QStringLiteral("callErrorAlert"));
        ASSERT_TRUE(alert);
        ASSERT_TRUE(processEventsUntil([&] { return alert->property("visible").toBool(); }));
        // The alert is dismissed through the model, then awaited until hidden, since the next
        // clicks are meant for the verification view in the same window. That view was never
        // closed after the key was marked.
        alices.app().workspace()->layout()->call()->dismissError();
        ASSERT_TRUE(processEventsUntil([&] { return !alert->property("visible").toBool(); }));

        // Verified again by the fingerprints compared by eye: the send goes.
        clickCentre(window, drawnOnce(window, "identityVerificationCompare"));
        QQuickItem* match = drawnOnce(window, "identityVerificationMatch");
        ASSERT_TRUE(match);
        clickCentre(window, match);
        ASSERT_TRUE(processEventsUntil([&] { return verification.statusDetail() == QStringLiteral("Vérifiée"); }));
        // The draft is set again, so the second attempt does not depend on what the refused send
        // left in the field.
        pane.setDraft(QStringLiteral("Tu es là ?"));
        runTask(pane.sendNow());
        // The refusal's text must be cleared by a send that succeeds. An empty string and a null
        // one both pass this comparison.
        EXPECT_EQ(pane.error(), QString());
        zelvo::DirectPaneModel& bobsPane = *pair.bobs->app().directPane();
        // Delivery is checked on Bob's side, in the conversation open() left on screen. The list
        // is tested for emptiness before its last entry is read, and only the end of that entry is
        // compared, so whatever precedes the text in it does not matter.
        EXPECT_TRUE(processEventsUntil([&] {
            return !bobsPane.messages().isEmpty() && bobsPane.messages().last().endsWith(QStringLiteral("Tu es là ?"));
        }));
    }
}
