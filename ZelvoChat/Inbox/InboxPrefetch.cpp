// Attachments of new messages fetched without the user asking: handed to the prefetcher, which
// downloads them through the conversation's client (filling the image cache); videos and
// documents are then saved into the download folder.

#include "ZelvoChat/Inbox/InboxPrefetch.h"

#include "ParlumeCore/Attachments/AttachmentPrefetcher.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Messages/MessageEnvelope.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Attachments/AttachmentDownloads.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Conversation/AutomaticDownloads.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

using parlume::MessageFile;

InboxPrefetch::InboxPrefetch(InboxContext& context, QObject* parent) : QObject(parent), context_(context) {}

InboxPrefetch::~InboxPrefetch()
{
    lifetime_.cancel();
}

bool InboxPrefetch::shouldDownloadAutomatically(const MessageFile& file,
                                                const std::optional<QDateTime>& expiresAt) const
{
    return zelvo::shouldDownloadAutomatically(file, expiresAt, context_.currentDate(),
                                              zelvo::automaticAttachmentDownloadsEnabled(context_.settings()));
}

bool InboxPrefetch::shouldPrefetch(const MessageFile& file, const std::optional<QDateTime>& expiresAt) const
{
    if (!zelvo::automaticAttachmentDownloadsEnabled(context_.settings()) || !file.canPrefetch()) return false;
    if (shouldDownloadAutomatically(file, expiresAt)) return true;
    if (file.temporaryMeetingNotes.value_or(false)) return false;
    if (file.kind != MessageFile::Kind::video && file.kind != MessageFile::Kind::document) return false;
    // Never into a default folder: the sender, not the user, would choose what lands there.
    return context_.environment().downloads && context_.environment().downloads->hasChosenDestination();
}

void InboxPrefetch::enqueue(const MessageFile& file, const QUuid& message, const QUuid& chat,
                            const parlume::RelayConfiguration& configuration, Download download,
                            std::optional<QDateTime> expiresAt)
{
    if (!context_.environment().prefetcher) return;
    AttachmentDownloads* downloads = context_.environment().downloads;
    auto job = [this, lifetime = lifetime_.token(), file, message, download = std::move(download), expiresAt,
                downloads](parlume::CancellationToken token) -> QCoro::Task<void> {
        lifetime.throwIfCancelled();
        if (!zelvo::automaticAttachmentDownloadsEnabled(context_.settings())) throw parlume::CancelledError();
        const bool keepPhoto = shouldDownloadAutomatically(file, expiresAt);
        auto bytes = co_await download(keepPhoto, token);
        if (token.isCancelled()) throw parlume::CancelledError();
        const bool saved = !file.temporaryMeetingNotes.value_or(false) &&
                           (file.kind == MessageFile::Kind::video || file.kind == MessageFile::Kind::document);
        if (!saved || !downloads) co_return;
        co_await downloads->save(std::move(bytes), file.name, message, true);
    };
    context_.environment().prefetcher->enqueue(file, message, chat, configuration, std::move(job));
}

void InboxPrefetch::prefetchDirect(const MessageFile& file, const parlume::MessageEnvelope& message,
                                   const parlume::ConversationSettings::Contact& contact,
                                   const ConversationDirectory& directory, std::optional<QDateTime> expiresAt)
{
    if (!shouldPrefetch(file, expiresAt) || !directory.context().settings()) return;
    const auto configuration = directory.context().settings()->relayConfiguration(contact);
    // A background fetch that cannot start is left alone: the message is still taken in.
    try {
        auto client = std::make_shared<parlume::RelayClient>(configuration, context_.clock());
        const QUuid id = message.id;
        enqueue(
            file, id, contact.id, configuration,
            [client, file, id, expiresAt](bool keepPhoto, parlume::CancellationToken token) {
                return client->downloadAttachment(file, id, expiresAt, keepPhoto, std::move(token));
            },
            expiresAt);
    } catch (...) {
        // Without a client there is no prefetch; the transcript downloads the file when shown.
        qCWarning(lcInbox) << "An attachment could not be queued for prefetch:"
                           << failureSummary(std::current_exception());
    }
}

void InboxPrefetch::prefetchGroup(const MessageFile& file, const parlume::GroupMessage& message, const QUuid& group,
                                  const ConversationDirectory& directory, std::optional<QDateTime> expiresAt)
{
    if (!shouldPrefetch(file, expiresAt) || !directory.context().settings()) return;
    const auto configuration = directory.context().settings()->relayConfiguration();
    // A background fetch that cannot start is left alone: the message is still taken in.
    try {
        auto client = std::make_shared<parlume::GroupClient>(configuration, context_.clock());
        const QUuid id = message.id;
        enqueue(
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

} // namespace zelvo
