#include "ZelvoChat/Conversation/DraftAttachment.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Build/OffThread.h"

namespace zelvo {

using parlume::CancellationToken;
using parlume::CancelledError;
using parlume::PreparedAttachment;

QCoro::Task<std::shared_ptr<PreparedAttachment>> prepareAttachment(QString text, std::optional<QUuid> replyTo,
                                                                   std::optional<parlume::PhotoAlbum> album,
                                                                   DraftAttachment draft,
                                                                   CancellationToken cancellation)
{
    Q_UNUSED(text); // the text travels in the message content, not in the file
    if (cancellation.isCancelled()) throw CancelledError();
    // A sticker is placed where it sits only on the message it answers.
    std::optional<parlume::StickerPosition> position;
    if (replyTo) position = draft.stickerPosition;
    // The work is named before it is awaited: GCC 12 destroys the temporaries of a co_await
    // expression twice, and a coroutine called there with a by-value argument loses a reference
    // to its bytes.
    QCoro::Task<std::shared_ptr<PreparedAttachment>> staging =
        runOffThread([draft = std::move(draft), position, album]() {
            return PreparedAttachment::create(draft.data, draft.name, draft.kind, draft.isSticker, position, album);
        });
    std::shared_ptr<PreparedAttachment> attachment = co_await std::move(staging);
    if (cancellation.isCancelled()) throw CancelledError();
    co_return attachment;
}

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
        std::optional<Prepared> prepared;
        std::exception_ptr failure;
        try {
            prepared = co_await runPreparation(std::move(draft), upload->transport_, std::move(after), upload->clock_,
                                               upload->preparation_.token());
        } catch (...) {
            failure = std::current_exception();
        }
        upload->finish(std::move(prepared), failure);
    }(std::move(upload), std::move(draft), std::move(after));
}

QCoro::Task<DraftPhotoUpload::Prepared> DraftPhotoUpload::runPreparation(DraftAttachment draft,
                                                                         parlume::AttachmentDraftTransport transport,
                                                                         std::shared_ptr<DraftPhotoUpload> after,
                                                                         parlume::ContinuousClock& clock,
                                                                         CancellationToken cancellation)
{
    if (after) co_await after->waitFinished();
    if (cancellation.isCancelled()) throw CancelledError();
    // Named before it is awaited, as above.
    QCoro::Task<std::shared_ptr<PreparedAttachment>> preparing =
        prepareAttachment(QString(), std::nullopt, std::nullopt, std::move(draft), cancellation);
    std::shared_ptr<PreparedAttachment> attachment = co_await std::move(preparing);
    if (cancellation.isCancelled()) throw CancelledError();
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
    outcome_.emplace(std::move(prepared), failure);
    for (auto& waiter : std::exchange(waiters_, {}))
        waiter.resolve();
}

QCoro::Task<void> DraftPhotoUpload::waitFinished()
{
    if (outcome_) co_return;
    parlume::Completion<> done;
    waiters_.push_back(done);
    co_await done;
}

QCoro::Task<std::pair<std::shared_ptr<PreparedAttachment>, bool>>
DraftPhotoUpload::preparedAttachment(std::optional<parlume::PhotoAlbum> album, CancellationToken cancellation)
{
    co_await waitFinished();
    if (outcome_->second) std::rethrow_exception(outcome_->second);
    if (cancellation.isCancelled() || discarded_) throw CancelledError();
    const Prepared prepared = *outcome_->first;
    const bool fresh = prepared.started && clock_.now() - *prepared.started < freshness;
    co_return std::make_pair(prepared.attachment->withAlbum(album), fresh);
}

bool DraftPhotoUpload::discard()
{
    if (discarded_) return false;
    discarded_ = true;
    preparation_.cancel();
    return true;
}

} // namespace zelvo
