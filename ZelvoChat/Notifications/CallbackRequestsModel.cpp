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

} // namespace zelvo
