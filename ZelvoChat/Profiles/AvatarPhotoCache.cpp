#include "ZelvoChat/Profiles/AvatarPhotoCache.h"

#include <QCryptographicHash>
#include <QMutexLocker>

#include "ZelvoChat/Attachments/ThumbnailImage.h"
#include "ZelvoChat/Platform/PeerPicture.h"

namespace zelvo {

namespace {

// Digests kept by byte array: the photos a screen shows, well past what one window lists.
constexpr qsizetype rememberedDigests = 1024;

} // namespace

AvatarPhotoCache::AvatarPhotoCache(Decoder decoder)
    : decoder_(decoder ? std::move(decoder)
                       : Decoder([](const QByteArray& bytes, int side) { return thumbnailImage(bytes, side); }))
{}

AvatarPhotoCache& AvatarPhotoCache::shared()
{
    static AvatarPhotoCache cache;
    return cache;
}

QString AvatarPhotoCache::digestLocked(const QByteArray& bytes)
{
    const auto known = digests_.constFind(bytes.constData());
    if (known != digests_.constEnd() && known->first.size() == bytes.size()) return known->second;
    if (digests_.size() >= rememberedDigests) digests_.clear();
    QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    digests_.insert(bytes.constData(), {bytes, digest});
    return digest;
}

QString AvatarPhotoCache::keyOf(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > maximumBytes) return {};
    QMutexLocker lock(&mutex_);
    const QString key = digestLocked(bytes);
    if (refused_.contains(key)) return {};
    if (bytes_.contains(key)) return key;
    lock.unlock();
    // The header alone, read from the bytes: text or an unknown format shows the initials at once.
    const bool announced = peerPictureAnnounced(bytes);
    lock.relock();
    if (!announced) {
        refused_.insert(key);
        return {};
    }
    bytes_.insert(key, bytes);
    return key;
}

std::optional<QImage> AvatarPhotoCache::cached(const QString& key)
{
    QMutexLocker lock(&mutex_);
    const auto found = images_.find(key);
    if (found == images_.end()) return std::nullopt;
    uses_.splice(uses_.begin(), uses_, found->use);
    return found->image;
}

std::optional<QImage> AvatarPhotoCache::picture(const QString& key)
{
    if (std::optional<QImage> image = cached(key)) return image;
    QByteArray bytes;
    {
        QMutexLocker lock(&mutex_);
        if (refused_.contains(key)) return std::nullopt;
        bytes = bytes_.value(key);
    }
    if (bytes.isEmpty()) return std::nullopt;
    std::optional<QImage> decoded = decoder_(bytes, maximumSide);
    QMutexLocker lock(&mutex_);
    if (!decoded || decoded->isNull()) {
        refused_.insert(key);
        bytes_.remove(key);
        return std::nullopt;
    }
    insertLocked(key, *decoded);
    return decoded;
}

void AvatarPhotoCache::insertLocked(const QString& key, QImage image)
{
    // Two loader threads may have decoded the same photo together: the later one replaces it.
    if (const auto old = images_.find(key); old != images_.end()) {
        cost_ -= old->cost;
        uses_.erase(old->use);
        images_.erase(old);
    }
    const qint64 cost = qint64(image.bytesPerLine()) * image.height();
    // A picture larger than the whole budget is still drawn, only not kept.
    if (cost > costLimit) return;
    while (!uses_.empty() && (images_.size() >= countLimit || cost_ + cost > costLimit)) {
        const auto last = images_.find(uses_.back());
        cost_ -= last->cost;
        images_.erase(last);
        uses_.pop_back();
    }
    uses_.push_front(key);
    images_.insert(key, Entry{std::move(image), cost, uses_.begin()});
    cost_ += cost;
}

} // namespace zelvo
