#include "ZelvoChat/Workspace/FriendRows.h"

#include <QStringList>

#include "ZelvoChat/GroupViews/PeerImageProvider.h"

namespace zelvo {

AvatarPicture AvatarPicture::of(const std::optional<QByteArray>& photo, const QString& name)
{
    AvatarPicture picture{.name = name};
    // A photo comes from a peer or the relay: it is decoded under the limits of every peer picture,
    // and one that does not decode leaves the initials.
    if (photo && !photo->isEmpty()) {
        if (const QString source = PeerImageProvider::sourceFor(photo); !source.isEmpty()) {
            picture.image = QUrl(source);
            picture.hasImage = true;
            return picture;
        }
    }
    const QStringList words = name.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size() && i < 2; ++i)
        picture.initials += words[i].left(1).toUpper();
    return picture;
}

} // namespace zelvo
