#pragma once

// Pictures that come from peers (profile photos, group images, member photos) as the avatars draw
// them: "image://peer/<key>" names a photo of the process-wide avatar photo cache, decoded there
// under the limits every peer picture gets on the views' loader thread, and handed out cut to a
// circle at the size the view asks. Bytes that cannot be a picture give no source and the view
// draws its fallback; a photo that fails to decode is drawn transparent over the same fallback.

#include <QByteArray>
#include <QImage>
#include <QQuickImageProvider>
#include <QString>

#include <optional>

namespace zelvo {

class AvatarPhotoCache;

// The picture cut to a circle `side` pixels wide, filling it (the overflow of the longer side cut);
// a transparent square without a picture.
QImage roundPicture(const std::optional<QImage>& picture, int side);

class PeerImageProvider : public QQuickImageProvider {
public:
    static inline const QString providerName = QStringLiteral("peer");

    explicit PeerImageProvider(AvatarPhotoCache* cache = nullptr);

    // The source the views use for these bytes ("" when they cannot be a picture).
    static QString sourceFor(const std::optional<QByteArray>& bytes);

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    AvatarPhotoCache& cache_;
};

} // namespace zelvo
