// The synchronisation of the account inbox: the model rebuilt from what this device stored, then
// one cycle per relay answer (direct messages, reactions, missed calls, changes, unread lists,
// receipts, groups), each followed by a wait on the event topics. While the event stream is down
// the relay's held answer is the long poll; after failures the waits grow from 15 s to 60 s.

#include "ZelvoChat/Inbox/InboxLoop.h"

#include "ZelvoChat/Inbox/InboxNotifications.h"

#include <QPointer>

#include <algorithm>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/OfflineHistoryStore.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Inbox/InboxRequestMode.h"

namespace zelvo {

using parlume::CancellationSource;
using parlume::CancellationToken;
using parlume::guarded;
using parlume::InboxPage;
using parlume::RelayConfiguration;

namespace {

constexpr double fallbackSeconds = 15;
// Doubled on each counted failure and capped at longestRetryDelay: 5, 10, 20, 40, 60, then 60
// again.
constexpr int firstRetryDelay = 5;
constexpr int longestRetryDelay = 60;
// A list of this length or more is taken as a sign that the relay has more to hand out, so the
// loop skips its wait.
constexpr std::size_t fullPage = 100;
constexpr std::size_t previewsPreloaded = 6;
// The least time between two unread resyncs that were applied; one that was not applied does not
// start the interval.
constexpr auto unreadCheckInterval = std::chrono::seconds(25);

// The options a refusal left, for the field log.
void logDowngrade(const InboxRequestMode& mode)
{
    qCInfo(lcInbox) << "Inbox requests downgraded after a refusal (400): held answer" << mode.longPollAllowed
                    << "- wait item" << mode.useWait << "- unread revision" << mode.useUnreadRevision;
}

// An exception_ptr can only be inspected by rethrowing it. The pointer must not be null; the loop
// calls this after testing its error.
bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const parlume::CancelledError&) {
        return true;
    } catch (...) {
        // Any other failure is one the loop reports and retries.
    }
    return false;
}

// How the steps of a page ended: with the error that ends the cycle, or none.
struct Outcome {
    std::exception_ptr error;
};

// Reads page.unread without a test, so the caller must have checked that the list is there.
std::set<QUuid> unreadIDsOf(const InboxPage& page)
{
    std::set<QUuid> ids;
    for (const auto& marker : *page.unread)
        ids.insert(marker.id);
    return ids;
}

} // namespace

// The values of one run of the loop, kept for the run only.
struct InboxLoop::Run {
    using Seconds = InboxNotifications::Seconds;
    using Preview = InboxNotifications::Preview;
    using State = InboxNotifications::State;

    // run() fills the first five members by position, and the others take their initialisers in
    // the order written here. A member moved among the first five, or stop placed before stopping,
    // would change what is initialised from what.
    InboxNotifications& model;
    RelayConfiguration configuration;
    ConversationDirectory& directory;
    CancellationToken token;
    QUuid device;
    // Becomes null when the directory is destroyed, so the preloading, which is not awaited by the
    // run, can be handed this instead of a plain reference.
    QPointer<ConversationDirectory> owner{&directory};
    // What the run works under: the model's lifetime, the run's token and the directory. Every await
    // goes through guarded(stop, …), so a run whose model, token or directory went unwinds with
    // CancelledError at its next step; run() ends it there.
    CancellationSource stopping{token};
    CancellationToken stop = stopping.token();
    // The lambda keeps this Run's address, so a Run must stay where it was constructed until its
    // destructor has cut the connection.
    QMetaObject::Connection directoryWatch =
        QObject::connect(&directory, &QObject::destroyed, [this] { stopping.cancel(); });

    // Empty until a cycle has settled its peers, which makes the first cycle count as having a new
    // peer even when there are no contacts.
    std::optional<std::set<QUuid>> previousPeers;
    QString unreadRevisionText = QStringLiteral("");
    // The value sent until a page brings a group revision, and again after a completed cycle whose
    // page had no group part.
    QString groupRevision = QStringLiteral("start");
    // Without a cursor the first page that carries one only sets the starting point; reactions are
    // applied from the page after it.
    std::optional<std::int64_t> reactionCursor;
    int retryDelay = firstRetryDelay;
    // Empty means that a check is due at once.
    std::optional<parlume::ContinuousClock::Instant> nextUnreadCheck;
    // Together with groupRevisions this is lent by reference to each group pass, so what one pass
    // records there is what the next one of this run finds.
    std::set<QUuid> checkedGroups;
    std::map<QUuid, QString> groupRevisions;

