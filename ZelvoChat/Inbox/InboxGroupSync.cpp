// The group pass of each inbox cycle, which catches the model up with every group conversation: a first
// snapshot per group and loop run, then the thread pages after the stored cursor, and the
// delivery receipts of what arrived.

#include "ZelvoChat/Inbox/InboxGroupSync.h"

#include "ZelvoChat/Inbox/InboxNotifications.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/OfflineHistoryStore.h"

namespace zelvo {

using parlume::CancellationSource;
using parlume::CancellationToken;
using parlume::GroupClient;
using parlume::guarded;

namespace {

// Decides how far a failure reaches: cancelled ends the whole pass, refused removes the group, and
// other skips the group for this pass.
enum class Failure {
    cancelled,
    refused,
    other,
};

// The token is asked first: a request cut short by cancellation may fail with some unrelated
// error, which must not be taken for a refusal or a fault of the relay.
Failure classify(const std::exception_ptr& error, const CancellationToken& token)
{
    if (token.isCancelled()) return Failure::cancelled;
    try {
        // Rethrowing is how the type behind an exception_ptr is found out.
        std::rethrow_exception(error);
    } catch (const parlume::CancelledError&) {
        return Failure::cancelled;
    } catch (...) {
        // Any other failure is told apart by its relay status below.
    }
    return parlume::isRelayStatus(error, {403}) ? Failure::refused : Failure::other;
}

// The pointer leads into the directory's own list and holds only until that list changes, so it
// must be copied before the next wait.
const VerifiedGroup* findGroup(const ConversationDirectory& directory, const QUuid& id)
{
    const auto& groups = directory.context().groups();
    const auto found = std::ranges::find_if(groups, [&](const VerifiedGroup& group) { return group.id() == id; });
    return found == groups.end() ? nullptr : &*found;
}

// The first message of a page whose sender the group does not list; none when all are known.
bool hasUnknownSender(const std::vector<parlume::GroupMessage>& messages, const parlume::GroupChat& group)
{
    // A message without a packet names no sender to check and does not count as unknown.
    return std::ranges::any_of(messages, [&](const parlume::GroupMessage& message) {
        return message.packet && !group.member(message.packet->sender);
    });
}

} // namespace

// The values of one pass, shared by its steps.
struct InboxGroupSync::Pass {
    using GroupCursor = InboxNotifications::GroupCursor;
    static constexpr std::size_t receiptBatch = InboxReadMarking::receiptBatch;

    // The references must stay valid for the whole pass, across its waits. The sets and maps
    // belong to the caller and carry what was learnt from one pass to the next.
    InboxNotifications& model;
    const GroupClient& client;
    const parlume::RelayConfiguration& configuration;
    ConversationDirectory& directory;
    std::set<QUuid>& checkedGroups;
    std::map<QUuid, QString>& groupRevisions;
    CancellationToken token;
    // A copy, so every message of the pass is opened with the same identity.
    parlume::DeviceIdentity identity;
    QUuid device;
    // The model's lifetime token: cancelled, the model is gone.
    parlume::CancellationToken lifetime;
    // What the pass works under: the model's lifetime, the pass's token and the directory. Every
    // await goes through guarded(stop, …), so a pass whose model, token or directory went unwinds
    // with CancelledError at its next step; sync() ends it there.
    CancellationSource stopping{CancellationToken::combined(token, lifetime)};
    CancellationToken stop = stopping.token();
    // Initialised after `stopping`, which it cancels. The lambda holds this object's address, so a
    // Pass must stay where it was built and not be copied or moved.
    QMetaObject::Connection directoryWatch =
        QObject::connect(&directory, &QObject::destroyed, [this] { stopping.cancel(); });
    InboxGroupPassResult result;
    // Refreshes of the group list made by this pass; a page fetched before the last one may name
    // a sender the list did not know yet.
    std::uint64_t refreshes = 0;

    // What a step tells sync(): goOn allows the group's next step, nextGroup leaves the rest of
    // this group for a later pass.
    enum class Next {
        goOn,
        nextGroup,
    };

    // Without the disconnection, a directory destroyed after the pass would call into a Pass that
    // no longer exists.
    ~Pass() { QObject::disconnect(directoryWatch); }

