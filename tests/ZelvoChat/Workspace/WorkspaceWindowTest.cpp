#include "ZelvoChat/Workspace/ParlumeApp.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Bubble/BubbleColors.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Conversation/ConversationTranscript.h"
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Platform/ChatAppearance.h"
#include "ZelvoChat/Platform/ConversationWindowFocus.h"
#include "ZelvoChat/Theme/Theme.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/MemorySecretStore.h"
#include "support/TestDevices.h"
#include "support/WarningWatch.h"

#include <gtest/gtest.h>

namespace {

using namespace parlume::testing;
using zelvo::ParlumeApp;

QQuickItem* find(QQuickWindow* window, const char* name)
{
    return window->findChild<QQuickItem*>(QString::fromLatin1(name));
}

// Alice's application over a real directory, her account configured with Bob as a contact; the
// account's loops run against the test relay.
struct AlicesApplication {
    AlicesApplication()
    {
        relay.addDevice(alice().configuration(relay.address()));
        auto settings = parlume::ConversationSettings::fromConfiguration(alice().configuration(relay.address()));
        settings.contacts = {bob().contact()};
        storeAccount(secrets, alice().identity, settings);
        // The permission introduction was shown on an earlier run: no sheet covers the workspace.
        store.setValue(QStringLiteral("permissions.introduction.v1"), true);
        directory = startDirectory({.secrets = &secrets, .settings = &store});
        app = std::make_unique<ParlumeApp>(ParlumeApp::Services{
            .directory = directory.get(), .video = &video, .settings = &store, .applicationActive = [] {
                return true;
            }});
    }

    TestRelay relay;
    MemorySecretStore secrets;
    QTemporaryDir folder;
    parlume::SettingsStore store{folder.filePath(QStringLiteral("settings.json"))};
    std::unique_ptr<zelvo::ConversationDirectory> directory;
    zelvo::VideoCallModel video;
    std::unique_ptr<ParlumeApp> app;
};

// The main window over a real directory: its root content, its sheet and the menu flags follow the
// workspace root, and its views load without a warning.
TEST(WorkspaceWindowTest, TheWindowShowsWhatTheRootDecides)
{
    WarningWatch watch;
    {
        // The account's loops run against the test relay, never a real address.
        TestRelay relay;
        relay.addDevice(alice().configuration(relay.address()));
        MemorySecretStore secrets;
        QTemporaryDir folder;
        parlume::SettingsStore store(folder.filePath(QStringLiteral("settings.json")));
        storeAccount(secrets, alice().identity, std::nullopt);
        auto directory = startDirectory({.secrets = &secrets, .settings = &store});
        zelvo::VideoCallModel video;
        ParlumeApp app({.directory = directory.get(), .video = &video, .settings = &store});
        QQuickWindow* window = app.window(ParlumeApp::workspaceWindow);
        ASSERT_TRUE(window);
        ASSERT_TRUE(app.workspaceRoot());
        EXPECT_EQ(app.workspaceRoot()->workspaceFocus().window(), window);

        QQuickItem* onboarding = find(window, "onboarding");
        QQuickItem* empty = find(window, "emptyWorkspace");
        ASSERT_TRUE(onboarding && empty);
        EXPECT_TRUE(onboarding->isVisible());
        EXPECT_FALSE(empty->isVisible());

        directory->context().setSettings(
            parlume::ConversationSettings::fromConfiguration(alice().configuration(relay.address())));
        EXPECT_FALSE(onboarding->isVisible());
        EXPECT_TRUE(empty->isVisible());

        // A link handed to the application opens its sheet in the window.
        const QString invitation =
            parlume::FriendInvitationLink::create(QStringLiteral("https://relais.parlume.fr"), alice().key())
                .url()
                .toString(QUrl::FullyEncoded);
        app.openLinks({invitation});
        EXPECT_EQ(app.workspaceRoot()->sheetName(), QStringLiteral("friends"));
        auto* sheet = window->findChild<QObject*>(QStringLiteral("friendsSheet"));
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->property("visible").toBool());
        // The friends window's add field holds the link it was opened with.
        EXPECT_FALSE(app.friends()->addText().isEmpty());
        EXPECT_EQ(app.friends()->addText(), app.workspaceRoot()->invitationLink());

        // The menu commands and the workspace share their flags.
        app.openPreferences();
        EXPECT_TRUE(app.workspaceRoot()->covers().showPreferences());
        app.workspaceRoot()->covers().setShowPreferences(false);
        EXPECT_FALSE(app.showPreferences());
        app.openBugReport();
        EXPECT_TRUE(app.workspaceRoot()->covers().showBugReport());

        // The stored theme changes the windows at once.
        EXPECT_FALSE(app.darkAppearance());
        store.setValue(zelvo::ChatAppearance::themeKey, QStringLiteral("dark"));
        EXPECT_TRUE(app.darkAppearance());
        EXPECT_EQ(window->property("palette").value<QObject*>()->property("window").value<QColor>(), QColor("#202124"));
        // The views' theme takes the user's bubble colours for the appearance shown.
        store.setValue(zelvo::ChatPalettePreferences::fillKey + QStringLiteral(".dark"), 0x2E7D32);
        EXPECT_EQ(zelvo::Theme::shared().outgoingBubble(), QColor(0x2E, 0x7D, 0x32));
        store.setValue(zelvo::ChatAppearance::themeKey, QStringLiteral("sombre"));
        EXPECT_FALSE(app.darkAppearance());
        EXPECT_EQ(window->property("palette").value<QObject*>()->property("window").value<QColor>(), QColor("#ffffff"));
        EXPECT_EQ(zelvo::Theme::shared().outgoingBubble(), QColor::fromRgb(zelvo::ChatPalettePreferences::defaultFill));
    }
}

