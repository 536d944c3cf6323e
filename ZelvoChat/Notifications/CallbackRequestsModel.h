#pragma once

// The call-back requests as far as notification clicks reach them: the request a click asked to
// show, and the person whose cancelled request a click asked to call back. Until the requests
// themselves are synchronised the model is not ready: a click is kept as pending and the
// conversation of a cancelled request opens once the model becomes ready. It also holds the
// requests the user sent and received as the last snapshot gave them, and the one being sent or
// cancelled until the relay confirms it: the conversation rows read the urgency to show from it.
// The snapshot follows the account's requests on the relay while `follow` runs. Main thread only.

#include <QCoroTask>
#include <QObject>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Calls/CallbackRequest.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

namespace zelvo {

class ApplicationEvents;
class NotificationCenter;
class RelayEvents;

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

    struct Snapshot {
        std::vector<parlume::CallbackRequest> incoming;
        std::vector<parlume::CallbackRequest> outgoing;

        bool operator==(const Snapshot&) const = default;
    };
    // A request being sent (with its urgency) or cancelled, not yet confirmed.
    struct PendingToggle {
        QUuid peer;
        bool sending = true;
        parlume::CallbackUrgency urgency = parlume::CallbackUrgency::occasion;

        bool operator==(const PendingToggle&) const = default;
    };

    const Snapshot& snapshot() const { return snapshot_; }
    void setSnapshot(Snapshot snapshot);
    void setPendingToggle(std::optional<PendingToggle> toggle);
    // The incoming requests still standing at `now` (whole seconds), in snapshot order.
    std::vector<parlume::CallbackRequest> activeIncoming(std::int64_t now) const;
    // The urgency of the user's standing request to `peer`; a pending toggle for this peer
    // decides over the snapshot.
    std::optional<parlume::CallbackUrgency> outgoingUrgency(const QUuid& peer, std::int64_t now) const;

    // No request at all: the requests shown were another account's.
    void forget();
    // Keeps the snapshot to the requests of the account `configuration` names, from the relay:
    // read at once, then again each time the relay announces a change of them (or, with the
    // event stream down, every minute), until `token` fires or the events go. Another account's
    // requests are forgotten first; the model is ready once the first answer came (or failed,
    // so that a click never waits on a relay that does not answer). A relay without call-back
    // requests (404) leaves the snapshot empty and is not asked again.
    QCoro::Task<void> follow(parlume::RelayConfiguration configuration, RelayEvents& events,
                             parlume::CancellationToken token);
    // How long a wait for an announcement lasts while the event stream is down.
    static constexpr double fallbackSeconds = 60;

Q_SIGNALS:
    void pendingChanged();
    // The snapshot or the pending toggle changed.
    void requestsChanged();

private:
    ApplicationEvents& events_;
    bool ready_ = false;
    std::optional<QUuid> pendingNotification_;
    std::optional<QUuid> pendingCancelledPeer_;
    Snapshot snapshot_;
    std::optional<PendingToggle> pendingToggle_;
};

} // namespace zelvo