    // What a failed request means for the pass; a cancelled one ends it (CancelledError).
    QCoro::Task<Next> fail(std::exception_ptr error, QUuid group)
    {
        // Classified with `stop`, not with the pass's token alone, so a failure after the model or
        // the directory went also counts as a cancellation.
        switch (classify(error, stop)) {
        case Failure::cancelled:
            throw parlume::CancelledError();
        case Failure::refused: {
            auto removing = guarded(stop, removeRefusedGroup(group));
            co_await std::move(removing);
            break;
        }
        case Failure::other:
            // Only noted in the result; the pass goes on with the other groups.
            result.forceTimer = true;
            break;
        }
        co_return Next::nextGroup;
    }

    // The relay no longer lets this device into the group: the directory forgets it (list, stored
    // thread, images); its inbox entries go with the pruning of a later pass.
    QCoro::Task<void> removeRefusedGroup(QUuid group) { co_await directory.groupCommands().removeGroup(group); }

    // Stores rows and changes in the offline history, and does nothing where there is none. The
    // pass then still updates the model and its cursors.
    QCoro::Task<void> storeRows(const VerifiedGroup& group, std::vector<OfflineHistoryRow> rows,
                                std::vector<OfflineHistoryChange> changes)
    {
        const auto store = directory.history().offlineHistory();
        const auto history = store ? store->threads() : nullptr;
        if (!history) co_return;
        // The history gets the same removal limit that snapshot() applies to its messages; 0 means
        // nothing was removed.
        OfflineHistory::StoreOptions options{
            .cutoff = directory.presentations().presentation(group.id()).removedThrough.value_or(0)};
        // A device with temporary membership passes on the date its access ends.
        if (const auto access = group.details.temporaryMembers.find(device);
            access != group.details.temporaryMembers.end())
            options.accessUntil = access->second;
        auto storing =
            guarded(stop, history->store(group.id(), std::move(rows), std::move(changes), std::move(options)));
        co_await std::move(storing);
    }

    // Fills the preview, the stored history and the pending receipts from the group's recent
    // state. Messages do not go through receiveGroupMessage() here, as they do in thread().
    QCoro::Task<Next> snapshot(const VerifiedGroup& group)
    {
        const QUuid id = group.id();
        GroupClient::Snapshot snapshot;
        // A co_await is not allowed inside a catch handler, and fail() has to be awaited, so the
        // error is carried out of the handler first. The other steps do the same.
        std::exception_ptr error;
        try {
            auto fetching = guarded(stop, client.snapshot(id, token));
            snapshot = co_await std::move(fetching);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            const Next next = co_await fail(error, id);
            co_return next;
        }
        if (model.unread_.state()) {
            auto& cursors = model.unread_.state()->groups;
            if (!cursors) cursors.emplace();
            // An existing cursor is kept. If it stands at 80 and a repeated snapshot at 95,
            // thread() still asks for what follows 80, so the messages in between are received in
            // the ordinary way.
            cursors->try_emplace(id, GroupCursor{snapshot.sequence, snapshot.change});
        }
        const auto removedThrough = directory.presentations().presentation(id).removedThrough;
        std::vector<OfflineHistoryRow> rows;
        for (const auto& message : snapshot.messages) {
            // With removedThrough at 40, message 40 is skipped and message 41 kept.
            if (removedThrough && *removedThrough >= message.sequence) continue;
            auto row = OfflineHistoryRow::fromGroupMessage(message, group.details.group, device, identity,
                                                           model.context().currentDate());
            // A message that yields no row gets no preview, prefetch or receipt here.
            if (!row) continue;
            model.previewList().updatePreview(row->message, id);
            // The device's own messages need neither a prefetch nor a receipt.
            if (row->message.author != device) {
                if (const auto& file = row->message.content.file)
                    model.prefetch_.prefetchGroup(*file, message, id, directory, row->message.expiresAt);
                // Only queued here; receipts() sends them as the last step of the group.
                model.readMarking_.pendingGroupReceipts()[id].insert(message.sequence);
            }
            rows.push_back(std::move(*row));
        }
        co_await storeRows(group, std::move(rows), {});
        // Marked once the rows are stored: a pass that ends earlier leaves the group unmarked, and
        // the next one takes the snapshot again.
        checkedGroups.insert(id);
        model.previews_.revalidate(id);
        co_return Next::goOn;
    }