// Only a sheet with a view of its own opens: the first start offers no permission box and a link
// whose sheet has no view yet (key verification) opens nothing, while the device link's sheet and
// the friends sheet open.
TEST(WorkspaceWindowTest, OnlyASheetWithAViewOpens)
{
    WarningWatch watch;
    {
        AlicesApplication alices;
        ParlumeApp& app = *alices.app;
        QQuickWindow* window = app.window(ParlumeApp::workspaceWindow);
        ASSERT_TRUE(window);
        zelvo::ConversationList& root = *app.workspaceRoot();
        const auto shownDialogs = [&] {
            QStringList titles;
            for (QObject* dialog : window->findChildren<QObject*>())
                if (dialog->inherits("QQuickDialog") && dialog->property("visible").toBool())
                    titles << dialog->property("title").toString();
            return titles;
        };

        drainEvents();
        EXPECT_FALSE(root.sheets().sheet());
        EXPECT_EQ(shownDialogs(), QStringList());
        const QString verify = QStringLiteral("parlume://verifier-cle/%1?empreinte=%2")
                                   .arg(bob().id.toString(QUuid::WithoutBraces), QString(64, u'a'));
        // A contact's key-verification link opens « Vérifier la clé » in its incoming mode; closing
        // it closes the workspace's sheet.
        app.openLinks({verify});
        drainEvents();
        ASSERT_TRUE(root.sheets().sheet());
        EXPECT_EQ(root.sheets().sheet()->kind, zelvo::ConversationList::Sheet::Kind::verifyIdentity);
        EXPECT_EQ(shownDialogs(), QStringList{QStringLiteral("Vérifier la clé")});
        EXPECT_TRUE(app.identityVerification()->incoming());
        app.identityVerification()->close();
        drainEvents();
        EXPECT_FALSE(root.sheets().sheet());
        EXPECT_EQ(shownDialogs(), QStringList());
        // A device link opens the linking sheet with the link in its field.
        app.openLinks({QStringLiteral("parlume://associer?code=12&r=x")});
        drainEvents();
        ASSERT_TRUE(root.sheets().sheet());
        EXPECT_EQ(root.sheets().sheet()->kind, zelvo::ConversationList::Sheet::Kind::linkDevice);
        EXPECT_EQ(shownDialogs(), QStringList{QStringLiteral("Associer un appareil")});
        EXPECT_EQ(app.deviceLink()->input(), QStringLiteral("parlume://associer?code=12&r=x"));
        root.sheets().setSheet(zelvo::ConversationList::Sheet::of(zelvo::ConversationList::Sheet::Kind::friends));
        EXPECT_EQ(shownDialogs(), QStringList{QStringLiteral("Amis")});
    }
}

