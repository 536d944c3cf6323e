#include "ZelvoChat/Workspace/GroupConversationViewModel.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Bubble/AppearanceEnv.h"
#include "ZelvoChat/Bubble/MessageTimeText.h"
#include "ZelvoChat/Conversation/DetachedBatch.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Conversation/TranscriptPage.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Workspace/ConversationWindowFocus.h"
#include "ZelvoChat/Workspace/MessageRowBuilder.h"
#include "ZelvoChat/Workspace/ReadAcknowledgement.h"
#include "ZelvoChat/Workspace/TranscriptRowsModel.h"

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
    : QObject(parent), entry_(std::move(entry)), environment_(std::move(environment)),
      rows_(new TranscriptRowsModel(this)), times_(std::make_unique<MessageTimeText>())
{
    if (!environment_.clock) environment_.clock = &parlume::ContinuousClock::system();
    if (!environment_.appearance) environment_.appearance = new AppearanceEnv(this);
    rows_->setTimeText(times_.get());
    updateBubbleContext();
    connect(environment_.appearance, &AppearanceEnv::changed, this, &GroupConversationViewModel::updateBubbleContext);
    QPointer<ConversationWindowFocus> focus = environment_.focus;
    const auto focused = [focus] { return focus && focus->windowHasFocus() && !focus->hasOpenSheet(); };
    reads_ = std::make_unique<ReadAcknowledgement>(
        *environment_.clock,
        [this](std::vector<std::int64_t> sequences) { return acknowledgeRead(std::move(sequences)); }, focused);
    if (focus)
        connect(focus, &ConversationWindowFocus::isFocusedChanged, this, &GroupConversationViewModel::updateSeen);
    if (environment_.directory) {
        // Names and titles follow what the directory learns.
        for (auto signal : {&ConversationDirectory::groupsChanged, &ConversationDirectory::groupProfilesChanged,
                            &ConversationDirectory::contactProfilesChanged})
            connect(environment_.directory, signal, this, &GroupConversationViewModel::refreshRows);
        connect(environment_.directory, &ConversationDirectory::chatPresentationsChanged, this,
                &GroupConversationViewModel::updateBubbleContext);
    }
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
    co_await groups.sendReceipts(std::move(sequences), id, true, lifetime);
}

void GroupConversationViewModel::updateBubbleContext()
{
    // The group's own colours and wallpaper, over the application's appearance.
    const ChatPresentation presentation =
        environment_.directory ? environment_.directory->presentation(group()) : ChatPresentation();
    const AppearanceEnv& env = *environment_.appearance;
    rows_->setContext({.colors = presentation.resolvedBubbleColors(),
                       .wallpaper = presentation.wallpaper,
                       .palette = env.palette(),
                       .dark = env.dark(),
                       .reduceTransparency = env.reduceTransparency(),
                       .day = now().toLocalTime().date()});
}

void GroupConversationViewModel::showRows(int first, int last)
{
    shownRows_ = {first, last};
    updateSeen();
}

