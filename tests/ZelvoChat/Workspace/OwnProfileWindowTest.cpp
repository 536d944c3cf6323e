// The own profile through the application's composition and its real QML, on one loopback relay:
// the card's round button and its menu, the sheet the card opens with its rows, the pencils, the
// photo chooser and « Genre »; no view warns on the way. Under a virtual X display (see
// own-profile-screenshot.sh) the sheet and the card's menu are drawn for the user guide.

#include "RunningApplication.h"

#include <QDir>
#include <QTest>

#include "ZelvoChat/Inbox/InboxProfileCardModel.h"
#include "ZelvoChat/Profiles/OwnProfileViewModel.h"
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
    runTask(alices.directory->saveProfile(
        {.displayName = QStringLiteral("Alice Martin"), .message = QStringLiteral("Au soleil jusqu’à vendredi")}));
    QtWarnings warnings;
    QQuickWindow& window = *alices.window();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // The round button's menu.
    QQuickItem* button = namedItem(window, "inbox.profile.availability");
    ASSERT_TRUE(button);
    ASSERT_TRUE(processEventsUntil([&] { return button->isVisible(); }));
    clickCentre(window, button);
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

} // namespace
