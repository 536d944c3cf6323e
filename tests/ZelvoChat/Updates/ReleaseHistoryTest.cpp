// « Historique des versions »: the shipped release notes, newest first, one row per build, only the
// newest open at first, grouped notes with « Aucun élément. » for an empty group, and a catalogue
// that does not read whole showing « Historique indisponible ». Then the about pane of Bob's
// running application: the history sheet from its button and its « Fermer », and the calls pane's
// « Disponibilité » switch writing the setting the account's watch of other applications reads.

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include "ZelvoChat/Preferences/AboutPreferences.h"
#include "ZelvoChat/Preferences/PreferencesModel.h"
#include "ZelvoChat/Updates/ReleaseHistoryModel.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/DesktopProfile.h"
#include "support/PrivateSoundServer.h"
#include "support/QtWarnings.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::ReleaseHistoryModel;

namespace {

// Checks the release history first as a model fed with JSON, then in the running application. The
// two helpers reduce the rows to build numbers, all of them or just the open ones, so order and
// open state compare as plain lists. The window test goes through the preferences: it opens the
// history from the about pane, closes it, then turns the availability switch and follows the
// setting both ways between view and store.
QList<qint64> builds(const QList<zelvo::ReleaseNotesRow>& rows)
{
    QList<qint64> out;
    for (const auto& row : rows)
        out << row.build;
    return out;
}

// Keeps the order of the rows, so a comparison also fails when the right rows are open in the
// wrong order.
QList<qint64> open(const QList<zelvo::ReleaseNotesRow>& rows)
{
    QList<qint64> out;
    for (const auto& row : rows)
        if (row.expanded) out << row.build;
    return out;
}

// The calls pane lists the devices of a sound server of the test's own.
class ReleaseHistoryWindowTest : public SoundServerSuite {};

} // namespace

TEST(ReleaseHistory, TheCatalogueNewestFirstOnePerBuild)
{
    const struct {
        const char* what;
        const char* json;
        // Expected builds in display order; an empty list stands for a catalogue that could not be
        // read.
        QList<qint64> builds;
    } cases[] = {
        {"builds 3, 9 and 5",
         R"([{"version":"1.3","build":3,"changes":["a"]},{"version":"1.9","build":9,"changes":[]},
             {"version":"1.5","build":5,"changes":[]}])",
         {9, 5, 3}},
        {"the same build twice: the first of the file",
         R"([{"version":"first","build":4,"changes":[]},{"version":"second","build":4,"changes":[]}])",
         {4}},
        {"build 0 is no release",
         R"([{"version":"0","build":0,"changes":[]},{"version":"1","build":1,"changes":[]}])",
         {1}},
        {"one bad record spoils the file",
         R"([{"version":"1.3","build":3,"changes":[]},{"version":"1.4","changes":[]}])",
         {}},
        {"no array", R"({"version":"1.3","build":3,"changes":[]})", {}},
        {"not JSON", "[{", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReleaseHistoryModel history(ReleaseHistoryModel::readCatalogue(c.json));
        EXPECT_EQ(builds(history.rows()), c.builds);
        EXPECT_EQ(history.unavailable(), c.builds.isEmpty());
        // The newest is the front of the expected list: for builds 3, 9 and 5, only 9 is open.
        EXPECT_EQ(open(history.rows()), c.builds.isEmpty() ? QList<qint64>{} : QList<qint64>{c.builds.front()});
    }
    // Refers to the table by position, so the case with the same build twice must stay second. The
    // build numbers alone cannot tell which of the two records was kept; the title can.
    ReleaseHistoryModel twice(ReleaseHistoryModel::readCatalogue(cases[1].json));
    EXPECT_EQ(twice.rows().front().title, QStringLiteral("ZelvoChat first"));
    // What the application ships reads whole.
    EXPECT_FALSE(ReleaseHistoryModel::shipped().empty());
}

TEST(ReleaseHistory, RowsOpenAndCloseOnTheirOwnAndShowTheirNotes)
{
    ReleaseHistoryModel history(ReleaseHistoryModel::readCatalogue(R"([
        {"version":"2.0","build":20,"changes":["ignored"],
         "sections":{"features":["Appels"],"fixes":[],"visuals":["Bulles","Thèmes"]}},
        {"version":"1.0","build":10,"changes":["Premier envoi"]}])"));
    // A copy of the rows as they first stand; the checks after setExpanded ask the model again.
    const QList<zelvo::ReleaseNotesRow> rows = history.rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].title, QStringLiteral("ZelvoChat 2.0"));
    // Build 20 has both "changes" and "sections": the sections win and "ignored" shows nowhere.
    EXPECT_TRUE(rows[0].lines.isEmpty());
    // The empty "fixes" still makes a group, marked empty, so the view has something to say in its
    // place.
    ASSERT_EQ(rows[0].groups.size(), 3);
    const QList<zelvo::ReleaseNotesGroup> expected{
        {.title = QStringLiteral("Nouvelles fonctionnalités"), .lines = {QStringLiteral("• Appels")}, .empty = false},
        {.title = QStringLiteral("Problèmes reggae"), .lines = {}, .empty = true},
        {.title = QStringLiteral("Esthéticienne"),
         .lines = {QStringLiteral("• Bulles"), QStringLiteral("• Thèmes")},
         .empty = false}};
    EXPECT_EQ(rows[0].groups, expected);
    // Without sections the changes become plain lines, with the same bullet as in the groups.
    EXPECT_EQ(rows[1].lines, QStringList{QStringLiteral("• Premier envoi")});
    EXPECT_TRUE(rows[1].groups.isEmpty());

    int changes = 0;
    QObject::connect(&history, &ReleaseHistoryModel::changed, [&] { ++changes; });
    // The first argument is a build number, not a row position. Opening 10 leaves 20 open, as rows
    // do not close one another.
    history.setExpanded(10, true);
    EXPECT_EQ(open(history.rows()), (QList<qint64>{20, 10}));
    history.setExpanded(20, false);
    history.setExpanded(10, false);
    EXPECT_TRUE(open(history.rows()).isEmpty());
    // Closing a closed row tells nobody.
    history.setExpanded(10, false);
    // Three real changes: 10 opened, 20 closed, 10 closed. The last call found 10 closed already
    // and adds none.
    EXPECT_EQ(changes, 3);
}

