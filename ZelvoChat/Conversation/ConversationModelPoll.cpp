// The poll of the conversation on screen. It first shows what the offline history keeps, starts
// the reconciliation with the relay beside itself, then polls one cycle after the other:
//
// - while the event stream is up, a cycle that brought less than a full page waits for "messages"
//   or "directory" (or 4 s, which only a stream that went down meanwhile lets end: the stream
//   ends a silent connection after 45 s, so a dead stream never leaves the conversation unpolled);
// - while it is down, every cycle after the first is a long poll that the relay holds open;
// - a full page starts the next cycle at once;
// - a relay without the thread poll (400 or 404) is polled through separate requests for a while;
// - a first network interruption is retried once after 1 s without showing anything, other
//   failures show and back off 15, 16, 32, 60, 60 ... s;
// - a send that failed because the relay was out of reach goes out after the next poll that
//   succeeds.
//
// Every wait runs on the events object's continuous clock and ends early when a topic of the
// cycle's snapshot was signalled, also while the cycle ran.

#include "ZelvoChat/Conversation/ConversationModel.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Errors/TransportError.h"
#include "ParlumeCore/Extras/MessageExtrasClient.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Events/RelayEvents.h"

#include <algorithm>

namespace zelvo {

using parlume::CancellationSource;
using parlume::CancellationToken;
using parlume::CancelledError;
using parlume::guarded;
using parlume::MessagingError;
using parlume::MissedCall;
using parlume::ThreadPage;
using Topic = RelayEvents::Topic;

namespace {

bool relayLacksThreadPoll(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const MessagingError& error) {
        return error.isRelayStatus(400) || error.isRelayStatus(404);
    } catch (...) {
        return false;
    }
}

QCoro::Task<std::optional<std::vector<MissedCall>>> fetchMissedCalls(parlume::RelayClient client,
                                                                     CancellationToken cancellation)
{
    try {
        std::vector<MissedCall> calls = co_await client.missedCalls(cancellation);
        co_return calls;
    } catch (...) {
        // The thread's poll goes on without them; the next one asks again.
        qCDebug(lcConversation) << "The missed calls could not be read:" << failureSummary(std::current_exception());
        co_return std::nullopt;
    }
}

} // namespace

std::optional<QString> ConversationModel::pollingErrorDescription() const
{
    if (!pollingError_) return std::nullopt;
    try {
        std::rethrow_exception(pollingError_);
    } catch (const MessagingError& error) {
        return error.description();
    } catch (const parlume::TransportError&) {
        return QStringLiteral("Le relais est injoignable. Réessaie dans un instant.");
    } catch (...) {
        return QStringLiteral("Le relais a répondu de façon inattendue.");
    }
}

void ConversationModel::setPollingError(std::exception_ptr error)
{
    if (!pollingError_ && !error) return;
    pollingError_ = std::move(error);
    Q_EMIT pollingErrorChanged();
}

bool ConversationModel::isFull(const ThreadPage& page)
{
    return page.messages.size() >= fullPageMessages || page.changes.size() >= fullPageEntries ||
           page.extras.size() >= fullPageEntries || page.delivered.size() >= fullPageEntries ||
           page.read.size() >= fullPageEntries;
}

QCoro::Task<void> ConversationModel::pollThread(bool afterSuccess, bool longPoll, bool streamConnected,
                                                std::int64_t timerRevisionBefore, bool& full,
                                                CancellationToken cancellation)
{
    const CancellationToken lifetime = lifetime_.token();
    parlume::ThreadCursors cursors = threadCursors();
    cursors.delivered = receiptSerial_;
    cursors.read = readSerial_;
    parlume::ThreadPageOptions options;
    if (longPoll) options.timer = timer_;
    options.wait = longPoll && !streamConnected;
    ThreadPage page = co_await client_.threadPage(cursors, options, cancellation);
    lifetime.throwIfCancelled();
    cancellation.throwIfCancelled();
    // A page that moves no cursor would be asked for again and again: refused as a bad answer.
    (void)cursors.advanced(page);
    full = isFull(page);

    std::vector<parlume::MessageChange> changes = page.changes;
    co_await applyNewMessages(std::move(page.messages), std::move(page.hippieVisits), afterSuccess, cancellation);
    lifetime.throwIfCancelled();
    co_await applyChanges(std::move(page.changes), cancellation);
    lifetime.throwIfCancelled();
    co_await applyExtras(std::move(page.extras), cancellation);
    lifetime.throwIfCancelled();
    co_await recordRound(std::move(changes), cancellation);
    lifetime.throwIfCancelled();
    applyReceipts(page.delivered, false);
    applyReceipts(page.read, true);
    applyMissedCalls(std::move(page.missedCalls));
    // A timer change made on this device while the request ran wins over the page.
    if (!updatingTimer_ && timerRevision_ == timerRevisionBefore) setTimer(page.seconds);
    co_await sendPendingReceipts(cancellation);
    lifetime.throwIfCancelled();
    cancellation.throwIfCancelled();
}

