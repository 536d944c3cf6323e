#pragma once

// The side panel beside the workspace root's conversation: the conversation's settings, the
// appearance, a contact's profile or the new-conversation form, opened and closed; a panel of
// another conversation closes when the selection changes. It works on the root's state; made with
// the root and gone with it.

#include <QUuid>

#include <optional>

namespace zelvo {

class ConversationList;

// The side panel beside the conversation.
struct WorkspaceChatPanel {
    enum class Kind {
        settings,
        appearance,
        contactProfile,
        newChat,
    };
    Kind kind = Kind::newChat;
    QUuid id;

    bool operator==(const WorkspaceChatPanel&) const = default;
};

class WorkspacePanels {
public:
    explicit WorkspacePanels(ConversationList& root) : root_(root) {}

    const std::optional<WorkspaceChatPanel>& chatPanel() const;
    void setChatPanel(std::optional<WorkspaceChatPanel> panel);
    void openNewChatPanel();
    // A settings, appearance or contact-profile panel; nothing else changes.
    void showPanel(const WorkspaceChatPanel& panel);
    void closePanel();
    // The new-conversation form offers its close action only while a panel is open.
    bool hasPanelCloseAction() const;
    // Selects the conversation (unless it is already selected) and opens its settings panel.
    void openSettings(const QUuid& conversation);

private:
    ConversationList& root_;
};

} // namespace zelvo