    // Fetches the page after the cursor and applies its call, messages and changes in turn. The
    // cursor and the revision are recorded last, so a page abandoned midway is fetched again.
    QCoro::Task<Next> thread(const VerifiedGroup& listed, GroupCursor cursor, std::optional<QString> revision)
    {
        const QUuid id = listed.id();
        // A copy of its own, because a refresh of the list may replace it with a newer entry
        // further down.
        VerifiedGroup group = listed;
        parlume::GroupThread page;
        std::exception_ptr error;
        const std::uint64_t refreshesBefore = refreshes;
        try {
            auto fetching =
                guarded(stop, client.thread(id, cursor.sequence, cursor.change, {.previewReceipt = true}, token));
            page = co_await std::move(fetching);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            const Next next = co_await fail(error, id);
            co_return next;
        }

        // The page's call is passed on even when there is none. If a value comes back, it is
        // recorded as a call of this conversation.
        const auto ended =
            model.calls_.setGroupCall(id, page.call ? std::optional<QUuid>(page.call->id) : std::optional<QUuid>());
        if (ended) directory.presentations().recordCall(*ended, id);

        // A sender the group does not list: the list may be older than the page, so it is asked
        // again once. When a list newer than the page still does not know the sender, the page
        // goes on and its stranger's messages, which do not open, are dropped: a device that is
        // no member must not hold the group back for ever.
        if (hasUnknownSender(page.messages, group.details.group)) {
            if (refreshes == refreshesBefore) {
                std::exception_ptr refreshError;
                try {
                    auto refreshing = guarded(stop, model.refreshGroups ? model.refreshGroups(directory, token)
                                                                        : directory.groupSync().refreshGroups(token));
                    co_await std::move(refreshing);
                } catch (...) {
                    refreshError = std::current_exception();
                }
                stop.throwIfCancelled(); // a failed refresh is the cycle's to retry
                // Nothing of the page's messages has been applied and the cursor has not moved, so
                // a later pass asks for the same messages again.
                if (refreshError) {
                    result.forceTimer = true;
                    co_return Next::nextGroup;
                }
                ++refreshes;
            }
            // Looked up again by id, since the refresh may have changed the list. The group may
            // have left it or no longer be accepted, and then the page is given up.
            const VerifiedGroup* refreshed = findGroup(directory, id);
            if (!refreshed || !refreshed->accepted) co_return Next::nextGroup;
            group = *refreshed;
        }

        // No set and an empty set differ: without a set every message counts as unread, with an
        // empty one none does.
        std::optional<std::set<QUuid>> unreadIDs;
        // A page holding only this device's messages saves the request for markers. A message
        // without an author counts as incoming.
        const bool incoming = std::ranges::any_of(page.messages, [&](const parlume::GroupMessage& message) {
            return message.author() != std::optional<QUuid>(device);
        });
        if (incoming) {
            try {
                auto fetching = guarded(stop, model.fetchUnread(configuration, token));
                const auto markers = co_await std::move(fetching);
                // Created before the loop, so an empty answer gives an empty set instead of no
                // set.
                unreadIDs.emplace();
                for (const auto& marker : markers)
                    unreadIDs->insert(marker.id);
            } catch (const parlume::CancelledError&) {
                throw; // the model, the pass's token or the directory went
            } catch (...) {
                // Without the list, every message counts unread.
                qCInfo(lcInbox) << "The unread markers of a group page were not fetched:"
                                << failureSummary(std::current_exception());
                unreadIDs.reset();
            }
        }

        // Starts at the cursor, so it cannot move backwards: from 80, a page with 81 and 83 gives
        // 83, and an empty page leaves 80.
        std::int64_t maxSequence = cursor.sequence;
        std::vector<OfflineHistoryRow> rows;
        for (const auto& message : page.messages) {
            // Raised for messages that give no row as well; otherwise one that cannot be opened
            // would be fetched again on every pass.
            maxSequence = std::max(maxSequence, message.sequence);
            const bool muted = directory.mutes().mutedUntil(id, model.context().currentDate()).has_value();
            const bool countsUnread = !unreadIDs || unreadIDs->contains(message.id);
            if (auto row = model.receiveGroupMessage(message, group, identity, device, directory, muted, countsUnread))
                rows.push_back(std::move(*row));
        }

        std::int64_t maxChange = cursor.change;
        std::vector<OfflineHistoryChange> changes;
        for (const auto& change : page.changes) {
            // A change without a packet is a removal.
            const bool removed = !change.packet;
            model.applyMessageChange(change.id, removed, change.expiresAt);
            // Only a change that carries a number moves the cursor and reaches the stored history;
            // the model and the image cache take the others too.
            if (change.change) {
                maxChange = std::max(maxChange, *change.change);
                std::optional<OfflineHistoryRow> row;
                // A change that has expired, even at this very second, is stored without a row,
                // though `removed` keeps its own value.
                if (!change.expiresAt || *change.expiresAt > model.context().now())
                    row = OfflineHistoryRow::fromGroupMessage(change, group.details.group, device, identity,
                                                              model.context().currentDate());
                changes.push_back(
                    OfflineHistoryChange{change.id, *change.change, std::move(row), std::nullopt, removed});
            }
            std::optional<QDateTime> expiresAt;
            if (change.expiresAt) expiresAt = InboxContext::dateOf(*change.expiresAt);
            // Cached images follow the change too, so a removal or a new expiry is not limited to
            // the message's text.
            auto applying = guarded(stop, parlume::EncryptedImageCache::shared().applyChange(
                                              change.id, id, configuration, removed, expiresAt));
            co_await std::move(applying);
        }

        model.previewList().applyPreviewReceipt(page.previewReceipt, id);
        co_await storeRows(group, std::move(rows), std::move(changes));
        // Moved only after the rows are stored: had the pass ended while storing, the old cursor
        // would bring the same page back. The state is tested again because it may have changed
        // during the waits.
        if (model.unread_.state() && model.unread_.state()->groups)
            (*model.unread_.state()->groups)[id] = GroupCursor{maxSequence, maxChange};

        // A page of 50 messages or 50 changes counts as full, and more may be waiting. With 49 of
        // each, the revision is kept and the group is left alone until it changes; with 50
        // messages and 3 changes, it is not.
        if (page.messages.size() <= 49 && page.changes.size() < 50) {
            if (revision)
                groupRevisions[id] = *revision;
            else
                groupRevisions.erase(id);
        } else {
            // Forgetting the revision makes the next pass fetch the thread even if the relay still
            // names the same one, and `prompt` reports that more may wait.
            groupRevisions.erase(id);
            result.prompt = true;
        }
        co_return Next::goOn;
    }

