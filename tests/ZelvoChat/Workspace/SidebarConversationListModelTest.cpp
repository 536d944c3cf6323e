// The sidebar's list over a real directory and workspace root: rows move, leave and come back by
// conversation id as presentations, the search and the archive view change, never by a reset, so
// the selected row keeps its identity; the group label, separators and empty-state texts follow.

#include "ZelvoChat/Workspace/SidebarConversationListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QWindow>

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Inbox/TypingBounceIndicator.h"

#include "ConversationListFixture.h"
#include "support/QtPrinters.h"
#include "support/ScopedLocalZone.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::SidebarConversationListModel;

namespace {

class SidebarConversationListModelTest : public ConversationListFixture {
protected:
    void SetUp() override
    {
        auto settings = ConversationSettings::fromConfiguration(owner.configuration(QStringLiteral("https://r.fr")));
        settings.contacts = {bob().contact(), carol().contact(), dave().contact()};
        startDirectory(settings);
        root = std::make_unique<zelvo::ConversationList>(listEnvironment());
    }

    static QStringList titles(const SidebarConversationListModel& model)
    {
        QStringList titles;
        for (const auto& row : model.rows())
            titles.append(row.content.title);
        return titles;
    }
};

} // namespace

TEST_F(SidebarConversationListModelTest, RowsChangeByIdentitySoTheSelectedRowSurvivesEveryUpdate)
{
    SidebarConversationListModel model(*root, nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
    EXPECT_EQ(titles(model), (QStringList{"Bob", "Carol", "Dave"}));

    model.select(1);
    EXPECT_EQ(root->selection(), carol().id);
    EXPECT_TRUE(model.index(1).data(SidebarConversationListModel::SelectedRole).toBool());
    const QPersistentModelIndex selected(model.index(1));

    // Pinned, Dave moves to the top under "Épinglées" and separates itself from the others.
    directory->presentations().updatePresentation(dave().id, [](zelvo::ChatPresentation& p) { p.pinned = true; });
    EXPECT_EQ(titles(model), (QStringList{"Dave", "Bob", "Carol"}));
    EXPECT_GE(moves.count(), 1);
    EXPECT_EQ(model.rows()[0].groupLabel, QStringLiteral("Épinglées"));
    EXPECT_TRUE(model.rows()[0].showsSeparator);
    EXPECT_FALSE(model.rows()[2].showsSeparator);
    EXPECT_EQ(selected.row(), 2);

    // A search keeps the matching rows, in place.
    model.setSearch(QStringLiteral("  CAR "));
    EXPECT_EQ(titles(model), (QStringList{"Carol"}));
    EXPECT_EQ(selected.row(), 0);
    model.setSearch(QStringLiteral("   "));
    EXPECT_EQ(titles(model), (QStringList{"Dave", "Bob", "Carol"}));
    EXPECT_EQ(model.emptyText(), QString());
    EXPECT_TRUE(selected.isValid());
    EXPECT_EQ(selected.data(SidebarConversationListModel::TitleRole).toString(), QStringLiteral("Carol"));

    // A renamed conversation takes its place by its new title.
    directory->presentations().updatePresentation(
        bob().id, [](zelvo::ChatPresentation& p) { p.customTitle = QStringLiteral("Zut"); });
    EXPECT_EQ(titles(model), (QStringList{"Dave", "Carol", "Zut"}));
    EXPECT_EQ(selected.row(), 1);
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(SidebarConversationListModelTest, TheArchiveViewAndTheEmptyStates)
{
    SidebarConversationListModel model(*root, nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_FALSE(model.showsArchiveEntry());
    EXPECT_EQ(model.title(), QStringLiteral("Conversations"));

    directory->presentations().updatePresentation(bob().id, [](zelvo::ChatPresentation& p) { p.archived = true; });
    EXPECT_EQ(titles(model), (QStringList{"Carol", "Dave"}));
    EXPECT_TRUE(model.showsArchiveEntry());
    EXPECT_EQ(model.archivedCount(), 1);

    // A search matching only the archive: the normal view shows just the archive entry.
    model.setSearch(QStringLiteral("bo"));
    EXPECT_TRUE(titles(model).isEmpty());
    EXPECT_EQ(model.emptyText(), QString());
    EXPECT_TRUE(model.showsArchiveEntry());

    model.setShowsArchives(true);
    EXPECT_EQ(model.title(), QStringLiteral("Archives"));
    EXPECT_EQ(titles(model), (QStringList{"Bob"}));
    EXPECT_FALSE(model.showsArchiveEntry());
    model.setSearch(QStringLiteral("personne"));
    EXPECT_EQ(model.emptyText(), QStringLiteral("Aucun résultat"));
    model.clearSearch();
    directory->presentations().updatePresentation(bob().id,
                                                  [](zelvo::ChatPresentation& p) { p.archived = std::nullopt; });
    EXPECT_EQ(model.emptyText(), QStringLiteral("Aucune conversation archivée"));

    model.setShowsArchives(false);
    auto settings = *directory->context().settings();
    settings.contacts.clear();
    directory->context().setSettings(settings);
    EXPECT_EQ(model.emptyText(), QStringLiteral("Aucune conversation"));
    EXPECT_TRUE(model.showsAddFriend());

    // Without an account the new-conversation button stays in place, disabled, and opens nothing.
    EXPECT_TRUE(model.canStartChat());
    directory->context().setSettings(std::nullopt);
    EXPECT_FALSE(model.canStartChat());
    model.newChat();
    EXPECT_EQ(root->panels().chatPanel(), std::nullopt);
    directory->context().setSettings(settings);
    EXPECT_TRUE(model.canStartChat());
}

// The rows' times are in the kept local zone and follow it when the system's zone changes, the
// rows changing in place.
TEST_F(SidebarConversationListModelTest, TheRowsTimesFollowTheSystemsZone)
{
    ScopedLocalZone zone;
    zone.set("UTC");
    const std::int64_t elevenUtc = QDateTime(QDate(2026, 3, 1), QTime(11, 5), QTimeZone::utc()).toSecsSinceEpoch();
    directory->presentations().updatePresentation(bob().id,
                                                  [&](zelvo::ChatPresentation& p) { p.lastCallAt = elevenUtc; });
    SidebarConversationListModel model(*root, nullptr);
    const QPersistentModelIndex bob(model.index(0));
    ASSERT_EQ(bob.data(SidebarConversationListModel::TitleRole).toString(), QStringLiteral("Bob"));
    EXPECT_EQ(bob.data(SidebarConversationListModel::DateRole).toString(), QStringLiteral("11:05"));

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    zone.set("Asia/Tokyo");
    EXPECT_EQ(bob.data(SidebarConversationListModel::DateRole).toString(), QStringLiteral("20:05"));
    // There the fixture's noon UTC is just past midnight: the call was yesterday, so its date shows.
    zone.set("Asia/Kamchatka");
    EXPECT_EQ(bob.data(SidebarConversationListModel::DateRole).toString(), QStringLiteral("1 mars"));
    EXPECT_EQ(resets.count(), 0);
}

// The figure of someone typing moves only while it is seen: its row in the shown part of the list
// or its conversation open, the window on screen, the desktop allowing motion. Otherwise it keeps
// its still pose and no loop runs.
TEST_F(SidebarConversationListModelTest, TheTypingFiguresMoveOnlyWhileOneIsSeen)
{
    SidebarConversationListModel model(*root, nullptr);
    QWindow window;
    root->workspaceFocus().setWindow(&window);
    const QString carolTypes =
        QStringLiteral("5000:%1:%1").arg(carol().id.toString(QUuid::WithoutBraces)); // a direct conversation
    directory->context().relayEvents().applyTypingState({carolTypes});
    ASSERT_EQ(titles(model), (QStringList{"Bob", "Carol", "Dave"}));
    ASSERT_FALSE(model.rows()[1].typing.isEmpty());

    struct Case {
        const char* name;
        bool onScreen;
        bool reduceMotion;
        int first;
        int last;
        bool open;
        bool moves;
    };
    const std::vector<Case> cases{
        {"in sight", true, false, 0, 2, false, true},
        {"scrolled away", true, false, 2, 2, false, false},
        {"scrolled away but open", true, false, 2, 2, true, true},
        {"an edge the view cannot place", true, false, -1, -1, false, true},
        {"less motion", true, true, 0, 2, true, false},
        {"the window hidden", false, false, 0, 2, true, false},
    };
    for (const Case& c : cases) {
        window.setVisible(c.onScreen);
        ASSERT_TRUE(processEventsUntil([&] { return root->workspaceFocus().isVisibleOnScreen() == c.onScreen; }))
            << c.name;
        model.setReduceMotion(c.reduceMotion);
        model.setShownRows(c.first, c.last);
        root->setSelection(c.open ? carol().id : bob().id);
        EXPECT_EQ(model.typingFiguresMove(), c.moves) << c.name;
        // Half a cycle later a moving figure has left the still pose; a resting one never does.
        clock.advance(std::chrono::milliseconds(625));
        drainEvents();
        EXPECT_EQ(model.typingPhase() != zelvo::TypingBounceIndicator::stillPhase, c.moves) << c.name;
    }
}
