#pragma once

// The menu of a conversation's row in the sidebar: its entries for the conversation as it is now
// (pin, read or unread, mute and its lengths, unmute, archive, settings) and what each entry does.
// A failure of an entry shows in the workspace alert. Owned by the workspace content.

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ZelvoChat/ChatPresentation/ConversationMenuEntry.h"

namespace zelvo {

class WorkspaceContent;

class WorkspaceRowMenu : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the workspace content")

public:
    using MenuEntry = ConversationMenuEntry;
    using MuteDuration = ConversationMuteDuration;
    static const std::array<MuteDuration, 5> muteDurations;

    explicit WorkspaceRowMenu(WorkspaceContent& content, QObject* parent = nullptr);

    std::vector<MenuEntry> conversationMenu(const QUuid& chat) const;
    void setReadState(bool read, const QUuid& chat);
    void muteConversation(const QUuid& chat, std::int64_t seconds);
    void unmuteConversation(const QUuid& chat);
    // Runs one entry of the menu.
    void activate(MenuEntry::Action action, const QUuid& chat);

    // For the views, by the conversation's id in text; an id that does not parse does nothing.
    Q_INVOKABLE QList<zelvo::ConversationMenuEntry> menuFor(const QString& chat) const;
    // The lengths of the mute submenu, in order.
    Q_INVOKABLE QList<zelvo::ConversationMuteDuration> muteChoices() const
    {
        return QList<MuteDuration>(muteDurations.begin(), muteDurations.end());
    }
    Q_INVOKABLE void activateMenu(const QString& chat, zelvo::ConversationMenu::Action action);
    Q_INVOKABLE void muteFor(const QString& chat, qint64 seconds);

private:
    void setConversationMute(const QUuid& chat, std::optional<std::int64_t> seconds);

    WorkspaceContent& content_;
};

} // namespace zelvo
