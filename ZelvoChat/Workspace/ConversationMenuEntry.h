#pragma once

// One entry of a conversation row's menu, as the views read it: the action it runs, its text and
// symbol, and whether it can run now. The views name the actions ConversationMenu.Action.mute and so on.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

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

public:
    using Action = ConversationMenu::Action;

    Action action = Action::settings;
    QString text;
    QString symbol;
    bool enabled = true;

    bool operator==(const ConversationMenuEntry&) const = default;
};

} // namespace zelvo
