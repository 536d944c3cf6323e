#pragma once

// The artwork catalogue as far as the application ships it: the built-in stickers' pictures drawn
// for it. A catalogue sticker's bytes are its shipped picture; the views read the same pictures
// through the "stickers" image provider ("image://stickers/<id>"). No sticker is downloaded.

#include "ZelvoChat/Stickers/OptionalArtwork.h"
#include "ZelvoChat/Stickers/StickerCatalogueFiles.h"

#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QQuickImageProvider>

namespace zelvo {

class ShippedStickerArtwork : public OptionalArtwork {
public:
    ~ShippedStickerArtwork() override;

    QCoro::Task<QByteArray> stickerData(QString id) override;
    // The built-in sticker's picture at 512 pixels, drawn once and kept; none for another id.
    std::optional<QImage> stickerPreviewImage(const QString& id) const override;
    // Draws every built-in sticker's picture on the thread pool, so that a bubble showing one
    // finds it drawn rather than drawing it on the GUI thread.
    QFuture<void> prepare();
    // No catalogue is loaded: nothing to download.
    QCoro::Task<void> prepareStickers() override;

private:
    StickerCatalogueFiles files_{artworkFolder()};
    static QString artworkFolder();
    mutable QMutex mutex_;
    mutable QHash<QString, QImage> previews_;
    QFuture<void> preparing_;
};

class StickerImageProvider : public QQuickImageProvider {
public:
    static inline const QString name = QStringLiteral("stickers");
    // The address of a built-in sticker's picture.
    static QString source(const QString& id) { return QStringLiteral("image://stickers/") + id; }

    StickerImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace zelvo
