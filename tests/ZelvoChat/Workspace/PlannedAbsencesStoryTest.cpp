// Planned absences between two running applications, each composed as the entry point does
// (DesktopServices, the application object, its QML window), on the loopback relay. Alice opens
// « Absence programmée… » from her card, marks Monday to Wednesday and Thursday morning and saves;
// Bob's conversation row shows the range, his settings panel for Alice lists the four days with
// « Matin » on Thursday, and « Voir le profil » shows her pseudonym and her reported version. Bob
// gives her the nickname « Lili »: the header follows, « Nom d’usage » does not. Then Alice goes
// « Temporairement indisponible » elsewhere and removes Thursday: Bob's strip drops it and her
// status stays. Under a virtual display (planned-absences-screenshot.sh) the editor and the
// contact profile are drawn for the user guide.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QQuickItem>
#include <QTest>

#include "ParlumeCore/Async/LocalZone.h"
#include "ZelvoChat/DirectScreen/ContactProfileViewModel.h"
#include "ZelvoChat/DirectScreen/ConversationContactSettingsModel.h"
#include "ZelvoChat/Inbox/InboxProfileCardModel.h"
#include "ZelvoChat/Profiles/ProfileAbsenceCalendar.h"
#include "ZelvoChat/Profiles/ProfilePresenceEditor.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/CallWindows.h"
#include "support/DesktopProfile.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/WarningWatch.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

class PlannedAbsencesStoryTest : public ::testing::Test {
protected:
    PlannedAbsencesStoryTest()
    {
        relay.setNow(truncatedUnixSeconds(monday.startOfDay(localZone()).addSecs(9 * 3600)));
        enrolAsFriends(relay, relay.address(), a, b);
        alices = start(a, b);
        bobs = start(b, a);
    }
    ~PlannedAbsencesStoryTest() override
    {
        alices.reset();
        bobs.reset();
    }

    std::unique_ptr<DesktopProfile> start(const TestDevice& device, const TestDevice& contact)
    {
        return startShownProfile(device, accountOf(device, relay.address(), {contact.contact()}), clock, relay.now(),
                                 {1100, 760});
    }
    bool until(const std::function<bool()>& condition) { return untilOnClock(clock, condition); }
    static zelvo::DesktopWorkspaceModel& layout(DesktopProfile& profile)
    {
        return *profile.app().workspace()->layout();
    }
    // The drawn item named `name`, once enabled: a list drawn anew leaves its former rows behind
    // until they are deleted.
    static QQuickItem* ready(DesktopProfile& profile, const char* name)
    {
        QQuickItem* found = nullptr;
        processEventsUntil([&] {
            const std::vector<QQuickItem*> drawn = drawnNamed(profile.window(), QString::fromLatin1(name));
            found = drawn.empty() ? nullptr : drawn.front();
            return found && found->isEnabled();
        });
        return found;
    }
    static QString accessibleName(QQuickItem* item)
    {
        QAccessibleInterface* accessible = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        return accessible ? accessible->text(QAccessible::Name) : QString();
    }
    static void save(QQuickWindow& window, const QString& name)
    {
        const QByteArray folder = qgetenv("ZELVO_SCREENSHOT_DIR");
        if (folder.isEmpty()) return;
        QTest::mouseMove(&window, QPoint(window.width() - 1, window.height() - 1));
        drainEvents();
        EXPECT_TRUE(window.grabWindow().save(QDir(QString::fromLocal8Bit(folder)).filePath(name)));
    }

    // Alice's planned-absence sheet from her card's menu, loaded.
    zelvo::ProfilePresenceEditor& openEditor(DesktopProfile& profile)
    {
        QQuickWindow& window = profile.window();
        clickCentre(window, ready(profile, "inbox.profile.availability"));
        EXPECT_TRUE(processEventsUntil([&] { return clickable(&window, QStringLiteral("Absence programmée…")); }));
        clickCentre(window, clickable(&window, QStringLiteral("Absence programmée…")));
        zelvo::InboxProfileCardModel& card = *layout(profile).profileCard();
        EXPECT_TRUE(processEventsUntil([&] { return card.presenceEditor() && card.presenceEditor()->ready(); }));
        return *card.presenceEditor();
    }
    // Saves the sheet with its button and waits for it to close.
    bool saveEditor(DesktopProfile& profile)
    {
        clickCentre(profile.window(), ready(profile, "saveAbsences"));
        return until([&] { return layout(profile).profileCard()->presenceEditor() == nullptr; });
    }
    // The strip of Bob's panel for Alice, once it shows `count` days.
    QList<zelvo::AbsenceStripDay> bobsStrip(int count)
    {
        QList<zelvo::AbsenceStripDay> days;
        until([&] {
            zelvo::ConversationContactSettingsModel* settings = layout(*bobs).contactSettings();
            days = settings && settings->absences() ? settings->absences()->days() : QList<zelvo::AbsenceStripDay>{};
            return days.size() == count && !drawnNamed(bobs->window(), QStringLiteral("absenceStripDay")).empty();
        });
        return days;
    }

    WarningWatch warningWatch;
    TestRelay relay;
    TestDevice a = alice();
    TestDevice b = bob();
    ManualClock clock;
    // Monday 2 March 2026, 09:00.
    const QDate monday{2026, 3, 2};
    std::unique_ptr<DesktopProfile> alices;
    std::unique_ptr<DesktopProfile> bobs;
};

} // namespace