QCoro::Task<void> ConversationModel::pollSeparately(bool afterSuccess, CancellationToken cancellation)
{
    const CancellationToken lifetime = lifetime_.token();
    pruneExpired();
    CancellationSource missedCallsRun(cancellation);
    auto missedCalls = fetchMissedCalls(client_, missedCallsRun.token());

    std::exception_ptr failure;
    std::vector<parlume::MessageChange> changes;
    try {
        parlume::ConversationPage page = co_await client_.page(sequence_, hippieCursor_, cancellation);
        lifetime.throwIfCancelled();
        cancellation.throwIfCancelled();
        co_await applyNewMessages(std::move(page.messages), std::move(page.hippieVisits), afterSuccess, cancellation);
        lifetime.throwIfCancelled();
        try {
            changes = co_await client_.changes(changeSequence_, cancellation);
        } catch (const MessagingError& error) {
            // A relay without the changes endpoint: as if it had none to tell.
            if (!error.isRelayStatus(404)) throw;
        }
        lifetime.throwIfCancelled();
        cancellation.throwIfCancelled();
        co_await applyChanges(changes, cancellation);
        lifetime.throwIfCancelled();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        missedCallsRun.cancel();
        co_await std::move(missedCalls);
        std::rethrow_exception(failure);
    }

    std::optional<parlume::MessageExtrasClient> extrasClient;
    try {
        extrasClient.emplace(configuration_);
    } catch (...) {
        // A configuration the extras client refuses fails every request of the poll as well, which
        // reports it; the extras are only left out.
    }
    if (extrasClient) {
        std::optional<std::vector<parlume::MessageExtra>> extras;
        try {
            extras = co_await extrasClient->extras(extraCursor_, cancellation);
        } catch (...) {
            qCDebug(lcConversation) << "The extras could not be read; the next poll asks again:"
                                    << failureSummary(std::current_exception());
        }
        lifetime.throwIfCancelled();
        if (extras && !cancellation.isCancelled()) {
            co_await applyExtras(std::move(*extras), cancellation);
        }
        lifetime.throwIfCancelled();
    }
    co_await recordRound(changes, cancellation);
    lifetime.throwIfCancelled();
    co_await sendPendingReceipts(cancellation);
    lifetime.throwIfCancelled();
    for (const bool read : {false, true}) {
        std::optional<std::vector<parlume::DeliveryReceipt>> receipts;
        try {
            receipts = co_await client_.receipts(read ? readSerial_ : receiptSerial_, read, cancellation);
        } catch (...) {
            qCDebug(lcConversation) << "The receipts could not be read; the next poll asks again:"
                                    << failureSummary(std::current_exception());
        }
        lifetime.throwIfCancelled();
        if (receipts) applyReceipts(*receipts, read);
    }
    if (cancellation.isCancelled()) {
        missedCallsRun.cancel();
        co_await std::move(missedCalls);
        throw CancelledError();
    }
    setReceiving(true);
    setPollingError(nullptr);
    std::optional<std::vector<MissedCall>> calls = co_await std::move(missedCalls);
    lifetime.throwIfCancelled();
    if (calls && !cancellation.isCancelled()) applyMissedCalls(std::move(*calls));
    co_await refreshTimer(cancellation);
}

QCoro::Task<void> ConversationModel::runPolling(RelayEvents& events, CancellationToken cancellation)
{
    const auto loop = [this, &events, cancellation] { return followRelay(events, cancellation, false); };
    try {
        co_await followers_.run(loop);
    } catch (const CancelledError&) {
        // The model went while this loop waited for its turn.
    }
}

QCoro::Task<void> ConversationModel::settleOutbox(RelayEvents& events, CancellationToken cancellation)
{
    if (followers_.isBusy()) co_return;
    const auto loop = [this, &events, cancellation] { return followRelay(events, cancellation, true); };
    try {
        co_await followers_.run(loop);
    } catch (const CancelledError&) {
    }
}

