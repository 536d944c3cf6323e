/*
 * Turns a composer's draft into a staged attachment and, for a photo, can upload it before the
 * user sends. Staging runs off the calling thread in two steps: a video's duration and poster are
 * read first, then the private file is created with them. An advance upload runs that staging
 * detached, stores a single outcome and wakes whoever waits for it. The send later takes the
 * staged file from that outcome, together with whether the uploaded copy is recent enough to use.
 * Discarding an upload cancels its preparation and asks the relay to drop the draft.
 */
#include "ZelvoChat/Conversation/DraftAttachment.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Attachments/PrivateAttachmentFile.h"
#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Platform/linux/GStreamerVideoPreview.h"

#include <QBuffer>
#include <QImage>

#include "ZelvoChat/Build/OffThread.h"
#include <algorithm>
#include <cmath>

namespace zelvo {

using parlume::CancellationToken;
using parlume::CancelledError;
using parlume::PreparedAttachment;

// Measures the text as a JSON string, quotes and escapes included: a/b encodes to 5 bytes and
// counts as 6 with the escaped slash.
qsizetype messageTextJSONBytes(const QString& text)
{
    const std::string encoded = parlume::Json(text.toStdString()).dump();
    // The encoder the peers measure with writes "/" as "\/".
    return qsizetype(encoded.size() + std::count(encoded.begin(), encoded.end(), '/'));
}

std::optional<std::int64_t> videoDurationMS(double seconds)
{
    // The finite check comes first because NaN would pass both comparisons. A full day, 86400
    // seconds, is still accepted.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > 86'400) return std::nullopt;
    // Rounds down but never to zero: 1.2345 s gives 1234, and 0.0004 s gives 1.
    return std::max<std::int64_t>(1, std::int64_t(std::floor(seconds * 1000)));
}

std::optional<QByteArray> videoPoster(const std::function<std::optional<QByteArray>(int side, int quality)>& encode)
{
    // Attempts run in table order and the first JPEG within the limit wins. An attempt that fails
    // to encode only moves on to the next one.
    for (const auto& [side, quality] : videoPosterAttempts) {
        std::optional<QByteArray> jpeg = encode(side, quality);
        if (jpeg && jpeg->size() <= parlume::MessageFile::maximumVideoPosterBytes) return jpeg;
    }
    return std::nullopt;
}

// The text's size decides how much goes along: above videoFactsTextLimit nothing, above
// videoPosterTextLimit the duration alone, otherwise both.
VideoPreviewMetadata videoPreviewMetadata(const DraftAttachment& draft, const QString& text)
{
    if (draft.kind != parlume::MessageFile::Kind::video) return {};
    const qsizetype textBytes = messageTextJSONBytes(text);
    if (textBytes > videoFactsTextLimit) return {};
    VideoPreviewMetadata metadata;
    try {
        // The reader wants a file: a private copy, gone with `copy`.
        parlume::PrivateAttachmentFile copy(draft.name);
        {
            // The inner scope ends the handle's life before the reader is given the path.
            parlume::FileHandle out = copy.createFile();
            // Copies in 1 MiB pieces, so a large video is never held whole in memory here; 2.5 MiB
            // takes three reads, the last of 0.5 MiB.
            for (std::int64_t at = 0; at < draft.data.size(); at += 1 << 20)
                out.writeAll(draft.data.read(at, std::min<std::int64_t>(1 << 20, draft.data.size() - at)), copy.path());
        }
        const bool withPoster = textBytes <= videoPosterTextLimit;
        // The video is read once; every poster attempt works from this one frame.
        const VideoFacts facts = readVideoFacts(copy.path(), withPoster, videoPosterAttempts.front().first);
        if (facts.seconds) metadata.durationMS = videoDurationMS(*facts.seconds);
        if (facts.firstFrame) {
            const QImage& frame = *facts.firstFrame;
            metadata.poster = videoPoster([&frame](int side, int quality) -> std::optional<QByteArray> {
                // Only shrinks, never enlarges: with a side of 640, a 1280x720 frame becomes
                // 640x360 and a 320x240 one stays as it is.
                const QImage fitted = frame.width() > side || frame.height() > side
                                          ? frame.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                          : frame;
                QByteArray jpeg;
                QBuffer buffer(&jpeg);
                buffer.open(QIODevice::WriteOnly);
                if (!fitted.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPEG", quality)) return std::nullopt;
                return jpeg;
            });
        }
    } catch (const std::exception&) {
        // The facts are a courtesy: a video that cannot be read goes without them.
    }
    // The metadata lives outside the try, so a duration already set survives a poster step that
    // throws.
    return metadata;
}

// The text only serves to size the video's facts. The first step copies the draft because the
// second still needs it and moves it. Cancellation does not interrupt a running step; it is
// checked after each, and the result is then dropped.
QCoro::Task<std::shared_ptr<PreparedAttachment>> prepareAttachment(QString text, std::optional<QUuid> replyTo,
                                                                   std::optional<parlume::PhotoAlbum> album,
                                                                   DraftAttachment draft,
                                                                   CancellationToken cancellation)
{
    // The video's facts are read even for a caller already cancelled; only then is it told.
    QCoro::Task<VideoPreviewMetadata> reading =
        runOffThread([draft, text] { return videoPreviewMetadata(draft, text); });
    const VideoPreviewMetadata video = co_await std::move(reading);
    if (cancellation.isCancelled()) throw CancelledError();
    // A sticker is placed where it sits only on the message it answers.
    std::optional<parlume::StickerPosition> position;
    if (replyTo) position = draft.stickerPosition;
    // The work is named before it is awaited: GCC 12 destroys the temporaries of a co_await
    // expression twice, and a coroutine called there with a by-value argument loses a reference
    // to its bytes.
    QCoro::Task<std::shared_ptr<PreparedAttachment>> staging =
        runOffThread([draft = std::move(draft), position, album, video]() {
            return PreparedAttachment::create(draft.data, draft.name, draft.kind, draft.isSticker, position, album,
                                              video.poster, video.durationMS);
        });
    std::shared_ptr<PreparedAttachment> attachment = co_await std::move(staging);
    if (cancellation.isCancelled()) throw CancelledError();
    co_return attachment;
}

// Returns true when the removal failed. No failure of the removal leaves it, so it can run
// detached, and its by-value transport lives in the coroutine's own frame after the caller has
// returned.
QCoro::Task<bool> deleteDraftUpload(parlume::AttachmentDraftTransport transport)
{
    try {
        co_await transport.remove();
    } catch (...) {
        co_return true;
    }
    co_return false;
}

void discardDraftPhotoUpload(const std::shared_ptr<DraftPhotoUpload>& upload)
{
    // discard() answers true only the first time, so repeated calls ask for one removal.
    if (!upload || !upload->discard()) return;
    // Nobody waits for the withdrawal; its failure leaves a draft the relay forgets by itself.
    parlume::detach(deleteDraftUpload(upload->transport()));
}

DraftPhotoUpload::DraftPhotoUpload(QUuid id, parlume::AttachmentDraftTransport transport,
                                   parlume::ContinuousClock& clock)
    : id_(id), transport_(std::move(transport)), clock_(clock)
{}

void DraftPhotoUpload::start(std::shared_ptr<DraftPhotoUpload> upload, DraftAttachment draft,
                             std::shared_ptr<DraftPhotoUpload> after)
{
    // Runs detached; the upload object lives as long as its preparation.
    [](std::shared_ptr<DraftPhotoUpload> upload, DraftAttachment draft,
       std::shared_ptr<DraftPhotoUpload> after) -> QCoro::Task<void> {
        // The lambda takes parameters instead of captures: they live in the coroutine frame, while
        // captures would die with the temporary closure at the first suspension.
        std::optional<Prepared> prepared;
        std::exception_ptr failure;
        try {
            prepared = co_await runPreparation(std::move(draft), upload->transport_, std::move(after), upload->clock_,
                                               upload->preparation_.token());
        } catch (...) {
            failure = std::current_exception();
        }
        // Reached on success and failure alike, with exactly one of the two set; otherwise waiters
        // would never resume.
        upload->finish(std::move(prepared), failure);
    }(std::move(upload), std::move(draft), std::move(after));
}

QCoro::Task<DraftPhotoUpload::Prepared> DraftPhotoUpload::runPreparation(DraftAttachment draft,
                                                                         parlume::AttachmentDraftTransport transport,
                                                                         std::shared_ptr<DraftPhotoUpload> after,
                                                                         parlume::ContinuousClock& clock,
                                                                         CancellationToken cancellation)
{
    if (after) {
        // Waits for the end of the earlier upload, not its success: its failure is not rethrown
        // here.
        co_await after->waitFinished();
    }
    if (cancellation.isCancelled()) throw CancelledError();
    // Named before it is awaited, as above.
    QCoro::Task<std::shared_ptr<PreparedAttachment>> preparing =
        prepareAttachment(QString(), std::nullopt, std::nullopt, std::move(draft), cancellation);
    std::shared_ptr<PreparedAttachment> attachment = co_await std::move(preparing);
    if (cancellation.isCancelled()) throw CancelledError();
    // The time is taken before the upload, so the upload's own duration counts towards its age.
    Prepared prepared{attachment, clock.now()};
    try {
        co_await transport.upload(attachment, cancellation);
    } catch (...) {
        // The send uploads the file itself.
        prepared.started.reset();
    }
    co_return prepared;
}

void DraftPhotoUpload::finish(std::optional<Prepared> prepared, std::exception_ptr failure)
{
    // The outcome must be set before any waiter resumes, since preparedAttachment() dereferences
    // it. The list is emptied first, so a resumed coroutine cannot disturb the loop.
    outcome_.emplace(std::move(prepared), failure);
    for (auto& waiter : std::exchange(waiters_, {}))
        waiter.resolve();
}

QCoro::Task<void> DraftPhotoUpload::waitFinished()
{
    if (outcome_) co_return;
    parlume::Completion<> done;
    // Nothing suspends between the outcome check and this line, so on one thread finish() cannot
    // run in between and miss the waiter.
    waiters_.push_back(done);
    co_await done;
}

QCoro::Task<std::pair<std::shared_ptr<PreparedAttachment>, bool>>
DraftPhotoUpload::preparedAttachment(std::optional<parlume::PhotoAlbum> album, CancellationToken cancellation)
{
    co_await waitFinished();
    if (outcome_->second) std::rethrow_exception(outcome_->second);
    // Also covers an upload cancelled midway: runPreparation() swallows that and still yields a
    // file, but discarded_ is set.
    if (cancellation.isCancelled() || discarded_) throw CancelledError();
    // Copied, so the outcome stays available to a later call.
    const Prepared prepared = *outcome_->first;
    // A failed upload has no start time and is never fresh; an age equal to the limit is already
    // too old.
    const bool fresh = prepared.started && clock_.now() - *prepared.started < freshness;
    // The album is applied only now, as the advance preparation staged the file without one.
    co_return std::make_pair(prepared.attachment->withAlbum(album), fresh);
}

bool DraftPhotoUpload::discard()
{
    if (discarded_) return false;
    // Set before cancelling, so code that the cancellation triggers already sees the upload as
    // discarded.
    discarded_ = true;
    preparation_.cancel();
    return true;
}

} // namespace zelvo
