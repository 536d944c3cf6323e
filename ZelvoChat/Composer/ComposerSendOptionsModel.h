#pragma once

// The send button of the composer bar and its menu of options: whether it sends (or retries, or
// saves an edit) now, its symbol, name and tooltip, and the entries of its right-click menu — a
// silent send, the next message's own lifetime, a scheduled send. Owned by the bar, whose inputs
// and operations it reads; it tells its changes with the bar's. GUI thread.

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "ZelvoChat/Composer/ChatComposerBarModel.h"

namespace zelvo {

class ComposerSendOptionsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the composer bar")
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY changed)
    // The send disc is lit: sending is allowed.
    Q_PROPERTY(bool sendActive READ sendActive NOTIFY changed)
    Q_PROPERTY(QUrl sendIcon READ sendIcon NOTIFY changed)
    Q_PROPERTY(QString sendAccessibleName READ sendAccessibleName NOTIFY changed)
    Q_PROPERTY(QString sendTooltip READ sendTooltip NOTIFY changed)
    Q_PROPERTY(bool showsSilentEntry READ showsSilentEntry NOTIFY changed)
    Q_PROPERTY(bool showsLifetimeMenu READ showsLifetimeMenu NOTIFY changed)
    Q_PROPERTY(bool showsScheduleEntry READ showsScheduleEntry NOTIFY changed)
    Q_PROPERTY(bool hasSendMenu READ hasSendMenu NOTIFY changed)
    Q_PROPERTY(QList<zelvo::ComposerLifetimeChoice> lifetimeChoices READ lifetimeChoices NOTIFY changed)

public:
    static inline const QString conversationLifetimeText = QStringLiteral("Durée de la conversation");

    ComposerSendOptionsModel(const ChatComposerBarModel& bar, QObject* parent) : QObject(parent), bar_(bar) {}

    bool sendEnabled() const { return !bar_.inputs().isSending && bar_.inputs().canSend; }
    bool sendActive() const { return bar_.inputs().canSend; }
    QUrl sendIcon() const;
    QString sendAccessibleName() const;
    QString sendTooltip() const;
    bool showsSilentEntry() const;
    bool showsLifetimeMenu() const;
    bool showsScheduleEntry() const;
    bool hasSendMenu() const { return showsSilentEntry() || showsLifetimeMenu() || showsScheduleEntry(); }
    QList<ComposerLifetimeChoice> lifetimeChoices() const;

Q_SIGNALS:
    void changed();

private:
    const ChatComposerBarModel& bar_;
};

} // namespace zelvo