QCoro::Task<void> ConversationModel::followRelay(RelayEvents& events, CancellationToken cancellation, bool untilSettled)
{
    if (cancellation.isCancelled()) co_return;
    // Both the model and the events object it waits on may go while the loop is suspended.
    const CancellationToken lifetime = CancellationToken::combined(lifetime_.token(), events.lifetime());
    cancellation = CancellationToken::combined(cancellation, lifetime);
    RelayEvents* const stream = &events;
    if (pollingError_ && Recovery::isNetworkInterruption(pollingError_)) setPollingError(nullptr);

    int backoff = 4;
    bool lastSuccess = false;
    bool longPollAllowed = false;
    bool quickRetryUsed = false;
    bool caughtUp = false;
    Recovery recovery;
    Clock& clock = clock_;

    co_await guarded(lifetime, restoreFromHistory(true, cancellation));
    // A send a former run left unsettled is taken back; the first poll that catches up ends it.
    co_await guarded(lifetime, restoreOutbox());
    if (untilSettled && !awaitsOutboxSettlement()) co_return;
    // Settling needs no reconciliation: the conversation is not on screen.
    CancellationSource reconciliationRun(cancellation);
    std::optional<QCoro::Task<void>> reconciliation;
    if (!untilSettled) reconciliation.emplace(runCacheReconciliation(events, reconciliationRun.token()));

    const RelayEvents::TopicSet cycleTopics{Topic::messages, Topic::directory};
    while (!cancellation.isCancelled()) {
        if (untilSettled && !awaitsOutboxSettlement()) break;
        if (!stream->foreground()) {
            co_await guarded(lifetime,
                             stream->wait(stream->revisions(RelayEvents::allTopicSet()), 60.0, false, cancellation));
            continue;
        }
        co_await guarded(lifetime, restoreFromHistory(false, cancellation));
        if (cancellation.isCancelled()) break;

        pruneExpired();
        const RelayEvents::Revisions snapshot = stream->revisions(cycleTopics);
        const bool connected = stream->connected();
        const std::int64_t timerRevisionBefore = timerRevision_;
        const bool separate = recovery.retryAt && !recovery.isDue(clock.now());

        std::exception_ptr failure;
        bool full = false;
        try {
            if (separate)
                co_await pollSeparately(lastSuccess, cancellation);
            else
                co_await pollThread(lastSuccess, longPollAllowed, connected, timerRevisionBefore, full, cancellation);
        } catch (...) {
            failure = std::current_exception();
        }
        lifetime.throwIfCancelled();

        if (!failure) {
            lastSuccess = true;
            backoff = 4;
            quickRetryUsed = false;
            if (separate) {
                recovery.retriedNetworkInterruption = false;
            } else {
                setReceiving(true);
                setPollingError(nullptr);
                recovery.reset();
                longPollAllowed = true;
            }
            if (!caughtUp && !full) {
                caughtUp = true;
                SendOptions options;
                options.events = stream;
                co_await guarded(lifetime, pollCaughtUp(options));
                // Settling asks again after the next poll that catches up (the relay's list of
                // scheduled messages could not be read).
                if (untilSettled && awaitsOutboxSettlement()) caughtUp = false;
            }
            // The relay answers again: a send it could not take before goes out now.
            if (pendingAwaitsRelay() && !sending()) {
                qCInfo(lcConversation, "The relay answers again: the held send is sent again");
                SendOptions options;
                options.events = stream;
                co_await guarded(lifetime, send(options));
            }
            if (separate) {
                const double fallback = connected ? std::max(1.0, recovery.remainingDelay(clock.now())) : 15.0;
                co_await guarded(lifetime, stream->wait(snapshot, fallback, true, cancellation));
            } else if (connected && !full) {
                co_await guarded(lifetime, stream->wait(snapshot, 4.0, false, cancellation));
            }
            continue;
        }

        if (!separate && relayLacksThreadPoll(failure)) {
            qCInfo(lcConversation, "The relay has no thread poll: the conversation polls its parts apart for a while");
            recovery.scheduleRetry(stream->fallbackInterval(), clock.now());
            continue;
        }
        if (cancellation.isCancelled()) break;
        lastSuccess = false;
        if (!pollingError_ && !quickRetryUsed && Recovery::isNetworkInterruption(failure)) {
            recovery.retriedNetworkInterruption = true;
            qCInfo(lcConversation, "A poll was cut off: one quick retry without the long poll");
            co_await guarded(lifetime, stream->wait(snapshot, 1.0, true, cancellation));
            quickRetryUsed = true;
            longPollAllowed = false;
            continue;
        }
        setReceiving(false);
        setPollingError(failure);
        const int doubled = 2 * backoff;
        qCInfo(lcConversation, "A poll failed; the next in at most %d s", std::clamp(doubled, 15, 60));
        co_await guarded(lifetime,
                         stream->wait(snapshot, static_cast<double>(std::clamp(doubled, 15, 60)), true, cancellation));
        backoff = std::min(doubled, 60);
    }

    reconciliationRun.cancel();
    if (reconciliation) {
        co_await std::move(*reconciliation);
    }
}

} // namespace zelvo
