#include "ZelvoChat/Notifications/CallbackRequestsModel.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Calls/CallbackClient.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Events/RelayEvents.h"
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

void CallbackRequestsModel::forget()
{
    setPendingToggle(std::nullopt);
    setSnapshot({});
}

QCoro::Task<void> CallbackRequestsModel::follow(parlume::RelayConfiguration configuration, RelayEvents& events,
                                                parlume::CancellationToken token)
{
    using Topic = RelayEvents::Topic;
    // The requests shown belong to this account from here on.
    forget();
    // The events object may go first: nothing here touches it once its lifetime ended.
    const parlume::CancellationToken lifetime = events.lifetime();
    token = parlume::CancellationToken::combined(token, lifetime);
    std::optional<parlume::CallbackClient> client;
    try {
        client.emplace(configuration);
    } catch (...) {
        setReady(true);
        co_return; // no requests until the settings change
    }
    while (!token.isCancelled()) {
        const RelayEvents::Revisions seen = events.revisions({Topic::callbacks});
        std::exception_ptr failure;
        try {
            QCoro::Task<parlume::CallbackSnapshot> asking = client->snapshot(token);
            const parlume::CallbackSnapshot answer = co_await guarded(lifetime, std::move(asking));
            if (token.isCancelled()) co_return;
            setSnapshot({.incoming = answer.incoming, .outgoing = answer.outgoing});
        } catch (...) {
            failure = std::current_exception();
        }
        lifetime.throwIfCancelled();
        if (token.isCancelled()) co_return;
        setReady(true);
        if (failure) {
            if (parlume::isRelayStatus(failure, {404})) co_return;
            qCInfo(lcShell) << "The call-back requests could not be read; they are read again on the next change";
        }
        QCoro::Task<void> waiting = events.wait(seen, fallbackSeconds, false, token);
        co_await guarded(lifetime, std::move(waiting));
    }
}

} // namespace zelvo

#include "moc_CallbackRequestsModel.cpp"
