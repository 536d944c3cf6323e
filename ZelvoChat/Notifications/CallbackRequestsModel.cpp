#include "ZelvoChat/Notifications/CallbackRequestsModel.h"

#include "ZelvoChat/Notifications/ApplicationEvents.h"
#include "ZelvoChat/Notifications/NotificationDelivery.h"
#include "ZelvoChat/Platform/NotificationCenter.h"

#include <utility>

namespace zelvo {

CallbackRequestsModel::CallbackRequestsModel(ApplicationEvents& events, QObject* parent)
    : QObject(parent), events_(events)
{}

CallbackRequestsModel& CallbackRequestsModel::shared()
{
    static auto* instance = new CallbackRequestsModel(ApplicationEvents::shared());
    return *instance;
}

void CallbackRequestsModel::registerCategory(NotificationCenter& center)
{
    center.registerCategory(
        notificationKeys::callbackCategory,
        {NotificationAction{notificationKeys::callbackOpenAction, notificationKeys::callbackOpenTitle}});
}

void CallbackRequestsModel::setReady(bool ready)
{
    if (ready_ == ready) return;
    ready_ = ready;
    if (ready_ && pendingCancelledPeer_) openCancellation(*std::exchange(pendingCancelledPeer_, std::nullopt));
}

void CallbackRequestsModel::openCancellation(const QUuid& peer)
{
    if (!ready_) {
        pendingCancelledPeer_ = peer;
        Q_EMIT pendingChanged();
        return;
    }
    Q_EMIT events_.callbackConversation(QVariant::fromValue(peer));
}

void CallbackRequestsModel::openRequest(const QUuid& id)
{
    pendingNotification_ = id;
    Q_EMIT pendingChanged();
}

void CallbackRequestsModel::setSnapshot(Snapshot snapshot)
{
    if (snapshot == snapshot_) return;
    snapshot_ = std::move(snapshot);
    Q_EMIT requestsChanged();
}

void CallbackRequestsModel::setPendingToggle(std::optional<PendingToggle> toggle)
{
    if (toggle == pendingToggle_) return;
    pendingToggle_ = std::move(toggle);
    Q_EMIT requestsChanged();
}

std::vector<parlume::CallbackRequest> CallbackRequestsModel::activeIncoming(std::int64_t now) const
{
    std::vector<parlume::CallbackRequest> standing;
    for (const parlume::CallbackRequest& request : snapshot_.incoming)
        if (request.expiresAt > now) standing.push_back(request);
    return standing;
}

std::optional<parlume::CallbackUrgency> CallbackRequestsModel::outgoingUrgency(const QUuid& peer,
                                                                               std::int64_t now) const
{
    if (pendingToggle_ && pendingToggle_->peer == peer)
        return pendingToggle_->sending ? std::optional(pendingToggle_->urgency) : std::nullopt;
    for (const parlume::CallbackRequest& request : snapshot_.outgoing)
        if (request.callee == peer && request.expiresAt > now) return request.urgency;
    return std::nullopt;
}

} // namespace zelvo
