#include "ZelvoChat/GroupScreen/GroupConversationViewModel.h"
#include "ZelvoChat/Transcript/MessageSheets.h"
#include "ZelvoChat/Transcript/WallpaperLayer.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Extras/MessageExtrasClient.h"
#include "ZelvoChat/Attachments/AttachmentBubbleModel.h"
#include "ZelvoChat/Attachments/AttachmentImagePresenter.h"
#include "ZelvoChat/Attachments/AttachmentPreviewCache.h"
#include "ZelvoChat/Bubble/AppearanceEnv.h"
#include "ZelvoChat/Bubble/BubbleReactions.h"
#include "ZelvoChat/Bubble/BubbleStateStore.h"
#include "ZelvoChat/Bubble/MessageTimeText.h"
#include "ZelvoChat/Build/SymbolIcon.h"
#include "ZelvoChat/Composer/VoiceRecorder.h"
#include "ZelvoChat/Conversation/DetachedBatch.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Conversation/TranscriptPage.h"
#include "ZelvoChat/Conversation/TranscriptTimeline.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "ZelvoChat/Platform/ConversationWindowFocus.h"
#include "ZelvoChat/Transcript/DesktopConversationTranscript.h"
#include "ZelvoChat/Transcript/MessageRowBuilder.h"
#include "ZelvoChat/Transcript/PlacedStickerStore.h"
#include "ZelvoChat/Transcript/ReadAcknowledgement.h"
#include "ZelvoChat/Transcript/TranscriptRowStores.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"

#include <QPointer>

#include <algorithm>

