// One new message of a group thread page: opened with this device's key, previewed, fetched ahead
// when its attachment calls for it, queued for its delivery receipt, and, when it counts as
// unread, recorded and announced.

#include "ZelvoChat/Inbox/InboxNotifications.h"

#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/Attachments/AttachmentDownloads.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Conversation/AutomaticDownloads.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

using parlume::MessageFile;

bool InboxNotifications::shouldPrefetchInboxAttachment(const MessageFile& file,
                                                       const std::optional<QDateTime>& expiresAt) const
{
    if (!zelvo::automaticAttachmentDownloadsEnabled(context_.settings()) || !file.canPrefetch()) return false;
    if (shouldDownloadAutomatically(file, expiresAt)) return true;
    if (file.temporaryMeetingNotes.value_or(false)) return false;
    if (file.kind != MessageFile::Kind::video && file.kind != MessageFile::Kind::document) return false;
    // Never into a default folder: the sender, not the user, would choose what lands there.
    return context_.environment().downloads && context_.environment().downloads->hasChosenDestination();
}

void InboxNotifications::prefetchGroupAttachment(const MessageFile& file, const parlume::GroupMessage& message,
                                                 const QUuid& group, const ConversationDirectory& directory,
                                                 std::optional<QDateTime> expiresAt)
{
    if (!shouldPrefetchInboxAttachment(file, expiresAt) || !directory.settings()) return;
    const auto configuration = directory.settings()->relayConfiguration();
    // A background fetch that cannot start is left alone: the message is still taken in.
    try {
        auto client = std::make_shared<parlume::GroupClient>(configuration, context_.clock());
        const QUuid id = message.id;
        enqueuePrefetch(
            file, id, group, configuration,
            [client, file, group, id, expiresAt](bool keepPhoto, parlume::CancellationToken token) {
                return client->downloadAttachment(file, group, id, expiresAt, keepPhoto, std::move(token));
            },
            expiresAt);
    } catch (...) {
        // Without a client there is no prefetch; the transcript downloads the file when shown.
        qCWarning(lcInbox) << "A group attachment could not be queued for prefetch:"
                           << failureSummary(std::current_exception());
    }
}

std::optional<OfflineHistoryRow>
InboxNotifications::receiveGroupMessage(const parlume::GroupMessage& message, const VerifiedGroup& group,
                                        const parlume::DeviceIdentity& identity, const QUuid& device,
                                        const ConversationDirectory& directory, bool muted, bool countsUnread)
{
    const QUuid chat = group.id();
    const auto removedThrough = directory.presentation(chat).removedThrough;
    if (removedThrough && *removedThrough >= message.sequence) return std::nullopt;
    if (message.expiresAt && *message.expiresAt <= now()) return std::nullopt;
    const auto author = message.author();
    if (!author) return std::nullopt;
    // Opening checks the sender against the members known here: a stranger's message gives none.
    auto row = OfflineHistoryRow::fromGroupMessage(message, group.details.group, device, identity, currentDate());
    if (!row) return std::nullopt;

    updatePreview(row->message, chat);
    if (*author == device) return row;

    const auto& content = row->message.content;
    if (content.file) prefetchGroupAttachment(*content.file, message, chat, directory, row->message.expiresAt);

    pendingGroupReceipts_[chat].insert(message.sequence);
    if (!countsUnread) return row;

    const bool silentPacket = message.packet && message.packet->silent.value_or(false);
    const bool stopped = directory.stoppedStatus(*author).has_value();
    const bool wizz = content.isWizz();
    if (wizz && !silentPacket && !message.isFromHistory() && !stopped) receiveWizz(chat, message.sentAt, muted);

    std::optional<parlume::DeviceProfile> profile;
    if (!stopped) {
        if (const auto found = directory.groupProfiles().find(*author); found != directory.groupProfiles().end())
            profile = found->second;
        else if (const auto contact = directory.contactProfiles().find(*author);
                 contact != directory.contactProfiles().end())
            profile = contact->second;
    }
    QString title;
    if (const auto name = directory.participantName(*author))
        title = *name;
    else if (profile && profile->pseudo)
        title = *profile->pseudo;
    else if (const auto member = group.details.group.member(*author))
        title = member->name;
    else
        title = group.details.group.title;
    const std::optional<QByteArray> avatar = profile ? profile->avatar : std::nullopt;
    const QString body = content.notificationText();
    const bool silent = muted || silentPacket || wizz;

    if (!recordUnread(chat, message.id, message.sequence, message.expiresAt)) return row;
    if (!silent) notifyMessage(InboxSelection{chat}, *author, title, avatar, body, message.id, message.sentAt);
    return row;
}

} // namespace zelvo
