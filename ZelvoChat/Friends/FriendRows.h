#pragma once

// The rows the friends views draw, as typed records: each holds the texts exactly as they show,
// so that the views only lay them out.

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "ZelvoChat/Profiles/AvatarPicture.h"

namespace zelvo {

// A request this account sent that still waits for the other side.
struct SentRequestRow {
    Q_GADGET
    QML_VALUE_TYPE(sentRequestRow)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString value MEMBER value)

public:
    QUuid id;
    QString label;
    QString value;

    bool operator==(const SentRequestRow&) const = default;
};

// An account the relay suggests.
struct SuggestionRow {
    Q_GADGET
    QML_VALUE_TYPE(suggestionRow)
    Q_PROPERTY(QString handle MEMBER handle)
    Q_PROPERTY(zelvo::AvatarPicture avatar MEMBER avatar)

public:
    QUuid id;
    QString handle;
    AvatarPicture avatar;

    bool operator==(const SuggestionRow&) const = default;
};

// A friend in the management panel.
struct FriendRow {
    Q_GADGET
    QML_VALUE_TYPE(friendRow)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString handle MEMBER handle)
    Q_PROPERTY(QString removeLabel MEMBER removeLabel)
    Q_PROPERTY(zelvo::AvatarPicture avatar MEMBER avatar)

public:
    QUuid id;
    QString name;
    // "@" and the pseudonym; empty when the profile has none.
    QString handle;
    QString removeLabel;
    AvatarPicture avatar;

    bool operator==(const FriendRow&) const = default;
};

// An account this one blocked.
struct BlockedRow {
    Q_GADGET
    QML_VALUE_TYPE(blockedRow)
    Q_PROPERTY(QString name MEMBER name)

public:
    QUuid peer;
    QString name;

    bool operator==(const BlockedRow&) const = default;
};

} // namespace zelvo
