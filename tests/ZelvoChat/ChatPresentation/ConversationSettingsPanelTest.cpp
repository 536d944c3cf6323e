// A direct conversation's settings panel in the running application, Alice and Bob friends on the
// relay: « Notifications et sons » mutes for a chosen length and turns notifications back on, the
// account's mute kept by the relay; « Organisation » pins and archives; « Supprimer la
// conversation… » asks first and hides the conversation; a block leaves the pin row and
// « Débloquer le contact… » alone. The panel's frame sets the contact's identity in a column of
// its own beside the sections where they fit, atop them elsewhere, and « Réglages de la
// conversation » goes back.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "ZelvoChat/Account/ChatWallpaper.h"
#include "ZelvoChat/ChatPresentation/ConversationNotificationSettingsModel.h"
#include "ZelvoChat/ChatPresentation/ConversationOrganizationSettingsModel.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/DesktopProfile.h"
#include "support/QmlWindow.h"
#include "support/QtWarnings.h"
#include "support/QuickItems.h"
#include "support/WarningWatch.h"
#include "support/WindowScreenshot.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

const std::string mutesPath = "/v1/conversation-mutes";

// Alice's application, Bob her friend on the relay, her conversation with him open and its
// settings panel shown.
class SettingsPanel {
public:
    SettingsPanel()
    {
        enrolAsFriends(relay, relay.address(), a, b);
        const QDateTime start = QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC);
        alices = std::make_unique<DesktopProfile>(a, accountOf(a, relay.address(), {b.contact()}), clock, start,
                                                  [] { return true; });
    }

    ::testing::AssertionResult open()
    {
        QQuickWindow& shown = window();
        // Tall enough for every row of the panel, « Supprimer la conversation… » last.
        shown.resize(1000, 900);
        shown.show();
        if (!QTest::qWaitForWindowExposed(&shown)) return ::testing::AssertionFailure() << "never exposed";
        if (!processEventsUntil([&] { return alices->directory().context().relayEvents().connected(); }))
            return ::testing::AssertionFailure() << "no event stream";
        clickCentre(shown, listRow(namedItem(shown, "conversationList"), 0));
        if (!processEventsUntil([&] { return alices->app().directPane()->isOpen(); }))
            return ::testing::AssertionFailure() << "the conversation never opened";
        clickCentre(shown, namedItem(shown, "conversationAvatar"));
        if (!processEventsUntil([&] { return layout().showsDirectSettings() && drawnOne(shown, "pinRow"); }))
            return ::testing::AssertionFailure() << "the settings never showed";
        return ::testing::AssertionSuccess();
    }

    QQuickWindow& window() const { return alices->window(); }
    zelvo::DesktopWorkspaceModel& layout() const { return *alices->app().workspace()->layout(); }
    zelvo::ConversationDirectory& directory() const { return alices->directory(); }

    QString text(const char* name) const
    {
        QQuickItem* item = drawnOne(window(), QString::fromLatin1(name));
        return item ? item->property("text").toString() : QStringLiteral("<not drawn>");
    }
    bool drawn(const char* name) const { return drawnOne(window(), QString::fromLatin1(name)) != nullptr; }
    bool clickDrawn(const char* name)
    {
        QQuickItem* item = nullptr;
        if (!processEventsUntil([&] { return (item = drawnOne(window(), QString::fromLatin1(name))) != nullptr; }))
            return false;
        clickCentre(window(), item);
        return true;
    }
    // The bodies of Alice's mute changes the relay received, in order.
    std::vector<QJsonObject> muteChanges() const
    {
        std::vector<QJsonObject> bodies;
        for (const auto& request : relay.requests())
            if (request.path == mutesPath && request.method != "GET")
                bodies.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object());
        return bodies;
    }
    // Opens « Ta gueule mec » in the sheet and picks `length`.
    bool muteFor(const QString& length)
    {
        if (!clickDrawn("muteMenuButton")) return false;
        QQuickItem* entry = nullptr;
        const bool opened = processEventsUntil([&] {
            for (QQuickItem* candidate : drawnNamed(window(), QStringLiteral("muteLength")))
                if (candidate->property("text").toString() == length) entry = candidate;
            return entry != nullptr;
        });
        if (!opened) return false;
        clickCentre(window(), entry);
        return true;
    }

    const TestDevice a = alice();
    const TestDevice b = bob();
    TestRelay relay;
    ManualClock clock;
    std::unique_ptr<DesktopProfile> alices;
};

