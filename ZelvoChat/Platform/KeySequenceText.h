#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

// Key sequences as the menus show them: Qt's native text, in the platform's order of modifiers
// and in the language of the installed Qt translations ("Ctrl+Maj+M" in French), never the
// portable form an Action is written with ("Shift+Ctrl+M").
class KeySequenceText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // What an Action's shortcut holds: a key sequence in portable text, or a
    // QKeySequence::StandardKey. Empty for no shortcut.
    Q_INVOKABLE static QString nativeText(const QVariant& shortcut);
};

} // namespace zelvo
