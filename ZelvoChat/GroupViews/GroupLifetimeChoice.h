#pragma once

// The lifetime of the group's messages in its settings panel: the one in force as text, and, for
// who may change it, the list of the lifetimes offered with the current one chosen. Owned by the
// group's management panel, which hands it the lifetime read from the relay. GUI thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "ParlumeCore/Messages/MessageLifetime.h"

namespace zelvo {

class GroupLifetimeChoice : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the group's management panel")
    Q_PROPERTY(QStringList choices READ choices CONSTANT)
    Q_PROPERTY(int index READ index NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool canChange READ canChange NOTIFY changed)

public:
    static inline const QString unknownText = QStringLiteral("—");

    // `change` applies a chosen lifetime (none: nothing is applied).
    explicit GroupLifetimeChoice(std::function<void(parlume::MessageLifetime)> change, QObject* parent = nullptr);

    static QStringList choices();
    // The current lifetime's place among the choices; -1 while unknown.
    int index() const;
    QString text() const;
    bool canChange() const { return canChange_; }

    // The lifetime in force, none while unknown, and whether the user may change it.
    void set(std::optional<parlume::MessageLifetime> lifetime, bool canChange);
    // Applies the choice at this index, when the user may change the lifetime.
    Q_INVOKABLE void choose(int index);

Q_SIGNALS:
    void changed();

private:
    std::function<void(parlume::MessageLifetime)> change_;
    std::optional<parlume::MessageLifetime> lifetime_;
    bool canChange_ = false;
};

} // namespace zelvo