TEST(ConversationSettingsPanelTest, MutesForALengthThenTurnsNotificationsBackOn)
{
    QtWarnings warnings;
    {
        SettingsPanel panel;
        ASSERT_TRUE(panel.open());
        EXPECT_EQ(panel.text("notificationsValue"), QStringLiteral("Actives"));
        saveWindowScreenshot(panel.window(), QStringLiteral("conversation-settings.png"));
        ASSERT_TRUE(panel.clickDrawn("notificationsRow"));
        ASSERT_TRUE(processEventsUntil([&] { return panel.drawn("muteMenuButton"); }));
        saveWindowScreenshot(panel.window(), QStringLiteral("conversation-notifications.png"));
        EXPECT_FALSE(panel.drawn("unmuteButton"));

        // The five lengths, in order, in the menu.
        ASSERT_TRUE(panel.clickDrawn("muteMenuButton"));
        ASSERT_TRUE(
            processEventsUntil([&] { return drawnNamed(panel.window(), QStringLiteral("muteLength")).size() == 5; }));
        EXPECT_EQ(drawnTexts(panel.window(), QStringLiteral("muteLength")),
                  QStringList({QStringLiteral("1 heure"), QStringLiteral("8 heures"), QStringLiteral("1 jour"),
                               QStringLiteral("1 semaine"), QStringLiteral("Indéfiniment")}));
        QTest::keyClick(&panel.window(), Qt::Key_Escape);
        ASSERT_TRUE(
            processEventsUntil([&] { return drawnNamed(panel.window(), QStringLiteral("muteLength")).empty(); }));

        // « 1 heure »: the relay keeps an hour's mute, the row and the sheet turn over.
        ASSERT_TRUE(panel.muteFor(QStringLiteral("1 heure")));
        ASSERT_TRUE(processEventsUntil([&] {
            return panel.text("notificationsValue") == QStringLiteral("En sourdine");
        })) << panel.text("notificationsValue").toStdString();
        EXPECT_TRUE(processEventsUntil([&] { return panel.drawn("unmuteButton") && !panel.drawn("muteMenuButton"); }));
        ASSERT_EQ(panel.muteChanges().size(), 1u);
        EXPECT_EQ(panel.muteChanges().back().value(QStringLiteral("seconds")).toInteger(), 3600);

        // « Réactiver les notifications » sends no length at all, not 0.
        ASSERT_TRUE(panel.clickDrawn("unmuteButton"));
        ASSERT_TRUE(processEventsUntil([&] { return panel.text("notificationsValue") == QStringLiteral("Actives"); }));
        ASSERT_EQ(panel.muteChanges().size(), 2u);
        EXPECT_FALSE(panel.muteChanges().back().contains(QStringLiteral("seconds")));
        EXPECT_FALSE(panel.drawn("notificationsError"));

        // A relay that fails the change: its sentence in red, the conversation still not muted, and
        // the next attempt clears it.
        panel.relay.failNext("PUT", mutesPath, 500);
        ASSERT_TRUE(processEventsUntil([&] { return panel.drawn("muteMenuButton"); }));
        ASSERT_TRUE(panel.muteFor(QStringLiteral("8 heures")));
        ASSERT_TRUE(processEventsUntil([&] { return panel.drawn("notificationsError"); }));
        EXPECT_EQ(panel.text("notificationsError"), QStringLiteral("Le serveur a répondu avec une erreur (500)."));
        EXPECT_EQ(panel.text("notificationsValue"), QStringLiteral("Actives"));
        ASSERT_TRUE(processEventsUntil(
            [&] { return panel.drawn("muteMenuButton") && !panel.directory().mutes().changingMute(); }));
        ASSERT_TRUE(panel.muteFor(QStringLiteral("Indéfiniment")));
        ASSERT_TRUE(
            processEventsUntil([&] { return panel.text("notificationsValue") == QStringLiteral("En sourdine"); }));
        EXPECT_FALSE(panel.drawn("notificationsError"));
        EXPECT_EQ(panel.muteChanges().back().value(QStringLiteral("seconds")).toInteger(), 0);
    }
    drainEvents(20);
    EXPECT_EQ(warnings.list(), QStringList{QStringLiteral("PUT /v1/conversation-mutes failed: relayStatus 500")});
}

