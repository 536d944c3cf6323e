#include "ZelvoChat/Workspace/WorkspaceContent.h"

#include "ParlumeCore/Codec/Json.h"

// The actions the views reach with a conversation's id as text; an id that does not parse does
// nothing.

namespace zelvo {

QList<WorkspaceContent::MenuEntry> WorkspaceContent::menuFor(const QString& chat) const
{
    const auto id = parlume::parseUuidStrict(chat);
    if (!id) return {};
    const std::vector<MenuEntry> entries = conversationMenu(*id);
    return QList<MenuEntry>(entries.begin(), entries.end());
}

void WorkspaceContent::activateMenu(const QString& chat, MenuEntry::Action action)
{
    if (const auto id = parlume::parseUuidStrict(chat)) activate(action, *id);
}

void WorkspaceContent::muteFor(const QString& chat, qint64 seconds)
{
    if (const auto id = parlume::parseUuidStrict(chat); id && seconds >= 0) muteConversation(*id, seconds);
}

void WorkspaceContent::requestCallJoinFor(const QString& chat)
{
    if (const auto id = parlume::parseUuidStrict(chat)) requestCallJoin(*id);
}

void WorkspaceContent::openSettingsFor(const QString& chat)
{
    if (const auto id = parlume::parseUuidStrict(chat)) root_.panels().openSettings(*id);
}

} // namespace zelvo
