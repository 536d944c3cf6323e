// The own profile through the application's composition and its real QML, on one loopback relay:
// the card's round button and its menu, the sheet the card opens with its rows, the pencils, the
// photo chooser and « Genre »; no view warns on the way. Under a virtual X display (see
// own-profile-screenshot.sh) the sheet and the card's menu are drawn for the user guide.

#include "RunningApplication.h"

#include <QDir>
#include <QTest>

#include "ZelvoChat/Inbox/InboxProfileCardModel.h"
#include "ZelvoChat/Profiles/OwnProfileViewModel.h"
#include "ZelvoChat/Profiles/ProfilePresenceEditor.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/QtWarnings.h"

#include <gtest/gtest.h>

namespace {

using namespace parlume;
using namespace parlume::testing;
using zelvo::OwnProfileViewModel;

struct OwnProfileWindowTest : ::testing::Test {
    TestRelay relay;
    const TestDevice a = alice();
    RunningApplication alices{a, relay};

    zelvo::InboxProfileCardModel& card() const { return *alices.application().workspace()->layout()->profileCard(); }
    // The window active, and the card's round button clicked: its menu opens. None when the
    // button does not show.
    static QQuickItem* openAvailabilityMenu(QQuickWindow& window)
    {
        window.requestActivate();
        if (!QTest::qWaitForWindowActive(&window)) return nullptr;
        QQuickItem* button = namedItem(window, "inbox.profile.availability");
        if (!button || !processEventsUntil([&] { return button->isVisible(); })) return nullptr;
        clickCentre(window, button);
        return button;
    }
    static void save(QQuickWindow& window, const QString& name)
    {
        // No pointer over a button: no tooltip in the picture.
        QTest::mouseMove(&window, QPoint(window.width() - 1, window.height() - 1));
        const QImage picture = window.grabWindow();
        QDir folder(qEnvironmentVariable("ZELVO_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("zelvo-shots"))));
        ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
        EXPECT_TRUE(picture.save(folder.filePath(name)));
    }
};

TEST_F(OwnProfileWindowTest, TheCardsMenuTheSheetAndItsEditorsDrawn)
{
    alices.start();
    choosePseudo(alices, QStringLiteral("alice"));
    runTask(alices.directory->profiles().saveProfile(
        {.displayName = QStringLiteral("Alice Martin"), .message = QStringLiteral("Au soleil jusqu’à vendredi")}));
    QtWarnings warnings;
    QQuickWindow& window = *alices.window();
    // The round button's menu.
    QQuickItem* button = openAvailabilityMenu(window);
    ASSERT_TRUE(button);
    ASSERT_TRUE(processEventsUntil([&] { return shown(&window, QStringLiteral("Indisponible pendant…")) != nullptr; }));
    EXPECT_TRUE(shown(&window, QStringLiteral("Temporairement indisponible")));
    EXPECT_TRUE(shown(&window, QStringLiteral("✓ Aucun statut")));
    save(window, QStringLiteral("profile-card-menu.png"));
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([&] { return !shown(&window, QStringLiteral("Indisponible pendant…")); }));

    // « Temporairement indisponible » in one click.
    clickCentre(window, button);
    ASSERT_TRUE(processEventsUntil([&] { return clickable(&window, QStringLiteral("Temporairement indisponible")); }));
    clickCentre(window, clickable(&window, QStringLiteral("Temporairement indisponible")));
    ASSERT_TRUE(processEventsUntil([&] {
        return card().availability().label == QStringLiteral("Temporairement indisponible");
    })) << card().statusError().toStdString();

    // The sheet, from the card's name.
    clickCentre(window, namedItem(window, "profileCardName"));
    ASSERT_TRUE(processEventsUntil([&] { return alices.application().workspace()->showsProfileSheet(); }));
    OwnProfileViewModel& sheet = *card().ownProfile();
    QQuickItem* pseudo = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        pseudo = namedItem(window, "ownPseudo");
        return pseudo && pseudo->isVisible() && pseudo->property("text").toString() == QStringLiteral("@alice");
    }));
    EXPECT_TRUE(shown(&window, QStringLiteral("Nom d’usage")));
    EXPECT_TRUE(shown(&window, QStringLiteral("Nom d’utilisateur")));
    EXPECT_TRUE(shown(&window, QStringLiteral("Genre")));
    EXPECT_TRUE(shown(&window, QStringLiteral("Sélectionner une autre photo…")));
    save(window, QStringLiteral("own-profile.png"));

    // The pencil of the name opens the form on the name alone.
    clickCentre(window, namedItem(window, "editDisplayName"));
    ASSERT_TRUE(processEventsUntil([&] { return sheet.editing(); }));
    EXPECT_TRUE(sheet.showsNameField());
    EXPECT_FALSE(sheet.showsUsernameField());
    clickCentre(window, namedItem(window, "cancelProfileEditing"));
    ASSERT_TRUE(processEventsUntil([&] { return !sheet.editing(); }));

    // « Genre », at the foot of the sheet (under the fold of the smallest window), opens its
    // sheet; an entry gets the check mark.
    ASSERT_TRUE(QMetaObject::invokeMethod(namedItem(window, "editGender"), "clicked"));
    ASSERT_TRUE(processEventsUntil([&] { return sheet.genderEditor() != nullptr; }));
    ASSERT_TRUE(processEventsUntil([&] { return clickable(&window, QStringLiteral("Agenre")) != nullptr; }));
    clickCentre(window, clickable(&window, QStringLiteral("Agenre")));
    ASSERT_TRUE(processEventsUntil([&] { return sheet.genderEditor()->choice() == QStringLiteral("Agenre"); }));
    clickCentre(window, namedItem(window, "saveGender"));
    ASSERT_TRUE(processEventsUntil([&] { return sheet.genderEditor() == nullptr; }));
    EXPECT_TRUE(processEventsUntil([&] { return sheet.rows().gender.contains(QStringLiteral("Agenre")); }));

    // « Sélectionner une autre photo… » opens the form for the photo and the chooser.
    clickCentre(window, namedItem(window, "selectPhoto"));
    ASSERT_TRUE(processEventsUntil([&] { return sheet.importingPhoto(); }));
    EXPECT_TRUE(sheet.editing());
    sheet.setImportingPhoto(false);
    ASSERT_TRUE(processEventsUntil([&] { return shownFileDialogFolder(window).isEmpty(); }));
    clickCentre(window, namedItem(window, "cancelProfileEditing"));
    ASSERT_TRUE(processEventsUntil([&] { return !sheet.editing(); }));

    // The photo shows large from a tap on it; Escape closes the preview, then the sheet.
    clickCentre(window, namedItem(window, "ownProfileAvatar"));
    ASSERT_TRUE(processEventsUntil([&] { return sheet.viewingPhoto(); }));
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([&] { return !sheet.viewingPhoto(); }));
    EXPECT_TRUE(alices.application().workspace()->showsProfileSheet());

    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(processEventsUntil([&] { return !alices.application().workspace()->showsProfileSheet(); }));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

