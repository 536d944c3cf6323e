// The own status written through the real window: the status of the profile card opens the form, the
// text is typed into its field, the format bar makes it bold, « Enregistrer » sends it, and the
// card then draws it with its run. The form's picture is saved for the user guide.

#include "ZelvoChat/Workspace/ParlumeApp.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextCursor>

#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/ProfileStatus/StatusMessageText.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/QuickItems.h"
#include "support/TestDevices.h"
#include "support/WarningWatch.h"

#include <gtest/gtest.h>

namespace {

using namespace parlume::testing;
using zelvo::ParlumeApp;

QQuickItem* named(QQuickWindow* window, const char* name)
{
    const auto found = drawnNamed(*window, QString::fromLatin1(name));
    return found.empty() ? nullptr : found.front();
}

TEST(StatusEditorWindowTest, TheFormatBarAndEnregistrerSaveAStyledStatus)
{
    WarningWatch watch;
    TestRelay relay;
    relay.addDevice(alice().configuration(relay.address()));
    TestInstallation device(alice().identity,
                            parlume::ConversationSettings::fromConfiguration(alice().configuration(relay.address())));
    runTask(device->enrollment().enroll(QStringLiteral("alice_st")));
    // The permission introduction was shown on an earlier run: no sheet covers the card.
    device.store.setValue(QStringLiteral("permissions.introduction.v1"), true);
    zelvo::VideoCallModel video;
    ParlumeApp app(
        {.directory = device.directory.get(), .video = &video, .settings = &device.store, .applicationActive = [] {
             return true;
         }});
    QQuickWindow* window = app.window(ParlumeApp::workspaceWindow);
    ASSERT_TRUE(window);
    ASSERT_TRUE(processEventsUntil([&] { return named(window, "editOwnStatus") != nullptr; }));
    ASSERT_TRUE(QMetaObject::invokeMethod(named(window, "editOwnStatus"), "clicked"));
    ASSERT_TRUE(processEventsUntil([&] { return named(window, "statusField") != nullptr; }));
    QQuickItem* field = named(window, "statusField");
    field->forceActiveFocus();
    type(window, "Au soleil");
    ASSERT_TRUE(processEventsUntil([&] { return field->property("text").toString() == QStringLiteral("Au soleil"); }));
    // Return inserts nothing: the status stays on one line.
    QTest::keyClick(window, Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Au soleil"));
    EXPECT_TRUE(shown(window, QStringLiteral("9 / 50")));

    QMetaObject::invokeMethod(field, "select", Q_ARG(int, 0), Q_ARG(int, 2));
    drainEvents();
    ASSERT_TRUE(click(window, QStringLiteral("G")));
    drainEvents();
    EXPECT_TRUE(named(window, "formatBold")->property("lit").toBool());
    // The form with its styled text, for the user guide (tests/ZelvoChat/Workspace/screenshot.sh
    // draws it under Xvfb into docs/screenshots/), else into a temporary folder.
    QTest::mouseMove(window, QPoint(window->width() - 1, window->height() - 1));
    const QImage picture = window->grabWindow();
    QDir shots(qEnvironmentVariable("ZELVO_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("zelvo-shots"))));
    ASSERT_TRUE(shots.mkpath(QStringLiteral(".")));
    EXPECT_TRUE(picture.save(shots.filePath(QStringLiteral("status-editor.png"))));
    ASSERT_TRUE(click(window, QStringLiteral("Enregistrer")));
    ASSERT_TRUE(processEventsUntil([&] {
        const auto& profile = device->context().ownProfile();
        return profile && profile->message == QStringLiteral("Au soleil");
    }));
    const auto& styles = device->context().ownProfile()->messageStyles;
    ASSERT_TRUE(styles);
    ASSERT_EQ(styles->size(), 1u);
    EXPECT_EQ(styles->front().start, 0);
    EXPECT_EQ(styles->front().length, 2);
    EXPECT_EQ(styles->front().bold, true);

    // The form closed; the card draws the status with its bold run.
    ASSERT_TRUE(processEventsUntil([&] { return named(window, "statusField") == nullptr; }));
    ASSERT_TRUE(processEventsUntil([&] { return named(window, "ownStatus") != nullptr; }));
    auto* drawn = qobject_cast<zelvo::StatusMessageText*>(named(window, "ownStatus"));
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->layout().text(), QStringLiteral("Au soleil"));
    ASSERT_EQ(drawn->layout().formats().size(), 2);
    EXPECT_EQ(drawn->layout().formats()[1].format.fontWeight(), QFont::Bold);
}

} // namespace
