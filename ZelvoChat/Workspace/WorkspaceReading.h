#pragma once

// The conversation the user looks at in the workspace root: none under the preferences, a sheet,
// the expanded video or a side panel. The inbox is told which one it is and whether the window has
// focus, and the conversation is marked read while it is seen. It works on the root's state; made
// with the root and gone with it.

#include <QUuid>

#include <functional>
#include <optional>

namespace zelvo {

class ConversationList;

class WorkspaceReading {
public:
    explicit WorkspaceReading(ConversationList& root) : root_(root) {}

    // The conversation the user sees: none under the preferences, a sheet, the expanded video or a
    // side panel.
    std::optional<QUuid> conversationInView() const;
    // Tells the inbox which conversation the user is looking at, and marks it read.
    void updateInboxForeground();
    // The conversation the user looks at (in view, the window focused, no sheet over it) is marked
    // read when it holds unread messages: its counts and the launcher badge fall, and its sender
    // gets the read receipts. A failure is tried again at the next change of view or counts. A
    // conversation whose view acknowledges the rows seen is left to it: a reader scrolled up has
    // not read what arrives below.
    void readConversationInView();
    // Whether the view showing `chat` acknowledges as read only the rows the user saw (a
    // transcript does): such a conversation is never marked read whole for being in view.
    void setAcknowledgesSeenRows(std::function<bool(QUuid)> rule) { acknowledgesSeenRows_ = std::move(rule); }
    // Something that covers the conversation or the selection changed: the notice and the inbox
    // follow when the conversation in view is another.
    void inViewMayHaveChanged();

private:
    ConversationList& root_;
    std::function<bool(QUuid)> acknowledgesSeenRows_;
    std::optional<QUuid> lastInView_;
};

} // namespace zelvo
