#include "ZelvoChat/Workspace/WorkspaceContent.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"

namespace zelvo {

const std::array<WorkspaceContent::MuteDuration, 5> WorkspaceContent::muteDurations = conversationMuteDurations();

std::vector<WorkspaceContent::MenuEntry> WorkspaceContent::conversationMenu(const QUuid& chat) const
{
    using Action = MenuEntry::Action;
    const ChatPresentation presentation = directory_.presentations().presentation(chat);
    const bool stopped = directory_.context().stoppedStatus(chat).has_value();
    qint64 count = 0;
    bool markingRead = false;
    if (const InboxNotifications* inbox = services_.inbox) {
        if (const auto found = inbox->counts().find(chat); found != inbox->counts().end()) count = found->second;
        markingRead = inbox->markingRead().contains(chat);
    }
    const bool unread = count > 0 || presentation.manuallyUnread.value_or(false);
    const bool muted = directory_.mutes().mutedUntil(chat, root_.currentDate()).has_value();
    const bool changingMute = directory_.mutes().changingMute();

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

QCoro::Task<void> WorkspaceContent::runReported(std::function<QCoro::Task<void>()> action)
{
    const parlume::CancellationToken lifetime = lifetime_.token();
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    lifetime.throwIfCancelled();
    if (failure) reportFailure(failure);
}

void WorkspaceContent::setReadState(bool read, const QUuid& chat)
{
    if (!read) {
        directory_.presentations().markUnread(chat);
        return;
    }
    const auto mark = services_.markConversationRead;
    parlume::detach(runReported([mark, chat]() -> QCoro::Task<void> {
        if (!mark) throw std::runtime_error("read marking is not available");
        co_await mark(chat);
    }));
}

void WorkspaceContent::muteConversation(const QUuid& chat, std::int64_t seconds)
{
    setConversationMute(chat, seconds);
}

void WorkspaceContent::unmuteConversation(const QUuid& chat)
{
    setConversationMute(chat, std::nullopt);
}

void WorkspaceContent::setConversationMute(const QUuid& chat, std::optional<std::int64_t> seconds)
{
    QPointer<ConversationDirectory> directory = &directory_;
    parlume::detach(runReported([directory, chat, seconds]() -> QCoro::Task<void> {
        if (directory) {
            co_await directory->mutes().setMute(seconds, chat);
        }
    }));
}

void WorkspaceContent::activate(MenuEntry::Action action, const QUuid& chat)
{
    using Action = MenuEntry::Action;
    switch (action) {
    case Action::togglePin:
        directory_.presentations().togglePinned(chat);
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
        root_.archiveConversation(chat);
        return;
    case Action::settings:
        root_.openSettings(chat);
        return;
    }
}

} // namespace zelvo
