/*
 * Runs the small muted preview of a received video and decides when it may play. Visibility,
 * scroll fraction, reduced motion and the shared presenter each lead to startPreview() or
 * pausePreview(), and startPreview() checks again what forbids playing. A first start launches
 * preparePreview(), which fetches a private copy, opens it and publishes player, copy and duration
 * together. Its token derives from lifetime_, so cancelling either source keeps a suspended
 * preparation from touching the model again. expand() hands the copy to the presenter.
 */
#include "ZelvoChat/Attachments/AttachmentVideoModel.h"

#include <algorithm>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Attachments/PrivateAttachmentFile.h"
#include "ZelvoChat/Attachments/AttachmentVideoPresenter.h"
#include "ZelvoChat/Attachments/ThumbnailImage.h"

namespace zelvo {

AttachmentVideoModel::AttachmentVideoModel(QString key, std::function<QDateTime()> now, QObject* parent)
    : QObject(parent), now_(std::move(now)), poster_(key + QStringLiteral("-poster"))
{
    connect(&AttachmentVideoPresenter::shared(), &AttachmentVideoPresenter::presentedChanged, this,
            &AttachmentVideoModel::presenterChanged);
}

AttachmentVideoModel::~AttachmentVideoModel()
{
    // Cancelled before the members go: a preparation resumed later sees its token cancelled and
    // returns without reading this object.
    lifetime_.cancel();
    dropPreview();
}

void AttachmentVideoModel::dropPreview()
{
    preview_.reset();
    temporary_.reset();
    seconds_ = 0;
}

void AttachmentVideoModel::setAttachment(QUuid id, parlume::MessageFile file, std::optional<QDateTime> expiresAt,
                                         Download download)
{
    // Compared before the members are overwritten. The same file with a new expiry or download
    // only refreshes those two, so a running preview is not restarted.
    const bool same = id == id_ && file == file_;
    id_ = id;
    file_ = std::move(file);
    expiresAt_ = expiresAt;
    download_ = std::move(download);
    if (same) return;
    cancelPreparing();
    dropPreview();
    previewStarted_ = false;
    poster_.show(file_.videoPoster ? thumbnailImage(*file_.videoPoster, posterPixels) : std::nullopt);
    if (onScreen()) startPreview();
    Q_EMIT changed();
}

void AttachmentVideoModel::setSurface(VideoFrameView* surface)
{
    if (surface == surface_) return;
    surface_ = surface;
    // A paused or finished preview sends no new frame, so a new surface is given the current one
    // or it would stay black.
    if (surface_ && preview_ && !preview_->frame().isNull()) surface_->show(preview_->frame());
    Q_EMIT changed();
}

bool AttachmentVideoModel::previewsInPlace(const parlume::MessageFile& file)
{
    // A known duration decides alone, whatever the size: 59 999 ms previews, 60 000 ms does not.
    // Without one, a file of exactly 8 388 608 bytes still does.
    return file.videoDurationMS ? *file.videoDurationMS < previewDurationLimitMS : file.size <= previewSizeLimit;
}

void AttachmentVideoModel::setVisible(bool visible)
{
    if (visible == visible_) return;
    visible_ = visible;
    Q_EMIT visibleChanged();
    if (visible) {
        if (onScreen()) startPreview();
    } else {
        // Off screen: the preview and its decrypted copy go, unless the enlarged video holds it.
        cancelPreparing();
        dropPreview();
        previewStarted_ = false;
    }
    Q_EMIT changed();
}

void AttachmentVideoModel::setVisibleFraction(double fraction)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction == fraction_) return;
    // Only crossing the threshold acts: 0.40 to 0.30 pauses, 0.30 to 0.35 starts, 0.50 to 0.40
    // just signals. While the box is not visible both sides are false, and the fraction is merely
    // stored.
    const bool was = onScreen();
    fraction_ = fraction;
    if (was && !onScreen()) {
        // Mostly scrolled away: the preview waits where it is, keeping its copy; a preparation
        // starts again when the box comes back.
        pausePreview();
        cancelPreparing();
    } else if (!was && onScreen()) {
        startPreview();
    }
    Q_EMIT changed();
}

void AttachmentVideoModel::setReduceMotion(bool reduce)
{
    if (reduce == reduceMotion_) return;
    reduceMotion_ = reduce;
    if (reduce) {
        // A preparation under way goes on; it checks reduceMotion_ when it ends and then keeps the
        // player without starting it.
        pausePreview();
    } else if (onScreen()) {
        startPreview();
    }
    Q_EMIT changed();
}

