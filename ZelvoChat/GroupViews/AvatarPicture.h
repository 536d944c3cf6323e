#pragma once

// The round picture of one person or group as every avatar draws it: the photo, else the caller's
// symbol, else the initials; and whether the person is on leave, which washes the picture out
// under a "Zzz" mark.

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

#include "ParlumeCore/Friends/DeviceProfile.h"

namespace zelvo {

struct AvatarPicture {
    Q_GADGET
    QML_VALUE_TYPE(avatarPicture)
    Q_PROPERTY(QUrl image MEMBER image)
    Q_PROPERTY(bool hasImage MEMBER hasImage)
    Q_PROPERTY(QString initials MEMBER initials)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString fallbackIcon MEMBER fallbackIcon)
    Q_PROPERTY(bool onLeave MEMBER onLeave)

public:
    static inline const QString leaveText = QStringLiteral("En congés");

    QUrl image;
    bool hasImage = false;
    QString initials;
    QString name;
    // Drawn in place of the initials when set (a group's own circle without a photo).
    QString fallbackIcon;
    bool onLeave = false;

    bool operator==(const AvatarPicture&) const = default;

    struct Options {
        // A symbol name of the application's set, shown without a photo in place of the initials.
        std::optional<QString> fallbackSymbol;
        // Planned absences; the picture is marked on leave when `at` falls inside one of them.
        std::optional<std::vector<parlume::ProfilePresence::Absence>> vacationPeriods;
        QDateTime at;
    };

    // The photo's bytes are decoded as a peer's picture and shown from memory (never as a file, a
    // network address or the raw bytes); the first letters of at most two words of the name stand
    // in for a missing photo or one that does not decode.
    static AvatarPicture of(const std::optional<QByteArray>& photo, const QString& name, const Options& options = {});
    // The one or two letters a circle without a photo shows: the first letter or digit of each of
    // the first two words that begin with one.
    static QString initialsOf(const QString& name);
};

} // namespace zelvo

Q_DECLARE_METATYPE(zelvo::AvatarPicture)