namespace zelvo {

using parlume::CancellationToken;
using Topic = RelayEvents::Topic;

namespace {

bool isForbidden(const std::exception& error)
{
    const auto* messaging = dynamic_cast<const parlume::MessagingError*>(&error);
    return messaging && messaging->isRelayStatus(403);
}

} // namespace

GroupConversationViewModel::GroupConversationViewModel(VerifiedGroup entry, Environment environment, QObject* parent)
    : TranscriptViewportSource(parent), entry_(std::move(entry)), environment_(std::move(environment)),
      rows_(new TranscriptRowsModel(this)), times_(std::make_unique<MessageTimeText>()),
      host_(new DesktopConversationTranscript(this)), header_({.directory = environment_.directory,
                                                               .video = environment_.video,
                                                               .startGroupCall = environment_.startGroupCall,
                                                               .state = &state_,
                                                               .group = [this] { return currentGroup(); },
                                                               .device = [this] { return device(); },
                                                               .now = [this] { return now(); }})
{
    if (!environment_.clock) environment_.clock = &parlume::ContinuousClock::system();
    if (!environment_.appearance) environment_.appearance = new AppearanceEnv(this);
    reactions_ = new BubbleReactionStore(
        {.clock = environment_.clock, .currentDate = [this] { return now(); }, .inbox = environment_.inbox}, this);
    std::optional<QUuid> device;
    if (environment_.directory && environment_.directory->settings()) device = client().door.device();
    reactions_->setConversation(
        device,
        [this](QUuid message, parlume::MessageExtra::Kind kind, QString payload) {
            return sendExtra(std::move(payload), kind, message);
        },
        [this](QUuid message, QString emoji) { openMessageDetail(message, emoji); });
    bubbles_ = new BubbleStateStore(
        *environment_.clock, *environment_.appearance, [this] { return now(); }, this);
    sheets_ = new MessageSheets(
        environment_.directory,
        {.currentDate = [this] { return now(); }, .playSent = [this] { playSound(QStringLiteral("sent")); }}, this);
    attachments_ = new AttachmentBubbleStore(
        {.download =
             [this](parlume::MessageFile file, QUuid message, parlume::CancellationToken token) {
                 return downloadAttachment(std::move(file), message, token);
             },
         .currentDate = [this] { return now(); }},
        this);
    rows_->setTimeText(times_.get());
    updateBubbleContext();
    connect(environment_.appearance, &AppearanceEnv::changed, this, &GroupConversationViewModel::updateBubbleContext);
    // Back in the foreground: what expired meanwhile goes before the next page.
    connect(environment_.appearance, &AppearanceEnv::activated, this, [this] {
        if (entry_.accepted) expireMessages();
    });
    QPointer<ConversationWindowFocus> focus = environment_.focus;
    const auto focused = [focus] { return focus && focus->windowHasFocus() && !focus->hasOpenSheet(); };
    reads_ = std::make_unique<ReadAcknowledgement>(
        *environment_.clock,
        [this](std::vector<std::int64_t> sequences) { return acknowledgeRead(std::move(sequences)); }, focused);
    if (focus) {
        // The viewport reads again what shows once the window comes to the front.
        connect(focus, &ConversationWindowFocus::isFocusedChanged, this, &GroupConversationViewModel::stateChanged);
        // A window hidden or minimised holds the recording, as a panel over the screen does.
        connect(focus, &ConversationWindowFocus::isVisibleOnScreenChanged, this, [this, focus] {
            if (focus && !focus->isVisibleOnScreen()) recorder_->pause();
        });
    }
    if (environment_.directory) {
        // Names and titles follow what the directory learns.
        for (auto signal : {&ConversationDirectory::groupsChanged, &ConversationDirectory::groupProfilesChanged,
                            &ConversationDirectory::contactProfilesChanged})
            connect(environment_.directory, signal, this, &GroupConversationViewModel::refreshRows);
        connect(environment_.directory, &ConversationDirectory::chatPresentationsChanged, this,
                &GroupConversationViewModel::updateBubbleContext);
    }
    setupStickers();
    setupComposer();
}

GroupConversationViewModel::~GroupConversationViewModel()
{
    leave();
    lifetime_.cancel();
    reads_.reset();
}

QCoro::Task<void> GroupConversationViewModel::acknowledgeRead(std::vector<std::int64_t> sequences)
{
    const parlume::GroupClient groups = client();
    const QUuid id = group();
    const CancellationToken lifetime = lifetime_.token();
    auto sending = groups.sendReceipts(sequences, id, true, lifetime);
    co_await std::move(sending);
    lifetime.throwIfCancelled();
    // The inbox counts them read once the relay took them.
    if (environment_.inbox) environment_.inbox->markRead(id, sequences, true);
    // Told once the acknowledgement has recorded the batch.
    QMetaObject::invokeMethod(this, &GroupConversationViewModel::acknowledgedChanged, Qt::QueuedConnection);
}

int GroupConversationViewModel::acknowledged() const
{
    return reads_ ? int(reads_->confirmed().size()) : 0;
}

void GroupConversationViewModel::updateBubbleContext()
{
    // The group's own colours and wallpaper, over the application's appearance.
    const ChatPresentation presentation =
        environment_.directory ? environment_.directory->presentation(group()) : ChatPresentation();
    const AppearanceEnv& env = *environment_.appearance;
    rows_->setContext({.colors = presentation.resolvedBubbleColors(),
                       .wallpaper = presentation.wallpaper,
                       .overWallpaper = environment_.directory &&
                                        WallpaperLayer::of(presentation.wallpaper, presentation.wallpaperTransparency,
                                                           environment_.directory->wallpaperFolder())
                                            .shown,
                       .palette = env.palette(),
                       .dark = env.dark(),
                       .reduceTransparency = env.reduceTransparency(),
                       .day = now().toLocalTime().date()});
}

bool GroupConversationViewModel::focused() const
{
    return environment_.focus && environment_.focus->isFocused();
}

std::set<std::int64_t> GroupConversationViewModel::readAtEnd() const
{
    std::set<std::int64_t> result;
    if (!environment_.inbox) return result;
    const auto& incoming = cache_.index().incomingSequences;
    for (std::int64_t sequence : environment_.inbox->unreadSequences(group()))
        if (incoming.contains(sequence)) result.insert(sequence);
    return result;
}

QDateTime GroupConversationViewModel::now() const
{
    return environment_.currentDate ? environment_.currentDate() : QDateTime::currentDateTimeUtc();
}

QString GroupConversationViewModel::title() const
{
    const auto presentation =
        environment_.directory ? environment_.directory->presentation(group()) : ChatPresentation();
    return presentation.customTitle.value_or(currentGroup().details.group.title);
}

bool GroupConversationViewModel::loading() const
{
    return rows_->rowCount() == 0 && !state_.receivedThread && !state_.groupAccessRevoked;
}

QString GroupConversationViewModel::placeholder() const
{
    if (state_.groupAccessRevoked) return revokedText;
    if (rows_->rowCount() > 0) return {};
    return loading() ? loadingText : emptyText;
}

QUrl GroupConversationViewModel::placeholderIcon() const
{
    return !state_.groupAccessRevoked && rows_->rowCount() == 0 && !loading() ? symbolIcon(emptySymbol) : QUrl();
}

int GroupConversationViewModel::rowCount() const
{
    return rows_->rowCount();
}

QCoro::Task<parlume::AttachmentBytes>
GroupConversationViewModel::downloadAttachment(parlume::MessageFile file, QUuid message,
                                               parlume::CancellationToken cancellation)
{
    QCoro::Task<parlume::AttachmentBytes> download = downloadFile(std::move(file), message, std::move(cancellation));
    parlume::AttachmentBytes bytes = co_await std::move(download);
    co_return bytes;
}

parlume::GroupClient GroupConversationViewModel::client() const
{
    return parlume::GroupClient(environment_.directory->settings()->relayConfiguration(), *environment_.clock);
}

VerifiedGroup GroupConversationViewModel::currentGroup() const
{
    if (environment_.directory)
        for (const VerifiedGroup& g : environment_.directory->groups())
            if (g.id() == group()) return g;
    return entry_;
}

std::int64_t GroupConversationViewModel::removedThrough() const
{
    return environment_.directory->presentation(group()).removedThrough.value_or(0);
}

void GroupConversationViewModel::start()
{
    // A group not accepted yet shows its notice only: no relay request until the user answers.
    if (!entry_.accepted) return;
    parlume::detach(syncThread(lifetime_.token()));
}

QCoro::Task<void> GroupConversationViewModel::syncThread(CancellationToken cancellation)
{
    if (!environment_.directory || !environment_.directory->settings() || !environment_.directory->identity())
        co_return;
    RelayEvents& events = environment_.directory->relayEvents();
    const std::int64_t cutoff = removedThrough();
    state_.startAt(cutoff);
    // The archive shows the thread before the relay is asked anything.
    co_await restoreFromHistory(cutoff, cancellation);
    parlume::CancellationSource reconciliation(cancellation);
    parlume::detach(watchCacheReconciliation(reconciliation.token()));
    int delay = GroupThreadState::restingDelay;
    // A page merged right after another may show its messages as arriving live.
    bool afterSuccess = false;
    while (!cancellation.isCancelled() && !state_.groupAccessRevoked) {
        const bool inForeground = co_await events.waitUntilForeground(cancellation);
        if (!inForeground) break;
        if (GroupThreadState::membershipEnded(currentGroup().details.temporaryMembers, client().door.device(), now()))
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
        if (state_.groupAccessRevoked) break;
        if (!full) {
            co_await events.wait(revisions, delay, false, cancellation);
        }
    }
    reconciliation.cancel();
}

QCoro::Task<bool> GroupConversationViewModel::cycle(std::int64_t removedThrough, bool afterSuccess,
                                                    CancellationToken cancellation)
{
    co_await restoreFromHistory(removedThrough, cancellation);
    expireMessages();
    if (state_.expireVisits(now())) refreshRows();
    // A lifetime chosen here while the page is on its way is not undone by it.
    const std::int64_t timerRevision = state_.timerRevision;
    const parlume::GroupClient groups = client();
    const QUuid id = group();
    const QUuid device = groups.door.device();
    const parlume::DeviceIdentity identity = *environment_.directory->identity();
    parlume::GroupThread page;
    VerifiedGroup known = currentGroup();
    // A sender the group record lacks (a member just added) makes the groups refresh before the
    // page is opened. The page is never merged without them: its packets would open to no row and
    // the cursors would move past them for good.
    for (int refreshes = 0;; ++refreshes) {
        const parlume::GroupThreadOptions options{
            .hippieAfter = state_.hippieCursor, .extras = state_.extraCursor, .receipts = state_.receiptSerial};
        page = co_await groups.thread(id, state_.sequence, state_.changed, options, cancellation);
        cancellation.throwIfCancelled();
        if (state_.groupAccessRevoked) co_return false;
        known = currentGroup();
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
        co_await environment_.directory->refreshGroups(cancellation);
        co_await environment_.clock->sleep(std::chrono::seconds(1 << std::min(refreshes, unknownSenderPauseDoublings)),
                                           cancellation);
    }

    // Every packet of the page opened in one task off the GUI thread.
    std::vector<parlume::GroupMessage> all = page.messages;
    all.insert(all.end(), page.changes.begin(), page.changes.end());
    const QDateTime opened = now();
    const parlume::GroupChat chat = known.details.group;
    // Named, as every argument of an await here: g++ 12 destroys such a temporary twice.
    std::function<std::optional<OfflineHistoryRow>(const parlume::GroupMessage&)> open =
        [chat, device, identity, opened](const parlume::GroupMessage& message) {
            return OfflineHistoryRow::fromGroupMessage(message, chat, device, identity, opened);
        };
    auto rows = co_await decodeDetached(std::move(all), std::move(open), cancellation);
    if (state_.groupAccessRevoked) co_return false;

    // The extras' boxes opened in one task as well; a page that carries none leaves them to the
    // extras' own request.
    std::vector<parlume::MessageExtra> extras;
    if (page.extras) {
        extras = *page.extras;
    } else {
        const parlume::MessageExtrasClient extrasClient(groups.door, id);
        extras = co_await extrasClient.extras(state_.extraCursor, cancellation);
        cancellation.throwIfCancelled();
        if (state_.groupAccessRevoked) co_return false;
    }
    const auto texts = co_await openExtras(extras, chat, device, identity, cancellation);
    if (state_.groupAccessRevoked) co_return false;

    state_.members = page.members;
    state_.receivedThread = true;
    state_.applyTimer(page.seconds, timerRevision);
    if (state_.applyCall(page.call)) Q_EMIT groupCallChanged();
    if (page.hippieVisits) state_.applyVisits(*page.hippieVisits);
    IncomingMessageBatch batch{.started = opened, .ids = {}};
    const bool mayArriveLive = GroupThreadState::mayArriveLive(page, afterSuccess);
    std::vector<OfflineHistoryRow> stored;
    std::vector<OfflineHistoryChange> changes;
    for (std::size_t i = 0; i < page.messages.size(); ++i) {
        const parlume::GroupMessage& message = page.messages[i];
        state_.sequence = std::max(state_.sequence, message.sequence);
        const bool held = state_.messages.contains(message.id);
        state_.applyGroupMessage(message, rows[i], removedThrough, opened);
        if (rows[i] && state_.messages.contains(message.id)) stored.push_back(*rows[i]);
        if (mayArriveLive && state_.arrivesLive(message.id, held, batch.started)) batch.ids.insert(message.id);
    }
    if (!batch.ids.empty()) state_.incomingBatch = std::move(batch);
    for (std::size_t i = 0; i < page.changes.size(); ++i) {
        const parlume::GroupMessage& change = page.changes[i];
        if (change.change) state_.changed = std::max(state_.changed, *change.change);
        const auto& row = rows[page.messages.size() + i];
        state_.applyGroupMessage(change, row, removedThrough, opened);
        // Deleted for everyone: its image goes from the previews too.
        if (!change.packet) forgetAttachment(change.id);
        changes.push_back({.id = change.id,
                           .version = change.change.value_or(change.sequence),
                           .row = row,
                           .removed = !change.packet || !row});
    }
    state_.applyExtras(extras, texts);
    refreshRows();
    co_await storeHistory(std::move(stored), std::move(changes), removedThrough);
    cancellation.throwIfCancelled();
    co_await syncReceipts(page, cancellation);
    co_return GroupThreadState::pageIsFull(page);
}

QCoro::Task<void> GroupConversationViewModel::restoreFromHistory(std::int64_t removedThrough,
                                                                 CancellationToken cancellation)
{
    const auto store = environment_.directory->offlineHistory();
    if (!store || store->isInvalidated()) co_return;
    const std::shared_ptr<OfflineHistory> history = store->threads();
    if (!history || history == restoredHistory_.lock()) co_return;
    auto restored = co_await history->restoreThread(group(), removedThrough, restoredRevision_);
    cancellation.throwIfCancelled();
    // Another history than the one restored from (the account's was replaced) is given every
    // row the screen holds with the next write.
    if (restoredFromAny_) {
        std::vector<OfflineHistoryRow> held;
        for (const auto& [id, row] : state_.messages)
            held.push_back(row);
        state_.queueHistory(held, {});
    }
    restoredFromAny_ = true;
    restoredHistory_ = history;
    if (!restored || !restored->thread || state_.groupAccessRevoked) co_return;
    restoredRevision_ = restored->revision;
    if (state_.restore(*restored->thread, removedThrough, now())) refreshRows();
}

QCoro::Task<void> GroupConversationViewModel::storeHistory(std::vector<OfflineHistoryRow> rows,
                                                           std::vector<OfflineHistoryChange> changes,
                                                           std::int64_t removedThrough)
{
    const auto store = environment_.directory->offlineHistory();
    const std::shared_ptr<OfflineHistory> history = store ? store->threads() : nullptr;
    if (!history || store->isInvalidated()) co_return;
    std::optional<QDateTime> accessUntil;
    const VerifiedGroup known = currentGroup();
    if (const auto until = known.details.temporaryMembers.find(client().door.device());
        until != known.details.temporaryMembers.end())
        accessUntil = until->second;
    // What a refused or failed write did not take waits, and goes with the next one.
    state_.queueHistory(rows, changes);
    std::vector<OfflineHistoryRow> queuedRows;
    for (const auto& [id, row] : state_.pendingHistoryRows)
        queuedRows.push_back(row);
    std::vector<OfflineHistoryChange> queuedChanges;
    for (const auto& [id, change] : state_.pendingHistoryChanges)
        queuedChanges.push_back(change);
    const OfflineHistory::StoreOptions options{
        .cutoff = removedThrough, .accessUntil = accessUntil, .checkpoint = state_.checkpoint()};
    const parlume::CancellationToken lifetime = lifetime_.token();
    const bool stored = co_await history->store(group(), queuedRows, queuedChanges, options);
    // The archive writes on its own: the screen may have gone meanwhile.
    lifetime.throwIfCancelled();
    if (stored) state_.historyWritten(queuedRows, queuedChanges);
}

QCoro::Task<void> GroupConversationViewModel::syncReceipts(const parlume::GroupThread& page,
                                                           CancellationToken cancellation)
{
    // Receipts never fail the cycle: what did not go out goes with the next one, and receipts not
    // fetched are asked for again from the same serial. A refusal here says nothing of the group.
    const parlume::GroupClient groups = client();
    const auto batches = GroupThreadState::deliveryBatches(state_.pendingDelivery);
    for (const auto& batch : batches) {
        bool sent = false;
        try {
            co_await groups.sendReceipts(batch, group(), false, cancellation);
            sent = true;
        } catch (const parlume::CancelledError&) {
            throw;
        } catch (const std::exception&) {
        }
        cancellation.throwIfCancelled();
        if (!sent) break;
        for (std::int64_t sequence : batch)
            state_.pendingDelivery.erase(sequence);
    }
    std::vector<parlume::GroupReceipt> receipts;
    if (page.receipts) {
        receipts = *page.receipts;
    } else {
        try {
            receipts = co_await groups.receipts(group(), state_.receiptSerial, cancellation);
        } catch (const parlume::CancelledError&) {
            throw;
        } catch (const std::exception&) {
        }
    }
    cancellation.throwIfCancelled();
    const auto delivered = state_.delivered;
    const auto read = state_.read;
    state_.applyReceipts(receipts);
    if (delivered != state_.delivered || read != state_.read) refreshRows();
}

QCoro::Task<void> GroupConversationViewModel::watchCacheReconciliation(CancellationToken cancellation)
{
    RelayEvents& events = environment_.directory->relayEvents();
    while (!cancellation.isCancelled()) {
        const bool inForeground = co_await events.waitUntilForeground(cancellation);
        if (!inForeground) co_return;
        bool failed = false;
        bool forbidden = false;
        try {
            co_await reconcileCache(cancellation);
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
        const bool slept =
            co_await environment_.clock->trySleep(failed ? reconciliationRetry : reconciliationPeriod, cancellation);
        if (!slept) co_return;
    }
}

QCoro::Task<void> GroupConversationViewModel::reconcileCache(CancellationToken cancellation)
{
    // The messages the transcript shows, in its order: the expired ones are not asked about.
    cache_.refresh(state_.messageRevision, state_.orderedMessages(), now());
    std::vector<QUuid> shown;
    for (const ConversationMessage& message : cache_.index().messages)
        shown.push_back(message.id);
    const parlume::GroupClient groups = client();
    RelayEvents& events = environment_.directory->relayEvents();
    const auto slices = GroupThreadState::validitySlices(shown);
    for (std::size_t i = 0; i < slices.size(); ++i) {
        if (i > 0) {
            co_await environment_.clock->sleep(validityPause, cancellation);
        }
        const bool inForeground = co_await events.waitUntilForeground(cancellation);
        if (!inForeground) throw parlume::CancelledError();
        const auto gone = co_await groups.unavailableMessagesIn(slices[i], group(), cancellation);
        cancellation.throwIfCancelled();
        // A relay without the check: nothing more to ask this time.
        if (!gone) break;
        if (!gone->isEmpty()) {
            co_await removeUnavailableMessages(std::set<QUuid>(gone->begin(), gone->end()));
        }
    }
    lastCacheReconciliation_ = now();
}

QCoro::Task<void> GroupConversationViewModel::removeUnavailableMessages(std::set<QUuid> ids)
{
    state_.purge(ids);
    for (const QUuid& message : ids)
        forgetAttachment(message);
    refreshRows();
    const parlume::CancellationToken lifetime = lifetime_.token();
    const QUuid chat = group();
    ConversationDirectory* directory = environment_.directory;
    const auto store = directory->offlineHistory();
    if (const auto history = store ? store->threads() : nullptr) {
        co_await history->removeMessages(ids, chat);
    }
    // The archive writes on its own: the screen may have gone meanwhile.
    lifetime.throwIfCancelled();
    // The cached images and the temporary photos of the messages go too.
    if (!directory->settings()) co_return;
    const parlume::RelayConfiguration account = directory->settings()->relayConfiguration();
    for (const QUuid& message : ids)
        co_await parlume::EncryptedImageCache::shared().expireImages(message, chat, account, true);
}

QCoro::Task<void> GroupConversationViewModel::revokeGroupAccess()
{
    if (state_.groupAccessRevoked) co_return;
    state_.revoke();
    refreshRows();
    // The directory drops the group and its archived thread; the host then lets this screen go,
    // so nothing of it is touched after this.
    co_await environment_.directory->removeGroup(group());
}

QString GroupConversationViewModel::participantLabel(const ConversationMessage& message) const
{
    if (message.outgoing) return QStringLiteral("Moi");
    const auto held = state_.messages.find(message.id);
    const std::optional<QString> sender = held != state_.messages.end() ? held->second.sender : std::nullopt;
    GroupAuthorKnowledge knowledge;
    const ConversationDirectory* directory = environment_.directory;
    if (!directory) return authorLabel(sender, knowledge);
    knowledge.customTitle = directory->presentation(message.author).customTitle;
    if (!directory->stoppedStatus(message.author)) {
        const parlume::DeviceProfile* profile = nullptr;
        if (const auto g = directory->groupProfiles().find(message.author); g != directory->groupProfiles().end())
            profile = &g->second;
        else if (const auto c = directory->contactProfiles().find(message.author);
                 c != directory->contactProfiles().end())
            profile = &c->second;
        if (profile) {
            knowledge.profileName = profile->displayName;
            knowledge.profilePseudo = profile->pseudo;
        }
    }
    return authorLabel(sender, knowledge);
}

void GroupConversationViewModel::refreshRows()
{
    const int before = rows_->rowCount();
    cache_.refresh(state_.messageRevision, state_.orderedMessages(), now());
    const TranscriptMessageIndex& index = cache_.index();
    // The visits go between the messages by sequence; without any the bubbles alone make the rows.
    const std::vector<TranscriptItem>* timeline = nullptr;
    if (!state_.hippieVisits.empty()) {
        const std::vector<CallbackRequest> requests;
        const auto& visits = state_.hippieVisits;
        timeline = &cache_.timeline(state_.visitsRevision, requests,
                                    [&visits](const TranscriptMessageIndex& i, const std::vector<CallbackRequest>& r) {
                                        return TranscriptTimeline::make(
                                            ConversationModel::transcriptItems(i.messages, visits), i, r);
                                    });
    }
    const TranscriptPage::Source source = TranscriptPage::sourceOf(index, timeline);
    // A preview goes once its stored copy is in; the others show after the stored messages.
    std::erase_if(send_.outgoingText,
                  [&](const OutgoingTextPreview& preview) { return state_.messages.contains(preview.message.id); });
    std::vector<TranscriptItem> previewItems;
    for (const OutgoingTextPreview& preview : send_.outgoingText)
        previewItems.push_back({preview.message});
    const auto target = jump_ ? std::optional(jump_->target) : std::nullopt;
    const TranscriptPage page = TranscriptPage::make(source, previewItems, target, window_);
    MessageRowInputs inputs{&index,       &state_.decorations, &state_.delivered,
                            &state_.read, &send_.outgoingText, QStringLiteral("Moi"),
                            QString()};
    inputs.pending = send_.pendingID.has_value();
    inputs.sending = send_.sending;
    // The group's lifetime is known from the first page on: a message that differs shows its own.
    if (state_.receivedThread) inputs.timerSeconds = parlume::rawValue(state_.timer);
    if (state_.incomingBatch) inputs.incomingBatch = &*state_.incomingBatch;
    std::vector<MessageRow> rows = MessageRowBuilder::build(page.items, page.hasEarlier, inputs);
    // Each author keeps one colour: the place among the group's members, former members after them.
    std::vector<QUuid> members;
    for (const auto& member : currentGroup().details.group.members)
        members.push_back(member.id);
    const std::vector<QUuid> order =
        GroupThreadState::senderOrder(members, std::vector<QUuid>(index.authors.begin(), index.authors.end()));
    const auto numberOf = [&](const QUuid& author) {
        const auto found = std::find(order.begin(), order.end(), author);
        return found == order.end() ? std::size_t(0) : std::size_t(found - order.begin());
    };
    for (MessageRow& row : rows) {
        if (!row.message) continue;
        if (const auto held = state_.messages.find(row.message->id); held != state_.messages.end())
            row.mentionsYou = held->second.mentionsYou;
        if (!row.outgoing) {
            row.authorName = participantLabel(*row.message);
            row.authorColor = senderColor(numberOf(row.message->author));
        }
        if (row.quote && row.message->replyTo) row.quoteAuthor = quoteAuthor(*row.message->replyTo);
    }
    rows_->update(std::move(rows));
    const TranscriptRowStores stores{bubbles_, reactions_, stickers_, attachments_};
    stores.follow(*rows_, &state_.decorations, index);
    const std::optional<QUuid> newest = index.messages.empty() ? std::nullopt : std::optional(index.messages.back().id);
    const bool pageMoved = showPage(page, pageEnd(page, send_.outgoingText, newest, send_.transcriptLocalSend));
    followExpiry();
    updateComposer();
    updateHeader();
    if (pageMoved || before != rows_->rowCount() || state_.groupAccessRevoked || state_.receivedThread)
        Q_EMIT stateChanged();
}

void GroupConversationViewModel::expireMessages()
{
    const std::set<QUuid> gone = state_.expireMessages(now());
    if (gone.empty()) return;
    for (const QUuid& id : gone)
        forgetAttachment(id);
    refreshRows();
}

void GroupConversationViewModel::forgetAttachment(const QUuid& id)
{
    AttachmentPreviewCache::shared().removeEntry(id);
    AttachmentImagePresenter::shared().discard(id);
}

void GroupConversationViewModel::followExpiry()
{
    // A message leaves at its expiry, not at the next page.
    expiry_.follow(cache_.index().nextExpiry, now(), *environment_.clock, lifetime_.token(), [this] {
        expireMessages();
        refreshRows();
    });
}

void GroupConversationViewModel::quoteShown(const TranscriptItem::ID& target)
{
    if (const auto shown = rows_->rowOf(target)) {
        jumpRow_ = *shown;
        Q_EMIT jumpRequested();
    }
}

} // namespace zelvo

#include "moc_GroupConversationViewModel.cpp"