// Each length of the menu sends its own seconds; a mute without end holds at any date, an hour's
// mute is over once the hour has passed.
TEST(ConversationSettingsPanelTest, EachLengthSendsItsSeconds)
{
    SettingsPanel panel;
    ASSERT_TRUE(panel.open());
    const QUuid chat = panel.b.id;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(panel.relay.now(), Qt::UTC);
    QDateTime at = now;
    zelvo::ConversationNotificationSettingsModel settings(panel.directory(), chat, [&] { return at; });
    const std::vector<std::int64_t> expected{3600, 28800, 86400, 604800, 0};
    ASSERT_EQ(settings.durations().size(), static_cast<qsizetype>(expected.size()));
    for (std::size_t choice = 0; choice < expected.size(); ++choice) {
        SCOPED_TRACE(settings.durations()[static_cast<qsizetype>(choice)].text.toStdString());
        const std::size_t before = panel.muteChanges().size();
        settings.mute(static_cast<int>(choice));
        ASSERT_TRUE(processEventsUntil(
            [&] { return panel.muteChanges().size() == before + 1 && settings.canChange() && settings.muted(); }));
        EXPECT_EQ(panel.muteChanges().back().value(QStringLiteral("seconds")).toInteger(), expected[choice]);
    }
    // Muted without end: muted a year on.
    at = now.addDays(365);
    EXPECT_TRUE(settings.muted());
    EXPECT_EQ(settings.valueText(), QStringLiteral("En sourdine"));

    // An hour's mute: over an hour and a second later.
    at = now;
    settings.mute(0);
    ASSERT_TRUE(processEventsUntil(
        [&] { return settings.canChange() && panel.directory().mutes().mutedUntil(chat, now) != 0; }));
    at = QDateTime::fromSecsSinceEpoch(*panel.directory().mutes().mutedUntil(chat, now) + 1, Qt::UTC);
    EXPECT_FALSE(settings.muted());
    EXPECT_EQ(settings.valueText(), QStringLiteral("Actives"));
    // Out of range: nothing sent.
    const std::size_t sent = panel.muteChanges().size();
    settings.mute(5);
    settings.mute(-1);
    drainEvents(5);
    EXPECT_EQ(panel.muteChanges().size(), sent);
}

