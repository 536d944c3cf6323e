/*
 * Drives one thumbnail through a single restartable load: becoming visible, a new photo id or
 * resume calls restart, which clears the image, tries the cache and otherwise starts the load
 * coroutine. Each load has its own cancellation source linked to lifetime_, so hiding, a changed
 * source or destruction cancels it, and the coroutine checks its token after each successful wait
 * before touching the object. sourceChanged must come before resume, which does nothing while
 * load_ is set.
 */
#include "ZelvoChat/Attachments/QuotedPhotoPreviewModel.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Attachments/AttachmentBubbleModel.h"
#include "ZelvoChat/Attachments/AttachmentImageProvider.h"
#include "ZelvoChat/Attachments/AttachmentPreviewCache.h"
#include "ZelvoChat/Attachments/ThumbnailImage.h"
#include "ZelvoChat/Build/OffThread.h"

namespace zelvo {

QuotedPhotoPreviewModel::QuotedPhotoPreviewModel(AttachmentBubbleStore& store, QString key, QObject* parent)
    : QObject(parent), store_(store), key_(std::move(key)), published_(std::make_unique<PublishedImage>(key_))
{}

QuotedPhotoPreviewModel::~QuotedPhotoPreviewModel()
{
    lifetime_.cancel();
}

void QuotedPhotoPreviewModel::setInput(QuotedPhotoInput input)
{
    if (input == input_) return;
    const bool newPhoto = input.id != input_.id;
    input_ = std::move(input);
    // A changed file or expiry under the same id is stored but starts no new load.
    if (newPhoto && visible_) restart();
}

void QuotedPhotoPreviewModel::setVisible(bool visible)
{
    if (visible == visible_) return;
    visible_ = visible;
    Q_EMIT visibleChanged();
    if (visible) {
        restart();
    } else {
        if (load_) load_->cancel();
        load_.reset();
    }
}

void QuotedPhotoPreviewModel::sourceChanged()
{
    if (load_) load_->cancel();
    load_.reset();
}

void QuotedPhotoPreviewModel::resume()
{
    if (visible_ && !load_) restart();
}

void QuotedPhotoPreviewModel::show(std::optional<QImage> image)
{
    image_ = std::move(image);
    published_->show(image_);
    Q_EMIT changed();
}

void QuotedPhotoPreviewModel::restart()
{
    if (load_) load_->cancel();
    // Stays set once the load ends, or when the expiry or the cache settles it at once, so resume
    // does not repeat it.
    load_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    show(std::nullopt);
    if (input_.expiresAt && *input_.expiresAt <= store_.now()) return;
    if (auto cached = store_.cache().image(input_.id, input_.file, input_.expiresAt)) {
        show(std::move(cached));
        return;
    }
    parlume::detach(load(load_->token()));
}

QCoro::Task<void> QuotedPhotoPreviewModel::load(parlume::CancellationToken token)
{
    QByteArray bytes;
    try {
        QCoro::Task<QByteArray> downloading =
            AttachmentBubbleStore::inMemory(store_.download())(input_.file, input_.id, token);
        bytes = co_await downloading;
    } catch (...) {
        // The quote shows without its thumbnail; a later quote of the photo downloads it again.
        co_return;
    }
    // The object may be gone by now; the token, which the coroutine holds itself, tells.
    if (token.isCancelled()) co_return;
    // A named task: the compiler mishandles a temporary lambda awaited in place.
    QCoro::Task<std::optional<QImage>> decoding =
        runOffThread([bytes] { return thumbnailImage(bytes, thumbnailPixelSize); });
    std::optional<QImage> thumbnail = co_await std::move(decoding);
    if (token.isCancelled()) co_return;
    show(std::move(thumbnail));
}

} // namespace zelvo

#include "moc_QuotedPhotoPreviewModel.cpp"
