#pragma once

// One entry of a conversation row's menu, as the views read it: the action it runs, its text and
// symbol, and whether it can run now. The views name the actions ConversationMenu.Action.mute and so on.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "ZelvoChat/Build/SymbolIcon.h"
#include "ZelvoChat/ChatPresentation/ConversationMuteDurations.h"

namespace zelvo {

namespace ConversationMenu {
Q_NAMESPACE
QML_ELEMENT

enum class Action {
    togglePin,
    markRead,
    markUnread,
    mute,
    unmute,
    toggleArchive,
    settings,
};
Q_ENUM_NS(Action)
} // namespace ConversationMenu

struct ConversationMenuEntry {
    Q_GADGET
    QML_VALUE_TYPE(conversationMenuEntry)
    Q_PROPERTY(zelvo::ConversationMenu::Action action MEMBER action)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(bool enabled MEMBER enabled)
    // The symbol's picture among the application's icons ("pin.slash" is "pin-slash.svg").
    Q_PROPERTY(QUrl iconSource READ iconSource)
    // The mute entry opens the list of lengths instead of acting.
    Q_PROPERTY(bool opensLengths READ opensLengths)

public:
    using Action = ConversationMenu::Action;

    Action action = Action::settings;
    QString text;
    QString symbol;
    bool enabled = true;

    QUrl iconSource() const { return symbolIcon(symbol); }

    bool opensLengths() const { return action == Action::mute; }

    bool operator==(const ConversationMenuEntry&) const = default;
};

} // namespace zelvo
