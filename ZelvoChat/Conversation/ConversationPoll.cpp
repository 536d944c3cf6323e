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

#include "ZelvoChat/Conversation/ConversationPoll.h"

#include "ZelvoChat/Conversation/ConversationModel.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Errors/TransportError.h"
#include "ParlumeCore/Extras/MessageExtrasClient.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Conversation/ConversationTranscript.h"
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
using Clock = ConversationModel::Clock;
using Recovery = ConversationModel::Recovery;
using SendOptions = ConversationModel::SendOptions;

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

bool ConversationPoll::isFull(const ThreadPage& page)
{
    return page.messages.size() >= ConversationModel::fullPageMessages ||
           page.changes.size() >= ConversationModel::fullPageEntries ||
           page.extras.size() >= ConversationModel::fullPageEntries ||
           page.delivered.size() >= ConversationModel::fullPageEntries ||
           page.read.size() >= ConversationModel::fullPageEntries;
}

QCoro::Task<void> ConversationPoll::pollThread(bool afterSuccess, bool longPoll, bool streamConnected,
                                               std::int64_t timerRevisionBefore, bool& full,
                                               CancellationToken cancellation)
{
    const CancellationToken lifetime = model_.lifetime_.token();
    parlume::ThreadCursors cursors = model_.state().threadCursors();
    cursors.delivered = model_.receipts().receiptSerial();
    cursors.read = model_.receipts().readSerial();
    parlume::ThreadPageOptions options;
    if (longPoll) options.timer = model_.state_.timer;
    options.wait = longPoll && !streamConnected;
    ThreadPage page = co_await model_.client_.threadPage(cursors, options, cancellation);
    lifetime.throwIfCancelled();
    cancellation.throwIfCancelled();
    // A page that moves no cursor would be asked for again and again: refused as a bad answer.
    (void)cursors.advanced(page);
    full = isFull(page);

    std::vector<parlume::MessageChange> changes = page.changes;
    co_await model_.pages().applyNewMessages(std::move(page.messages), std::move(page.hippieVisits), afterSuccess,
                                             cancellation);
    lifetime.throwIfCancelled();
    co_await model_.pages().applyChanges(std::move(page.changes), cancellation);
    lifetime.throwIfCancelled();
    co_await model_.pages().applyExtras(std::move(page.extras), cancellation);
    lifetime.throwIfCancelled();
    co_await model_.historyBridge().recordRound(std::move(changes), cancellation);
    lifetime.throwIfCancelled();
    model_.receipts().applyReceipts(page.delivered, false);
    model_.receipts().applyReceipts(page.read, true);
    model_.applyMissedCalls(std::move(page.missedCalls));
    // A timer change made on this device while the request ran wins over the page.
    if (!model_.updatingTimer() && model_.lifetimes().timerRevision() == timerRevisionBefore)
        model_.setTimer(page.seconds);
    co_await model_.receipts().sendPendingReceipts(cancellation);
    lifetime.throwIfCancelled();
    cancellation.throwIfCancelled();
}

QCoro::Task<void> ConversationPoll::pollSeparately(bool afterSuccess, CancellationToken cancellation)
{
    const CancellationToken lifetime = model_.lifetime_.token();
    model_.pruneExpired();
    CancellationSource missedCallsRun(cancellation);
    auto missedCalls = fetchMissedCalls(model_.client_, missedCallsRun.token());

    std::exception_ptr failure;
    std::vector<parlume::MessageChange> changes;
    try {
        parlume::ConversationPage page =
            co_await model_.client_.page(model_.state_.sequence, model_.state_.hippieCursor, cancellation);
        lifetime.throwIfCancelled();
        cancellation.throwIfCancelled();
        co_await model_.pages().applyNewMessages(std::move(page.messages), std::move(page.hippieVisits), afterSuccess,
                                                 cancellation);
        lifetime.throwIfCancelled();
        try {
            changes = co_await model_.client_.changes(model_.state_.changeSequence, cancellation);
        } catch (const MessagingError& error) {
            // A relay without the changes endpoint: as if it had none to tell.
            if (!error.isRelayStatus(404)) throw;
        }
        lifetime.throwIfCancelled();
        cancellation.throwIfCancelled();
        co_await model_.pages().applyChanges(changes, cancellation);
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
        extrasClient.emplace(model_.configuration_);
    } catch (...) {
        // A configuration the extras client refuses fails every request of the poll as well, which
        // reports it; the extras are only left out.
    }
    if (extrasClient) {
        std::optional<std::vector<parlume::MessageExtra>> extras;
        try {
            extras = co_await extrasClient->extras(model_.state_.extraCursor, cancellation);
        } catch (...) {
            qCDebug(lcConversation) << "The extras could not be read; the next poll asks again:"
                                    << failureSummary(std::current_exception());
        }
        lifetime.throwIfCancelled();
        if (extras && !cancellation.isCancelled()) {
            co_await model_.pages().applyExtras(std::move(*extras), cancellation);
        }
        lifetime.throwIfCancelled();
    }
    co_await model_.historyBridge().recordRound(changes, cancellation);
    lifetime.throwIfCancelled();
    co_await model_.receipts().sendPendingReceipts(cancellation);
    lifetime.throwIfCancelled();
    for (const bool read : {false, true}) {
        std::optional<std::vector<parlume::DeliveryReceipt>> receipts;
        try {
            receipts = co_await model_.client_.receipts(
                read ? model_.receipts().readSerial() : model_.receipts().receiptSerial(), read, cancellation);
        } catch (...) {
            qCDebug(lcConversation) << "The receipts could not be read; the next poll asks again:"
                                    << failureSummary(std::current_exception());
        }
        lifetime.throwIfCancelled();
        if (receipts) model_.receipts().applyReceipts(*receipts, read);
    }
    if (cancellation.isCancelled()) {
        missedCallsRun.cancel();
        co_await std::move(missedCalls);
        throw CancelledError();
    }
    model_.setReceiving(true);
    model_.setPollingError(nullptr);
    std::optional<std::vector<MissedCall>> calls = co_await std::move(missedCalls);
    lifetime.throwIfCancelled();
    if (calls && !cancellation.isCancelled()) model_.applyMissedCalls(std::move(*calls));
    co_await model_.lifetimes().refreshTimer(cancellation);
}

