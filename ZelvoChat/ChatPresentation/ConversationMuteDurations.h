#pragma once

// The lengths a conversation can be muted for, in the order the menus offer them: the settings
// panel's « Ta gueule mec » and the conversation row's submenu show the same five.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <array>

namespace zelvo {

// One length; 0 seconds mutes without end.
struct ConversationMuteDuration {
    Q_GADGET
    QML_VALUE_TYPE(conversationMuteDuration)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(qint64 seconds MEMBER seconds)

public:
    QString text;
    QString symbol;
    qint64 seconds = 0;

    bool operator==(const ConversationMuteDuration&) const = default;
};

inline const std::array<ConversationMuteDuration, 5>& conversationMuteDurations()
{
    static const std::array<ConversationMuteDuration, 5> durations{{
        {QStringLiteral("1 heure"), QStringLiteral("clock"), 3600},
        {QStringLiteral("8 heures"), QStringLiteral("moon"), 28800},
        {QStringLiteral("1 jour"), QStringLiteral("sun.max"), 86400},
        {QStringLiteral("1 semaine"), QStringLiteral("calendar"), 604800},
        {QStringLiteral("Indéfiniment"), QStringLiteral("infinity"), 0},
    }};
    return durations;
}

} // namespace zelvo
