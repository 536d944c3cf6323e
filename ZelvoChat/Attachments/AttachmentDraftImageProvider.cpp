/*
 * Keeps the bytes of lent draft pictures in one shared table with a loan count per draft, and
 * decodes them when a view loads the address that lend returned. The loader thread reaches the
 * table through bytes(), so each table access takes the mutex, while decoding happens outside it.
 * Each lend needs one takeBack, otherwise the bytes stay in memory.
 */
#include "ZelvoChat/Attachments/AttachmentDraftImageProvider.h"

#include "ZelvoChat/Attachments/ThumbnailImage.h"
#include "ZelvoChat/Build/SymbolIcon.h"

#include <QMutexLocker>

namespace zelvo {

QUrl draftKindIcon(parlume::MessageFile::Kind kind)
{
    using Kind = parlume::MessageFile::Kind;
    switch (kind) {
    case Kind::image:
        return symbolIcon(QStringLiteral("photo"));
    case Kind::video:
        return symbolIcon(QStringLiteral("film"));
    case Kind::voice:
        return symbolIcon(QStringLiteral("waveform"));
    case Kind::document:
        break;
    }
    return symbolIcon(QStringLiteral("doc"));
}

AttachmentDraftPictures& AttachmentDraftPictures::shared()
{
    static AttachmentDraftPictures pictures;
    return pictures;
}

QUrl AttachmentDraftPictures::lend(const QUuid& id, const parlume::AttachmentBytes& bytes)
{
    {
        QMutexLocker lock(&mutex_);
        auto found = pictures_.find(id);
        // A second loan of the same id only raises the count: the bytes of the first loan stay.
        if (found == pictures_.end())
            pictures_.insert(id, {bytes, 1});
        else
            ++found->second;
    }
    return QUrl(QStringLiteral("image://%1/%2")
                    .arg(AttachmentDraftImageProvider::providerName, id.toString(QUuid::WithoutBraces)));
}

void AttachmentDraftPictures::takeBack(const QUuid& id)
{
    QMutexLocker lock(&mutex_);
    auto found = pictures_.find(id);
    // Two loans go 2, 1, 0, and only 0 erases the entry; an unknown id is ignored.
    if (found != pictures_.end() && --found->second == 0) pictures_.erase(found);
}

std::optional<parlume::AttachmentBytes> AttachmentDraftPictures::bytes(const QUuid& id) const
{
    QMutexLocker lock(&mutex_);
    auto found = pictures_.constFind(id);
    if (found == pictures_.constEnd()) return std::nullopt;
    return found->first;
}

AttachmentDraftImageProvider::AttachmentDraftImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image, QQuickImageProvider::ForceAsynchronousImageLoading)
{}

QImage AttachmentDraftImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const std::optional<parlume::AttachmentBytes> bytes = AttachmentDraftPictures::shared().bytes(QUuid(id));
    // The longer side decides: 200 by 100 asks for 200 pixels, and an unset size of -1 by -1 falls
    // back to defaultPixels.
    const int pixels = std::max(requestedSize.width(), requestedSize.height());
    QImage image;
    // A picture is at most 24 MiB: it is read whole.
    if (bytes && bytes->size() <= 25'165'824) {
        if (auto decoded = thumbnailImage(bytes->toByteArray(), pixels > 0 ? pixels : defaultPixels))
            image = std::move(*decoded);
    }
    if (size) *size = image.size();
    return image;
}

} // namespace zelvo
