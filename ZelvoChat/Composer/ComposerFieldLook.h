#pragma once

// How the composer's field looks for the lifetime of the next message: its placeholder
// ("Message (1min)"), the opacity of its text (and whether the placeholder dims with it), and its
// background, a separator border without a lifetime (or while editing), else a tint that deepens
// with the lifetime in force and the lifetime's stroke around it. Owned by the bar, whose inputs
// and operations it reads; it tells its changes with the bar's. GUI thread.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "ZelvoChat/Composer/ChatComposerBarModel.h"

namespace zelvo {

class ComposerFieldLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the composer bar")
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
    Q_PROPERTY(double textOpacity READ textOpacity NOTIFY changed)
    Q_PROPERTY(bool backgroundBordered READ backgroundBordered NOTIFY changed)
    Q_PROPERTY(double backgroundTint READ backgroundTint NOTIFY changed)
    Q_PROPERTY(bool showsLifetimeStroke READ showsLifetimeStroke NOTIFY changed)
    // The placeholder dims with the typed text while a lifetime makes it translucent.
    Q_PROPERTY(bool placeholderFollowsText READ placeholderFollowsText NOTIFY changed)

public:
    ComposerFieldLook(const ChatComposerBarModel& bar, QObject* parent) : QObject(parent), bar_(bar) {}

    QString placeholder() const;
    double textOpacity() const;
    bool backgroundBordered() const { return bar_.inputs().editingMessage || !bar_.lifetimeInForce(); }
    double backgroundTint() const;
    bool showsLifetimeStroke() const
    {
        return !backgroundBordered() && bar_.lifetimeInForce() != parlume::MessageLifetime::permanent;
    }
    bool placeholderFollowsText() const { return textOpacity() != 1; }

Q_SIGNALS:
    void changed();

private:
    const ChatComposerBarModel& bar_;
};

} // namespace zelvo
