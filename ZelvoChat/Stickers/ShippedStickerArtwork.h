#pragma once

// The application's artwork: the catalogues it carries, the artwork folder, and the pictures the
// views draw of each sticker, its full drawing once it is fetched and checked, its shipped preview
// until then. The views read the same pictures through the "stickers" image provider
// ("image://stickers/<id>").

#include "ZelvoChat/Stickers/OptionalArtwork.h"

#include <QCache>
#include <QFuture>
#include <QMutex>
#include <QQuickImageProvider>

namespace zelvo {

class ShippedStickerArtwork : public OptionalArtwork {
public:
    // No catalogue: the shipped previews alone.
    ShippedStickerArtwork() = default;
    // The shipped catalogues, the artwork folder under the user's data, the given relay.
    explicit ShippedStickerArtwork(const QUrl& relay);
    explicit ShippedStickerArtwork(Setup setup) : OptionalArtwork(std::move(setup)) {}
    ~ShippedStickerArtwork() override;

    // The sticker's picture at 512 pixels, drawn once per sticker revision and kept among the 64
    // drawn last, keyed "<revision>/<id>"; none for an id outside the library.
    std::optional<QImage> stickerPreviewImage(const QString& id) const override;
    // Draws every built-in sticker's picture on the thread pool, so that a bubble showing one
    // finds it drawn rather than drawing it on the GUI thread.
    QFuture<void> prepare();

    // The picture of a sticker at `pixels` on its longer side: the full drawing when its file in
    // `artwork`'s folder passes its check, else the shipped preview; null for an unknown id.
    // Thread-safe: it reads the file and checks it in full itself.
    static QImage picture(const OptionalArtwork* artwork, const QString& id, int pixels);

private:
    QImage draw(const QString& id, int revision) const;

    mutable QMutex mutex_;
    static constexpr int keptPreviews = 64;
    mutable QCache<QString, QImage> previews_{keptPreviews};
    QFuture<void> preparing_;
};

class StickerImageProvider : public QQuickImageProvider {
public:
    static inline const QString name = QStringLiteral("stickers");
    // The address of a sticker's picture; it changes with the sticker revision, so that a view
    // loads the full drawing once it has arrived. The same address followed by "&shadow" gives
    // its shadow.
    static QString source(const QString& id);
    // The shadow a hanging sticker casts: its shape in black at 26 % opacity, blurred over
    // `radius` pixels.
    static QImage shadowOf(const QImage& picture, int radius);

    StickerImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace zelvo
