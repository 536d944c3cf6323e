#pragma once

// The lifetimes shown around the composer bar: the row "Durée de ce message · …" over the bar
// while the next message has a lifetime of its own (with its button that gives back the
// conversation's), and the conversation's lifetime button among the trailing controls. Owned by
// the bar, whose inputs and operations it reads; it tells its changes with the bar's. GUI thread.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "ZelvoChat/Composer/ChatComposerBarModel.h"

namespace zelvo {

class ComposerLifetimeRowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the composer bar")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    // The conversation's lifetime button, first of the trailing controls.
    Q_PROPERTY(bool showsDurationButton READ showsDurationButton NOTIFY changed)
    Q_PROPERTY(bool durationEnabled READ durationEnabled NOTIFY changed)

public:
    static inline const QString prefix = QStringLiteral("Durée de ce message · ");
    static inline const QString tooltip = QStringLiteral("Rétablir la durée de la conversation");

    ComposerLifetimeRowModel(const ChatComposerBarModel& bar, QObject* parent) : QObject(parent), bar_(bar) {}

    bool shown() const { return bar_.operations().setLifetime && bar_.inputs().lifetime.has_value(); }
    QString text() const
    {
        return bar_.inputs().lifetime ? prefix + parlume::label(*bar_.inputs().lifetime) : QString();
    }
    bool enabled() const { return !bar_.inputs().locked; }
    bool showsDurationButton() const { return static_cast<bool>(bar_.operations().applyTimer); }
    bool durationEnabled() const { return !bar_.inputs().updatingTimer; }

Q_SIGNALS:
    void changed();

private:
    const ChatComposerBarModel& bar_;
};

} // namespace zelvo
