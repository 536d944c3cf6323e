#include "ZelvoChat/Notifications/SentCallbackRequests.h"

#include "ZelvoChat/Notifications/CallbackRequestsModel.h"

#include <QUuid>

#include <optional>

namespace zelvo {

using parlume::CallbackRequest;

namespace {

std::optional<CallbackRequest> standing(const CallbackRequestsModel& requests, const QString& id)
{
    const QUuid wanted = QUuid::fromString(id);
    if (wanted.isNull()) return std::nullopt;
    for (const CallbackRequest& request : requests.activeOutgoing())
        if (request.id == wanted) return request;
    return std::nullopt;
}

} // namespace

SentCallbackRequests::SentCallbackRequests(CallbackRequestsModel& requests, QObject* parent)
    : QObject(parent), requests_(requests)
{
    connect(&requests_, &CallbackRequestsModel::requestsChanged, this, &SentCallbackRequests::changed);
}

SentCallbackRequests::~SentCallbackRequests()
{
    lifetime_.cancel();
}

SentCallbackRequests* SentCallbackRequests::create(QQmlEngine*, QJSEngine*)
{
    return new SentCallbackRequests(CallbackRequestsModel::shared());
}

bool SentCallbackRequests::working() const
{
    return requests_.working();
}

bool SentCallbackRequests::canSetUrgency() const
{
    return requests_.snapshot().canSetUrgency.value_or(false);
}

QCoro::Task<void> SentCallbackRequests::cancelNow(QString id)
{
    const std::optional<CallbackRequest> request = standing(requests_, id);
    if (!request) co_return;
    const bool done = co_await parlume::guarded(lifetime_.token(),
                                                requests_.perform(CallbackRequestsModel::cancelOperation(request->id)));
    Q_UNUSED(done); // the list follows the snapshot; a failure shows in the strip's bar
}

QCoro::Task<void> SentCallbackRequests::setUrgencyNow(QString id, int urgency)
{
    const std::optional<CallbackRequest> request = standing(requests_, id);
    if (!request) co_return;
    for (const parlume::CallbackUrgency chosen : parlume::allCallbackUrgencies) {
        if (int(chosen) != urgency) continue;
        co_await parlume::guarded(lifetime_.token(), requests_.setUrgency(*request, chosen));
        co_return;
    }
}

} // namespace zelvo

#include "moc_SentCallbackRequests.cpp"
