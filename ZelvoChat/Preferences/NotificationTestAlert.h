#pragma once

// "Envoyer une alerte de test" of the notifications pane: asks the desktop's notification server
// whether it takes alerts (it answers its capabilities), posts "ZelvoChat" / "Notification de
// test" through the one delivery every alert of the application takes (so quiet hours hold for it
// too), and says in one French sentence what came of it. One test at a time; leaving the pane
// does not stop it.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Notifications/NotificationDelivery.h"

namespace zelvo {

class NotificationTestAlert : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the preferences")
    Q_PROPERTY(bool testing READ testing NOTIFY changed)
    // The outcome of the last test; empty before the first.
    Q_PROPERTY(QString result READ result NOTIFY changed)

public:
    // `delivery` is read at each test: the centre may be attached after the preferences are made.
    explicit NotificationTestAlert(std::function<NotificationDelivery()> delivery, QObject* parent = nullptr);
    ~NotificationTestAlert() override;

    bool testing() const { return testing_; }
    QString result() const { return result_; }

    Q_INVOKABLE void send() { parlume::detach(sendNow()); }
    // Tests await it; a second call while one runs does nothing.
    QCoro::Task<void> sendNow();

    static inline const QString sentText = QStringLiteral(
        "Test envoyé. Si la bannière est absente, vérifie les notifications du bureau et le mode Ne pas déranger.");
    static inline const QString refusedText =
        QStringLiteral("Le bureau n’a pas accepté la notification de test. Relance ZelvoChat, puis réessaie.");
    static inline const QString notAllowedText =
        QStringLiteral("Autorise les notifications pour ZelvoChat dans les réglages du bureau, puis relance le test.");

Q_SIGNALS:
    void changed();

private:
    void finish(QString result);

    std::function<NotificationDelivery()> delivery_;
    bool testing_ = false;
    QString result_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