TEST_F(ReleaseHistoryWindowTest, TheAboutPaneOpensTheHistoryAndTheCallsPaneKeepsTheAvailabilitySwitch)
{
    ASSERT_TRUE(soundStarted);
    // Declared before the profile and the window, so it also gathers the warnings of their start;
    // the check at the end covers the whole test.
    QtWarnings warnings;
    const TestDevice a = alice();
    const TestDevice b = parlume::testing::bob();
    TestRelay relay;
    enrolAsFriends(relay, relay.address(), a, b);
    ManualClock clock;
    DesktopProfile profile(b, accountOf(b, relay.address(), {a.contact()}), clock,
                           QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC));
    // The relay connection comes up through the event loop, so the test waits for it before
    // touching the window.
    ASSERT_TRUE(processEventsUntil([&] { return profile.directory().context().relayEvents().connected(); }));
    QQuickWindow& window = profile.window();
    window.resize(1100, 690);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    profile.app().openPreferences();
    // Picks a category by its number and returns once the title shows the pane asked for, so that
    // later lookups do not search the pane before it. A failed ASSERT in here leaves only the
    // lambda, not the test.
    const auto choose = [&](int row, const char* title) {
        QQuickItem* item = nullptr;
        ASSERT_TRUE(processEventsUntil(
            [&] { return (item = drawnOne(window, QStringLiteral("preferencesCategory-%1").arg(row))) != nullptr; }));
        // Emits the button's signal directly, so the item's position and what lies over it play no
        // part.
        QMetaObject::invokeMethod(item, "clicked");
        ASSERT_TRUE(processEventsUntil([&] {
            QQuickItem* header = drawnOne(window, QStringLiteral("preferencesTitle"));
            return header && header->property("text").toString() == QString::fromUtf8(title);
        }));
    };

    choose(11, "À propos");
    QQuickItem* button = nullptr;
    ASSERT_TRUE(
        processEventsUntil([&] { return (button = drawnOne(window, QStringLiteral("releaseHistoryButton"))); }));
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Historique des versions"));
    QMetaObject::invokeMethod(button, "clicked");
    // The shipped notes, the newest open.
    const QString newest = QStringLiteral("releaseNotes%1").arg(ReleaseHistoryModel::shipped().front().build);
    ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window, newest) != nullptr; }));
    EXPECT_TRUE(shown(&window, QStringLiteral("ZelvoChat ") + ReleaseHistoryModel::shipped().front().version));
    EXPECT_TRUE(shown(&window, QStringLiteral("Nouvelles fonctionnalités")));
    QQuickItem* close = clickable(&window, QStringLiteral("Fermer"));
    ASSERT_TRUE(close);
    QMetaObject::invokeMethod(close, "clicked");
    zelvo::AboutPreferences& about =
        *profile.app().workspace()->layout()->preferences()->property("about").value<zelvo::AboutPreferences*>();
    // Both sides must let go: the preferences drop their history model and the sheet is no longer
    // drawn.
    ASSERT_TRUE(processEventsUntil([&] { return about.releaseHistory() == nullptr && !drawnOne(window, newest); }));

    choose(5, "Paramètres des appels");
    QQuickItem* sharing = nullptr;
    ASSERT_TRUE(
        processEventsUntil([&] { return (sharing = drawnOne(window, QStringLiteral("callAvailabilitySharing"))); }));
    EXPECT_TRUE(shown(&window, QStringLiteral("Disponibilité")));
    EXPECT_EQ(sharing->property("text").toString(),
              QStringLiteral("Partager l’activité caméra et micro des autres applications"));
    EXPECT_TRUE(sharing->property("checked").toBool());
    // Setting `checked` from code does not emit `toggled`, which Qt Quick Controls keeps for the
    // user's own action, so the signal is sent by hand on the next line.
    sharing->setProperty("checked", false);
    QMetaObject::invokeMethod(sharing, "toggled");
    // The fallback is true, so reading false proves that the switch wrote the setting.
    EXPECT_FALSE(profile.store.value(QStringLiteral("call.share-external-media-busy"), true));
    // Written elsewhere, the switch follows.
    profile.store.setValue(QStringLiteral("call.share-external-media-busy"), true);
    EXPECT_TRUE(processEventsUntil([&] { return sharing->property("checked").toBool(); }));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}
