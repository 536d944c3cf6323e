#pragma once

// What a view may do to a call-back request this account sent, through the shared call-back
// requests: withdraw it, change its urgency, and whether it may now (nothing runs, the relay allows
// the change). The conversation's card and the rail's « Mes demandes » act through it; the request
// is looked up among the standing sent ones at the moment of the click, so a request that expired
// or went meanwhile is left alone. Outcomes show through the model: the list follows its snapshot,
// a failure its feedback.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Guarded.h"

class QJSEngine;
class QQmlEngine;

namespace zelvo {

class CallbackRequestsModel;

class SentCallbackRequests : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool working READ working NOTIFY changed)
    // The relay lets a sent request's urgency change: the urgency is a menu, else a word.
    Q_PROPERTY(bool canSetUrgency READ canSetUrgency NOTIFY changed)

public:
    explicit SentCallbackRequests(CallbackRequestsModel& requests, QObject* parent = nullptr);
    ~SentCallbackRequests() override;
    // The views' instance, over the process-wide requests.
    static SentCallbackRequests* create(QQmlEngine* engine, QJSEngine* script);

    bool working() const;
    bool canSetUrgency() const;

    Q_INVOKABLE void cancel(const QString& id) { parlume::detach(cancelNow(id)); }
    // `urgency`: 0 occasion, 1 soon, 2 urgent; anything else is ignored.
    Q_INVOKABLE void setUrgency(const QString& id, int urgency) { parlume::detach(setUrgencyNow(id, urgency)); }

    QCoro::Task<void> cancelNow(QString id);
    QCoro::Task<void> setUrgencyNow(QString id, int urgency);

Q_SIGNALS:
    void changed();

private:
    parlume::CancellationSource lifetime_;
    CallbackRequestsModel& requests_;
};

} // namespace zelvo
