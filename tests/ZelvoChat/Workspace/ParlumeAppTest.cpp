#include "ZelvoChat/Workspace/ParlumeApp.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace {

using zelvo::ParlumeApp;

// Every warning Qt or QML prints while a test runs; a view that loads with warnings is broken.
QStringList recordedWarnings;

void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // The offscreen platform cannot stack windows and says so each time a window is raised.
    if (message.startsWith(QLatin1String("This plugin does not support raise()"))) return;
    if (type != QtDebugMsg && type != QtInfoMsg) recordedWarnings.append(message);
}

struct MenuCommand {
    QString menu;
    QString text;
    QKeySequence shortcut;
    QObject* action = nullptr;
    QString shortcutText; // as the item shows it

    bool operator==(const MenuCommand& other) const
    {
        return menu == other.menu && text == other.text && shortcut == other.shortcut;
    }
};

void PrintTo(const MenuCommand& command, std::ostream* out)
{
    *out << command.menu.toStdString() << " > " << command.text.toStdString() << " ["
         << command.shortcut.toString().toStdString() << "]";
}

QKeySequence shortcutOf(const QObject* action)
{
    const QVariant shortcut = action->property("shortcut");
    if (shortcut.typeId() == QMetaType::QString)
        return QKeySequence::fromString(shortcut.toString(), QKeySequence::PortableText);
    return shortcut.value<QKeySequence>();
}

// The items of the window's menu bar as the user reads them, menu by menu, separators and what
// takes no room (a title or an item left out) left out.
std::vector<MenuCommand> menuCommands(QQuickWindow* window)
{
    std::vector<MenuCommand> commands;
    auto* menuBar = window->property("menuBar").value<QObject*>();
    if (!menuBar) return commands;
    const auto itemAt = [](QObject* container, int index) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(container, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
        return item;
    };
    for (int m = 0; m < menuBar->property("count").toInt(); ++m) {
        QQuickItem* title = itemAt(menuBar, m);
        if (!title || title->width() <= 0) continue;
        auto* menu = title->property("menu").value<QObject*>();
        const int count = menu->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem* item = itemAt(menu, i);
            auto* action = item ? item->property("action").value<QObject*>() : nullptr;
            if (!action || item->height() <= 0) continue;
            commands.push_back({menu->property("title").toString(), item->property("text").toString(),
                                shortcutOf(action), action, item->property("shortcutText").toString()});
        }
    }
    return commands;
}

QObject* actionNamed(QQuickWindow* window, const QString& text)
{
    for (const MenuCommand& command : menuCommands(window)) {
        if (command.text == text) return command.action;
    }
    return nullptr;
}

bool activate(QWindow* window)
{
    window->requestActivate();
    return QTest::qWaitForWindowActive(window);
}

class ParlumeAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        recordedWarnings.clear();
        previousHandler_ = qInstallMessageHandler(recordWarning);
    }

    void TearDown() override
    {
        qInstallMessageHandler(previousHandler_);
        EXPECT_TRUE(recordedWarnings.isEmpty()) << recordedWarnings.join(QLatin1Char('\n')).toStdString();
    }

private:
    QtMessageHandler previousHandler_ = nullptr;
};

TEST_F(ParlumeAppTest, DeclaresTheWorkspaceAndTheHiddenMicrophoneEffectsWindow)
{
    ParlumeApp app;

    QQuickWindow* workspace = app.window(QStringLiteral("workspace"));
    ASSERT_NE(workspace, nullptr);
    EXPECT_EQ(workspace->title(), QStringLiteral("ZelvoChat"));
    EXPECT_TRUE(workspace->isVisible());
    EXPECT_EQ(workspace->size(), QSize(1020, 690));
    EXPECT_EQ(workspace->minimumSize(), QSize(480, 460));

    QQuickWindow* effects = app.window(QStringLiteral("call-microphone-effects"));
    ASSERT_NE(effects, nullptr);
    EXPECT_EQ(effects->title(), QStringLiteral("Effets du micro"));
    EXPECT_FALSE(effects->isVisible());
    // Sized to its content: the user cannot resize it.
    EXPECT_FALSE(effects->size().isEmpty());
    EXPECT_EQ(effects->minimumSize(), effects->size());
    EXPECT_EQ(effects->maximumSize(), effects->size());
    EXPECT_EQ(effects->property("menuBar"), QVariant()) << "the effects window has no menus";

    // The photo viewer waits hidden until a picture is opened.
    QQuickWindow* viewer = app.window(QStringLiteral("image-viewer"));
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->title(), QStringLiteral("Photo"));
    EXPECT_FALSE(viewer->isVisible());

    EXPECT_EQ(app.engine().rootObjects().size(), 3);
}