    InboxRequestMode mode;

    // The connection has no context object and would outlive the Run: a directory destroyed later
    // would then call cancel() through a dangling pointer.
    ~Run() { QObject::disconnect(directoryWatch); }

    // Includes contacts with a stopped status, unlike peers(); the set is empty while there are no
    // settings.
    std::set<QUuid> contactIDs() const
    {
        std::set<QUuid> ids;
        if (directory.context().settings())
            for (const auto& contact : directory.context().settings()->contacts)
                ids.insert(contact.id);
        return ids;
    }

    // A contact with a stopped status is left out, so once that status is gone the contact shows
    // up as a new peer and causes a snapshot.
    std::set<QUuid> peers() const
    {
        std::set<QUuid> ids;
        if (directory.context().settings())
            for (const auto& contact : directory.context().settings()->contacts)
                if (!directory.context().stoppedStatus(contact.id)) ids.insert(contact.id);
        return ids;
    }

    // The contacts whose previews must be rebuilt.
    std::set<QUuid> invalidatedContacts() const
    {
        // The model's invalidated chats are narrowed to contacts because the rebuild in takeIn()
        // fetches the direct message snapshot and then revalidates exactly this set.
        const auto contacts = contactIDs();
        std::set<QUuid> invalidated;
        for (const auto& chat : model.previews_.invalidated())
            if (contacts.contains(chat)) invalidated.insert(chat);
        return invalidated;
    }

    // Called with default parameters it asks for a snapshot; the regular request fills in cursors
    // and options. A failed request throws, and the callers catch it to decide how the cycle ends.
    QCoro::Task<InboxPage> fetch(InboxPage::FetchParameters parameters)
    {
        auto fetching = guarded(stop, InboxPage::fetch(configuration, std::move(parameters), token));
        InboxPage page = co_await std::move(fetching);
        co_return page;
    }

    // Start: the stored state and the previews of the offline history. False when the run ends.
    QCoro::Task<bool> start(CancellationSource& preload)
    {
        model.setMessageNotice(std::nullopt);
        // The reactions held by the model survive a restart under the same storage key and are
        // dropped when the key differs. The comparison is made before load() is given the new
        // configuration.
        const auto key = InboxUnreadState::storageKeyFor(configuration);
        if (key != model.unread_.storageKey()) {
            model.reactions_.clear();
        }
        model.unreadState().load(configuration);
        model.clearSyncState();

        // Awaited before offlineHistory() is asked for, so that the restore has finished by the
        // time the store is looked up.
        auto restoring = guarded(stop, directory.history().restoreOfflineDirectory(token));
        co_await std::move(restoring);
        if (const auto store = directory.history().offlineHistory()) {
            const bool kept = co_await rebuildPreviews(store, preload);
            if (!kept) co_return false;
        }
        // Also reached when there is no store or it has no threads; a rebuild that found its store
        // or account replaced returns before this.
        model.previews_.markRestored();

        if (model.unread_.state()) {
            // The chats are collected first and forgotten in a second loop, so that the unread map
            // is not being iterated while forgetConversation() works on the model.
            std::vector<std::pair<QUuid, std::int64_t>> removed;
            for (const auto& [chat, entries] : model.unread_.state()->unread)
                if (const auto through = directory.presentations().presentation(chat).removedThrough)
                    removed.emplace_back(chat, *through);
            for (const auto& [chat, through] : removed)
                model.forgetConversation(chat, through);
        }
        // Pruned before the commit, so that the committed state and the badge no longer count what
        // has expired.
        model.pruneExpired();
        model.commitState();
        model.unread_.updateBadge();
        co_return true;
    }