// The direct pane shows the workspace's selection: opening a contact selects it, and a selection
// made elsewhere (a notification's click) opens it in the pane.
TEST(WorkspaceWindowTest, ThePaneAndTheSelectionGoTogether)
{
    WarningWatch watch;
    {
        AlicesApplication alices;
        ParlumeApp& app = *alices.app;
        zelvo::ConversationDirectory* directory = alices.directory.get();
        zelvo::DirectPaneModel& pane = *app.directPane();
        zelvo::ConversationList& root = *app.workspaceRoot();

        pane.openContact(0);
        EXPECT_EQ(root.selection(), bob().id);
        root.setSelection(std::nullopt);
        EXPECT_FALSE(pane.isOpen());
        root.setSelection(bob().id);
        EXPECT_TRUE(pane.isOpen());
        EXPECT_EQ(pane.peer(), bob().id);
        // A selection the pane cannot show leaves it as it is.
        root.setSelection(QUuid::createUuid());
        EXPECT_EQ(pane.peer(), bob().id);

        // The pane's list shows the transcript's latest page; reaching its top brings the page
        // before it.
        root.setSelection(bob().id);
        EXPECT_TRUE(app.workspace()->showsDirectPane());
        std::vector<zelvo::ConversationMessage> thread;
        for (int i = 0; i < 3 * int(zelvo::ConversationTranscript::pageSize); ++i)
            thread.push_back(
                {QUuid::createUuid(), i + 1, {}, bob().id, parlume::MessageContent::make(QString::number(i))});
        directory->conversationModels().model(bob().contact())->setMessages(thread);
        QQuickItem* list = find(app.window(ParlumeApp::workspaceWindow), "transcript");
        ASSERT_TRUE(list);
        zelvo::TranscriptRowsModel& rows = *pane.content()->rows();
        ASSERT_TRUE(processEventsUntil(
            [&] { return rows.rowCount() > 0 && list->property("count").toInt() == rows.rowCount(); }));
        drainEvents(20);
        const int before = rows.rowCount();
        EXPECT_LT(before, int(thread.size()));
        // The user goes to the top (Home): the page before comes in.
        QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &home);
        EXPECT_TRUE(processEventsUntil([&] { return rows.rowCount() > before; }));
        EXPECT_EQ(list->property("count").toInt(), rows.rowCount());
    }
}

// A window hidden (to the tray) or minimised loses the focus at once, also where the platform
// keeps it marked active: the inbox then notifies on the desktop.
TEST(WorkspaceWindowTest, AHiddenOrMinimisedWindowHasNoFocus)
{
    QQuickWindow window;
    zelvo::ConversationWindowFocus focus;
    focus.setWindow(&window);
    window.show();
    window.requestActivate();
    ASSERT_TRUE(processEventsUntil([&] { return focus.isFocused(); }));
    window.hide();
    EXPECT_FALSE(focus.isFocused());
    window.show();
    window.requestActivate();
    ASSERT_TRUE(processEventsUntil([&] { return focus.isFocused(); }));
    window.setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(focus.isFocused());
}

TEST(WorkspaceWindowTest, TheThemeFollowsTheChoiceOrTheDesktop)
{
    using zelvo::ChatAppearance;
    using Theme = ChatAppearance::Theme;
    struct Row {
        QString stored;
        std::optional<bool> desktopDark;
        bool dark;
    };
    const std::vector<Row> table{
        {"light", true, false},          {"dark", false, true}, {"system", true, true}, {"system", false, false},
        {"system", std::nullopt, false}, {"", true, true},      {"Dark", true, true},   {"autre", std::nullopt, false},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.stored.toStdString());
        const Theme theme = ChatAppearance::themeFromRawValue(row.stored);
        EXPECT_EQ(ChatAppearance::isDark(theme, row.desktopDark), row.dark);
    }
    for (Theme theme : {Theme::system, Theme::light, Theme::dark})
        EXPECT_EQ(ChatAppearance::themeFromRawValue(ChatAppearance::rawValue(theme)), theme);
}

} // namespace
