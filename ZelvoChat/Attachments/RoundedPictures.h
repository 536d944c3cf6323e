#pragma once

// Pictures in their bubble's rounded shape: the image loader scales a published attachment
// picture to the size shown and cuts it to a rectangle with continuous corners, its edge
// antialiased, on the loader's own thread, so the corners of a photo or a mosaic tile follow the
// bubble's whatever the renderer. "image://rounded/<radius>/<crop>/<owner>/<revision>", where
// the radius is in pixels of the requested size and crop 1 fills the size (a mosaic tile) where
// 0 fits the picture inside it.

#include <QObject>
#include <QQuickImageProvider>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class RoundedPictures : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static inline const QString name = QStringLiteral("rounded");
    // Past this side a request is drawn at this side: the size comes from the view.
    static constexpr int largestSide = 4096;

    using QObject::QObject;

    // The rounded form of an "image://attachments/…" address; any other address as it is.
    Q_INVOKABLE QUrl address(const QUrl& picture, double radius, bool crop) const;

    // The picture `id` names, scaled to `requested` (its own size when none) and cut to its
    // rounded shape; transparent where the corners cut it, a transparent pixel when the picture
    // was withdrawn.
    static QImage draw(const QString& id, QSize requested);
};

class RoundedPictureProvider : public QQuickImageProvider {
public:
    RoundedPictureProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace zelvo
