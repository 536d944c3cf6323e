#pragma once

// What covers the workspace root's conversation besides a sheet or a side panel: the preferences,
// the bug-report form and an expanded attachment video. It works on the root's state; made with the
// root and gone with it.

namespace zelvo {

class ConversationList;

class WorkspaceCovers {
public:
    explicit WorkspaceCovers(ConversationList& root) : root_(root) {}

    bool showPreferences() const;
    void setShowPreferences(bool shown);
    bool showBugReport() const;
    void setShowBugReport(bool shown);
    // An expanded attachment video covers the workspace.
    bool videoExpanded() const;
    void setVideoExpanded(bool expanded);

private:
    ConversationList& root_;
};

} // namespace zelvo
