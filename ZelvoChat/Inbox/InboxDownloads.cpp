// Attachments of new messages fetched without the user asking: handed to the prefetcher, which
// downloads them through the conversation's client (filling the image cache); videos and
// documents are then saved into the download folder.

#include "ZelvoChat/Inbox/InboxNotifications.h"

#include <QPointer>

#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Attachments/AttachmentDownloads.h"
#include "ZelvoChat/Attachments/AttachmentPrefetcher.h"

namespace zelvo {

using parlume::MessageFile;

namespace {

const QString downloadAttachmentsKey = QStringLiteral("conversations.downloadAttachments");

} // namespace

// On unless the stored setting says otherwise.
bool InboxNotifications::automaticAttachmentDownloadsEnabled() const
{
    return settings_.value<bool>(downloadAttachmentsKey, true);
}

// The answer is used as keepPhoto for the download. An image with no expiry date, or one that
// expires exactly now, gets false.
bool InboxNotifications::shouldDownloadAutomatically(const MessageFile& file,
                                                     const std::optional<QDateTime>& expiresAt) const
{
    return automaticAttachmentDownloadsEnabled() && file.kind == MessageFile::Kind::image && !file.isSticker() &&
           file.canPrefetch() && expiresAt && expiresAt->isValid() && *expiresAt > currentDate();
}

// Downloads nothing itself: it builds a job for the prefetcher, and does nothing at all without
// one.
void InboxNotifications::prefetchDirectAttachment(const MessageFile& file, const parlume::MessageEnvelope& message,
                                                  const QUuid& peer, const parlume::RelayConfiguration& configuration,
                                                  std::shared_ptr<parlume::RelayClient> client,
                                                  std::optional<QDateTime> expiresAt)
{
    if (!environment_.prefetcher) return;
    // The job may run after the model is gone; the guarded pointer then reads as null.
    QPointer<InboxNotifications> model(this);
    const QUuid id = message.id;
    AttachmentDownloads* downloads = environment_.downloads;
    // The captures live in the lambda object, not in the coroutine, so the job must be kept until
    // its task ends.
    auto job = [model, file, id, client, expiresAt, downloads](parlume::CancellationToken token) -> QCoro::Task<void> {
        // Asked when the job starts, so a switch turned off after queueing still stops the
        // download.
        if (!model || !model->automaticAttachmentDownloadsEnabled()) throw parlume::CancelledError();
        // Settled before the wait, since the model may no longer exist after it.
        const bool keepPhoto = model->shouldDownloadAutomatically(file, expiresAt);
        auto bytes = co_await client->downloadAttachment(file, id, expiresAt, keepPhoto, token);
        // A cancellation that arrived during the download must not leave a saved file behind.
        if (token.isCancelled()) throw parlume::CancelledError();
        // Images and other kinds end with the download; temporary meeting notes are not saved even
        // when they are a document or a video.
        const bool saved = !file.temporaryMeetingNotes.value_or(false) &&
                           (file.kind == MessageFile::Kind::video || file.kind == MessageFile::Kind::document);
        if (!saved || !downloads) co_return;
        co_await downloads->save(std::move(bytes), file.name, id, true);
    };
    environment_.prefetcher->enqueue(file, id, peer, configuration, std::move(job));
}

} // namespace zelvo
