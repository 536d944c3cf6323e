#pragma once

// Pictures that come from peers (group images, member photos) as the views show them, decoded
// under the limits every peer picture gets (decodePeerPicture). A picture is published under the digest of its bytes and the views read it as
// "image://peer/<digest>"; one that does not decode gives no source and the view draws its
// fallback.

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QQuickImageProvider>
#include <QSet>
#include <QString>

#include <optional>

namespace zelvo {

class PeerImageProvider : public QQuickImageProvider {
public:
    static inline const QString providerName = QStringLiteral("peer");
    // A peer's picture is small: a group image is at most 8 KiB, a profile photo well under this.
    static constexpr qsizetype maximumBytes = 2 * 1024 * 1024;
    // The largest side of a picture as it is kept for the views (avatars are drawn at most 52
    // points wide, twice that on a dense screen).
    static constexpr int keptSide = 192;

    PeerImageProvider();

    // The source the views use for these bytes ("" when they do not decode, which is not tried
    // again for the same bytes). Pictures are kept for the run: a few small images per conversation.
    static QString sourceFor(const std::optional<QByteArray>& bytes);

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    static QMutex mutex_;
    static QHash<QString, QImage> images_;
    // The digests of bytes that did not decode: they are not tried again.
    static QSet<QString> undecodable_;
};

} // namespace zelvo