void AttachmentVideoModel::presenterChanged()
{
    if (AttachmentVideoPresenter::shared().presenting()) {
        pausePreview();
    } else if (onScreen()) {
        startPreview();
    }
}

void AttachmentVideoModel::pausePreview()
{
    if (preview_) preview_->pause();
}

void AttachmentVideoModel::cancelPreparing()
{
    if (preparing_) preparing_->cancel();
    preparing_.reset();
}

void AttachmentVideoModel::startPreview()
{
    // A running preparation also returns here, so repeated triggers never download the file twice
    // at once.
    if (AttachmentVideoPresenter::shared().presenting() || reduceMotion_ || preparing_) return;
    if (preview_) {
        // A preview that reached its end stays on its last frame; one too long stays a poster.
        if (!previewStarted_ && seconds_ > 0 && seconds_ < double(previewDurationLimitMS) / 1000)
            previewStarted_ = true;
        if (previewStarted_ && !preview_->atEnd()) preview_->play();
        Q_EMIT changed();
        return;
    }
    if (!previewsInPlace(file_) || !download_) return;
    // Set before the coroutine starts, because the coroutine clears it when it is done.
    preparing_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    parlume::detach(preparePreview(preparing_->token()));
    Q_EMIT changed();
}

QCoro::Task<void> AttachmentVideoModel::preparePreview(parlume::CancellationToken token)
{
    std::shared_ptr<parlume::PrivateAttachmentFile> file = temporary_;
    if (!file) {
        try {
            QCoro::Task<std::shared_ptr<parlume::PrivateAttachmentFile>> copying =
                AttachmentVideoPlayback::decryptedCopy(download_, file_.name, token);
            file = co_await copying;
        } catch (...) {
            // A failed download is treated like an unplayable file: the poster stays, and with
            // neither preview_ nor preparing_ set the next startPreview() tries again.
            file.reset();
        }
        // Returns without resetting preparing_, which may by now belong to a newer preparation, or
        // be gone with the model.
        if (token.isCancelled()) co_return;
    }
    auto preview = file ? std::make_unique<GStreamerVideoPreview>() : nullptr;
    std::optional<VideoFacts> opened;
    if (preview) {
        QCoro::Task<std::optional<VideoFacts>> opening = preview->open(file->path(), generatedPosterPixels);
        opened = co_await opening;
        // Cancelled, the player goes with this frame, on its worker.
        if (token.isCancelled()) co_return;
    }
    preparing_.reset();
    if (opened) {
        temporary_ = std::move(file);
        preview_ = std::move(preview);
        connect(preview_.get(), &GStreamerVideoPreview::stateChanged, this, &AttachmentVideoModel::changed);
        connect(preview_.get(), &GStreamerVideoPreview::frameArrived, this, [this](const QImage& frame) {
            if (surface_) surface_->show(frame);
        });
        // An unknown duration becomes 0, which fails the `seconds_ > 0` tests, so such a video
        // never plays in the box.
        seconds_ = opened->seconds.value_or(0);
        // The first frame stands for a video that brought no poster wherever the player does not
        // show: before it plays, when it is too long to play here, and once the box has let go.
        if (poster_.url().isEmpty() && opened->firstFrame) poster_.show(*opened->firstFrame);
        // Conditions may have changed during the awaits, so they are checked anew. A small file
        // without a stated duration that turns out to last 75 s stops here too, but its copy is
        // kept for expand().
        if (onScreen() && !AttachmentVideoPresenter::shared().presenting() && !reduceMotion_ && seconds_ > 0 &&
            seconds_ < double(previewDurationLimitMS) / 1000) {
            previewStarted_ = true;
            preview_->play();
        }
    }
    Q_EMIT changed();
}

void AttachmentVideoModel::expand()
{
    cancelPreparing();
    // An expiry equal to the present counts as expired.
    if (expiresAt_ && *expiresAt_ <= (now_ ? now_() : QDateTime::currentDateTimeUtc())) {
        Q_EMIT changed();
        return;
    }
    pausePreview();
    // The copy is shared, so this box may drop its hold while the enlarged video plays on. When
    // temporary_ is null the presenter's playback downloads for itself.
    AttachmentVideoPresenter::shared().present(id_, temporary_, download_, file_.name, expiresAt_);
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_AttachmentVideoModel.cpp"