QCoro::Task<void> ConversationPoll::runPolling(RelayEvents& events, CancellationToken cancellation)
{
    const auto loop = [this, &events, cancellation] { return followRelay(events, cancellation, false); };
    try {
        co_await followers_.run(loop);
    } catch (const CancelledError&) {
        // The model went while this loop waited for its turn.
    }
}

QCoro::Task<void> ConversationPoll::settleOutbox(RelayEvents& events, CancellationToken cancellation)
{
    if (followers_.isBusy()) co_return;
    const auto loop = [this, &events, cancellation] { return followRelay(events, cancellation, true); };
    try {
        co_await followers_.run(loop);
    } catch (const CancelledError&) {
    }
}

QCoro::Task<void> ConversationPoll::followRelay(RelayEvents& events, CancellationToken cancellation, bool untilSettled)
{
    if (cancellation.isCancelled()) co_return;
    // Both the model and the events object it waits on may go while the loop is suspended.
    const CancellationToken lifetime = CancellationToken::combined(model_.lifetime_.token(), events.lifetime());
    cancellation = CancellationToken::combined(cancellation, lifetime);
    RelayEvents* const stream = &events;
    if (model_.pollingError_ && Recovery::isNetworkInterruption(model_.pollingError_)) model_.setPollingError(nullptr);

    int backoff = 4;
    bool lastSuccess = false;
    bool longPollAllowed = false;
    bool quickRetryUsed = false;
    bool caughtUp = false;
    Recovery recovery;
    Clock& clock = model_.clock_;

    co_await guarded(lifetime, model_.historyBridge().restoreFromHistory(true, cancellation));
    // A send a former run left unsettled is taken back; the first poll that catches up ends it.
    co_await guarded(lifetime, model_.composerSender().restoreOutbox());
    if (untilSettled && !model_.composerSender().awaitsOutboxSettlement()) co_return;
    // Settling needs no reconciliation: the conversation is not on screen.
    CancellationSource reconciliationRun(cancellation);
    std::optional<QCoro::Task<void>> reconciliation;
    if (!untilSettled)
        reconciliation.emplace(model_.reconciliation().runCacheReconciliation(events, reconciliationRun.token()));

    const RelayEvents::TopicSet cycleTopics{Topic::messages, Topic::directory};
    while (!cancellation.isCancelled()) {
        if (untilSettled && !model_.composerSender().awaitsOutboxSettlement()) break;
        if (!stream->foreground()) {
            co_await guarded(lifetime,
                             stream->wait(stream->revisions(RelayEvents::allTopicSet()), 60.0, false, cancellation));
            continue;
        }
        co_await guarded(lifetime, model_.historyBridge().restoreFromHistory(false, cancellation));
        if (cancellation.isCancelled()) break;

        model_.pruneExpired();
        const RelayEvents::Revisions snapshot = stream->revisions(cycleTopics);
        const bool connected = stream->connected();
        const std::int64_t timerRevisionBefore = model_.lifetimes().timerRevision();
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
                model_.setReceiving(true);
                model_.setPollingError(nullptr);
                recovery.reset();
                longPollAllowed = true;
            }
            if (!caughtUp && !full) {
                caughtUp = true;
                model_.transcript_->markCaughtUp();
                SendOptions options;
                options.events = stream;
                co_await guarded(lifetime, model_.composerSender().pollCaughtUp(options));
                // Settling asks again after the next poll that catches up (the relay's list of
                // scheduled messages could not be read).
                if (untilSettled && model_.composerSender().awaitsOutboxSettlement()) caughtUp = false;
            }
            // The relay answers again: a send it could not take before goes out now.
            if (model_.composerSender().pendingAwaitsRelay() && !model_.sending()) {
                qCInfo(lcConversation, "The relay answers again: the held send is sent again");
                SendOptions options;
                options.events = stream;
                co_await guarded(lifetime, model_.composerSender().send(options));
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
        if (!model_.pollingError_ && !quickRetryUsed && Recovery::isNetworkInterruption(failure)) {
            recovery.retriedNetworkInterruption = true;
            qCInfo(lcConversation, "A poll was cut off: one quick retry without the long poll");
            co_await guarded(lifetime, stream->wait(snapshot, 1.0, true, cancellation));
            quickRetryUsed = true;
            longPollAllowed = false;
            continue;
        }
        model_.setReceiving(false);
        model_.setPollingError(failure);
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
