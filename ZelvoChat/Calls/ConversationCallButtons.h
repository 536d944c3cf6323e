#pragma once

// What a conversation's camera and phone buttons offer: whether they may be used, whether they
// join the conversation's call that runs already instead of placing a new one, and the tooltip the
// host gives both in place of their titles. Their titles follow from it.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

struct ConversationCallButtons {
    Q_GADGET
    QML_VALUE_TYPE(conversationCallButtons)
    Q_PROPERTY(bool enabled MEMBER enabled)
    Q_PROPERTY(bool joining MEMBER joining)
    Q_PROPERTY(QString help MEMBER help)
    Q_PROPERTY(QString videoTitle READ videoTitle)
    Q_PROPERTY(QString audioTitle READ audioTitle)

public:
    static inline const QString videoCallText = QStringLiteral("Appel vidéo");
    static inline const QString audioCallText = QStringLiteral("Appel audio");
    static inline const QString joinWithVideoText = QStringLiteral("Rejoindre avec caméra");
    static inline const QString joinWithoutVideoText = QStringLiteral("Rejoindre sans caméra");

    bool enabled = false;
    bool joining = false;
    // Empty: each button's tooltip is its title.
    QString help;

    QString videoTitle() const { return joining ? joinWithVideoText : videoCallText; }
    QString audioTitle() const { return joining ? joinWithoutVideoText : audioCallText; }
    QString videoHelp() const { return help.isEmpty() ? videoTitle() : help; }
    QString audioHelp() const { return help.isEmpty() ? audioTitle() : help; }

    bool operator==(const ConversationCallButtons&) const = default;
};

} // namespace zelvo
