#include "ZelvoChat/Attachments/AttachmentVideoModel.h"

#include <QMediaPlayer>

#include <algorithm>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Attachments/PrivateAttachmentFile.h"
#include "ZelvoChat/Attachments/AttachmentVideoPresenter.h"
#include "ZelvoChat/Attachments/ThumbnailImage.h"
#include "ZelvoChat/Build/OffThread.h"
#include "ZelvoChat/Platform/linux/GStreamerVideoFrames.h"

namespace zelvo {

AttachmentVideoModel::AttachmentVideoModel(QString key, std::function<QDateTime()> now, QObject* parent)
    : QObject(parent), now_(std::move(now)), poster_(key + QStringLiteral("-poster"))
{
    connect(&AttachmentVideoPresenter::shared(), &AttachmentVideoPresenter::presentedChanged, this,
            &AttachmentVideoModel::presenterChanged);
}

AttachmentVideoModel::~AttachmentVideoModel()
{
    lifetime_.cancel();
    dropPreview();
}

void AttachmentVideoModel::dropPreview()
{
    AttachmentVideoPlayback::dispose(std::move(preview_), AttachmentVideoPresenter::shared().clock());
    preview_.reset();
}

void AttachmentVideoModel::setAttachment(QUuid id, parlume::MessageFile file, std::optional<QDateTime> expiresAt,
                                         Download download)
{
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

void AttachmentVideoModel::setOutput(QObject* output)
{
    if (output == output_) return;
    output_ = output;
    if (preview_) preview_->setOutput(output);
    Q_EMIT changed();
}

QObject* AttachmentVideoModel::previewPlayer() const
{
    return preview_ && previewStarted_ ? preview_->playerObject() : nullptr;
}

bool AttachmentVideoModel::previewsInPlace(const parlume::MessageFile& file)
{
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
    if (AttachmentVideoPresenter::shared().presenting() || reduceMotion_ || preparing_) return;
    if (preview_ && preview_->ready()) {
        // A preview that reached its end stays on its last frame; one too long stays a poster.
        const double seconds = preview_->duration();
        if (!previewStarted_ && seconds > 0 && seconds < double(previewDurationLimitMS) / 1000) previewStarted_ = true;
        if (previewStarted_ && !preview_->atEnd()) preview_->player()->play();
        Q_EMIT changed();
        return;
    }
    if (!previewsInPlace(file_) || !download_) return;
    preparing_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    parlume::detach(preparePreview(preparing_->token()));
    Q_EMIT changed();
}

QCoro::Task<void> AttachmentVideoModel::preparePreview(parlume::CancellationToken token)
{
    auto playback = std::make_unique<AttachmentVideoPlayback>(id_, false);
    QCoro::Task<void> loading = playback->load(nullptr, download_, file_.name, false);
    co_await loading;
    if (token.isCancelled()) {
        // A prepared player holds its first frame for the sink: it too goes once settled.
        AttachmentVideoPlayback::dispose(std::move(playback), AttachmentVideoPresenter::shared().clock());
        co_return;
    }
    preparing_.reset();
    if (playback->ready()) {
        preview_ = std::move(playback);
        preview_->setOutput(output_);
        const double seconds = preview_->duration();
        if (onScreen() && !AttachmentVideoPresenter::shared().presenting() && !reduceMotion_ && seconds > 0 &&
            seconds < double(previewDurationLimitMS) / 1000) {
            previewStarted_ = true;
            preview_->player()->play();
        } else if (poster_.url().isEmpty()) {
            // Not played here and the file brought no poster: its first frame stands for it.
            const QString path = preview_->temporary()->path();
            QCoro::Task<VideoFacts> reading =
                runOffThread([path] { return readVideoFacts(path, true, generatedPosterPixels); });
            const VideoFacts facts = co_await reading;
            if (token.isCancelled()) co_return;
            if (facts.firstFrame) poster_.show(*facts.firstFrame);
        }
    }
    Q_EMIT changed();
}

void AttachmentVideoModel::expand()
{
    cancelPreparing();
    if (expiresAt_ && *expiresAt_ <= (now_ ? now_() : QDateTime::currentDateTimeUtc())) {
        Q_EMIT changed();
        return;
    }
    pausePreview();
    AttachmentVideoPresenter::shared().present(id_, preview_ ? preview_->temporary() : nullptr, download_, file_.name,
                                               expiresAt_);
    Q_EMIT changed();
}

} // namespace zelvo
