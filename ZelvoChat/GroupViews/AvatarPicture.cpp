#include "ZelvoChat/GroupViews/AvatarPicture.h"

#include <QStringList>

#include "ZelvoChat/Build/SymbolIcon.h"
#include "ZelvoChat/GroupViews/PeerImageProvider.h"

namespace zelvo {

AvatarPicture AvatarPicture::of(const std::optional<QByteArray>& photo, const QString& name, const Options& options)
{
    AvatarPicture picture{.name = name};
    if (options.vacationPeriods && !options.vacationPeriods->empty() && options.at.isValid())
        picture.onLeave = parlume::ProfilePresence::status(options.at, std::nullopt, options.vacationPeriods) ==
                          parlume::ProfilePresence::Status::vacation;
    // A photo comes from a peer or the relay: it is decoded under the limits of every peer picture,
    // and one that does not decode leaves the symbol or the initials.
    if (photo && !photo->isEmpty()) {
        if (const QString source = PeerImageProvider::sourceFor(photo); !source.isEmpty()) {
            picture.image = QUrl(source);
            picture.hasImage = true;
            return picture;
        }
    }
    if (options.fallbackSymbol)
        picture.fallbackIcon = symbolIcon(*options.fallbackSymbol).toString();
    else
        picture.initials = initialsOf(name);
    return picture;
}

QString AvatarPicture::initialsOf(const QString& name)
{
    QString letters;
    for (const QString& word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QChar first = word.front();
        if (!first.isLetterOrNumber()) continue;
        letters.append(first.toUpper());
        if (letters.size() == 2) break;
    }
    return letters;
}

} // namespace zelvo

#include "moc_AvatarPicture.cpp"