TEST(ConversationSettingsPanelTest, PinsArchivesAndDeletesAfterItsConfirmation)
{
    WarningWatch watch;
    {
        SettingsPanel panel;
        ASSERT_TRUE(panel.open());
        const QUuid chat = panel.b.id;
        EXPECT_EQ(panel.text("pinRow"), QStringLiteral("Épingler"));
        EXPECT_EQ(panel.text("archiveRow"), QStringLiteral("Archiver"));

        ASSERT_TRUE(panel.clickDrawn("pinRow"));
        ASSERT_TRUE(processEventsUntil([&] { return panel.text("pinRow") == QStringLiteral("Désépingler"); }));
        EXPECT_TRUE(panel.directory().presentations().presentation(chat).pinned);

        // Archived, it is unpinned in the same change; unarchived, its mark is gone, not false.
        ASSERT_TRUE(panel.clickDrawn("archiveRow"));
        ASSERT_TRUE(processEventsUntil([&] { return panel.text("archiveRow") == QStringLiteral("Désarchiver"); }));
        EXPECT_EQ(panel.text("pinRow"), QStringLiteral("Épingler"));
        EXPECT_FALSE(panel.directory().presentations().presentation(chat).pinned);
        ASSERT_TRUE(panel.clickDrawn("archiveRow"));
        ASSERT_TRUE(processEventsUntil([&] { return panel.text("archiveRow") == QStringLiteral("Archiver"); }));
        EXPECT_FALSE(panel.directory().presentations().presentation(chat).archived.has_value());

        // Cancelled, the confirmation removes nothing.
        ASSERT_TRUE(panel.clickDrawn("deleteConversationRow"));
        QObject* dialog = panel.window().findChild<QObject*>(QStringLiteral("deleteConversationConfirmation"));
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(processEventsUntil([&] { return dialog->property("opened").toBool(); }));
        EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Supprimer la conversation ?"));
        ASSERT_TRUE(click(&panel.window(), QStringLiteral("Annuler")));
        ASSERT_TRUE(processEventsUntil([&] { return !dialog->property("visible").toBool(); }));
        drainEvents(5);
        EXPECT_FALSE(panel.directory().presentations().presentation(chat).hidden);

        // Confirmed, the conversation leaves Alice's list, and the picture she imported as its
        // wallpaper goes with it; another conversation's stays.
        const QString imported = QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
        const QString other = QStringLiteral("9B2D7A10-1C3E-4F5A-8B6C-7D8E9F0A1B2C");
        QTemporaryDir pictures;
        ASSERT_TRUE(pictures.isValid());
        panel.directory().appearances().setWallpaperFolder(pictures.path());
        for (const QString& name : {imported, other}) {
            QFile file(zelvo::customWallpaperPath(panel.directory().appearances().wallpaperFolder(), name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("\xFF\xD8\xFF");
        }
        panel.directory().presentations().setWallpaper(imported, chat);
        ASSERT_TRUE(panel.clickDrawn("deleteConversationRow"));
        ASSERT_TRUE(processEventsUntil([&] { return dialog->property("opened").toBool(); }));
        ASSERT_TRUE(panel.clickDrawn("deleteConversationConfirm"));
        ASSERT_TRUE(processEventsUntil([&] { return panel.directory().presentations().presentation(chat).hidden; }));
        EXPECT_TRUE(processEventsUntil([&] { return !panel.alices->app().directPane()->isOpen(); }));
        EXPECT_FALSE(panel.drawn("deleteConversationError"));
        EXPECT_FALSE(
            QFile::exists(zelvo::customWallpaperPath(panel.directory().appearances().wallpaperFolder(), imported)));
        EXPECT_TRUE(
            QFile::exists(zelvo::customWallpaperPath(panel.directory().appearances().wallpaperFolder(), other)));
    }
}

TEST(ConversationSettingsPanelTest, ABlockLeavesThePinRowAndTheUnblockRow)
{
    WarningWatch watch;
    {
        SettingsPanel panel;
        ASSERT_TRUE(panel.open());
        EXPECT_TRUE(panel.drawn("blockContactRow") && panel.drawn("removeContactRow") && panel.drawn("archiveRow"));
        ASSERT_TRUE(panel.clickDrawn("blockContactRow"));
        ASSERT_TRUE(panel.clickDrawn("contactSettingsConfirm"));
        ASSERT_TRUE(processEventsUntil([&] { return panel.drawn("unblockContactRow"); }));
        EXPECT_FALSE(panel.drawn("blockContactRow"));
        EXPECT_FALSE(panel.drawn("removeContactRow"));
        EXPECT_FALSE(panel.drawn("archiveRow"));
        EXPECT_TRUE(panel.drawn("pinRow"));
        EXPECT_TRUE(panel.drawn("deleteConversationRow"));
    }
}

// The frame alone, at widths either side of what the wide arrangement needs.
TEST(ConversationSettingsPanelTest, TheIdentityStandsBesideTheSectionsWhereTheyFitAndAtopThemElsewhere)
{
    WarningWatch watch;
    for (const int width : {529, 528}) {
        QQmlEngine engine;
        const QmlWindow loaded = loadQmlWindow(engine, R"(
            import QtQuick
            import QtQuick.Controls
            import ZelvoChat
            ApplicationWindow {
                visible: true
                height: 400
                ConversationSettingsLayout {
                    objectName: "frame"
                    anchors.fill: parent
                    name: "Bob"
                    SettingsSection { title: "Organisation" }
                }
            })",
                                               {{QStringLiteral("width"), width}});
        ASSERT_TRUE(loaded.window()) << loaded.errors.toStdString();
        QQuickItem* name = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            return (name = drawnOne(*loaded.window(), QStringLiteral("conversationSettingsName"))) != nullptr;
        }));
        bool inColumn = false;
        for (QQuickItem* up = name; up; up = up->parentItem())
            inColumn = inColumn || up->objectName() == QStringLiteral("conversationSettingsContent");
        EXPECT_EQ(inColumn, width < 529) << "188 for the identity, its divider and 340 for the sections: " << width;
        EXPECT_EQ(name->property("text").toString(), QStringLiteral("Bob"));
        EXPECT_TRUE(shown(loaded.window(), QStringLiteral("Organisation")));
    }
}

