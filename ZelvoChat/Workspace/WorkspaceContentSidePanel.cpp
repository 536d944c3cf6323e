#include "ZelvoChat/Workspace/WorkspaceContent.h"

#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

using ChatPanel = ConversationList::ChatPanel;

WorkspaceContent::Panel WorkspaceContent::panelContent() const
{
    Panel panel;
    const auto& open = root_.panels().chatPanel();
    if (!open) return panel;
    panel.id = open->id;
    switch (open->kind) {
    case ChatPanel::Kind::newChat:
        panel.kind = Panel::Kind::newChat;
        panel.id = QUuid();
        return panel;
    case ChatPanel::Kind::appearance:
        panel.kind = Panel::Kind::appearance;
        return panel;
    case ChatPanel::Kind::contactProfile:
        panel.contact = directory_.names().contact(open->id);
        panel.kind = panel.contact ? Panel::Kind::contactProfile : Panel::Kind::contactProfileGone;
        if (!panel.contact) panel.backTitle = contactProfileTitle;
        return panel;
    case ChatPanel::Kind::settings:
        // An accepted group wins over a contact with the same id, as long as its client builds.
        if (auto group = acceptedGroupWith(open->id); group && groupClientBuilds()) {
            panel.kind = Panel::Kind::groupSettings;
            panel.group = std::move(group);
            return panel;
        }
        panel.contact = directory_.names().contact(open->id);
        if (panel.contact) panel.kind = Panel::Kind::directSettings;
        return panel;
    }
    return panel;
}

void WorkspaceContent::panelBack()
{
    const auto& open = root_.panels().chatPanel();
    if (!open) return;
    // The profile of a contact that is gone has only its back button, which closes the panel.
    const bool gone = panelContent().kind == Panel::Kind::contactProfileGone;
    if (!gone && (open->kind == ChatPanel::Kind::appearance || open->kind == ChatPanel::Kind::contactProfile))
        root_.panels().showPanel(ChatPanel{.kind = ChatPanel::Kind::settings, .id = open->id});
    else
        root_.panels().closePanel();
}

WorkspaceContent::ConversationSettingsActions WorkspaceContent::settingsActions(const QUuid& chat) const
{
    const QPointer<ConversationList> root = &root_;
    return {
        .archive =
            [root, chat] {
                if (root) root->navigation().archiveConversation(chat);
            },
        .deleteHistory = [root, chat]() -> QCoro::Task<void> {
            if (!root) throw parlume::CancelledError();
            co_await root->navigation().removeConversation(chat);
        },
    };
}

void WorkspaceContent::openAppearance(const QUuid& chat)
{
    root_.panels().showPanel(ChatPanel{.kind = ChatPanel::Kind::appearance, .id = chat});
}

void WorkspaceContent::openContactProfile(const QUuid& chat)
{
    root_.panels().showPanel(ChatPanel{.kind = ChatPanel::Kind::contactProfile, .id = chat});
}

} // namespace zelvo
