// The durable half of the send: an envelope left in the offline history's outbox by a run cut
// short is taken back as `pending` and settled by its id. The relay files a resent id once, so
// posting it again is harmless; it still waits for the first poll that caught up, which ends it
// without a request when the relay already stored it.

#include "ZelvoChat/Conversation/ConversationModel.h"

#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"

#include <algorithm>

namespace zelvo {

void ConversationModel::forgetOutbox()
{
    // The history's operations run in the order they were asked for, so a later send's record is
    // never removed by this one.
    if (const auto history = this->history()) history->removeOutbox(client_.peer);
}

void ConversationModel::endPending()
{
    const bool hadPending = pending_.has_value() || restoredPending_;
    if (restoredPending_) qCInfo(lcConversation, "The send taken back from an earlier run is settled");
    pendingDate_.reset();
    pendingSilent_ = false;
    pendingLifetime_.reset();
    restoredPending_ = false;
    awaitsRelay_ = false;
    setPending(std::nullopt);
    if (hadPending) forgetOutbox();
}

void ConversationModel::settlePending(const std::set<QUuid>& stored)
{
    if (sending_ || !pending_ || !stored.contains(pending_->id)) return;
    endPending();
    setSendError(std::nullopt);
}

QCoro::Task<void> ConversationModel::restoreOutbox()
{
    const auto history = this->history();
    if (!history || pending_ || sending_) co_return;
    QPointer<ConversationModel> self(this);
    const QUuid peer = client_.peer;
    const std::optional<ConversationOutbox> outbox = co_await history->readOutbox(peer);
    if (!self || !outbox || pending_ || sending_ || client_.peer != peer) co_return;

    // Only a send of this device to this peer is taken back; anything else is dropped.
    const QUuid device = client_.door.device();
    if (outbox->envelope.sender != device || outbox->envelope.recipient != peer) {
        history->removeOutbox(peer);
        co_return;
    }
    pendingDate_ = outbox->scheduledAt;
    pendingSilent_ = outbox->silent;
    pendingLifetime_ = outbox->lifetime;
    restoredPending_ = true;
    qCInfo(lcConversation, "A send an earlier run left unsettled is taken back");
    setPending(outbox->envelope);

    std::set<QUuid> shown;
    for (const Message& message : messages_)
        shown.insert(message.id);
    settlePending(shown);
}

QCoro::Task<void> ConversationModel::pollCaughtUp(SendOptions options)
{
    if (!restoredPending_ || !pending_ || sending_) co_return;
    QPointer<ConversationModel> self(this);
    const QUuid id = pending_->id;

    if (pendingDate_) {
        // A scheduled send is stored apart until its date: the relay's list tells whether it came.
        std::vector<parlume::ScheduledMessage> held;
        try {
            held = co_await client_.scheduled.list();
        } catch (...) {
            // Asked again after the next poll that catches up.
            co_return;
        }
        if (!self || !restoredPending_ || !pending_ || pending_->id != id || sending_) co_return;
        const bool filed = std::any_of(held.begin(), held.end(),
                                       [&](const parlume::ScheduledMessage& message) { return message.id == id; });
        if (filed) {
            endPending();
            ++scheduleRevision_;
            Q_EMIT scheduleRevisionChanged();
            co_return;
        }
    }
    qCInfo(lcConversation, "The relay caught up without the send taken back: it is sent again");
    co_await send(options);
}

} // namespace zelvo