    // Sends at most one batch per group and pass; what is left stays pending for later passes.
    QCoro::Task<Next> receipts(const QUuid& group)
    {
        const auto pending = model.readMarking_.pendingGroupReceipts().find(group);
        if (pending == model.readMarking_.pendingGroupReceipts().end() || pending->second.empty()) co_return Next::goOn;
        // A copy, because the pending sequences may change while the request is under way.
        std::vector<std::int64_t> batch(pending->second.begin(), pending->second.end());
        if (batch.size() > receiptBatch) batch.resize(receiptBatch);
        std::exception_ptr error;
        try {
            auto sending = guarded(stop, client.sendReceipts(batch, group, false, token));
            co_await std::move(sending);
        } catch (...) {
            error = std::current_exception();
        }
        // Nothing has been erased yet, so receipts that failed to go out stay pending.
        if (error) {
            const Next next = co_await fail(error, group);
            co_return next;
        }
        // Searched again, since the iterator from before the wait may no longer be valid. Only the
        // sequences sent are erased, which keeps those added meanwhile.
        if (const auto current = model.readMarking_.pendingGroupReceipts().find(group);
            current != model.readMarking_.pendingGroupReceipts().end()) {
            for (const auto sequence : batch)
                current->second.erase(sequence);
            if (current->second.empty()) model.readMarking_.pendingGroupReceipts().erase(current);
        }
        co_return Next::goOn;
    }
};

// Runs the groups one after another, each through snapshot, thread and receipts as needed. The
// client, configuration and token are taken by value to last across the waits; `checkedGroups` and
// `groupRevisions` must outlive the task.
QCoro::Task<InboxGroupPassResult> InboxGroupSync::sync(GroupClient client, parlume::RelayConfiguration configuration,
                                                       ConversationDirectory& directory, std::set<QUuid>& checkedGroups,
                                                       std::optional<std::map<QString, QString>> syncRevisions,
                                                       std::map<QUuid, QString>& groupRevisions,
                                                       CancellationToken token)
{
    // Without an identity no message could be opened, so the pass ends before it touches any
    // state.
    if (!directory.context().identity()) co_return InboxGroupPassResult{};
    const QUuid device = client.door.device();
    Pass pass{model_,        client,
              configuration, directory,
              checkedGroups, groupRevisions,
              token,         *directory.context().identity(),
              device,        model_.lifetime_.token()};

    std::set<QUuid> accepted;
    for (const auto& group : directory.context().groups())
        if (group.accepted) accepted.insert(group.id());

    // Departures are judged only on a loaded list: one not loaded yet would make every group look
    // departed and erase its cursor.
    if (directory.context().groupsLoaded()) {
        model_.calls_.keepGroups(accepted);
        // Collected first and erased afterwards, because erasing from the map inside the loop over
        // it would invalidate the loop's iterator.
        std::set<QUuid> departed;
        if (model_.unread_.state() && model_.unread_.state()->groups)
            for (const auto& [group, cursor] : *model_.unread_.state()->groups)
                if (!accepted.contains(group)) departed.insert(group);
        for (const auto& group : departed) {
            // The state and its groups can be dereferenced here: `departed` stays empty unless
            // both exist.
            model_.unread_.state()->groups->erase(group);
            model_.unread_.state()->unread.erase(group);
            model_.readMarking_.pendingGroupReceipts().erase(group);
            checkedGroups.erase(group);
            groupRevisions.erase(group);
        }
        model_.previews_.drop(departed);
    }

    // A pass whose model, token or directory went ends with nothing; the next one finds it again.
    try {
        // A copy, because the steps below may refresh the directory's list or remove a group from
        // it while the loop waits.
        const std::vector<VerifiedGroup> groups = directory.context().groups();
        for (const auto& group : groups) {
            pass.stop.throwIfCancelled();
            if (!group.accepted) continue;
            const QUuid id = group.id();
            // Temporary access that has run out, even at this very moment, leaves the group out of
            // the pass.
            if (const auto access = group.details.temporaryMembers.find(device);
                access != group.details.temporaryMembers.end() && access->second <= model_.context().currentDate())
                continue;

            // Stays empty without a revision map or when the map lacks the group, and the thread
            // is then fetched to be sure. The keys are lower-case ids without braces.
            std::optional<QString> revision;
            if (syncRevisions)
                if (const auto found = syncRevisions->find(id.toString(QUuid::WithoutBraces).toLower());
                    found != syncRevisions->end())
                    revision = found->second;
            const bool needsSnapshot = !checkedGroups.contains(id) || model_.previews_.invalidated().contains(id);
            const auto known = groupRevisions.find(id);
            // If the stored revision is "r7" and the relay names "r7", a checked group needs no
            // request for its thread; "r8" brings one.
            const bool needsThread =
                needsSnapshot || !revision || known == groupRevisions.end() || known->second != *revision;
            // Looked up at each call, not once before the steps: snapshot() may have just created
            // the cursor.
            const auto cursorOf = [&]() -> std::optional<InboxUnreadState::GroupCursor> {
                if (!model_.unread_.state() || !model_.unread_.state()->groups) return std::nullopt;
                const auto found = model_.unread_.state()->groups->find(id);
                if (found == model_.unread_.state()->groups->end()) return std::nullopt;
                return found->second;
            };

            Pass::Next next = Pass::Next::goOn;
            if (needsSnapshot) {
                next = co_await pass.snapshot(group);
                // The thread follows even a fresh snapshot, since an older cursor may have been
                // kept and the page also brings the call and the changes. Without a cursor it is
                // left out.
                if (next == Pass::Next::goOn) {
                    if (const auto cursor = cursorOf()) {
                        next = co_await pass.thread(group, *cursor, revision);
                    }
                }
            } else if (needsThread) {
                if (const auto cursor = cursorOf()) {
                    next = co_await pass.thread(group, *cursor, revision);
                }
            }
            // Reached also when neither snapshot nor thread was needed, so receipts left over from
            // an earlier pass still go out. After a failure they wait.
            if (next == Pass::Next::goOn) {
                // The answer is not needed, as this is the group's last step; a failure has
                // already been noted in the result.
                co_await pass.receipts(id);
            }
        }
    } catch (const parlume::CancelledError&) {
        // A fresh result, so the flags gathered before the cancellation are dropped with the pass.
        co_return InboxGroupPassResult{};
    }
    co_return pass.result;
}

} // namespace zelvo