TEST_F(PlannedAbsencesStoryTest, AlicePlansBobSeesTheDaysAndNamesHerLili)
{
    // Alice marks Monday to Thursday in the grid and makes Thursday a morning.
    zelvo::ProfilePresenceEditor& editor = openEditor(*alices);
    for (const char* day : {"absenceDay2", "absenceDay3", "absenceDay4", "absenceDay5"}) {
        const auto before = editor.days().size();
        clickCentre(alices->window(), ready(*alices, day));
        ASSERT_TRUE(processEventsUntil([&] { return editor.days().size() == before + 1; })) << day;
    }
    QQuickItem* thursday = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        thursday = listRow(namedItem(alices->window(), "absenceDays"), 3);
        return thursday != nullptr;
    }));
    QQuickItem* picker = thursday->findChild<QQuickItem*>(QStringLiteral("absencePortion"));
    ASSERT_TRUE(picker);
    ASSERT_TRUE(QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 0)));
    ASSERT_TRUE(processEventsUntil([&] { return editor.days()[3].portion == 0; }));
    save(alices->window(), QStringLiteral("planned-absences.png"));
    ASSERT_TRUE(saveEditor(*alices));

    // Bob's row for Alice shows the range.
    bobs->root().setSelection(a.id);
    QQuickItem* capsule = nullptr;
    ASSERT_TRUE(until([&] {
        for (QQuickItem* item : drawnNamed(bobs->window(), QStringLiteral("upcomingAbsence")))
            capsule = item;
        return capsule && accessibleName(capsule) == QStringLiteral("Absent de 2 mars au 5 mars");
    })) << accessibleName(capsule).toStdString();

    // His settings panel for her lists the four days, Thursday a morning.
    bobs->root().panels().openSettings(a.id);
    QList<zelvo::AbsenceStripDay> days = bobsStrip(4);
    ASSERT_EQ(days.size(), 4);
    EXPECT_EQ(days[3].half, QStringLiteral("Matin"));
    EXPECT_EQ(days[0].half, QString());
    EXPECT_TRUE(shown(&bobs->window(), QStringLiteral("Absences prévues")));

    // « Voir le profil »: her pseudonym and the version her device reported.
    // The row may lie under the fold of the panel's column: it is pressed where it stands.
    ASSERT_TRUE(QMetaObject::invokeMethod(ready(*bobs, "contactProfileRow"), "clicked"));
    zelvo::ContactProfileViewModel* profile = nullptr;
    ASSERT_TRUE(until([&] {
        zelvo::ConversationContactSettingsModel* settings = layout(*bobs).contactSettings();
        profile = settings ? settings->profile() : nullptr;
        return profile && shown(&bobs->window(), QStringLiteral("Profil du contact")) &&
               !drawnNamed(bobs->window(), QStringLiteral("absenceStripDay")).empty();
    }));
    save(bobs->window(), QStringLiteral("contact-profile.png"));
    EXPECT_TRUE(until([&] { return shown(&bobs->window(), QStringLiteral("Version de ZelvoChat")) != nullptr; }));
    EXPECT_EQ(profile->pseudo(), QStringLiteral("@alice_a"));
    EXPECT_TRUE(shown(&bobs->window(), QStringLiteral("\u2068@alice_a\u2069")));
    const QString usageName = profile->profileName();

    // The nickname « Lili »: the header follows, « Nom d’usage » does not.
    clickCentre(bobs->window(), ready(*bobs, "contactNickname"));
    QQuickItem* field = ready(*bobs, "nicknameField");
    ASSERT_TRUE(field);
    field->setProperty("text", QStringLiteral("Lili"));
    clickCentre(bobs->window(), ready(*bobs, "saveNickname"));
    ASSERT_TRUE(until([&] { return profile->nickname() == QStringLiteral("Lili"); }));
    EXPECT_EQ(profile->shownName(), QStringLiteral("Lili"));
    EXPECT_EQ(profile->profileName(), usageName);
    EXPECT_EQ(profile->nicknameAction(), QStringLiteral("Modifier le surnom"));
    EXPECT_TRUE(until([&] { return bobs->root().content() && shown(&bobs->window(), QStringLiteral("Lili")); }));

    // Escape goes back from the profile as « Retour » does; Bob opens it again.
    bobs->window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&bobs->window()));
    QTest::keyClick(&bobs->window(), Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return layout(*bobs).showsDirectSettings(); }));
    ASSERT_TRUE(QMetaObject::invokeMethod(ready(*bobs, "contactProfileRow"), "clicked"));
    ASSERT_TRUE(until([&] { return shown(&bobs->window(), QStringLiteral("Profil du contact")) != nullptr; }));

    // Alice goes « Temporairement indisponible » on another device, then removes Thursday here.
    runTask(alices->directory().profiles().savePresence(ProfilePresence{
        .temporaryIndefinite = true, .absences = alices->directory().context().ownProfile()->presence->absences}));
    zelvo::ProfilePresenceEditor& again = openEditor(*alices);
    ASSERT_EQ(again.days().size(), 4);
    QQuickItem* row = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        row = listRow(namedItem(alices->window(), "absenceDays"), 3);
        return row != nullptr;
    }));
    // The fourth row may lie under the list's fold: its button is pressed where it stands.
    ASSERT_TRUE(QMetaObject::invokeMethod(row->findChild<QQuickItem*>(QStringLiteral("removeAbsence")), "clicked"));
    ASSERT_TRUE(processEventsUntil([&] { return again.days().size() == 3; }));
    ASSERT_TRUE(saveEditor(*alices));

    clickCentre(bobs->window(), ready(*bobs, "contactProfileBack"));
    ASSERT_TRUE(until([&] { return layout(*bobs).showsDirectSettings(); }));
    EXPECT_EQ(bobsStrip(3).size(), 3) << "Bob's strip drops Thursday";
    const auto& status = alices->directory().context().ownProfile()->presence;
    ASSERT_TRUE(status);
    EXPECT_EQ(status->temporaryIndefinite, true) << "her status stays";
}