TEST(ConversationSettingsPanelTest, TheDirectPanelsSectionsAndItsWayBack)
{
    WarningWatch watch;
    SettingsPanel panel;
    ASSERT_TRUE(panel.open());
    for (const char* section : {"Conversation", "Confidentialité et sécurité", "Contact", "Organisation"})
        EXPECT_TRUE(shown(&panel.window(), QString::fromUtf8(section))) << section;
    EXPECT_EQ(panel.text("conversationSettingsName"), QStringLiteral("Bob"));
    ASSERT_TRUE(panel.clickDrawn("conversationSettingsBack"));
    EXPECT_TRUE(processEventsUntil([&] { return !panel.layout().showsSidePanel(); }));
}

// The deletion is the workspace's; what it throws shows under the row and stays there.
TEST(ConversationSettingsPanelTest, AFailedDeletionShowsWhy)
{
    SettingsPanel panel;
    int archived = 0;
    std::function<void()> failure;
    zelvo::ConversationOrganizationSettingsModel settings(panel.directory(), panel.b.id,
                                                          {.archive = [&] { ++archived; },
                                                           .deleteHistory = [&]() -> QCoro::Task<void> {
                                                               failure();
                                                               co_return;
                                                           }});
    // Another removal of the workspace runs: the platform's words for a cancelled operation.
    failure = [] { throw CancelledError(); };
    settings.askDelete();
    EXPECT_TRUE(settings.deleting());
    runTask(settings.confirmDeleteNow());
    EXPECT_FALSE(settings.deleting());
    EXPECT_FALSE(settings.working());
    EXPECT_EQ(settings.error(), zelvo::ConversationOrganizationSettingsModel::cancelledText);
    // Without a confirmation nothing runs.
    failure = [] { throw std::runtime_error("ran without its confirmation"); };
    runTask(settings.confirmDeleteNow());
    EXPECT_EQ(settings.error(), zelvo::ConversationOrganizationSettingsModel::cancelledText);
    // A later success leaves the last failure in place.
    failure = [] {};
    settings.askDelete();
    runTask(settings.confirmDeleteNow());
    EXPECT_EQ(settings.error(), zelvo::ConversationOrganizationSettingsModel::cancelledText);
    settings.archive();
    EXPECT_EQ(archived, 1);
}

} // namespace
