/*
 * Stores the picture bytes of each conversation and draws them round when a view asks. put returns
 * an address whose last part is the key that requestImage later uses to fetch the bytes, decode
 * them and round them.
 */
#include "ZelvoChat/Inbox/AvatarImageProvider.h"

#include <algorithm>

#include "ZelvoChat/Platform/PeerPicture.h"
#include "ZelvoChat/Profiles/PeerImageProvider.h"

namespace zelvo {

QUrl AvatarPictures::put(const QUuid& id, const QByteArray& bytes)
{
    if (bytes.isEmpty()) return {};
    // The key carries the bytes' hash, so a new picture is a new address the views load anew.
    const QString key = id.toString(QUuid::WithoutBraces) + QLatin1Char('-') + QString::number(qHash(bytes, 0), 16);
    {
        QMutexLocker lock(&mutex_);
        // A conversation seen for the first time gets an empty key here, so the remove below finds
        // nothing. Unchanged bytes give the same key and leave the store as it is.
        QString& current = keyOf_[id];
        if (current != key) {
            pictures_.remove(current);
            current = key;
            pictures_.insert(key, bytes);
        }
    }
    return QUrl(QStringLiteral("image://avatars/") + key);
}

QByteArray AvatarPictures::bytes(const QString& key) const
{
    QMutexLocker lock(&mutex_);
    return pictures_.value(key);
}

AvatarImageProvider::AvatarImageProvider(std::shared_ptr<AvatarPictures> pictures)
    : QQuickImageProvider(QQuickImageProvider::Image, QQuickImageProvider::ForceAsynchronousImageLoading),
      pictures_(std::move(pictures))
{}

QImage AvatarImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    // The longer side counts, so a request of 40 × 0 gives 40. Without a valid size it is 96, and
    // the result stays between 1 and the maximum.
    const int side = std::clamp(requestedSize.isValid() ? std::max(requestedSize.width(), requestedSize.height()) : 96,
                                1, peerPictureMaximumSide);
    const QImage round = roundPicture(decodePeerPicture(pictures_->bytes(id)), side);
    if (size) *size = round.size();
    return round;
}

} // namespace zelvo
