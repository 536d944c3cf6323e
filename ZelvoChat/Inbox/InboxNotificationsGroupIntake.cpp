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

std::optional<OfflineHistoryRow>
InboxNotifications::receiveGroupMessage(const parlume::GroupMessage& message, const VerifiedGroup& group,
                                        const parlume::DeviceIdentity& identity, const QUuid& device,
                                        const ConversationDirectory& directory, bool muted, bool countsUnread)
{
    const QUuid chat = group.id();
    const auto removedThrough = directory.presentations().presentation(chat).removedThrough;
    if (removedThrough && *removedThrough >= message.sequence) return std::nullopt;
    if (message.expiresAt && *message.expiresAt <= context_.now()) return std::nullopt;
    const auto author = message.author();
    if (!author) return std::nullopt;
    // Opening checks the sender against the members known here: a stranger's message gives none.
    auto row =
        OfflineHistoryRow::fromGroupMessage(message, group.details.group, device, identity, context_.currentDate());
    if (!row) return std::nullopt;

    previews_.updatePreview(row->message, chat);
    if (*author == device) return row;

    const auto& content = row->message.content;
    if (content.file) prefetch_.prefetchGroup(*content.file, message, chat, directory, row->message.expiresAt);

    readMarking_.pendingGroupReceipts()[chat].insert(message.sequence);
    if (!countsUnread) return row;

    const bool silentPacket = message.packet && message.packet->silent.value_or(false);
    const bool stopped = directory.context().stoppedStatus(*author).has_value();
    const bool wizz = content.isWizz();
    if (wizz && !silentPacket && !message.isFromHistory() && !stopped)
        decisions_.receiveWizz(chat, message.sentAt, muted);

    std::optional<parlume::DeviceProfile> profile;
    if (const auto* known = stopped ? nullptr : directory.profiles().memberProfileOf(*author)) profile = *known;
    QString title;
    if (const auto name = directory.names().participantName(*author))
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

    if (!readMarking_.recordUnread(chat, message.id, message.sequence, message.expiresAt)) return row;
    if (!silent)
        decisions_.notifyMessage(InboxSelection{chat}, *author, title, avatar, body, message.id, message.sentAt);
    return row;
}

} // namespace zelvo
