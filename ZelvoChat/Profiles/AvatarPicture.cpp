#include "ZelvoChat/Profiles/AvatarPicture.h"

#include <QStringList>
#include <QTextBoundaryFinder>
#include <QTimeZone>

#include "ZelvoChat/Build/SymbolIcon.h"
#include "ZelvoChat/Profiles/PeerImageProvider.h"

namespace zelvo {

AvatarPicture AvatarPicture::of(const std::optional<QByteArray>& photo, const QString& name, const Options& options)
{
    AvatarPicture picture{.name = name};
    if (options.vacationPeriods && !options.vacationPeriods->empty()) {
        picture.absences = *options.vacationPeriods;
        picture.hasAbsences = true;
        if (options.at.isValid()) picture.onLeave = picture.onLeaveAt(options.at.toSecsSinceEpoch());
    }
    // A photo comes from a peer or the relay: it is decoded off the GUI thread under the limits of
    // every peer picture. Until it is there, and for good when it does not decode, the symbol or
    // the initials show.
    if (photo && !photo->isEmpty()) {
        if (const QString source = PeerImageProvider::sourceFor(photo); !source.isEmpty()) {
            picture.image = QUrl(source);
            picture.hasImage = true;
        }
    }
    if (options.fallbackSymbol) {
        picture.fallbackIcon = symbolIcon(*options.fallbackSymbol).toString();
    } else {
        picture.initials = initialsOf(name);
        // A name that starts with a space, a sign or an emoji, or none: the person symbol.
        if (picture.initials.isEmpty()) {
            picture.fallbackIcon = symbolIcon(personSymbolName).toString();
            picture.personSymbol = true;
        }
    }
    return picture;
}

bool AvatarPicture::onLeaveAt(qint64 seconds) const
{
    if (!hasAbsences) return false;
    if (seconds <= 0) return onLeave;
    return parlume::ProfilePresence::status(QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()), std::nullopt,
                                            absences) == parlume::ProfilePresence::Status::vacation;
}

QString AvatarPicture::initialsOf(const QString& name)
{
    if (name.isEmpty()) return {};
    // The first character as the reader sees it (a letter with its accent), in full upper case:
    // « ß » gives « SS ».
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = graphemes.toNextBoundary();
    const QString first = name.left(end > 0 ? end : 1);
    const char32_t scalar = first.toUcs4().value(0);
    if (!QChar::isLetterOrNumber(scalar)) return {};
    return first.toUpper();
}

} // namespace zelvo

#include "moc_AvatarPicture.cpp"
