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
    Q_PROPERTY(bool hasAbsences MEMBER hasAbsences)
    Q_PROPERTY(bool personSymbol MEMBER personSymbol)

public:
    static inline const QString leaveText = QStringLiteral("En congés");
    static inline const QString personSymbolName = QStringLiteral("person.fill");

    // The photo as the views load it; the fallback below shows until it is decoded, and for good
    // when it does not decode.
    QUrl image;
    bool hasImage = false;
    QString initials;
    QString name;
    // Drawn in place of the initials when set (a group's own circle without a photo).
    QString fallbackIcon;
    // On leave at the moment the picture was made (`Options::at`).
    bool onLeave = false;
    // Planned absences were given: the views test them again on the shared 30-second tick.
    bool hasAbsences = false;
    std::vector<parlume::ProfilePresence::Absence> absences;
    // The fallback is the generic person, drawn a little smaller and lighter than a caller's symbol.
    bool personSymbol = false;

    bool operator==(const AvatarPicture&) const = default;

    struct Options {
        // A symbol name of the application's set, shown without a photo in place of the initials.
        std::optional<QString> fallbackSymbol;
        // Planned absences; the picture is marked on leave when `at` falls inside one of them.
        std::optional<std::vector<parlume::ProfilePresence::Absence>> vacationPeriods;
        QDateTime at;
    };

    // The photo's bytes are decoded as a peer's picture and shown from memory (never as a file, a
    // network address or the raw bytes); the name's first letter or digit, else the person
    // symbol, stands in for a missing photo or one that does not decode.
    static AvatarPicture of(const std::optional<QByteArray>& photo, const QString& name, const Options& options = {});
    // What a circle without a photo shows: the name's first character in full upper case when it
    // is a letter or a digit; empty otherwise.
    static QString initialsOf(const QString& name);

    // On leave at this Unix second: one of the absences runs then (its start counted, its end
    // not). Without a second (0, no tick running), the state at `Options::at`.
    Q_INVOKABLE bool onLeaveAt(qint64 seconds) const;
};

} // namespace zelvo

Q_DECLARE_METATYPE(zelvo::AvatarPicture)
