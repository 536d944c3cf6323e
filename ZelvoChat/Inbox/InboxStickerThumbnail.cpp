#include "ZelvoChat/Inbox/InboxStickerThumbnail.h"

#include <QPainter>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Attachments/AttachmentPreviewCache.h"
#include "ZelvoChat/Conversation/AutomaticDownloads.h"
#include "ZelvoChat/Platform/PeerPicture.h"
#include "ZelvoChat/Stickers/OptionalArtwork.h"

namespace zelvo {

namespace {

std::optional<QImage> decodeSticker(const QByteArray& encoded)
{
    return decodePeerPicture(encoded, InboxStickerLoader::maximumPixelSize);
}

} // namespace

InboxStickerLoader::InboxStickerLoader(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment))
{
    if (!environment_.now) environment_.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (environment_.settings)
        connect(environment_.settings, &parlume::SettingsStore::changed, this, [this](const QString& key) {
            if (key == automaticDownloadsKey) Q_EMIT automaticDownloadsChanged();
        });
}

bool InboxStickerLoader::automaticDownloads() const
{
    return automaticAttachmentDownloadsEnabled(environment_.settings ? *environment_.settings
                                                                     : parlume::SettingsStore::standard());
}

OptionalArtwork* InboxStickerLoader::artwork() const
{
    return environment_.artwork ? environment_.artwork : OptionalArtwork::shared();
}

AttachmentPreviewCache& InboxStickerLoader::cache() const
{
    return environment_.cache ? *environment_.cache : AttachmentPreviewCache::shared();
}

QCoro::Task<parlume::AttachmentBytes> InboxStickerLoader::download(Request request,
                                                                   parlume::CancellationToken token) const
{
    if (environment_.download) {
        parlume::AttachmentBytes bytes = co_await environment_.download(std::move(request), std::move(token));
        co_return bytes;
    }
    parlume::ContinuousClock& clock = environment_.clock ? *environment_.clock : parlume::ContinuousClock::system();
    // A sticker is never kept among the photos fetched ahead: it lives in the row's state only.
    if (request.group) {
        const parlume::GroupClient client(*request.configuration, clock);
        parlume::AttachmentBytes bytes = co_await client.downloadAttachment(request.file, *request.group, request.id,
                                                                            request.expiry, false, std::move(token));
        co_return bytes;
    }
    const parlume::RelayClient client(*request.configuration, clock);
    parlume::AttachmentBytes bytes =
        co_await client.downloadAttachment(request.file, request.id, request.expiry, false, std::move(token));
    co_return bytes;
}

InboxStickerThumbnail::InboxStickerThumbnail(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setImplicitSize(34, 31);
}

InboxStickerThumbnail::~InboxStickerThumbnail()
{
    if (task_) task_->cancel();
}

void InboxStickerThumbnail::setLoader(InboxStickerLoader* loader)
{
    if (loader == loader_) return;
    if (settingConnection_) disconnect(settingConnection_);
    loader_ = loader;
    if (loader_)
        settingConnection_ =
            connect(loader_, &InboxStickerLoader::automaticDownloadsChanged, this, &InboxStickerThumbnail::evaluate);
    // Another loader's state is not this one's: start anew.
    running_.reset();
    Q_EMIT loaderChanged();
    evaluate();
}

void InboxStickerThumbnail::setSticker(const InboxSticker& sticker)
{
    if (sticker == sticker_) return;
    sticker_ = sticker;
    Q_EMIT stickerChanged();
    evaluate();
    // A catalogue picture changes with the id alone.
    update();
    Q_EMIT imageChanged();
}

std::optional<InboxStickerLoader::Request> InboxStickerThumbnail::request() const
{
    if (!sticker_.bundled.isEmpty() || !sticker_.file || !loader_) return std::nullopt;
    std::optional<QDateTime> expiry;
    if (sticker_.expires) expiry = QDateTime::fromSecsSinceEpoch(*sticker_.expires, Qt::UTC);
    return InboxStickerLoader::Request{*sticker_.file,         sticker_.message, expiry,
                                       sticker_.configuration, sticker_.group,   loader_->automaticDownloads()};
}

std::optional<QImage> InboxStickerThumbnail::image() const
{
    if (!sticker_.bundled.isEmpty()) {
        const OptionalArtwork* artwork = loader_ ? loader_->artwork() : OptionalArtwork::shared();
        return artwork ? artwork->stickerPreviewImage(sticker_.bundled) : std::nullopt;
    }
    if (loaded_ && loaded_->request == request()) return loaded_->image;
    return std::nullopt;
}

void InboxStickerThumbnail::evaluate()
{
    std::optional<InboxStickerLoader::Request> next = request();
    if (running_ && *running_ == next) return;
    if (task_) task_->cancel();
    task_.reset();
    running_ = next;
    setLoaded(std::nullopt);
    if (!next) return;
    task_.emplace();
    parlume::detach(load(this, std::move(*next), task_->token()));
}

void InboxStickerThumbnail::setLoaded(std::optional<Loaded> loaded)
{
    if (!loaded && !loaded_) return;
    loaded_ = std::move(loaded);
    update();
    Q_EMIT imageChanged();
}

QCoro::Task<void> InboxStickerThumbnail::load(InboxStickerThumbnail* item, InboxStickerLoader::Request request,
                                              parlume::CancellationToken token)
{
    // The item's token fires before it goes: after each wait it is there unless the token fired.
    InboxStickerLoader& loader = *item->loader_;
    const auto expired = [&] { return request.expiry && *request.expiry <= loader.now(); };
    if (expired()) co_return;
    if (auto cached = loader.cache().image(request.id, request.file, request.expiry)) {
        item->setLoaded(Loaded{std::move(request), std::move(*cached)});
        co_return;
    }
    if (!request.automatic || !request.file.canPrefetch() || !request.configuration) co_return;

    parlume::AttachmentBytes bytes;
    try {
        bytes = co_await loader.download(request, token);
    } catch (...) {
        // A bad address, a failed download or decryption: the placeholder stays.
        co_return;
    }
    if (token.isCancelled()) co_return;
    QFuture<std::optional<QImage>> decoding = QtConcurrent::run(&decodeSticker, bytes.toByteArray());
    const std::optional<QImage> decoded = co_await parlume::guarded(token, std::move(decoding));
    if (!decoded || expired()) co_return;
    item->setLoaded(Loaded{std::move(request), *decoded});
}

void InboxStickerThumbnail::paint(QPainter* painter)
{
    const std::optional<QImage> shown = image();
    if (!shown || shown->isNull()) return;
    // Fitted to the frame, its proportions kept, centred.
    const QSizeF fitted = QSizeF(shown->size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, *shown);
}

} // namespace zelvo

#include "moc_InboxStickerThumbnail.cpp"
