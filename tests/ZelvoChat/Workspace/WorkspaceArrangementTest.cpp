// The layout's width rule and what a selection, a side panel, the preferences and calls change,
// and the text of the unread badge.

#include "ZelvoChat/Workspace/WorkspaceArrangement.h"

#include <QUuid>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using zelvo::WorkspaceArrangement;

TEST(WorkspaceArrangementTest, TheWidthRuleAndWhatIsOpen)
{
    const QUuid call = QUuid::createUuid();
    struct Row {
        const char* what;
        WorkspaceArrangement::Inputs inputs;
        bool compact, rail, sidebar, detail, conversation;
    };
    const std::vector<Row> rows{
        {"800, nothing open", {.width = 800}, false, true, true, true, false},
        {"800, a selection", {.width = 800, .hasSelection = true}, false, true, true, true, true},
        {"799, nothing open", {.width = 799}, true, true, true, false, false},
        {"799, a selection", {.width = 799, .hasSelection = true}, true, false, false, true, true},
        {"799, a side panel", {.width = 799, .showsSecondaryPanel = true}, true, false, false, true, false},
        {"799, a selection under the preferences",
         {.width = 799, .hasSelection = true, .showsPreferences = true},
         true,
         true,
         false,
         true,
         true},
        {"800, a call",
         {.width = 800, .hasSelection = true, .call = {.activeCallID = call}},
         false,
         true,
         true,
         true,
         false},
        {"a group ring",
         {.width = 900, .hasSelection = true, .call = {.groupRing = call}},
         false,
         true,
         true,
         true,
         false},
    };
    for (const Row& row : rows) {
        const WorkspaceArrangement a = WorkspaceArrangement::of(row.inputs);
        EXPECT_EQ(a.compact, row.compact) << row.what;
        EXPECT_EQ(a.showsRail, row.rail) << row.what;
        EXPECT_EQ(a.showsSidebar, row.sidebar) << row.what;
        EXPECT_EQ(a.showsDetailColumn, row.detail) << row.what;
        EXPECT_EQ(a.showsConversation, row.conversation) << row.what;
    }
}

TEST(WorkspaceArrangementTest, ACallOfferedOnAnotherDeviceIsNotACallHere)
{
    const QUuid call = QUuid::createUuid();
    const auto here = WorkspaceArrangement::of({.width = 1000, .call = {.activeCallID = call}});
    EXPECT_TRUE(here.callOnThisDevice);
    EXPECT_FALSE(here.callQuiet);
    const auto elsewhere =
        WorkspaceArrangement::of({.width = 1000, .call = {.activeCallID = call, .offeredOnOtherDevice = true}});
    EXPECT_FALSE(elsewhere.callOnThisDevice);
    EXPECT_TRUE(elsewhere.callQuiet);
    EXPECT_FALSE(WorkspaceArrangement::of({.width = 1000, .call = {.groupRing = call}}).callQuiet);
}

TEST(WorkspaceArrangementTest, TheUnreadBadge)
{
    const std::vector<std::pair<std::int64_t, QString>> rows{{-3, ""},   {0, ""},      {1, "1"},
                                                             {99, "99"}, {100, "99+"}, {250, "99+"}};
    for (const auto& [total, text] : rows)
        EXPECT_EQ(zelvo::unreadBadgeText(total), text) << total;
    EXPECT_EQ(zelvo::unreadBadgeLabel(250), QStringLiteral("250 messages non lus"));
}