    // True when the previews were set or there was no history to read, false when the store or the
    // account changed during the read. The shared pointer is taken by value and keeps the store
    // alive across that await.
    QCoro::Task<bool> rebuildPreviews(std::shared_ptr<OfflineHistoryStore> store, CancellationSource& preload)
    {
        const auto history = store->threads();
        if (!history) co_return true;
        auto reading = guarded(stop, history->inboxPreviews(token));
        const auto stored = co_await std::move(reading);
        // The read suspended the run, so the directory may have moved on to another store or
        // account meanwhile; its previews must not then be put into the model.
        if (directory.history().offlineHistory() != store || !directory.context().settings() ||
            directory.context().settings()->relayConfiguration() != configuration)
            co_return false;

        // Stored previews of chats outside this set, such as a group not yet accepted, are
        // skipped.
        std::set<QUuid> known;
        for (const auto& contact : directory.names().activeContacts())
            known.insert(contact.id);
        for (const auto& group : directory.context().groups())
            if (group.accepted) known.insert(group.id());

        const Seconds current = model.context().now();
        // Starts from a copy of the model's previews: a stored one replaces the entry of the same
        // chat, and chats without a stored one keep theirs.
        auto previews = model.previews_.previews();
        for (const auto& [chat, preview] : stored) {
            if (!known.contains(chat)) continue;
            const auto removedThrough = directory.presentations().presentation(chat).removedThrough;
            // The removal mark is inclusive: with removedThrough 40, a preview at sequence 40 is
            // skipped and one at 41 stays.
            if (removedThrough && *removedThrough >= preview.message.sequence) continue;
            // A message expiring in the current second already counts as expired: at 1000, an
            // expiry of 1000 is skipped and 1001 is kept.
            if (preview.message.expiresAt && preview.message.expiresAt->toSecsSinceEpoch() <= current) continue;
            // The earlier text has its own sequence and is tested separately: with removedThrough
            // 40, a message at 41 is kept while its earlier text at 39 is left out.
            std::optional<Preview::EarlierText> earlier;
            if (preview.earlierText && !(removedThrough && *removedThrough >= preview.earlierText->sequence))
                earlier = Preview::EarlierText::make(*preview.earlierText, preview.earlierEdit);
            previews[chat] = Preview::make(preview.message, preview.editedText, std::move(earlier));
        }
        model.setPreviews(std::move(previews));

        // Visible known chats with their time; a preview without a time counts as 0 and so sorts
        // behind the dated ones.
        std::vector<std::pair<Seconds, QUuid>> recent;
        for (const auto& [chat, preview] : model.previews_.previews())
            if (known.contains(chat) && !directory.presentations().presentation(chat).hidden)
                recent.emplace_back(preview.sentAt.value_or(0), chat);
        std::ranges::stable_sort(recent, [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<QUuid> preloaded;
        for (const auto& [sentAt, chat] : recent) {
            if (preloaded.size() == previewsPreloaded) break;
            preloaded.push_back(chat);
        }
        // Not awaited, so start() goes on at once. The preloading has its own token, which run()
        // cancels when the loop is over.
        InboxNotifications::preloadModels(std::move(preloaded), store, owner, preload.token());
        co_return true;
    }

    QCoro::Task<void> wait(const RelayEvents::Revisions& revisions, double fallback, bool force)
    {
        auto waiting = guarded(stop, directory.context().relayEvents().wait(revisions, fallback, force, token));
        co_await std::move(waiting);
    }

    // Each turn works on copies of the revisions and adopts them at the bottom, so a failed cycle
    // asks again from the last completed one. The loop ends when the foreground wait returns
    // false, on cancellation, or through a CancelledError that run() catches.
    QCoro::Task<void> runCycles()
    {
        auto& events = directory.context().relayEvents();
        const RelayEvents::TopicSet topics{RelayEvents::Topic::messages, RelayEvents::Topic::groups,
                                           RelayEvents::Topic::directory};
        for (;;) {
            stop.throwIfCancelled();
            auto foregrounding = guarded(stop, events.waitUntilForeground(token));
            const bool foreground = co_await std::move(foregrounding);
            if (!foreground) co_return;
            // Read before any request and passed unchanged to the wait that closes the cycle, so
            // that wait compares with the state before the requests and not with a later one.
            const RelayEvents::Revisions revisions = events.revisions(topics);
            // Sampled once, so the choice of request and the later decision to wait rest on the
            // same answer even if the stream changes during the cycle.
            const bool connected = events.connected();
            const std::set<QUuid> cyclePeers = peers();

            // Only additions count: going from {A, B} to {A, B, C} triggers a snapshot, going from
            // {A, B} to {A} does not.
            const bool newPeer = !previousPeers || std::ranges::any_of(cyclePeers, [&](const QUuid& peer) {
                return !previousPeers->contains(peer);
            });
            if (!newPeer && !model.unread_.state()) {
                // Without a state there are no cursors to continue from and no new peer calls for
                // a snapshot, so this turn sends no request and just waits.
                model.pruneExpired();
                model.commitState();
                co_await wait(revisions, fallbackSeconds, true);
                retryDelay = firstRetryDelay;
                mode = mode.afterIdle();
                previousPeers = cyclePeers;
                continue;
            }

            // What the cycle would adopt on completion.
            QString cycleUnreadRevision = unreadRevisionText;
            QString cycleGroupRevision = groupRevision;
            bool cycleGroupPrompt = mode.groupPrompt;
            bool cycleUnreadCheck = mode.unreadCheck;
            InboxRequestMode::Request sent;
            bool morePages = false;
            InboxGroupPassResult groups;

            // Where a failure happened.
            enum class Stage {
                firstSnapshot,
                regular,
                later,
            };
            // Moves forward with the cycle, so that the error handling below knows which request
            // to blame and whether the new peers' snapshot was reached.
            Stage stage = Stage::firstSnapshot;
            std::exception_ptr error;

            if (newPeer) {
                InboxPage snapshot;
                try {
                    // The try covers the request alone. A CancelledError from the steps that take
                    // the snapshot in goes straight up to run().
                    snapshot = co_await fetch({});
                } catch (...) {
                    error = std::current_exception();
                }
                if (!error) {
                    // An existing state keeps its older cursors; taking the snapshot's would skip
                    // messages and changes between the two in the regular request that follows.
                    if (!model.unread_.state())
                        model.unread_.state() = State{snapshot.cursor, snapshot.changeCursor, {}, std::nullopt};
                    auto receiving = guarded(stop, model.receiveDirectMessages(snapshot.messages, directory, device,
                                                                               false, std::nullopt, token));
                    co_await std::move(receiving);
                    model.previewList().applyPreviewReceipts(snapshot.previewReceipts, cyclePeers);
                    model.calls_.applyMissedCalls(snapshot.missedCalls, directory);
                }
            }

            if (!error) {
                stage = Stage::regular;
                // Lets takeIn() notice that the unread state changed while the request was under
                // way, which with a held answer can take a while.
                const std::int64_t revisionAtRequest = model.unread_.revision();
                sent = mode.request(connected);
                InboxPage::FetchParameters parameters;
                parameters.noWait = sent.noWait;
                parameters.wait = sent.hold;
                // After a first snapshot these are the cursors just stored from it; 0 stands in
                // when there is no state.
                parameters.after = model.unread_.state() ? model.unread_.state()->cursor : 0;
                parameters.changed = model.unread_.state() ? model.unread_.state()->changeCursor : 0;
                if (sent.sendsUnreadRevision()) parameters.unreadRevision = unreadRevisionText;
                parameters.reactions = true;
                parameters.reactionCursor = reactionCursor;
                parameters.groupRevision = groupRevision;
                parameters.previewEdits = true;

                InboxPage page;
                try {
                    page = co_await fetch(std::move(parameters));
                } catch (...) {
                    error = std::current_exception();
                }
                if (!error) {
                    stage = Stage::later;
                    const Outcome outcome =
                        co_await takeIn(page, cyclePeers, revisionAtRequest, cycleUnreadRevision, cycleUnreadCheck,
                                        cycleGroupRevision, cycleGroupPrompt, groups);
                    error = outcome.error;
                    // A page of 100 messages makes the next cycle follow without a wait, one of 99
                    // does not; each of the three lists is enough on its own.
                    morePages = page.messages.size() >= fullPage || page.changes.size() >= fullPage ||
                                (page.reactions && page.reactions->size() >= fullPage);
                }
            }

            if (error) {
                // Cancellation is no failure: the loop ends here without touching the delay, the
                // mode or the stored state.
                if (isCancellation(error)) co_return;
                // The request mode knows two stages, so a failure after the regular answer is put
                // down to a snapshot, as a failed first one is.
                const auto failedAt =
                    stage == Stage::regular ? InboxRequestMode::Stage::regular : InboxRequestMode::Stage::snapshot;
                // A snapshot (the cycle's first or a rebuild) is blamed while the downgrade is armed; the
                // unread check's own refusal never comes here.
                if (parlume::isRelayStatus(error, {400}) && mode.blames(failedAt, sent)) {
                    // A refusal blamed on the request's options changes the options and leaves the
                    // retry delay as it was.
                    mode = mode.afterRefusal(failedAt, sent);
                    logDowngrade(mode);
                } else {
                    retryDelay = std::min(retryDelay * 2, longestRetryDelay);
                    mode = mode.afterFailure(failedAt, sent);
                }
                // When the new peers' snapshot itself failed, the old set stays, so the next cycle
                // still sees them as new and asks for the snapshot again.
                if (stage != Stage::firstSnapshot || !newPeer) previousPeers = cyclePeers;
                model.pruneExpired();
                model.commitState();
                // Short delays are lifted to the 15 s fallback. From the starting 5, failures in a
                // row give delays of 10, 20, 40, 60 and so pauses of 15, 20, 40, 60 s.
                const double pause = retryDelay >= 16 ? retryDelay : fallbackSeconds;
                qCInfo(lcInbox, "An inbox cycle failed; the next in at most %d s", static_cast<int>(pause));
                co_await wait(revisions, pause, true);
                continue;
            }

            model.pruneExpired();
            model.commitState();
            if (sent.waits() && model.unread_.state()) {
                // With the stream down the next request follows directly, as the held answer was
                // the wait. With it up, the loop waits unless there is work left: invalidated
                // previews, a full page or a group pass asking for another turn.
                if (connected && invalidatedContacts().empty() && !morePages && !groups.prompt)
                    co_await wait(revisions, fallbackSeconds, groups.forceTimer);
            } else {
                co_await wait(revisions, fallbackSeconds, true);
            }
            stop.throwIfCancelled();

            // Reached after a cycle without error and after its wait. From here on the next
            // request carries the new revisions, and the failure count starts over.
            retryDelay = firstRetryDelay;
            previousPeers = cyclePeers;
            unreadRevisionText = cycleUnreadRevision;
            groupRevision = cycleGroupRevision;
            mode = mode.afterSuccess(sent, cycleGroupPrompt, cycleUnreadCheck);
        }
    }

    // The steps of a page, in their order; the error that ends the cycle, if any.
    QCoro::Task<Outcome> takeIn(const InboxPage& page, const std::set<QUuid>& cyclePeers,
                                std::int64_t revisionAtRequest, QString& cycleUnreadRevision, bool& cycleUnreadCheck,
                                QString& cycleGroupRevision, bool& cycleGroupPrompt, InboxGroupPassResult& groups)
    {
        // The first cursor of a run is a baseline, so reactions that come with it are not applied.
        // A page without a cursor leaves the old one in place.
        if (page.reactionCursor) {
            if (reactionCursor)
                model.reactions_.receive(page.reactions.value_or(std::vector<InboxPage::Reaction>{}), directory,
                                         device);
            reactionCursor = page.reactionCursor;
        }
        model.calls_.applyMissedCalls(page.missedCalls, directory);
        // An absent list and an empty one differ: the first passes no set at all, the second an
        // empty set, meaning that the page lists nothing as unread.
        std::optional<std::set<QUuid>> unreadIDs;
        if (page.unread) unreadIDs = unreadIDsOf(page);
        auto receiving =
            guarded(stop, model.receiveDirectMessages(page.messages, directory, device, true, unreadIDs, token));
        co_await std::move(receiving);
        // Follows the messages, so a change that concerns a message of this same page comes after
        // it.
        auto changing = guarded(stop, model.applyChanges(page.changes, configuration));
        co_await std::move(changing);
        model.previewList().applyPreviewReceipts(page.previewReceipts, cyclePeers);

        // The directory may hold the store of another account by now; changes are written only to
        // the one that belongs to this run's configuration.
        if (const auto store = directory.history().offlineHistory(); store && store->account() == configuration) {
            if (const auto history = store->threads()) {
                auto applying = guarded(stop, history->applyDirectChanges(
                                                  InboxNotifications::historyChanges(page.changes, page.changeCursor)));
                co_await std::move(applying);
            }
        }

        // The cursors move only after the messages, changes and offline history have been taken
        // in, so an exception before this point leaves the old ones and the same page can be
        // fetched again. A failure further down does not undo the advance.
        if (model.unread_.state()) {
            model.unread_.state()->cursor = page.cursor;
            model.unread_.state()->changeCursor = page.changeCursor;
        }
        model.commitState();

        // Fixed before the request: a chat invalidated while the snapshot is on its way is not
        // revalidated by it and stays for the next cycle. If the request fails, the whole set
        // stays invalidated.
        const std::set<QUuid> rebuilt = invalidatedContacts();
        if (!rebuilt.empty()) {
            InboxPage snapshot;
            std::exception_ptr error;
            try {
                snapshot = co_await fetch({});
            } catch (...) {
                error = std::current_exception();
            }
            if (error) co_return Outcome{error};
            auto receiving = guarded(
                stop, model.receiveDirectMessages(snapshot.messages, directory, device, false, std::nullopt, token));
            co_await std::move(receiving);
            model.previewList().applyPreviewReceipts(snapshot.previewReceipts, cyclePeers);
            for (const auto& chat : rebuilt)
                model.previews_.revalidate(chat);
        }

        if (page.unreadRevision) {
            // Both the revision and the list are ignored if the unread state changed since the
            // request: sent at 7 and now at 8, the page would overwrite newer local changes. The
            // old revision is kept, so the next cycle can ask again.
            if (model.unread_.revision() == revisionAtRequest) {
                cycleUnreadRevision = *page.unreadRevision;
                // A page may bring a revision without a list; then just the revision is taken
                // over.
                if (page.unread) model.replaceUnread(*page.unread, directory);
            }
        } else if (mode.unreadCheck && (!nextUnreadCheck || model.context_.clock().now() >= *nextUnreadCheck)) {
            std::exception_ptr error;
            bool applied = false;
            try {
                auto resyncing = guarded(stop, model.resyncUnread(configuration, directory, token));
                applied = co_await std::move(resyncing);
            } catch (...) {
                // Catches a cancellation too; it travels back in the Outcome, and runCycles()
                // recognises it there.
                error = std::current_exception();
            }
            // A 400 switches the check off without failing the cycle. The switch is adopted
            // through afterSuccess(), so if a later step fails, the check stays on. Other errors
            // end the cycle.
            if (error && parlume::isRelayStatus(error, {400}))
                cycleUnreadCheck = false;
            else if (error)
                co_return Outcome{error};
            // If nothing was applied, the time is left alone and the check is due again in the
            // next cycle.
            if (applied) nextUnreadCheck = model.context_.clock().now() + unreadCheckInterval;
        }

        auto sendingReceipts = guarded(stop, model.readMarking_.sendPendingReceipts(directory, token));
        co_await std::move(sendingReceipts);

        // A group client that cannot start fails the cycle like any other step: skipping the pass
        // would complete cycles that never looked at a group.
        std::optional<parlume::GroupClient> client;
        try {
            client.emplace(configuration, model.context_.clock());
        } catch (...) {
            qCWarning(lcInbox) << "The group client could not start; the cycle fails and is retried";
            co_return Outcome{std::current_exception()};
        }
        // Stays empty when the page has no group part, which the pass can tell from a part that
        // lists no groups.
        std::optional<std::map<QString, QString>> revisions;
        if (page.groupSync) revisions = page.groupSync->groups;
        auto syncing = guarded(stop, model.groupSync().sync(*client, configuration, directory, checkedGroups,
                                                            std::move(revisions), groupRevisions, token));
        groups = co_await std::move(syncing);
        // Held in the cycle's copy and sent to the relay only once the cycle completes, so a group
        // pass that ends in an exception does not move the revision on.
        cycleGroupRevision = page.groupSync ? page.groupSync->revision : QStringLiteral("start");
        cycleGroupPrompt = groups.prompt;

        // Comes last, when the direct messages, a possible rebuild and the group pass have had
        // their turn at the previews.
        model.previewList().applyPreviewEdits(page.previewEdits.value_or(std::vector<parlume::MessageExtra>{}),
                                              directory, device);
        co_return Outcome{};
    }
};

QCoro::Task<void> InboxLoop::run(RelayConfiguration configuration, ConversationDirectory& directory,
                                 CancellationToken token)
{
    // A device ID that does not parse ends the run before the model is touched.
    const auto device = parlume::parseUuidStrict(configuration.deviceID);
    if (!device) co_return;
    // The run's token carries the model's lifetime, so that a wait on the relay or the events object
    // ends as soon as the model goes.
    Run loop{model_, std::move(configuration), directory, CancellationToken::combined(token, model_.lifetime_.token()),
             *device};
    // Declared outside the try, so that it is still there to be cancelled after a CancelledError
    // has unwound the loop.
    CancellationSource preload;
    try {
        const bool started = co_await loop.start(preload);
        if (started) {
            co_await loop.runCycles();
        }
    } catch (const parlume::CancelledError&) {
        // The model, the run or the directory went: the run ends where it was.
    }
    // Reached after a refused start, a normal end and a cancellation alike, so preloading begun by
    // start() is told to stop with the run.
    preload.cancel();
}

} // namespace zelvo