TEST_F(ParlumeAppTest, MenusCarryTheCommandsWithTheirShortcuts)
{
    ParlumeApp app;

    // The update check waits for its view.
    const std::vector<MenuCommand> expected{
        {QStringLiteral("ZelvoChat"), QStringLiteral("Réglages…"), QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {QStringLiteral("ZelvoChat"), QStringLiteral("Quitter"), QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {QStringLiteral("Appel"), QStringLiteral("Effets du micro…"), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_M)},
        {QStringLiteral("Aide"), QStringLiteral("Signaler un problème…"), QKeySequence()},
    };
    EXPECT_EQ(menuCommands(app.window(QStringLiteral("workspace"))), expected);
}

// The shortcuts read as the platform writes them, in French like the rest of the interface; Qt's
// standard texts are French too.
TEST_F(ParlumeAppTest, ShortcutsAndQtTextsReadInFrench)
{
    ParlumeApp app;

    std::map<QString, QString> shown;
    for (const MenuCommand& command : menuCommands(app.window(QStringLiteral("workspace"))))
        shown[command.text] = command.shortcutText;
    const std::map<QString, QString> expected{
        {QStringLiteral("Réglages…"), QStringLiteral("Ctrl+,")},
        {QStringLiteral("Quitter"), QStringLiteral("Ctrl+Q")},
        {QStringLiteral("Effets du micro…"), QStringLiteral("Ctrl+Maj+M")},
        {QStringLiteral("Signaler un problème…"), QString()},
    };
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuler"));
}

// Both commands that reach the workspace reopen it when it was closed; they differ in whether the
// flag is raised before or after the window opens.
TEST_F(ParlumeAppTest, WorkspaceCommandsReopenTheClosedWorkspaceAndRaiseTheirFlag)
{
    struct Case {
        QString item;
        std::function<bool(const ParlumeApp&)> flag;
        std::string order;
        // A command that is in no menu, run as is.
        std::function<void(ParlumeApp&)> command;
    };
    const std::vector<Case> cases{
        {QStringLiteral("Signaler un problème…"), &ParlumeApp::showBugReport, "window, flag", {}},
        {QStringLiteral("Réglages…"), &ParlumeApp::showPreferences, "flag, window", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.toStdString());
        QStringList order; // outlives the windows, which still report becoming hidden as they go
        ParlumeApp app;
        QQuickWindow* workspace = app.window(QStringLiteral("workspace"));
        workspace->close();
        ASSERT_FALSE(workspace->isVisible());

        QObject::connect(workspace, &QWindow::visibleChanged, [&] { order << QStringLiteral("window"); });
        QObject::connect(&app, &ParlumeApp::showBugReportChanged, [&] { order << QStringLiteral("flag"); });
        QObject::connect(&app, &ParlumeApp::showPreferencesChanged, [&] { order << QStringLiteral("flag"); });
        QSignalSpy updateChecks(&app, &ParlumeApp::updateCheckRequested);

        if (c.command) {
            EXPECT_EQ(actionNamed(workspace, c.item), nullptr);
            c.command(app);
        } else {
            QObject* action = actionNamed(workspace, c.item);
            ASSERT_NE(action, nullptr);
            QMetaObject::invokeMethod(action, "trigger");
        }

        EXPECT_TRUE(workspace->isVisible());
        EXPECT_TRUE(c.flag(app));
        EXPECT_EQ(order.join(QStringLiteral(", ")).toStdString(), c.order);
        EXPECT_EQ(updateChecks.count(), 0);
        EXPECT_EQ(app.engine().rootObjects().size(), 3);
    }
}

// Nothing answers the check yet, so the menus leave the command out; run as is, it only asks.
TEST_F(ParlumeAppTest, UpdateCommandOnlyAsksForACheck)
{
    ParlumeApp app;
    QSignalSpy updateChecks(&app, &ParlumeApp::updateCheckRequested);

    EXPECT_EQ(actionNamed(app.window(QStringLiteral("workspace")), QStringLiteral("Mettre à jour…")), nullptr);
    app.checkForUpdates();

    EXPECT_EQ(updateChecks.count(), 1);
    EXPECT_FALSE(app.showPreferences());
    EXPECT_FALSE(app.showBugReport());
    EXPECT_FALSE(app.window(QStringLiteral("call-microphone-effects"))->isVisible());
}

TEST_F(ParlumeAppTest, ShortcutsOpenThePreferencesAndQuitAndTheEffectsOpenAtTheTopTrailingCorner)
{
    ParlumeApp app;
    QQuickWindow* workspace = app.window(QStringLiteral("workspace"));
    QQuickWindow* effects = app.window(QStringLiteral("call-microphone-effects"));
    const int windowsBefore = QGuiApplication::topLevelWindows().size();
    ASSERT_TRUE(activate(workspace));

    // Shift+Ctrl+M opens the effects window at the top trailing corner the first time.
    QTest::keyClick(workspace, Qt::Key_M, Qt::ShiftModifier | Qt::ControlModifier);
    ASSERT_TRUE(effects->isVisible());
    const QRect area = effects->screen()->availableGeometry();
    EXPECT_EQ(effects->frameGeometry().topRight(), area.topRight());

    // Once moved by the user, a second opening brings the same window forward where it is.
    const QPoint moved = area.center();
    effects->setFramePosition(moved);
    app.openMicrophoneEffects();
    EXPECT_TRUE(effects->isVisible());
    EXPECT_EQ(effects->framePosition(), moved);
    EXPECT_EQ(QGuiApplication::topLevelWindows().size(), windowsBefore);

    ASSERT_TRUE(activate(workspace));
    QTest::keyClick(workspace, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(app.showPreferences());

    // The window may close to the tray; Ctrl+Q ends the application, as the tray's "Quitter".
    QSignalSpy quits(&app.engine(), &QQmlEngine::quit);
    ASSERT_TRUE(activate(workspace));
    QTest::keyClick(workspace, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits.count(), 1);
}

// The pointer rests on a menu's title while Escape closes the menu, as it does on a desktop (hover
// is on there, off by default on the test platform); the next title, or the same one, then opens
// with a single click, and only on that click. The application menu is the one title offered
// while the others wait for their views, so the next title is the same one.
TEST_F(ParlumeAppTest, AfterEscapeClosesAMenuOneClickOpensTheNext)
{
    const int first = 0;
    const int next = first;
    {
        ParlumeApp app;
        QQuickWindow* workspace = app.window(QStringLiteral("workspace"));
        ASSERT_TRUE(activate(workspace));
        auto* menuBar = workspace->property("menuBar").value<QQuickItem*>();
        ASSERT_NE(menuBar, nullptr);
        const auto title = [&](int index) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(menuBar, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
            return item;
        };
        const auto centre = [&](int index) {
            const QQuickItem* item = title(index);
            return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        };
        const auto opened = [&](int index) {
            return title(index)->property("menu").value<QObject*>()->property("opened").toBool();
        };
        for (int i = 0; i < 3; ++i)
            title(i)->setProperty("hoverEnabled", true);

        QTest::mouseMove(workspace, centre(first));
        QTest::mouseClick(workspace, Qt::LeftButton, {}, centre(first));
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened(first); }));
        QTest::keyClick(workspace, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !opened(first); }));

        QTest::mouseMove(workspace, centre(next));
        QCoreApplication::processEvents();
        EXPECT_FALSE(opened(next)) << "a hover alone opened the menu";
        QTest::mouseClick(workspace, Qt::LeftButton, {}, centre(next));
        EXPECT_TRUE(QTest::qWaitFor([&] { return opened(next); }));
    }
}

TEST(ParlumeAppPlacement, TopTrailingCornerFollowsTheLayoutDirection)
{
    const QRect area(100, 30, 1000, 700);
    const QSize frame(360, 240);
    EXPECT_EQ(ParlumeApp::topTrailingPosition(area, frame, Qt::LeftToRight), QPoint(740, 30));
    EXPECT_EQ(ParlumeApp::topTrailingPosition(area, frame, Qt::RightToLeft), QPoint(100, 30));
}

} // namespace
