#pragma once

// The call-back requests as far as notification clicks reach them: the request a click asked to
// show, and the person whose cancelled request a click asked to call back. Until the requests
// themselves are synchronised the model is not ready: a click is kept as pending and the
// conversation of a cancelled request opens once the model becomes ready. Main thread only.

#include <QObject>
#include <QUuid>

#include <optional>

namespace zelvo {

class ApplicationEvents;
class NotificationCenter;

class CallbackRequestsModel : public QObject {
    Q_OBJECT

public:
    explicit CallbackRequestsModel(ApplicationEvents& events, QObject* parent = nullptr);

    // The process-wide instance, made on first use.
    static CallbackRequestsModel& shared();

    // Adds the category of call-back notifications to what `center` offers: one action, "Voir la
    // demande", that brings the application forward.
    static void registerCategory(NotificationCenter& center);

    bool ready() const { return ready_; }
    void setReady(bool ready);
    // The request a notification click asked to show, until it can be.
    const std::optional<QUuid>& pendingNotification() const { return pendingNotification_; }
    const std::optional<QUuid>& pendingCancelledPeer() const { return pendingCancelledPeer_; }

    // A click on the notification of a cancelled request: its conversation opens (at once when
    // ready, else once ready).
    void openCancellation(const QUuid& peer);
    // A click on the notification of a request, or its "Voir la demande": kept until the request
    // can be shown.
    void openRequest(const QUuid& id);

Q_SIGNALS:
    void pendingChanged();

private:
    ApplicationEvents& events_;
    bool ready_ = false;
    std::optional<QUuid> pendingNotification_;
    std::optional<QUuid> pendingCancelledPeer_;
};

} // namespace zelvo
