#include "ZelvoChat/Attachments/AttachmentImagePresenter.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Attachments/AttachmentImageProvider.h"
#include "ZelvoChat/Attachments/AttachmentPreviewCache.h"
#include "ZelvoChat/Attachments/AttachmentVideoPresenter.h"
#include "ZelvoChat/Attachments/ThumbnailImage.h"
#include "ZelvoChat/Build/OffThread.h"

#include <QQmlEngine>

#include <algorithm>

namespace zelvo {

namespace {

QString keyOf(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

const QString viewerOwner = QStringLiteral("viewer");

} // namespace

AttachmentImagePresenter::AttachmentImagePresenter(QObject* parent)
    : QObject(parent), image_(std::make_unique<PublishedImage>(viewerOwner))
{}

AttachmentImagePresenter::~AttachmentImagePresenter() = default;

AttachmentImagePresenter& AttachmentImagePresenter::shared()
{
    static auto* presenter = new AttachmentImagePresenter;
    return *presenter;
}

AttachmentImagePresenter* AttachmentImagePresenter::create(QQmlEngine*, QJSEngine*)
{
    AttachmentImagePresenter* presenter = &shared();
    QQmlEngine::setObjectOwnership(presenter, QQmlEngine::CppOwnership);
    return presenter;
}

QString AttachmentImagePresenter::name() const
{
    return index_ >= 0 && std::size_t(index_) < items_.size() ? items_[std::size_t(index_)].name : QString();
}

void AttachmentImagePresenter::present(AttachmentAlbum album)
{
    if (album.items.empty()) return;
    items_ = std::move(album.items);
    album_.clear();
    for (const AttachmentImage& item : items_)
        album_.append(keyOf(item.id));
    index_ = std::clamp(album.index, 0, int(items_.size()) - 1);
    open_ = true;
    showCurrent();
    Q_EMIT raiseRequested();
}

void AttachmentImagePresenter::next()
{
    if (!open_ || index_ + 1 >= count()) return;
    ++index_;
    showCurrent();
}

void AttachmentImagePresenter::previous()
{
    if (!open_ || index_ <= 0) return;
    --index_;
    showCurrent();
}

void AttachmentImagePresenter::close()
{
    if (load_) load_->cancel();
    load_.reset();
    open_ = false;
    loading_ = false;
    failed_ = false;
    items_.clear();
    album_.clear();
    index_ = 0;
    image_->show(std::nullopt);
    Q_EMIT changed();
}

void AttachmentImagePresenter::discard(const QUuid& attachment)
{
    const qsizetype at = album_.indexOf(keyOf(attachment));
    if (at < 0) return;
    album_.removeAt(at);
    items_.erase(items_.begin() + at);
    if (items_.empty()) {
        close();
        return;
    }
    const bool current = at == index_;
    if (at < index_ || index_ >= count()) index_ = std::max(0, index_ - 1);
    if (current)
        showCurrent();
    else
        Q_EMIT changed();
}

void AttachmentImagePresenter::applyMessageChange(const QUuid& message, bool removed,
                                                  const std::optional<QDateTime>& expiresAt, const QDateTime& now)
{
    AttachmentPreviewCache::shared().applyMessageChange(message, removed, expiresAt);
    AttachmentVideoPresenter::shared().applyMessageChange(message, removed, expiresAt);
    if (!removed && !(expiresAt && *expiresAt <= now)) return;
    discard(message);
}

void AttachmentImagePresenter::setImage(const std::optional<QImage>& image)
{
    image_->show(image);
}

void AttachmentImagePresenter::showCurrent()
{
    if (load_) load_->cancel();
    load_.reset();
    const AttachmentImage& item = items_[std::size_t(index_)];
    failed_ = false;
    loading_ = !item.thumbnail;
    setImage(item.thumbnail);
    Q_EMIT changed();
    if (!item.thumbnail) {
        load_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
        parlume::detach(loadCurrent(item, load_->token()));
    }
}

QCoro::Task<void> AttachmentImagePresenter::loadCurrent(AttachmentImage item, parlume::CancellationToken token)
{
    std::optional<QImage> image;
    try {
        if (!item.download) throw std::runtime_error("no download");
        const QByteArray bytes = co_await item.download();
        token.throwIfCancelled();
        // A named task: the compiler mishandles a temporary lambda awaited in place.
        QCoro::Task<std::optional<QImage>> decoding =
            runOffThread([bytes] { return thumbnailImage(bytes, viewerPixelSize); });
        image = co_await std::move(decoding);
    } catch (...) {
        // No picture: the presenter says it failed, and the view offers to load it again.
    }
    if (token.isCancelled()) co_return;
    loading_ = false;
    failed_ = !image;
    setImage(image);
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_AttachmentImagePresenter.cpp"
