#pragma once

// The rules of the workspace layout that depend on its width and on what is open: compact under
// 800 points, which columns show, and what the call in progress changes. Pure, so a table of
// widths and states tests them.

#include <QString>

#include <cstdint>

#include "ZelvoChat/Calls/VideoCallModel.h"

namespace zelvo {

struct WorkspaceArrangement {
    // Narrow window: one column at a time.
    bool compact = false;
    bool showsRail = true;
    bool showsSidebar = true;
    // The detail column (the pane, the placeholder or a side panel).
    bool showsDetailColumn = true;
    // A call this device takes part in (not one offered on another device).
    bool callOnThisDevice = false;
    // Neither a call here nor a group ring: the sidebar may reach under the title bar.
    bool callQuiet = true;
    // The selected conversation's pane, with its wallpaper, is what the detail column shows.
    bool showsConversation = false;

    bool operator==(const WorkspaceArrangement&) const = default;

    static constexpr double compactWidth = 800;
    static constexpr double railWidth = 74;
    static constexpr double sidebarWidth = 310;

    struct Inputs {
        double width = 0;
        bool hasSelection = false;
        // A side panel of the root covers the detail column.
        bool showsSecondaryPanel = false;
        bool showsPreferences = false;
        VideoCallModel::State call;
    };
    static WorkspaceArrangement of(const Inputs& inputs);
};

// The text of the unread badge over the conversations entry: none for 0 or less, the number up to
// 99, "99+" beyond.
QString unreadBadgeText(std::int64_t total);
// What a screen reader says of it: the exact total.
QString unreadBadgeLabel(std::int64_t total);

} // namespace zelvo
