// The sidebar row menu: its entries and what each one does.

#include "ZelvoChat/Workspace/WorkspaceRowMenu.h"

#include "ZelvoChat/Workspace/WorkspaceContent.h"

#include "ParlumeCore/Codec/Json.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"

namespace zelvo {

// Builds the menu of a conversation's row from the directory and the inbox, and carries out the
// chosen entry. The methods for the views take the id as text and pass a parsed one to those
// taking a QUuid. activate hands each action to its owner: pinning and marking unread are direct
// calls, while marking read and changing a mute run as detached coroutines through runReported.
// The entries are a snapshot, so a later state shows only when the menu is asked for again.
const std::array<WorkspaceRowMenu::MuteDuration, 5> WorkspaceRowMenu::muteDurations = conversationMuteDurations();

WorkspaceRowMenu::WorkspaceRowMenu(WorkspaceContent& content, QObject* parent) : QObject(parent), content_(content) {}

std::vector<WorkspaceRowMenu::MenuEntry> WorkspaceRowMenu::conversationMenu(const QUuid& chat) const
{
    using Action = MenuEntry::Action;
    const ChatPresentation presentation = content_.directory_.presentations().presentation(chat);
    // A stopped conversation loses its read and archive entries below; pin, mute and settings
    // remain.
    const bool stopped = content_.directory_.context().stoppedStatus(chat).has_value();
    // Without an inbox, or without a count for this chat, these defaults stand, and only the
    // manual mark can make the conversation unread.
    qint64 count = 0;
    bool markingRead = false;
    if (const InboxNotifications* inbox = content_.services_.inbox) {
        const auto& counts = inbox->unreadState().counts();
        if (const auto found = counts.find(chat); found != counts.end()) count = found->second;
        markingRead = inbox->readMarking().markingRead().contains(chat);
    }
    // Either source is enough: a count of 0 with the manual mark set still offers to mark the
    // conversation read.
    const bool unread = count > 0 || presentation.manuallyUnread.value_or(false);
    const bool muted = content_.directory_.mutes().mutedUntil(chat, content_.root_.context().currentDate()).has_value();
    // Asked without a chat, so a mute being changed disables the mute entries in the menu of every
    // row.
    const bool changingMute = content_.directory_.mutes().changingMute();

    // For example, an active conversation with 3 unread messages, neither muted nor archived, gets
    // togglePin, markRead, mute, toggleArchive and settings. Once stopped, it gets togglePin, mute
    // and settings.
    std::vector<MenuEntry> entries;
    if (presentation.pinned)
        entries.push_back(
            {Action::togglePin, QStringLiteral("Désépingler la conversation"), QStringLiteral("pin.slash")});
    else
        entries.push_back({Action::togglePin, QStringLiteral("Épingler la conversation"), QStringLiteral("pin")});
    if (!stopped) {
        if (unread)
            entries.push_back(
                {Action::markRead, QStringLiteral("Marquer comme lue"), QStringLiteral("envelope.open"), !markingRead});
        else
            entries.push_back({Action::markUnread, QStringLiteral("Marquer comme non lue"), QStringLiteral("envelope"),
                               !markingRead});
    }
    // Also offered while the conversation is muted, so another length can be chosen without
    // unmuting first.
    entries.push_back({Action::mute, QStringLiteral("Ta gueule mec"), QStringLiteral("bell.slash"), !changingMute});
    if (muted)
        entries.push_back(
            {Action::unmute, QStringLiteral("Réactiver les notifications"), QStringLiteral("bell"), !changingMute});
    if (!stopped) {
        if (presentation.archived.value_or(false))
            entries.push_back(
                {Action::toggleArchive, QStringLiteral("Désarchiver"), QStringLiteral("archivebox.fill")});
        else
            entries.push_back({Action::toggleArchive, QStringLiteral("Archiver"), QStringLiteral("archivebox")});
    }
    entries.push_back({Action::settings, QStringLiteral("Réglages de la conversation…"), QStringLiteral("gearshape")});
    return entries;
}

void WorkspaceRowMenu::setReadState(bool read, const QUuid& chat)
{
    if (!read) {
        content_.directory_.presentations().markUnread(chat);
        return;
    }
    // Copied, and captured by value with the id: the work is detached, and the caller's chat
    // reference may not last as long.
    const auto mark = content_.services_.markConversationRead;
    parlume::detach(content_.runReported([mark, chat]() -> QCoro::Task<void> {
        // Thrown inside the coroutine so that a missing function is reported in the same way as a
        // failed mark, instead of the click having no effect.
        if (!mark) throw std::runtime_error("read marking is not available");
        co_await mark(chat);
    }));
}

void WorkspaceRowMenu::muteConversation(const QUuid& chat, std::int64_t seconds)
{
    setConversationMute(chat, seconds);
}

void WorkspaceRowMenu::unmuteConversation(const QUuid& chat)
{
    setConversationMute(chat, std::nullopt);
}

void WorkspaceRowMenu::setConversationMute(const QUuid& chat, std::optional<std::int64_t> seconds)
{
    // The pointer turns null if the directory is destroyed before the coroutine body reads it; the
    // mute is then dropped without a report.
    QPointer<ConversationDirectory> directory = &content_.directory_;
    parlume::detach(content_.runReported([directory, chat, seconds]() -> QCoro::Task<void> {
        if (directory) {
            co_await directory->mutes().setMute(seconds, chat);
        }
    }));
}

void WorkspaceRowMenu::activate(MenuEntry::Action action, const QUuid& chat)
{
    using Action = MenuEntry::Action;
    switch (action) {
    case Action::togglePin:
        content_.directory_.presentations().togglePinned(chat);
        return;
    case Action::markRead:
        setReadState(true, chat);
        return;
    case Action::markUnread:
        setReadState(false, chat);
        return;
    case Action::mute:
        // A submenu: the chosen length comes through muteConversation.
        return;
    case Action::unmute:
        unmuteConversation(chat);
        return;
    case Action::toggleArchive:
        content_.root_.navigation().archiveConversation(chat);
        return;
    case Action::settings:
        content_.root_.panels().openSettings(chat);
        return;
    }
}

QList<WorkspaceRowMenu::MenuEntry> WorkspaceRowMenu::menuFor(const QString& chat) const
{
    const auto id = parlume::parseUuidStrict(chat);
    if (!id) return {};
    const std::vector<MenuEntry> entries = conversationMenu(*id);
    return QList<MenuEntry>(entries.begin(), entries.end());
}

void WorkspaceRowMenu::activateMenu(const QString& chat, MenuEntry::Action action)
{
    if (const auto id = parlume::parseUuidStrict(chat)) activate(action, *id);
}

void WorkspaceRowMenu::muteFor(const QString& chat, qint64 seconds)
{
    // Negative lengths stop here, because muteConversation does not test them: -1 does nothing,
    // while 0 is passed on to setMute.
    if (const auto id = parlume::parseUuidStrict(chat); id && seconds >= 0) muteConversation(*id, seconds);
}

} // namespace zelvo
