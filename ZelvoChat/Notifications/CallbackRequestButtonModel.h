#pragma once

// The hand button of a one-to-one conversation's header: a press asks the contact to call back
// (or withdraws the request already sent), its menu picks the urgency of a new request or changes
// that of the sent one. It keeps no state of its own: what it shows and whether it takes a press
// follow the shared call-back requests, including a press the relay has not confirmed yet, so the
// button reacts at once.

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Calls/CallbackRequest.h"

namespace zelvo {

class CallbackRequestsModel;

// One entry of the urgency menu: its word and symbol, and whether it may be chosen.
struct CallbackUrgencyChoice {
    Q_GADGET
    QML_VALUE_TYPE(callbackUrgencyChoice)
    Q_PROPERTY(int urgency MEMBER urgency)
    Q_PROPERTY(QString word MEMBER word)
    Q_PROPERTY(QString symbol MEMBER symbol)
    // The drawing of the symbol, for the menu.
    Q_PROPERTY(QUrl icon MEMBER icon)
    Q_PROPERTY(bool enabled MEMBER enabled)

public:
    int urgency = 0;
    QString word;
    QString symbol;
    QUrl icon;
    bool enabled = true;

    bool operator==(const CallbackUrgencyChoice&) const = default;
};

class CallbackRequestButtonModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the conversation's header")
    // A contact is set: the button shows.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    // A request shows (the outgoing arrow in the urgency's colour on its tint), else the hand.
    Q_PROPERTY(bool requested READ requested NOTIFY changed)
    Q_PROPERTY(QColor tint READ tint NOTIFY changed)
    // « Demander un rappel » or « Annuler la demande de rappel »: tooltip and accessible name.
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // Empty without a request, else « Demande de rappel · » and the urgency's word.
    Q_PROPERTY(QString accessibleValue READ accessibleValue NOTIFY changed)
    // The menu's entries; none while a request stands that the relay does not let change.
    Q_PROPERTY(QList<zelvo::CallbackUrgencyChoice> choices READ choices NOTIFY changed)

public:
    static inline const QString askTitle = QStringLiteral("Demander un rappel");
    static inline const QString withdrawTitle = QStringLiteral("Annuler la demande de rappel");

    explicit CallbackRequestButtonModel(CallbackRequestsModel& requests, QObject* parent = nullptr);
    ~CallbackRequestButtonModel() override;

    // The contact of the conversation on show; a null id hides the button.
    void setPeer(const QUuid& peer);
    const QUuid& peer() const { return peer_; }

    bool shown() const { return !peer_.isNull(); }
    bool enabled() const;
    bool requested() const { return shownUrgency().has_value(); }
    QColor tint() const;
    QString title() const { return requested() ? withdrawTitle : askTitle; }
    QString accessibleValue() const;
    QList<CallbackUrgencyChoice> choices() const;

    // The colour of the arrow and, at 0.18, of the square behind it: unlike the other call-back
    // views, the button shows `soon` and `urgent` in the desktop's own orange and red.
    static QColor buttonColour(parlume::CallbackUrgency urgency);

    Q_INVOKABLE void press();
    // A menu choice; the view calls it once the menu has closed.
    Q_INVOKABLE void choose(int urgency);
    // Sends a new request with that urgency when none stands, else changes the sent one's.
    QCoro::Task<void> chooseNow(parlume::CallbackUrgency urgency);

Q_SIGNALS:
    void changed();

private:
    std::optional<parlume::CallbackUrgency> shownUrgency() const;

    parlume::CancellationSource lifetime_;
    CallbackRequestsModel& requests_;
    QUuid peer_;
};

} // namespace zelvo
