// The workspace root's side panels: the panel beside the conversation opened and closed.

#include "ZelvoChat/Workspace/WorkspacePanels.h"

#include "ZelvoChat/Workspace/ConversationList.h"

namespace zelvo {

const std::optional<WorkspaceChatPanel>& WorkspacePanels::chatPanel() const
{
    return root_.chatPanel_;
}

void WorkspacePanels::setChatPanel(std::optional<WorkspaceChatPanel> panel)
{
    if (root_.chatPanel_ == panel) return;
    root_.chatPanel_ = panel;
    Q_EMIT root_.chatPanelChanged();
    root_.reading_.inViewMayHaveChanged();
}

void WorkspacePanels::openNewChatPanel()
{
    setChatPanel(WorkspaceChatPanel{.kind = WorkspaceChatPanel::Kind::newChat});
}

void WorkspacePanels::showPanel(const WorkspaceChatPanel& panel)
{
    setChatPanel(panel);
}

void WorkspacePanels::closePanel()
{
    setChatPanel(std::nullopt);
}

bool WorkspacePanels::hasPanelCloseAction() const
{
    return root_.chatPanel_.has_value();
}

void WorkspacePanels::openSettings(const QUuid& conversation)
{
    // Selecting first: the selection observer then sees the panel of the new selection and keeps it
    // (and an already selected conversation keeps its pane).
    root_.setSelection(conversation);
    setChatPanel(WorkspaceChatPanel{.kind = WorkspaceChatPanel::Kind::settings, .id = conversation});
}

} // namespace zelvo
