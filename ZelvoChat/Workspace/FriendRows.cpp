#include "ZelvoChat/Workspace/FriendRows.h"

#include <QStringList>

namespace zelvo {

AvatarPicture AvatarPicture::of(const std::optional<QByteArray>& photo, const QString& name)
{
    AvatarPicture picture{.name = name};
    if (photo && !photo->isEmpty()) {
        picture.image = QUrl(QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(photo->toBase64()));
        picture.hasImage = true;
        return picture;
    }
    const QStringList words = name.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size() && i < 2; ++i)
        picture.initials += words[i].left(1).toUpper();
    return picture;
}

} // namespace zelvo
