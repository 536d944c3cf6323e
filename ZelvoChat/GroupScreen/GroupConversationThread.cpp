// The group screen's thread kept in step with the relay: restored from the offline history at once,
// then one sync task (the page fetched, opened off the GUI thread, merged, written back and its
// receipts reported) with the reconciliation beside it that purges what the relay no longer holds.
// A refusal of access (403) ends both and takes the group away.

#include "ZelvoChat/GroupScreen/GroupConversationThread.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Extras/MessageExtrasClient.h"
#include "ZelvoChat/Build/SymbolIcon.h"
#include "ZelvoChat/Conversation/DetachedBatch.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/GroupScreen/GroupConversationViewModel.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"

#include <algorithm>

namespace zelvo {

bool GroupConversationThread::revoked() const
{
    return screen_.state_.groupAccessRevoked;
}

bool GroupConversationThread::loading() const
{
    return screen_.rows_->rowCount() == 0 && !screen_.state_.receivedThread && !screen_.state_.groupAccessRevoked;
}

QString GroupConversationThread::placeholder() const
{
    if (screen_.state_.groupAccessRevoked) return GroupConversationViewModel::revokedText;
    if (screen_.rows_->rowCount() > 0) return {};
    return loading() ? GroupConversationViewModel::loadingText : GroupConversationViewModel::emptyText;
}

QUrl GroupConversationThread::placeholderIcon() const
{
    return !screen_.state_.groupAccessRevoked && screen_.rows_->rowCount() == 0 && !loading()
               ? symbolIcon(GroupConversationViewModel::emptySymbol)
               : QUrl();
}

using parlume::CancellationToken;
using Topic = RelayEvents::Topic;

namespace {

bool isForbidden(const std::exception& error)
{
    const auto* messaging = dynamic_cast<const parlume::MessagingError*>(&error);
    return messaging && messaging->isRelayStatus(403);
}

} // namespace

QCoro::Task<void> GroupConversationThread::sync(CancellationToken cancellation)
{
    if (!screen_.environment_.directory || !screen_.environment_.directory->context().settings() ||
        !screen_.environment_.directory->context().identity())
        co_return;
    RelayEvents& events = screen_.environment_.directory->context().relayEvents();
    const std::int64_t cutoff = screen_.removedThrough();
    screen_.state_.startAt(cutoff);
    // The archive shows the thread before the relay is asked anything.
    co_await restoreFromHistory(cutoff, cancellation);
    parlume::CancellationSource reconciliation(cancellation);
    parlume::detach(watchReconciliation(reconciliation.token()));
    int delay = GroupThreadState::restingDelay;
    // A page merged right after another may show its messages as arriving live.
    bool afterSuccess = false;
    while (!cancellation.isCancelled() && !screen_.state_.groupAccessRevoked) {
        const bool inForeground = co_await events.waitUntilForeground(cancellation);
        if (!inForeground) break;
        if (GroupThreadState::membershipEnded(screen_.currentGroup().details.temporaryMembers,
                                              screen_.client().door.device(), screen_.now()))
            break;
        const auto revisions = events.revisions({Topic::groups, Topic::directory});
        bool full = false;
        bool failed = false;
        bool forbidden = false;
        try {
            full = co_await cycle(cutoff, afterSuccess, cancellation);
            delay = GroupThreadState::restingDelay;
            afterSuccess = true;
        } catch (const parlume::CancelledError&) {
            break;
        } catch (const std::exception& error) {
            failed = true;
            forbidden = isForbidden(error);
        }
        cancellation.throwIfCancelled();
        if (forbidden) {
            reconciliation.cancel();
            co_await revokeGroupAccess();
            co_return;
        }
        if (failed) {
            afterSuccess = false;
            delay = GroupThreadState::backOff(delay);
            co_await events.wait(revisions, delay, delay > GroupThreadState::restingDelay, cancellation);
            continue;
        }
        if (screen_.state_.groupAccessRevoked) break;
        if (!full) {
            co_await events.wait(revisions, delay, false, cancellation);
        }
    }
    reconciliation.cancel();
}

QCoro::Task<bool> GroupConversationThread::cycle(std::int64_t removedThrough, bool afterSuccess,
                                                 CancellationToken cancellation)
{
    co_await restoreFromHistory(removedThrough, cancellation);
    screen_.expireMessages();
    if (screen_.state_.expireVisits(screen_.now())) screen_.refreshRows();
    // A lifetime chosen here while the page is on its way is not undone by it.
    const std::int64_t timerRevision = screen_.state_.timerRevision;
    const parlume::GroupClient groups = screen_.client();
    const QUuid id = screen_.group();
    const QUuid device = groups.door.device();
    const parlume::DeviceIdentity identity = *screen_.environment_.directory->context().identity();
    parlume::GroupThread page;
    VerifiedGroup known = screen_.currentGroup();
    // A sender the group record lacks (a member just added) makes the groups refresh before the
    // page is opened. The page is never merged without them: its packets would open to no row and
    // the cursors would move past them for good.
    for (int refreshes = 0;; ++refreshes) {
        const parlume::GroupThreadOptions options{.hippieAfter = screen_.state_.hippieCursor,
                                                  .extras = screen_.state_.extraCursor,
                                                  .receipts = screen_.state_.receiptSerial};
        page = co_await groups.thread(id, screen_.state_.sequence, screen_.state_.changed, options, cancellation);
        cancellation.throwIfCancelled();
        if (screen_.state_.groupAccessRevoked) co_return false;
        known = screen_.currentGroup();
        // The members the relay names, then the senders of the packets.
        bool unknown = std::any_of(page.members.begin(), page.members.end(),
                                   [&](const QUuid& member) { return !known.details.group.findMember(member); });
        for (const auto* list : {&page.messages, &page.changes})
            for (const parlume::GroupMessage& message : *list)
                if (message.packet && !known.details.group.findMember(message.packet->sender)) unknown = true;
        // A reaction or an edit of a member just added is not skipped for good either.
        if (page.extras)
            for (const parlume::MessageExtra& extra : *page.extras)
                if (!known.details.group.findMember(extra.packet.sender)) unknown = true;
        if (!unknown) break;
        co_await screen_.environment_.directory->groupSync().refreshGroups(cancellation);
        co_await screen_.environment_.clock->sleep(
            std::chrono::seconds(1 << std::min(refreshes, GroupConversationViewModel::unknownSenderPauseDoublings)),
            cancellation);
    }

    // Every packet of the page opened in one task off the GUI thread.
    std::vector<parlume::GroupMessage> all = page.messages;
    all.insert(all.end(), page.changes.begin(), page.changes.end());
    const QDateTime opened = screen_.now();
    const parlume::GroupChat chat = known.details.group;
    // Named, as every argument of an await here: g++ 12 destroys such a temporary twice.
    std::function<std::optional<OfflineHistoryRow>(const parlume::GroupMessage&)> open =
        [chat, device, identity, opened](const parlume::GroupMessage& message) {
            return OfflineHistoryRow::fromGroupMessage(message, chat, device, identity, opened);
        };
    auto rows = co_await decodeDetached(std::move(all), std::move(open), cancellation);
    if (screen_.state_.groupAccessRevoked) co_return false;

    // The extras' boxes opened in one task as well; a page that carries none leaves them to the
    // extras' own request.
    std::vector<parlume::MessageExtra> extras;
    if (page.extras) {
        extras = *page.extras;
    } else {
        const parlume::MessageExtrasClient extrasClient(groups.door, id);
        extras = co_await extrasClient.extras(screen_.state_.extraCursor, cancellation);
        cancellation.throwIfCancelled();
        if (screen_.state_.groupAccessRevoked) co_return false;
    }
    const auto texts = co_await GroupConversationSender::openExtras(extras, chat, device, identity, cancellation);
    if (screen_.state_.groupAccessRevoked) co_return false;

    screen_.state_.members = page.members;
    screen_.state_.receivedThread = true;
    screen_.state_.applyTimer(page.seconds, timerRevision);
    if (screen_.state_.applyCall(page.call)) Q_EMIT screen_.groupCallChanged();
    if (page.hippieVisits) screen_.state_.applyVisits(*page.hippieVisits);
    IncomingMessageBatch batch{.started = opened, .ids = {}};
    const bool mayArriveLive = GroupThreadState::mayArriveLive(page, afterSuccess);
    std::vector<OfflineHistoryRow> stored;
    std::vector<OfflineHistoryChange> changes;
    for (std::size_t i = 0; i < page.messages.size(); ++i) {
        const parlume::GroupMessage& message = page.messages[i];
        screen_.state_.sequence = std::max(screen_.state_.sequence, message.sequence);
        const bool held = screen_.state_.messages.contains(message.id);
        screen_.state_.applyGroupMessage(message, rows[i], removedThrough, opened);
        if (rows[i] && screen_.state_.messages.contains(message.id)) stored.push_back(*rows[i]);
        if (mayArriveLive && screen_.state_.arrivesLive(message.id, held, batch.started)) batch.ids.insert(message.id);
    }
    if (!batch.ids.empty()) screen_.state_.incomingBatch = std::move(batch);
    for (std::size_t i = 0; i < page.changes.size(); ++i) {
        const parlume::GroupMessage& change = page.changes[i];
        if (change.change) screen_.state_.changed = std::max(screen_.state_.changed, *change.change);
        const auto& row = rows[page.messages.size() + i];
        screen_.state_.applyGroupMessage(change, row, removedThrough, opened);
        // Deleted for everyone: its image goes from the previews too.
        if (!change.packet) screen_.forgetAttachment(change.id);
        changes.push_back({.id = change.id,
                           .version = change.change.value_or(change.sequence),
                           .row = row,
                           .removed = !change.packet || !row});
    }
    screen_.state_.applyExtras(extras, texts);
    screen_.refreshRows();
    co_await storeHistory(std::move(stored), std::move(changes), removedThrough);
    cancellation.throwIfCancelled();
    co_await syncReceipts(page, cancellation);
    co_return GroupThreadState::pageIsFull(page);
}

QCoro::Task<void> GroupConversationThread::restoreFromHistory(std::int64_t removedThrough,
                                                              CancellationToken cancellation)
{
    const auto store = screen_.environment_.directory->history().offlineHistory();
    if (!store || store->isInvalidated()) co_return;
    const std::shared_ptr<OfflineHistory> history = store->threads();
    if (!history || history == restoredHistory_.lock()) co_return;
    auto restored = co_await history->restoreThread(screen_.group(), removedThrough, restoredRevision_);
    cancellation.throwIfCancelled();
    // Another history than the one restored from (the account's was replaced) is given every
    // row the screen holds with the next write.
    if (restoredFromAny_) {
        std::vector<OfflineHistoryRow> held;
        for (const auto& [id, row] : screen_.state_.messages)
            held.push_back(row);
        screen_.state_.queueHistory(held, {});
    }
    restoredFromAny_ = true;
    restoredHistory_ = history;
    if (!restored || !restored->thread || screen_.state_.groupAccessRevoked) co_return;
    restoredRevision_ = restored->revision;
    if (screen_.state_.restore(*restored->thread, removedThrough, screen_.now())) screen_.refreshRows();
}

QCoro::Task<void> GroupConversationThread::storeHistory(std::vector<OfflineHistoryRow> rows,
                                                        std::vector<OfflineHistoryChange> changes,
                                                        std::int64_t removedThrough)
{
    const auto store = screen_.environment_.directory->history().offlineHistory();
    const std::shared_ptr<OfflineHistory> history = store ? store->threads() : nullptr;
    if (!history || store->isInvalidated()) co_return;
    std::optional<QDateTime> accessUntil;
    const VerifiedGroup known = screen_.currentGroup();
    if (const auto until = known.details.temporaryMembers.find(screen_.client().door.device());
        until != known.details.temporaryMembers.end())
        accessUntil = until->second;
    // What a refused or failed write did not take waits, and goes with the next one.
    screen_.state_.queueHistory(rows, changes);
    std::vector<OfflineHistoryRow> queuedRows;
    for (const auto& [id, row] : screen_.state_.pendingHistoryRows)
        queuedRows.push_back(row);
    std::vector<OfflineHistoryChange> queuedChanges;
    for (const auto& [id, change] : screen_.state_.pendingHistoryChanges)
        queuedChanges.push_back(change);
    const OfflineHistory::StoreOptions options{
        .cutoff = removedThrough, .accessUntil = accessUntil, .checkpoint = screen_.state_.checkpoint()};
    const parlume::CancellationToken lifetime = screen_.lifetime_.token();
    const bool stored = co_await history->store(screen_.group(), queuedRows, queuedChanges, options);
    // The archive writes on its own: the screen may have gone meanwhile.
    lifetime.throwIfCancelled();
    if (stored) screen_.state_.historyWritten(queuedRows, queuedChanges);
}

QCoro::Task<void> GroupConversationThread::syncReceipts(const parlume::GroupThread& page,
                                                        CancellationToken cancellation)
{
    // Receipts never fail the cycle: what did not go out goes with the next one, and receipts not
    // fetched are asked for again from the same serial. A refusal here says nothing of the group.
    const parlume::GroupClient groups = screen_.client();
    const auto batches = GroupThreadState::deliveryBatches(screen_.state_.pendingDelivery);
    for (const auto& batch : batches) {
        bool sent = false;
        try {
            co_await groups.sendReceipts(batch, screen_.group(), false, cancellation);
            sent = true;
        } catch (const parlume::CancelledError&) {
            throw;
        } catch (const std::exception&) {
        }
        cancellation.throwIfCancelled();
        if (!sent) break;
        for (std::int64_t sequence : batch)
            screen_.state_.pendingDelivery.erase(sequence);
    }
    std::vector<parlume::GroupReceipt> receipts;
    if (page.receipts) {
        receipts = *page.receipts;
    } else {
        try {
            receipts = co_await groups.receipts(screen_.group(), screen_.state_.receiptSerial, cancellation);
        } catch (const parlume::CancelledError&) {
            throw;
        } catch (const std::exception&) {
        }
    }
    cancellation.throwIfCancelled();
    const auto delivered = screen_.state_.delivered;
    const auto read = screen_.state_.read;
    screen_.state_.applyReceipts(receipts);
    if (delivered != screen_.state_.delivered || read != screen_.state_.read) screen_.refreshRows();
}

QCoro::Task<void> GroupConversationThread::watchReconciliation(CancellationToken cancellation)
{
    RelayEvents& events = screen_.environment_.directory->context().relayEvents();
    while (!cancellation.isCancelled()) {
        const bool inForeground = co_await events.waitUntilForeground(cancellation);
        if (!inForeground) co_return;
        bool failed = false;
        bool forbidden = false;
        try {
            co_await reconcile(cancellation);
        } catch (const parlume::CancelledError&) {
            co_return;
        } catch (const std::exception& error) {
            failed = true;
            forbidden = isForbidden(error);
        }
        // Refused: the group is gone from this screen and the loop with it.
        if (forbidden) {
            co_await revokeGroupAccess();
            co_return;
        }
        const bool slept = co_await screen_.environment_.clock->trySleep(
            failed ? GroupConversationViewModel::reconciliationRetry : GroupConversationViewModel::reconciliationPeriod,
            cancellation);
        if (!slept) co_return;
    }
}

QCoro::Task<void> GroupConversationThread::reconcile(CancellationToken cancellation)
{
    // The messages the transcript shows, in its order: the expired ones are not asked about.
    screen_.cache_.refresh(screen_.state_.messageRevision, screen_.state_.orderedMessages(), screen_.now());
    std::vector<QUuid> shown;
    for (const ConversationMessage& message : screen_.cache_.index().messages)
        shown.push_back(message.id);
    const parlume::GroupClient groups = screen_.client();
    RelayEvents& events = screen_.environment_.directory->context().relayEvents();
    const auto slices = GroupThreadState::validitySlices(shown);
    for (std::size_t i = 0; i < slices.size(); ++i) {
        if (i > 0) {
            co_await screen_.environment_.clock->sleep(GroupConversationViewModel::validityPause, cancellation);
        }
        const bool inForeground = co_await events.waitUntilForeground(cancellation);
        if (!inForeground) throw parlume::CancelledError();
        const auto gone = co_await groups.unavailableMessagesIn(slices[i], screen_.group(), cancellation);
        cancellation.throwIfCancelled();
        // A relay without the check: nothing more to ask this time.
        if (!gone) break;
        if (!gone->isEmpty()) {
            co_await removeUnavailableMessages(std::set<QUuid>(gone->begin(), gone->end()));
        }
    }
    lastCacheReconciliation_ = screen_.now();
}

QCoro::Task<void> GroupConversationThread::removeUnavailableMessages(std::set<QUuid> ids)
{
    screen_.state_.purge(ids);
    for (const QUuid& message : ids)
        screen_.forgetAttachment(message);
    screen_.refreshRows();
    const parlume::CancellationToken lifetime = screen_.lifetime_.token();
    const QUuid chat = screen_.group();
    ConversationDirectory* directory = screen_.environment_.directory;
    const auto store = directory->history().offlineHistory();
    if (const auto history = store ? store->threads() : nullptr) {
        co_await history->removeMessages(ids, chat);
    }
    // The archive writes on its own: the screen may have gone meanwhile.
    lifetime.throwIfCancelled();
    // The cached images and the temporary photos of the messages go too.
    if (!directory->context().settings()) co_return;
    const parlume::RelayConfiguration account = directory->context().settings()->relayConfiguration();
    for (const QUuid& message : ids)
        co_await parlume::EncryptedImageCache::shared().expireImages(message, chat, account, true);
}

QCoro::Task<void> GroupConversationThread::revokeGroupAccess()
{
    if (screen_.state_.groupAccessRevoked) co_return;
    screen_.state_.revoke();
    screen_.refreshRows();
    // The directory drops the group and its archived thread; the host then lets this screen go,
    // so nothing of it is touched after this.
    co_await screen_.environment_.directory->groupCommands().removeGroup(screen_.group());
}

} // namespace zelvo
