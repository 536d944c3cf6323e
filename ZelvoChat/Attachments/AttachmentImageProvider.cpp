/*
 * Keeps one current picture per owner behind a mutex and gives each publish a fresh revision,
 * which becomes part of the picture's address. The provider looks the address up when a view asks
 * for it, so one that was replaced or withdrawn finds no picture and draws a transparent pixel.
 */
#include "ZelvoChat/Attachments/AttachmentImageProvider.h"

#include <QMutexLocker>

namespace zelvo {

AttachmentImages& AttachmentImages::shared()
{
    static AttachmentImages images;
    return images;
}

QUrl AttachmentImages::publish(const QString& owner, QImage image)
{
    QMutexLocker lock(&mutex_);
    // One counter serves all owners and withdraw() leaves it alone, so publishing again after a
    // withdrawal cannot bring an old address back to life.
    const quint64 revision = ++revisions_;
    images_[owner] = {revision, std::move(image)};
    return QUrl(QStringLiteral("image://%1/%2/%3").arg(AttachmentImageProvider::name, owner).arg(revision));
}

void AttachmentImages::withdraw(const QString& owner)
{
    QMutexLocker lock(&mutex_);
    images_.remove(owner);
}

QImage AttachmentImages::image(const QString& id) const
{
    // Split at the last slash, so an owner may itself contain slashes: "a/b/7" gives owner "a/b"
    // and revision 7.
    const qsizetype slash = id.lastIndexOf(u'/');
    if (slash <= 0) return {};
    bool number = false;
    const quint64 revision = id.mid(slash + 1).toULongLong(&number);
    QMutexLocker lock(&mutex_);
    const auto found = images_.constFind(id.left(slash));
    if (!number || found == images_.cend() || found->revision != revision) return {};
    return found->image;
}

std::size_t AttachmentImages::count() const
{
    QMutexLocker lock(&mutex_);
    return std::size_t(images_.size());
}

AttachmentImageProvider::AttachmentImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage AttachmentImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    Q_UNUSED(requestedSize);
    QImage image = AttachmentImages::shared().image(id);
    if (image.isNull()) {
        // A withdrawn picture draws nothing rather than failing the item.
        image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    if (size) *size = image.size();
    return image;
}

} // namespace zelvo
