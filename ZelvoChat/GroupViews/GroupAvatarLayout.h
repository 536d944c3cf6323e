#pragma once

// The picture of a group: its own image, or its members' avatars stacked (beginning with one
// person), cascaded across a square or laid in a grid. Every position and size is decided here;
// the view only draws the pieces where they are placed.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

#include "ZelvoChat/Groups/VerifiedGroup.h"
#include "ZelvoChat/Profiles/AvatarPicture.h"

namespace zelvo {

class ConversationDirectory;

// One circle of the picture: a person's avatar, the text "Moi" or the overflow badge.
struct GroupAvatarPiece {
    Q_GADGET
    QML_VALUE_TYPE(groupAvatarPiece)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(zelvo::AvatarPicture picture MEMBER picture)
    Q_PROPERTY(bool showsOwnText MEMBER showsOwnText)
    Q_PROPERTY(bool badge MEMBER badge)
    Q_PROPERTY(QString badgeText MEMBER badgeText)
    Q_PROPERTY(double x MEMBER x)
    Q_PROPERTY(double y MEMBER y)
    Q_PROPERTY(double diameter MEMBER diameter)
    Q_PROPERTY(int z MEMBER z)
    Q_PROPERTY(bool accentRing READ accentRing)
    Q_PROPERTY(bool primaryRing READ primaryRing)
    Q_PROPERTY(bool backgroundRing READ backgroundRing)
    Q_PROPERTY(double ringWidth MEMBER ringWidth)
    Q_PROPERTY(bool backed MEMBER backed)
    Q_PROPERTY(QString tooltip MEMBER tooltip)

public:
    // The border drawn inside a circle: the accent for the user, the primary colour faintly for
    // the others, the window's background between cascaded avatars.
    enum class Ring {
        none,
        accent,
        primary,
        background
    };

    QString name;
    // The person's avatar, or the group's own circle (its image, else the group symbol).
    AvatarPicture picture;
    bool showsOwnText = false;
    bool badge = false;
    QString badgeText;
    // The top leading corner of the circle inside the picture.
    double x = 0;
    double y = 0;
    double diameter = 0;
    int z = 0;
    Ring ring = Ring::none;
    double ringWidth = 0;
    // A circle of the window's background behind the piece.
    bool backed = false;
    QString tooltip;

    bool accentRing() const { return ring == Ring::accent; }
    bool primaryRing() const { return ring == Ring::primary; }
    bool backgroundRing() const { return ring == Ring::background; }
    bool operator==(const GroupAvatarPiece&) const = default;
};

struct GroupAvatarPicture {
    Q_GADGET
    QML_VALUE_TYPE(groupAvatarPicture)
    Q_PROPERTY(double width MEMBER width)
    Q_PROPERTY(double height MEMBER height)
    Q_PROPERTY(QList<zelvo::GroupAvatarPiece> pieces MEMBER pieces)
    Q_PROPERTY(bool tinted MEMBER tinted)
    Q_PROPERTY(bool accessible MEMBER accessible)
    Q_PROPERTY(QString accessibleLabel MEMBER accessibleLabel)

public:
    enum class Form {
        image,
        single,
        stacked,
        cascade,
        grid
    };

    Form form = Form::image;
    double width = 0;
    double height = 0;
    QList<GroupAvatarPiece> pieces;
    // The grid lies on a circle of teal at low opacity.
    bool tinted = false;
    bool accessible = true;
    QString accessibleLabel;

    bool operator==(const GroupAvatarPicture&) const = default;
};

struct GroupAvatarLayout {
    static inline const QString ownText = QStringLiteral("Moi");
    static inline const QString groupFallbackSymbol = QStringLiteral("person.2.fill");

    struct MemberAvatar {
        QUuid id;
        QString name;
        std::optional<QByteArray> image;
        // The member's announced absences, from the profile.
        std::optional<std::vector<parlume::ProfilePresence::Absence>> vacationPeriods;
    };

    struct Options {
        double size = 52;
        std::optional<QUuid> stackedFor;
        std::optional<double> compactStackSize;
        bool cascading = false;
        std::optional<QUuid> ownID;
        // The moment the absences are tested at: a member whose absence holds it is drawn on leave.
        QDateTime at = QDateTime::currentDateTimeUtc();
    };

    // "1 autre personne", else the number and " autres personnes".
    static QString othersText(int count);
    // The members of the group's active list that have a member record, in that order, named and
    // pictured as the directory knows them.
    static std::vector<MemberAvatar> people(const VerifiedGroup& group, const std::optional<QUuid>& ownID,
                                            const ConversationDirectory& directory);
    // The user's own id: the account's device id; none without settings.
    static std::optional<QUuid> ownID(const ConversationDirectory& directory);
    // The picture of that group with its members as the directory knows them.
    static GroupAvatarPicture of(const VerifiedGroup& group, const ConversationDirectory& directory,
                                 const Options& options);
    static GroupAvatarPicture arrange(const QString& title, const std::optional<QByteArray>& image,
                                      const std::vector<MemberAvatar>& people, const Options& options);
};

} // namespace zelvo

Q_DECLARE_METATYPE(zelvo::GroupAvatarPiece)
Q_DECLARE_METATYPE(zelvo::GroupAvatarPicture)