// « Absence programmée… » from the card's menu: next month's first three days marked in the grid,
// the third made a morning in its picker, the second removed from the list, and « Enregistrer »
// sends the other two to the relay and closes the sheet.
TEST_F(OwnProfileWindowTest, ThePlannedAbsenceSheetMarksDaysAndSavesThem)
{
    alices.start();
    choosePseudo(alices, QStringLiteral("alice"));
    QtWarnings warnings;
    QQuickWindow& window = *alices.window();
    ASSERT_TRUE(openAvailabilityMenu(window));
    ASSERT_TRUE(processEventsUntil([&] { return clickable(&window, QStringLiteral("Absence programmée…")); }));
    clickCentre(window, clickable(&window, QStringLiteral("Absence programmée…")));
    ASSERT_TRUE(processEventsUntil([&] { return card().presenceEditor() && card().presenceEditor()->ready(); }));
    zelvo::ProfilePresenceEditor& editor = *card().presenceEditor();
    const QString month = editor.monthTitle();

    const auto item = [&](const char* name) {
        // A grid drawn anew leaves its former cells behind until they are deleted: the drawn one.
        QQuickItem* found = nullptr;
        processEventsUntil([&] {
            const std::vector<QQuickItem*> drawn = drawnNamed(window, QString::fromLatin1(name));
            found = drawn.empty() ? nullptr : drawn.front();
            return found && found->isEnabled();
        });
        return found;
    };
    clickCentre(window, item("nextMonth"));
    ASSERT_TRUE(processEventsUntil([&] { return editor.monthTitle() != month; }));
    for (const char* day : {"absenceDay1", "absenceDay2", "absenceDay3"}) {
        const auto before = editor.days().size();
        clickCentre(window, item(day));
        ASSERT_TRUE(processEventsUntil([&] { return editor.days().size() == before + 1; })) << day;
    }

    QQuickItem* list = namedItem(window, "absenceDays");
    ASSERT_TRUE(list);
    QQuickItem* third = nullptr;
    ASSERT_TRUE(processEventsUntil([&] { return (third = listRow(list, 2)) != nullptr; }));
    QQuickItem* picker = third->findChild<QQuickItem*>(QStringLiteral("absencePortion"));
    ASSERT_TRUE(picker);
    ASSERT_TRUE(QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 0)));
    ASSERT_TRUE(processEventsUntil([&] { return editor.days().size() == 3 && editor.days()[2].portion == 0; }));
    // The list drawn anew: its picker shows the choice.
    EXPECT_TRUE(processEventsUntil([&] {
        QQuickItem* row = listRow(list, 2);
        QQuickItem* shownPicker = row ? row->findChild<QQuickItem*>(QStringLiteral("absencePortion")) : nullptr;
        return shownPicker && shownPicker->property("currentIndex").toInt() == 0;
    }));

    QQuickItem* second = listRow(list, 1);
    ASSERT_TRUE(second);
    clickCentre(window, second->findChild<QQuickItem*>(QStringLiteral("removeAbsence")));
    ASSERT_TRUE(processEventsUntil([&] { return editor.days().size() == 2; }));

    clickCentre(window, item("saveAbsences"));
    ASSERT_TRUE(processEventsUntil([&] { return card().presenceEditor() == nullptr; }, std::chrono::seconds(30)));
    const auto& profile = alices.directory->context().ownProfile();
    ASSERT_TRUE(profile && profile->presence && profile->presence->absences);
    const auto& absences = *profile->presence->absences;
    ASSERT_EQ(absences.size(), 2u);
    EXPECT_EQ(absences[0].end - absences[0].start >= 23 * 3600, true) << "the first day whole";
    EXPECT_LE(absences[1].end - absences[1].start, 13 * 3600) << "the third a morning";
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

} // namespace
