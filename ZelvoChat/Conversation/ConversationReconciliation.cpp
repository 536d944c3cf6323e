// Keeping the transcript in step with what the relay still holds: while the conversation is open,
// at most one complete pass every ten minutes asks the relay which of its messages are unavailable,
// in small batches from the newest, and removes those everywhere on this device. The spacing is
// measured on the continuous clock, so a wall clock set back cannot postpone a pass.

#include "ZelvoChat/Conversation/ConversationReconciliation.h"

#include "ZelvoChat/Conversation/ConversationModel.h"

#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Events/RelayEvents.h"

#include <QList>

namespace zelvo {

using parlume::CancellationToken;
using parlume::CancelledError;
using parlume::MessagingError;
using Clock = ConversationModel::Clock;
using Message = ConversationMessage;

QCoro::Task<bool> ConversationReconciliation::untilForeground(RelayEvents& events, CancellationToken cancellation)
{
    // The token carries the events object's lifetime: cancelled, the object may be gone.
    if (cancellation.isCancelled()) co_return false;
    const bool foreground = co_await events.waitUntilForeground(cancellation);
    co_return foreground && !cancellation.isCancelled();
}

QCoro::Task<void> ConversationReconciliation::runCacheReconciliation(RelayEvents& events,
                                                                     CancellationToken cancellation)
{
    // Started and left to run beside the poll: once the model or the events object goes it ends
    // quietly, through the same token as a cancelled run.
    cancellation = CancellationToken::combined(
        cancellation, CancellationToken::combined(model_.lifetime_.token(), events.lifetime()));
    Clock& clock = model_.clock_;
    const bool started = co_await untilForeground(events, cancellation);
    if (!started) co_return;
    for (;;) {
        if (lastCacheReconciliation_ &&
            clock.now() < *lastCacheReconciliation_ + ConversationModel::reconciliationSpacing) {
            const bool due = co_await clock.trySleepUntil(
                *lastCacheReconciliation_ + ConversationModel::reconciliationSpacing, cancellation);
            if (!due || cancellation.isCancelled()) co_return;
        } else {
            bool refused = false;
            bool failed = false;
            try {
                co_await reconcileCache(events, cancellation);
            } catch (const MessagingError& error) {
                refused = error.isRelayStatus(403);
                failed = true;
            } catch (...) {
                failed = true;
            }
            if (refused || cancellation.isCancelled()) co_return;
            if (failed) {
                const bool waited = co_await clock.trySleep(ConversationModel::reconciliationRetry, cancellation);
                if (!waited || cancellation.isCancelled()) co_return;
            }
        }
        const bool foreground = co_await untilForeground(events, cancellation);
        if (!foreground) co_return;
    }
}

QCoro::Task<void> ConversationReconciliation::reconcileCache(RelayEvents& events, CancellationToken cancellation)
{
    const CancellationToken lifetime = CancellationToken::combined(model_.lifetime_.token(), events.lifetime());
    Clock& clock = model_.clock_;
    QList<QUuid> ids;
    ids.reserve(static_cast<qsizetype>(model_.state_.messages.size()));
    for (auto message = model_.state_.messages.rbegin(); message != model_.state_.messages.rend(); ++message)
        ids.push_back(message->id);
    const parlume::RelayClient client = model_.client_;

    for (qsizetype start = 0; start < ids.size(); start += qsizetype(ConversationModel::reconciliationBatch)) {
        const bool foreground = co_await untilForeground(events, CancellationToken::combined(cancellation, lifetime));
        if (!foreground) throw CancelledError();
        const std::optional<QSet<QUuid>> unavailable = co_await client.unavailableMessagesIn(
            ids.mid(start, qsizetype(ConversationModel::reconciliationBatch)), cancellation);
        lifetime.throwIfCancelled();
        // A relay without the check: nothing more can be learnt until the next pass.
        if (!unavailable) break;
        cancellation.throwIfCancelled();
        if (!unavailable->isEmpty()) {
            co_await removeUnavailableMessages(std::set<QUuid>(unavailable->begin(), unavailable->end()));
            lifetime.throwIfCancelled();
        }
        if (start + qsizetype(ConversationModel::reconciliationBatch) < ids.size()) {
            co_await clock.sleep(ConversationModel::reconciliationPause, cancellation);
            lifetime.throwIfCancelled();
        }
    }
    lastCacheReconciliation_ = clock.now();
}

QCoro::Task<void> ConversationReconciliation::removeUnavailableMessages(std::set<QUuid> ids)
{
    for (const auto& message : model_.state_.messages)
        if (ids.contains(message.id)) model_.state_.pendingReceipts.erase(message.sequence);
    std::vector<Message> kept;
    kept.reserve(model_.state_.messages.size());
    for (const auto& message : model_.state_.messages)
        if (!ids.contains(message.id)) kept.push_back(message);
    model_.setMessages(std::move(kept));
    model_.state_.deletedMessages.insert(ids.begin(), ids.end());
    for (const QUuid& id : ids) {
        if (model_.state_.decorations.erase(id) > 0) Q_EMIT model_.decorationsChanged();
        model_.historyBridge_.forgetChange(id);
        if (model_.environment_.discardAttachment) model_.environment_.discardAttachment(id);
    }

    const QUuid peer = model_.client_.peer;
    const parlume::RelayConfiguration configuration = model_.configuration_;
    if (const auto history = model_.history()) {
        co_await history->removeMessages(ids, peer);
    }
    for (const QUuid& id : ids)
        co_await parlume::EncryptedImageCache::shared().expireImages(id, peer, configuration, true);
}

} // namespace zelvo
