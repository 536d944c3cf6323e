// Sending a group message (now or scheduled) with its attachment and notification previews, the
// validity query, attachment transfers, and the lifetimes of messages and of the group.

#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Attachments/AttachmentDownload.h"
#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ParlumeCore/Direct/RelayAvailability.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Messages/VoiceNotificationPreview.h"

#include <algorithm>

namespace parlume {

namespace {

[[noreturn]] void invalidFile()
{
    throw MessagingError(MessagingError::Case::invalidFile);
}

// Both validity queries use this address, so they ask about the same group in the same way.
QUrl validityEndpoint(const RelayDoor& door, const QUuid& group)
{
    return door.url(QStringLiteral("v1/message-validity"), {{QStringLiteral("group"), uuidText(group)}});
}

} // namespace

// ----- Sending --------------------------------------------------------------------------------

std::optional<std::map<QString, QString>> GroupClient::notificationPreviews(const GroupPost& post, const QUuid& id,
                                                                            const GroupChat& group,
                                                                            const std::vector<QUuid>& recipients,
                                                                            const DeviceIdentity& identity,
                                                                            const SendOptions& options) const
{
    // A silent message and a wizz announce nothing.
    if (options.silent || options.wizz) return std::nullopt;
    // Picks the announced text. Non-empty text wins and is rendered together with the file and
    // voice excerpt; a voice excerpt stands alone only when there is no text. A file with neither
    // leaves the source empty, and no preview is made.
    QString source;
    if (!post.text.isEmpty())
        source =
            MessageContent::make(post.text, {.file = post.file, .voiceExcerpt = post.voiceExcerpt}).notificationText();
    else if (post.voiceExcerpt)
        source = *post.voiceExcerpt;
    if (source.isEmpty()) return std::nullopt;

    // A scheduled message is previewed with its planned send time, not the moment it is handed
    // over.
    const QDateTime sendDate = options.sendAt.value_or(QDateTime::currentDateTimeUtc());
    // The message's own lifetime takes precedence; the group's lifetime fills in only when the
    // message has none.
    const auto lifetime = options.lifetime ? options.lifetime : options.groupLifetime;
    std::map<QString, QString> previews;
    // Walks the member records rather than the recipient ids because the member's key is needed.
    // This device is skipped, and so is a recipient id without a member record.
    for (const auto& member : group.members) {
        if (member.id == door.device() ||
            std::find(recipients.begin(), recipients.end(), member.id) == recipients.end())
            continue;
        // Declared outside the try block because the sealing step after it still uses the key.
        secretbox::SecretBytes key;
        try {
            key = voiceNotificationKey(identity, member.key, door.device(), member.id);
        } catch (const std::exception&) {
            // A member whose key gives no preview key simply gets no preview.
            continue;
        }
        // Sealing may yield nothing, in which case this member has no entry. Entries are keyed by
        // the member's id as text.
        if (auto sealed =
                VoiceNotificationPreview::sealed(source, sendDate, lifetime, key.bytes(), id, door.device(), member.id))
            previews.emplace(uuidText(member.id), std::move(*sealed));
    }
    // An empty map is reported as nullopt, so a returned map holds at least one preview.
    if (previews.empty()) return std::nullopt;
    return previews;
}

// Builds the command for immediate sending; scheduled messages fill a Submission in send instead.
// Packets and previews are taken over by move.
GroupClient::Command GroupClient::sendCommand(const QUuid& id, std::vector<GroupPacket> packets,
                                              const SendOptions& options,
                                              std::optional<std::map<QString, QString>> previews) const
{
    Command command;
    if (options.silent) command.silent = true;
    command.action = QStringLiteral("send");
    command.id = id;
    // Carries only the message's own lifetime; the group lifetime in the options is used for the
    // previews, not here.
    if (options.lifetime) command.seconds = rawValue(*options.lifetime);
    command.packets = std::move(packets);
    // True for both ways of supplying a file, and also when skipUpload is set, because the message
    // still has an attachment even if this call does not transfer it.
    command.attachment = options.sealedFile.has_value() || options.attachment != nullptr;
    command.voiceNotifications = std::move(previews);
    return command;
}

// Seals and checks first, uploads second, announces last. A failed upload throws before the
// message command goes out, so recipients are not told of a file that did not arrive.
QCoro::Task<void> GroupClient::send(GroupPost post, QUuid id, GroupChat group, std::vector<QUuid> recipients,
                                    DeviceIdentity identity, SendOptions options, CancellationToken cancellation) const
{
    const GroupClient client = *this;
    auto packets = client.sealPackets(encodeJson(post), group, id, recipients, identity, GroupPacket::Purpose::message);

    const bool hasAttachment = options.sealedFile.has_value() || options.attachment != nullptr;
    // A described file and supplied data must come together. A post with a file but no data is
    // refused, and so is data without a description.
    if (post.file.has_value() != hasAttachment) invalidFile();
    // Only one source may be given, and a prepared attachment must match the file described in the
    // post. The dereference is valid because the check above has established that post.file is
    // set.
    if (options.attachment && (options.sealedFile || options.attachment->file() != *post.file)) invalidFile();

    auto previews = client.notificationPreviews(post, id, group, recipients, identity, options);

    if (options.sealedFile) {
        // The token is copied because the schedule or request step further down still needs it.
        co_await client.uploadAttachmentData(*options.sealedFile, group.id, id, cancellation);
    }
    // skipUpload affects only a prepared attachment; data given as sealedFile is uploaded
    // regardless.
    if (options.attachment && !options.skipUpload) {
        RelayRequest upload = client.attachmentRequest(group.id, id);
        co_await options.attachment->upload(client.door, std::move(upload), cancellation);
    }

    // The scheduled path moves packets and previews away, so it has to return before the immediate
    // path, which would use them again.
    if (options.sendAt) {
        ScheduledMessageClient::Submission submission;
        submission.id = id;
        // The send date is handed over as Unix seconds.
        submission.sendAt = unixSecondsFromDate(*options.sendAt);
        if (options.lifetime) submission.seconds = rawValue(*options.lifetime);
        submission.packets = std::move(packets);
        submission.attachment = hasAttachment;
        submission.voiceNotifications = std::move(previews);
        co_await client.scheduledMessages(group.id).schedule(std::move(submission), std::move(cancellation));
        co_return;
    }
    FrameOptions frame{.command = client.sendCommand(id, std::move(packets), options, std::move(previews)),
                       .wizz = options.wizz};
    co_await client.request(group.id, std::move(frame), std::move(cancellation));
}

// ----- Validity -------------------------------------------------------------------------------

QCoro::Task<QSet<QUuid>> GroupClient::unavailableMessages(QSet<QUuid> ids, QUuid group,
                                                          CancellationToken cancellation) const
{
    // The set is used up by the move; the result says which of the given ids are unavailable.
    QSet<QUuid> unavailable =
        co_await unavailableMessagesAmong(std::move(ids), validityEndpoint(door, group), door, std::move(cancellation));
    co_return unavailable;
}

QCoro::Task<std::optional<QSet<QUuid>>> GroupClient::unavailableMessagesIn(QList<QUuid> ids, QUuid group,
                                                                           CancellationToken cancellation) const
{
    // The parlume:: prefix is needed to reach the free function, since the member of the same name
    // would be found first. The optional is passed through as it is, so callers can tell nullopt
    // from an empty set.
    std::optional<QSet<QUuid>> unavailable = co_await parlume::unavailableMessagesIn(
        std::move(ids), validityEndpoint(door, group), door, std::move(cancellation));
    co_return unavailable;
}

// ----- Attachments ----------------------------------------------------------------------------

RelayRequest GroupClient::attachmentRequest(const QUuid& group, const QUuid& message) const
{
    // Group and message id together name one attachment, so upload and download build their
    // address here and agree on it.
    RelayRequest request =
        authorized(door.url(QStringLiteral("v1/attachments"),
                            {{QStringLiteral("group"), uuidText(group)}, {QStringLiteral("id"), uuidText(message)}}));
    // Transfers get their own time limit in place of the request's default.
    request.timeout = attachmentTimeout;
    return request;
}

QCoro::Task<void> GroupClient::uploadAttachmentData(QByteArray sealed, QUuid group, QUuid message,
                                                    CancellationToken cancellation) const
{
    RelayRequest request = attachmentRequest(group, message);
    request.method = "PUT";
    request.setHeader("Content-Type", "application/octet-stream");
    // Expects bytes that are already sealed; nothing is encrypted on this path.
    request.body = std::move(sealed);
    co_await door.send(std::move(request), std::move(cancellation));
}

ScheduledMessageClient GroupClient::scheduledMessages(const QUuid& group) const
{
    return ScheduledMessageClient::group(door, group);
}

QCoro::Task<AttachmentBytes> GroupClient::fetchSealedAttachment(MessageFile file, QUuid group, QUuid message,
                                                                CancellationToken cancellation) const
{
    // Returns the file still sealed. In this class it serves as the fetch step of the image cache
    // in downloadAttachment.
    AttachmentBytes bytes =
        co_await downloadSealed(door, std::move(file), attachmentRequest(group, message), std::move(cancellation));
    co_return bytes;
}

QCoro::Task<AttachmentBytes> GroupClient::downloadAttachment(MessageFile file, QUuid group, QUuid message,
                                                             std::optional<QDateTime> expiresAt,
                                                             bool keepTemporaryPhoto,
                                                             CancellationToken cancellation) const
{
    // Both conditions must hold. A chunked file within the download limit still goes through the
    // cache, and so does a file without the chunked flag, since an unset flag counts as false. The
    // expiry date and keepTemporaryPhoto matter only on the cache path.
    if (file.chunked.value_or(false) && !fitsDownloadLimit(file)) {
        // Too large for the cache: fetched and opened part by part, straight to a private file.
        AttachmentBytes bytes = co_await downloadParts(door, std::move(file), attachmentRequest(group, message), false,
                                                       std::move(cancellation));
        co_return bytes;
    }
    // The fetch step holds a copy of the client: the cache may run it after this call has moved on.
    EncryptedImageCache::Fetch fetch = [client = *this, file, message, group, cancellation]() {
        return client.fetchSealedAttachment(file, group, message, cancellation);
    };
    // The account name goes to the cache along with the group and message ids.
    const QString account = imageAccount.name;
    AttachmentBytes bytes = co_await EncryptedImageCache::shared().cachedFile(
        std::move(file), group, message, account, std::move(expiresAt), std::move(fetch), keepTemporaryPhoto,
        std::move(cancellation));
    co_return bytes;
}

// ----- Lifetimes ------------------------------------------------------------------------------

QCoro::Task<void> GroupClient::setLifetime(std::optional<MessageLifetime> lifetime, QUuid group, QUuid message,
                                           CancellationToken cancellation) const
{
    // One method covers two actions: a lifetime sends "duration" with its seconds, while nullopt
    // sends "delete" without any. Passing nullopt therefore deletes the message rather than
    // lifting its limit.
    Command command;
    command.action = lifetime ? QStringLiteral("duration") : QStringLiteral("delete");
    command.id = message;
    if (lifetime) command.seconds = rawValue(*lifetime);
    FrameOptions frame{.command = std::move(command)};
    co_await request(group, std::move(frame), std::move(cancellation));
}

QCoro::Task<void> GroupClient::setTimer(MessageLifetime timer, QUuid group, CancellationToken cancellation) const
{
    Command command;
    command.action = QStringLiteral("timer");
    // The timer belongs to the group, so the group's own id fills the field that holds a message
    // id in setLifetime.
    command.id = group;
    command.seconds = rawValue(timer);
    FrameOptions frame{.command = std::move(command)};
    co_await request(group, std::move(frame), std::move(cancellation));
}

} // namespace parlume
