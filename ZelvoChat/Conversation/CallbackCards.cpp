/*
 * Gathers the active callback requests exchanged with one peer, both incoming and outgoing, into a
 * list ordered by sending time, with a timeline of matching entries in the same order.
 */
#include "ZelvoChat/Conversation/CallbackCards.h"

#include <algorithm>

#include "ZelvoChat/Notifications/CallbackRequestsModel.h"

namespace zelvo {

CallbackCards CallbackCards::with(const CallbackRequestsModel& model, const std::optional<QUuid>& peer, QDateTime now)
{
    CallbackCards cards{.peer = peer.value_or(QUuid()), .now = std::move(now), .requests = {}, .timeline = {}};
    // Without a peer the cards stay empty under a null id.
    if (!peer) return cards;
    for (parlume::CallbackRequest& request : model.activeIncoming())
        if (request.caller == *peer) cards.requests.push_back(std::move(request));
    for (parlume::CallbackRequest& request : model.activeOutgoing())
        if (request.callee == *peer) cards.requests.push_back(std::move(request));
    // Being stable, the sort keeps incoming requests ahead of outgoing ones sent at the same time.
    std::stable_sort(
        cards.requests.begin(), cards.requests.end(),
        [](const parlume::CallbackRequest& x, const parlume::CallbackRequest& y) { return x.sentAt < y.sentAt; });
    for (const parlume::CallbackRequest& request : cards.requests)
        cards.timeline.push_back({request.id, request.generation, request.sentAt});
    return cards;
}

// The pointer leads into requests, so it lasts no longer than these cards.
const parlume::CallbackRequest* CallbackCards::find(const QUuid& id) const
{
    for (const parlume::CallbackRequest& request : requests)
        if (request.id == id) return &request;
    return nullptr;
}

} // namespace zelvo