void GroupConversationViewModel::updateSeen()
{
    // Only what the user can read now counts: the window in front and the rows on screen.
    if (!environment_.focus || !environment_.focus->isFocused() || state_.groupAccessRevoked) return;
    std::set<std::int64_t> seen;
    const auto& rows = rows_->rows();
    for (int row = std::max(shownRows_.first, 0); row <= shownRows_.second && std::size_t(row) < rows.size(); ++row)
        if (rows[std::size_t(row)].seenSequence) seen.insert(*rows[std::size_t(row)].seenSequence);
    reads_->setSeen(std::move(seen));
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

int GroupConversationViewModel::rowCount() const
{
    return rows_->rowCount();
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
    parlume::detach(syncThread(lifetime_.token()));
}

QCoro::Task<void> GroupConversationViewModel::syncThread(CancellationToken cancellation)
{
    if (!environment_.directory || !environment_.directory->settings() || !environment_.directory->identity())
        co_return;
    RelayEvents& events = environment_.directory->relayEvents();
    const std::int64_t cutoff = removedThrough();
    state_.sequence = std::max(state_.sequence, cutoff);
    // The archive shows the thread before the relay is asked anything.
    co_await restoreFromHistory(cutoff, cancellation);
    parlume::CancellationSource reconciliation(cancellation);
    parlume::detach(watchCacheReconciliation(reconciliation.token()));
    int delay = GroupThreadState::restingDelay;
    while (!cancellation.isCancelled() && !state_.groupAccessRevoked) {
        if (!co_await events.waitUntilForeground(cancellation)) break;
        if (GroupThreadState::membershipEnded(currentGroup().details.temporaryMembers, client().door.device(), now()))
            break;
        const auto revisions = events.revisions({Topic::groups, Topic::directory});
        bool full = false;
        bool failed = false;
        bool forbidden = false;
        try {
            full = co_await cycle(cutoff, cancellation);
            delay = GroupThreadState::restingDelay;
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
            delay = GroupThreadState::backOff(delay);
            co_await events.wait(revisions, delay, delay > GroupThreadState::restingDelay, cancellation);
            continue;
        }
        if (state_.groupAccessRevoked) break;
        if (!full) co_await events.wait(revisions, delay, false, cancellation);
    }
    reconciliation.cancel();
}

QCoro::Task<bool> GroupConversationViewModel::cycle(std::int64_t removedThrough, CancellationToken cancellation)
{
    co_await restoreFromHistory(removedThrough, cancellation);
    const parlume::GroupClient groups = client();
    const QUuid id = group();
    const QUuid device = groups.door.device();
    const parlume::DeviceIdentity identity = *environment_.directory->identity();
    parlume::GroupThread page;
    VerifiedGroup known = currentGroup();
    // A sender the group record lacks (a member just added) makes the groups refresh before the
    // page is opened; one who never appears (a former member) is merged after the third refresh,
    // the packets that cannot open giving no row.
    for (int refreshes = 0;; ++refreshes) {
        const parlume::GroupThreadOptions options{.extras = state_.extraCursor, .receipts = state_.receiptSerial};
        page = co_await groups.thread(id, state_.sequence, state_.changed, options, cancellation);
        cancellation.throwIfCancelled();
        if (state_.groupAccessRevoked) co_return false;
        known = currentGroup();
        bool unknown = false;
        for (const auto* list : {&page.messages, &page.changes})
            for (const parlume::GroupMessage& message : *list)
                if (message.packet && !known.details.group.findMember(message.packet->sender)) unknown = true;
        // A reaction or an edit of a member just added is not skipped for good either.
        if (page.extras)
            for (const parlume::MessageExtra& extra : *page.extras)
                if (!known.details.group.findMember(extra.packet.sender)) unknown = true;
        if (!unknown || refreshes == unknownSenderRefreshes) break;
        co_await environment_.directory->refreshGroups(cancellation);
        co_await environment_.clock->sleep(std::chrono::seconds(1 << refreshes), cancellation);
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

    // The extras' boxes opened in one task as well.
    std::vector<parlume::MessageExtra> extras = page.extras.value_or(std::vector<parlume::MessageExtra>{});
    const auto texts = co_await openExtras(extras, chat, device, identity, cancellation);
    if (state_.groupAccessRevoked) co_return false;

    state_.members = page.members;
    state_.receivedThread = true;
    send_.groupCall = page.call;
    state_.timer = page.seconds;
    std::vector<OfflineHistoryRow> stored;
    std::vector<OfflineHistoryChange> changes;
    for (std::size_t i = 0; i < page.messages.size(); ++i) {
        const parlume::GroupMessage& message = page.messages[i];
        state_.sequence = std::max(state_.sequence, message.sequence);
        state_.applyGroupMessage(message, rows[i], removedThrough, opened);
        if (rows[i] && state_.messages.contains(message.id)) stored.push_back(*rows[i]);
    }
    for (std::size_t i = 0; i < page.changes.size(); ++i) {
        const parlume::GroupMessage& change = page.changes[i];
        if (change.change) state_.changed = std::max(state_.changed, *change.change);
        const auto& row = rows[page.messages.size() + i];
        state_.applyGroupMessage(change, row, removedThrough, opened);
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
    // A failed write leaves the archive behind the screen; the next cycle's rows catch it up.
    const OfflineHistory::StoreOptions options{
        .cutoff = removedThrough, .accessUntil = accessUntil, .checkpoint = state_.checkpoint()};
    co_await history->store(group(), std::move(rows), std::move(changes), options);
}

QCoro::Task<void> GroupConversationViewModel::syncReceipts(const parlume::GroupThread& page,
                                                           CancellationToken cancellation)
{
    const parlume::GroupClient groups = client();
    const auto batches = GroupThreadState::deliveryBatches(state_.pendingDelivery);
    for (const auto& batch : batches) {
        co_await groups.sendReceipts(batch, group(), false, cancellation);
        cancellation.throwIfCancelled();
        for (std::int64_t sequence : batch)
            state_.pendingDelivery.erase(sequence);
    }
    std::vector<parlume::GroupReceipt> receipts;
    if (page.receipts)
        receipts = *page.receipts;
    else
        receipts = co_await groups.receipts(group(), state_.receiptSerial, cancellation);
    cancellation.throwIfCancelled();
    const auto delivered = state_.delivered;
    const auto read = state_.read;
    state_.applyReceipts(receipts);
    if (delivered != state_.delivered || read != state_.read) refreshRows();
}

QCoro::Task<void> GroupConversationViewModel::watchCacheReconciliation(CancellationToken cancellation)
{
    while (!cancellation.isCancelled()) {
        bool failed = false;
        try {
            co_await reconcileCache(cancellation);
        } catch (const parlume::CancelledError&) {
            co_return;
        } catch (const std::exception&) {
            failed = true;
        }
        if (!co_await environment_.clock->trySleep(failed ? reconciliationRetry : reconciliationPeriod, cancellation))
            co_return;
    }
}

QCoro::Task<void> GroupConversationViewModel::reconcileCache(CancellationToken cancellation)
{
    QSet<QUuid> kept;
    for (const auto& [id, row] : state_.messages)
        kept.insert(id);
    if (kept.isEmpty()) co_return;
    const parlume::GroupClient groups = client();
    const QSet<QUuid> gone = co_await groups.unavailableMessages(kept, group(), cancellation);
    cancellation.throwIfCancelled();
    lastCacheReconciliation_ = now();
    if (gone.isEmpty()) co_return;
    const std::set<QUuid> ids(gone.begin(), gone.end());
    state_.purge(ids);
    refreshRows();
    const auto store = environment_.directory->offlineHistory();
    if (const auto history = store ? store->threads() : nullptr) co_await history->removeMessages(ids, group());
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
    const TranscriptPage::Source source{index.bubbleCount(),
                                        [&index](std::size_t i) {
                                            return TranscriptItem::ID{.kind = TranscriptItem::Kind::message,
                                                                      .uuid = index.bubble(i).id};
                                        },
                                        [&index](std::size_t i) { return TranscriptItem{index.bubble(i)}; }};
    // A preview goes once its stored copy is in; the others show after the stored messages.
    std::erase_if(send_.outgoingText,
                  [&](const OutgoingTextPreview& preview) { return state_.messages.contains(preview.message.id); });
    std::vector<TranscriptItem> previewItems;
    for (const OutgoingTextPreview& preview : send_.outgoingText)
        previewItems.push_back({preview.message});
    const TranscriptPage page = TranscriptPage::make(source, previewItems, jump_, window);
    MessageRowInputs inputs{&index,       &state_.decorations, &state_.delivered,
                            &state_.read, &send_.outgoingText, QStringLiteral("Moi"),
                            QString()};
    inputs.pending = send_.pendingID.has_value();
    inputs.sending = send_.sending;
    std::vector<MessageRow> rows = MessageRowBuilder::build(page.items, page.hasEarlier, inputs);
    // Each author keeps one colour: the place among the group's members, former members after them.
    const auto& members = currentGroup().details.group.members;
    std::vector<QUuid> former;
    const auto numberOf = [&](const QUuid& author) {
        const auto m =
            std::find_if(members.begin(), members.end(), [&](const auto& member) { return member.id == author; });
        if (m != members.end()) return std::size_t(m - members.begin());
        auto f = std::find(former.begin(), former.end(), author);
        if (f == former.end()) f = former.insert(former.end(), author);
        return members.size() + std::size_t(f - former.begin());
    };
    for (MessageRow& row : rows) {
        if (!row.message) continue;
        if (const auto held = state_.messages.find(row.message->id); held != state_.messages.end())
            row.mentionsYou = held->second.mentionsYou;
        if (!row.outgoing) {
            row.authorName = participantLabel(*row.message);
            row.authorColor = senderColor(numberOf(row.message->author));
        }
        if (row.quote && row.quoteTarget)
            if (const auto quoted = state_.messages.find(row.quoteTarget->uuid); quoted != state_.messages.end())
                row.quoteAuthor = participantLabel(quoted->second.message);
    }
    rows_->update(std::move(rows));
    updateSeen();
    updateComposer();
    updateHeader();
    if (before != rows_->rowCount() || state_.groupAccessRevoked || state_.receivedThread) Q_EMIT stateChanged();
}

void GroupConversationViewModel::openQuote(int row)
{
    if (row < 0 || std::size_t(row) >= rows_->rows().size()) return;
    const auto& target = rows_->rows()[std::size_t(row)].quoteTarget;
    if (!target) return;
    jump_ = *target;
    refreshRows();
    if (const auto shown = rows_->rowOf(*target)) {
        jumpRow_ = *shown;
        Q_EMIT jumpRequested();
    }
}

} // namespace zelvo
