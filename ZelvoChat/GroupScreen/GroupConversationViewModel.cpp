/*
 * Keeps the state of one group conversation and turns it into the rows the transcript shows. The
 * sync thread, the sender, the composer and the row menu are parts that hold a reference to this
 * object, so they work on the same state and rows, and a change shows once refreshRows() has run.
 * That method rebuilds the message index, the timeline, the page and the rows in that order, then
 * renews the expiry wait, the composer and the header. start() launches the sync for an accepted
 * group. Background work carries the token of lifetime_, which the destructor cancels, so a
 * coroutine must check it after an await before it touches the screen again.
 */
#include "ZelvoChat/GroupScreen/GroupConversationViewModel.h"

#include "ParlumeCore/Async/LocalZone.h"
#include "ZelvoChat/Directory/ConversationSecurityWatch.h"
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
#include "ZelvoChat/Composer/InlineMessageEditor.h"
#include "ZelvoChat/Composer/VoiceRecorder.h"
#include "ZelvoChat/Conversation/DetachedBatch.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Conversation/TranscriptPage.h"
#include "ZelvoChat/Conversation/TranscriptTimeline.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/GroupViews/GroupAvatarLayout.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "ZelvoChat/Platform/ConversationWindowFocus.h"
#include "ZelvoChat/Security/ConversationSecurityControl.h"
#include "ZelvoChat/Transcript/DesktopConversationTranscript.h"
#include "ZelvoChat/Transcript/MessageRowBuilder.h"
#include "ZelvoChat/Transcript/PlacedStickerStore.h"
#include "ZelvoChat/Transcript/ReadAcknowledgement.h"
#include "ZelvoChat/Transcript/TranscriptRowStores.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"
#include "ZelvoChat/Transcript/WizzButtonModel.h"

#include <QPointer>

#include <algorithm>

namespace zelvo {

using parlume::CancellationToken;

// Parameters are moved into members first, so later initialisers read environment_ and not the
// emptied environment. The parts receive *this before the object is complete and can only keep the
// reference at this point. header_ reads the group, the wizz and the security control through
// lambdas, which look at the members when called, so controls made later are still found.
GroupConversationViewModel::GroupConversationViewModel(VerifiedGroup entry, Environment environment, QObject* parent)
    : TranscriptViewportSource(parent), entry_(std::move(entry)), environment_(std::move(environment)),
      rows_(new TranscriptRowsModel(this)), times_(std::make_unique<MessageTimeText>()),
      host_(new DesktopConversationTranscript(this)), header_({.directory = environment_.directory,
                                                               .video = environment_.video,
                                                               .startGroupCall = environment_.startGroupCall,
                                                               .state = &state_,
                                                               .group = [this] { return currentGroup(); },
                                                               .device = [this] { return device(); },
                                                               .now = [this] { return now(); },
                                                               .advisoryCatalog = environment_.advisoryCatalog,
                                                               .wizz = [this] { return wizz_; },
                                                               .security = [this] { return security_; },
                                                               .securityMenu = bool(environment_.openSecurity),
                                                               .reportProblem = environment_.reportProblem}),
      thread_(*this), sender_(*this), composerPart_(*this), rowMenu_(*this), invitation_(*this)
{
    // These fallbacks come before everything else in the body because the stores and
    // updateBubbleContext() below dereference both pointers. An AppearanceEnv made here is a child
    // of this object; one passed in keeps its own owner.
    if (!environment_.clock) environment_.clock = &parlume::ContinuousClock::system();
    if (!environment_.appearance) environment_.appearance = new AppearanceEnv(this);
    reactions_ = new BubbleReactionStore(
        {.clock = environment_.clock, .currentDate = [this] { return now(); }, .inbox = environment_.inbox}, this);
    // client() dereferences the directory and its settings, so it is called only when both exist.
    // Without an account the reaction store is given no device.
    std::optional<QUuid> device;
    if (environment_.directory && environment_.directory->context().settings()) device = client().door.device();
    reactions_->setConversation(
        device,
        [this](QUuid message, parlume::MessageExtra::Kind kind, QString payload) {
            return sender_.sendExtra(std::move(payload), kind, message);
        },
        [this](QUuid message, QString emoji) { rowMenu_.openMessageDetail(message, emoji); });
    bubbles_ = new BubbleStateStore(
        *environment_.clock, *environment_.appearance, [this] { return now(); }, this);
    sheets_ = new MessageSheets(
        environment_.directory,
        {.currentDate = [this] { return now(); }, .playSent = [this] { playSound(QStringLiteral("sent")); }}, this);
    attachments_ = new AttachmentBubbleStore(
        {.download = [this](parlume::MessageFile file, QUuid message,
                            parlume::CancellationToken token) { return downloadFile(std::move(file), message, token); },
         .currentDate = [this] { return now(); }},
        this);
    rows_->setTimeText(times_.get());
    // Run once by hand, since the signals connected below report only later changes.
    updateBubbleContext();
    connect(environment_.appearance, &AppearanceEnv::changed, this, &GroupConversationViewModel::updateBubbleContext);
    // Back in the foreground: what expired meanwhile goes before the next page.
    connect(environment_.appearance, &AppearanceEnv::activated, this, [this] {
        if (entry_.accepted) expireMessages();
    });
    // The lambdas copy the QPointer, which turns null if the focus object is destroyed first; the
    // predicate then answers false. It also answers false while a sheet is open, even if the
    // window itself has the focus.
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
    // Author names are copied into the rows when they are built, so a newly learned profile or
    // title shows only after a rebuild.
    if (environment_.directory) {
        // Names and titles follow what the directory learns.
        for (auto signal : {&ConversationDirectory::groupsChanged, &ConversationDirectory::groupProfilesChanged,
                            &ConversationDirectory::contactProfilesChanged})
            connect(environment_.directory, signal, this, &GroupConversationViewModel::refreshRows);
        connect(environment_.directory, &ConversationDirectory::chatPresentationsChanged, this,
                &GroupConversationViewModel::updateBubbleContext);
    }
    // Signals are connected to signals: the screen emits one of its own and the parts concerned
    // pass it on as changed, which is what their properties notify with. A new part whose
    // properties depend on the screen's state needs its own connection here, or its bindings keep
    // old values.
    connect(this, &GroupConversationViewModel::composerStateChanged, &rowMenu_, &GroupConversationRowMenu::changed);
    connect(this, &GroupConversationViewModel::composerStateChanged, &composerPart_,
            &GroupConversationComposer::changed);
    connect(this, &GroupConversationViewModel::stateChanged, &header_, &GroupConversationHeader::changed);
    connect(this, &GroupConversationViewModel::headerChanged, &header_, &GroupConversationHeader::changed);
    connect(this, &GroupConversationViewModel::stateChanged, &invitation_, &GroupConversationInvitation::changed);
    connect(this, &GroupConversationViewModel::stateChanged, &thread_, &GroupConversationThread::changed);
    connect(this, &GroupConversationViewModel::invitationChanged, &invitation_, &GroupConversationInvitation::changed);
    composerPart_.setupStickers();
    composerPart_.setupComposer();
}

// leave() runs first, while the token is still live and the members exist. Cancelling then makes
// suspended coroutines stop at their next check of the lifetime. reads_ goes before the other
// members because its callback calls acknowledgeRead() on this object.
GroupConversationViewModel::~GroupConversationViewModel()
{
    leave();
    lifetime_.cancel();
    reads_.reset();
}

// The client, the group id and the token are copied into the coroutine before the request, so
// nothing of the screen is needed while it is under way. If sending throws, the inbox is not told
// and still counts the messages as unread.
QCoro::Task<void> GroupConversationViewModel::acknowledgeRead(std::vector<std::int64_t> sequences)
{
    const parlume::GroupClient groups = client();
    const QUuid id = group();
    const CancellationToken lifetime = lifetime_.token();
    auto sending = groups.sendReceipts(sequences, id, true, lifetime);
    co_await std::move(sending);
    // The screen may have been destroyed during the await; this throw keeps the lines below from
    // using it.
    lifetime.throwIfCancelled();
    // The inbox counts them read once the relay took them.
    if (environment_.inbox) environment_.inbox->readMarking().markRead(id, sequences, true);
    // Told once the acknowledgement has recorded the batch.
    QMetaObject::invokeMethod(this, &GroupConversationViewModel::acknowledgedChanged, Qt::QueuedConnection);
}

// reads_ is null before the constructor makes it and after the destructor resets it; the count is
// 0 then.
int GroupConversationViewModel::acknowledged() const
{
    return reads_ ? int(reads_->confirmed().size()) : 0;
}

// Runs at construction and after each change of the appearance or of a chat's presentation.
// Without a directory the default presentation is used and overWallpaper is false, as the && stops
// before the wallpaper folder is asked for. The day is the local one, while now() falls back to
// UTC: at 23:30 UTC on a Monday it is already Tuesday in a zone two hours ahead.
void GroupConversationViewModel::updateBubbleContext()
{
    // The group's own colours and wallpaper, over the application's appearance.
    const ChatPresentation presentation =
        environment_.directory ? environment_.directory->presentations().presentation(group()) : ChatPresentation();
    const AppearanceEnv& env = *environment_.appearance;
    rows_->setContext({.colors = presentation.resolvedBubbleColors(),
                       .wallpaper = presentation.wallpaper,
                       .overWallpaper = environment_.directory &&
                                        WallpaperLayer::of(presentation.wallpaper, presentation.wallpaperTransparency,
                                                           environment_.directory->appearances().wallpaperFolder())
                                            .shown,
                       .palette = env.palette(),
                       .dark = env.dark(),
                       .reduceTransparency = env.reduceTransparency(),
                       .day = parlume::inLocalZone(now()).date()});
}

bool GroupConversationViewModel::focused() const
{
    return environment_.focus && environment_.focus->isFocused();
}

// The inbox's unread sequences narrowed to the incoming ones in the index. With 7, 9 and 12 unread
// and 5, 7 and 12 in the index, the result is 7 and 12: no indexed message carries 9, so it cannot
// count as read. The index is that of the last cache refresh, and without an inbox the set is
// empty.
std::set<std::int64_t> GroupConversationViewModel::readAtEnd() const
{
    std::set<std::int64_t> result;
    if (!environment_.inbox) return result;
    const auto& incoming = cache_.index().incomingSequences;
    for (std::int64_t sequence : environment_.inbox->readMarking().unreadSequences(group()))
        if (incoming.contains(sequence)) result.insert(sequence);
    return result;
}

// Expiry, the bubble day and the dates of the stores come through here, so an injected currentDate
// moves them together.
QDateTime GroupConversationViewModel::now() const
{
    return environment_.currentDate ? environment_.currentDate() : QDateTime::currentDateTimeUtc();
}

// The group's own title serves only when the presentation has no customTitle. It is taken from
// currentGroup(), so a renamed group shows its new title and not the one the screen was opened
// with.
QString GroupConversationViewModel::title() const
{
    const auto presentation =
        environment_.directory ? environment_.directory->presentations().presentation(group()) : ChatPresentation();
    return presentation.customTitle.value_or(currentGroup().details.group.title);
}

int GroupConversationViewModel::rowCount() const
{
    return rows_->rowCount();
}

// Needs a directory with settings and does not check for them; callers such as device() do so
// first. The client is built from the settings at each call, so work made of several requests
// should keep one client, as the sync cycle does.
parlume::GroupClient GroupConversationViewModel::client() const
{
    return parlume::GroupClient(environment_.directory->context().settings()->relayConfiguration(),
                                *environment_.clock);
}

// The directory's record wins, as it follows later refreshes; entry_ answers when there is no
// directory or it does not list the group. The result is a copy, so a caller may hold it across an
// await while the directory replaces its list.
VerifiedGroup GroupConversationViewModel::currentGroup() const
{
    if (environment_.directory)
        for (const VerifiedGroup& g : environment_.directory->context().groups())
            if (g.id() == group()) return g;
    return entry_;
}

// The sequence up to which messages were removed from this chat, 0 when none were. Unlike title()
// it needs a directory, which sync() checks before calling. sync() reads it once and uses that
// value as the cutoff for its whole run.
std::int64_t GroupConversationViewModel::removedThrough() const
{
    return environment_.directory->presentations().presentation(group()).removedThrough.value_or(0);
}

void GroupConversationViewModel::start()
{
    // A group not accepted yet shows its notice only: no relay request until the user answers.
    if (!entry_.accepted) return;
    // Nobody keeps the detached task, so the lifetime token is what stops it from here. Calls are
    // not counted: each one for an accepted group launches another loop over the same state.
    parlume::detach(thread_.sync(lifetime_.token()));
}

// Gathers what is known of the author and leaves the choice to authorLabel(): the custom title,
// the profile's name and pseudo, and the sender stored with the message. For an author with a
// stoppedStatus the profile is left out, so the label rests on the other two. A message not held
// in state_ has no stored sender.
QString GroupConversationViewModel::participantLabel(const ConversationMessage& message) const
{
    if (message.outgoing) return QStringLiteral("Moi");
    const auto held = state_.messages.find(message.id);
    const std::optional<QString> sender = held != state_.messages.end() ? held->second.sender : std::nullopt;
    GroupAuthorKnowledge knowledge;
    const ConversationDirectory* directory = environment_.directory;
    if (!directory) return authorLabel(sender, knowledge);
    knowledge.customTitle = directory->presentations().presentation(message.author).customTitle;
    if (!directory->context().stoppedStatus(message.author)) {
        if (const parlume::DeviceProfile* profile = directory->profiles().memberProfileOf(message.author)) {
            knowledge.profileName = profile->displayName;
            knowledge.profilePseudo = profile->pseudo;
        }
    }
    return authorLabel(sender, knowledge);
}

// Rebuilds everything the transcript shows from state_ and send_. Call it after changing either;
// the order of the steps matters, as each reads what the one before produced.
void GroupConversationViewModel::refreshRows()
{
    // Taken before the update so that the end of the method can tell whether the number of rows
    // changed.
    const int before = rows_->rowCount();
    cache_.refresh(state_.messageRevision, state_.orderedMessages(), now());
    const TranscriptMessageIndex& index = cache_.index();
    // The visits go between the messages by sequence; without any the bubbles alone make the rows.
    const std::vector<TranscriptItem>* timeline = nullptr;
    if (!state_.hippieVisits.empty()) {
        // Always empty on this screen; the timeline's builder takes callback requests as an
        // argument.
        const std::vector<CallbackRequest> requests;
        const auto& visits = state_.hippieVisits;
        timeline = &cache_.timeline(state_.visitsRevision, requests,
                                    [&visits](const TranscriptMessageIndex& i, const std::vector<CallbackRequest>& r) {
                                        return TranscriptTimeline::make(transcriptItems(i.messages, visits), i, r);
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
    // The inputs hold pointers into the cache, state_ and send_, so they serve this one build only
    // and must not be kept or carried across an await.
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
    // The place in the order picks the colour. With members A, B and C and a former member D, C
    // gets 2 and D gets 3. An author missing from the order falls back to 0 and shares the first
    // place's colour.
    const auto numberOf = [&](const QUuid& author) {
        const auto found = std::find(order.begin(), order.end(), author);
        return found == order.end() ? std::size_t(0) : std::size_t(found - order.begin());
    };
    for (MessageRow& row : rows) {
        if (!row.message) continue;
        // Only stored messages know whether they mention the user; a preview is not in state_ and
        // keeps the value the builder gave it.
        if (const auto held = state_.messages.find(row.message->id); held != state_.messages.end())
            row.mentionsYou = held->second.mentionsYou;
        if (!row.outgoing) {
            row.authorName = participantLabel(*row.message);
            row.authorColor = senderColor(numberOf(row.message->author));
        }
        if (row.quote && row.message->replyTo) row.quoteAuthor = quoteAuthor(*row.message->replyTo);
    }
    rows_->update(std::move(rows));
    // The stores follow the model's rows, so this comes after the update; before it they would
    // follow the previous page.
    const TranscriptRowStores stores{bubbles_, reactions_, stickers_, attachments_};
    stores.follow(*rows_, &state_.decorations, index);
    // back() on an empty vector is undefined, hence the check: a thread without messages has no
    // newest one.
    const std::optional<QUuid> newest = index.messages.empty() ? std::nullopt : std::optional(index.messages.back().id);
    const bool pageMoved = showPage(page, pageEnd(page, send_.outgoingText, newest, send_.transcriptLocalSend));
    followExpiry();
    updateComposer();
    updateHeader();
    // While receivedThread is set, each refresh notifies the view. Before the first page it is
    // notified only when the page moved, the row count changed or access was revoked, which is
    // what the loading state and the placeholder depend on.
    if (pageMoved || before != rows_->rowCount() || state_.groupAccessRevoked || state_.receivedThread)
        Q_EMIT stateChanged();
}

// state_ drops the expired messages and returns their ids, which are needed to clear their images
// as well. With nothing expired it returns without a rebuild, so it is cheap to call in each sync
// cycle.
void GroupConversationViewModel::expireMessages()
{
    const std::set<QUuid> gone = state_.expireMessages(now());
    if (gone.empty()) return;
    for (const QUuid& id : gone)
        forgetAttachment(id);
    refreshRows();
}

// Both caches are shared by the application, not owned by this screen. The EncryptedImageCache is
// not handled here; removeUnavailableMessages() expires its entries separately.
void GroupConversationViewModel::forgetAttachment(const QUuid& id)
{
    AttachmentPreviewCache::shared().removeEntry(id);
    AttachmentImagePresenter::shared().discard(id);
}

// Needs a fresh index, since nextExpiry comes from it; refreshRows() therefore calls this after
// refreshing the cache.
void GroupConversationViewModel::followExpiry()
{
    // A message leaves at its expiry, not at the next page.
    expiry_.follow(cache_.index().nextExpiry, now(), *environment_.clock, lifetime_.token(), [this] {
        expireMessages();
        // Needed even when nothing had expired: expireMessages() then returns before its own
        // refresh, and it is refreshRows() that sets up the wait for the next expiry.
        refreshRows();
    });
}

// The row is stored before the signal so that a handler reads the new one. A target that is not
// among the current rows causes no jump.
void GroupConversationViewModel::quoteShown(const TranscriptItem::ID& target)
{
    if (const auto shown = rows_->rowOf(target)) {
        jumpRow_ = *shown;
        Q_EMIT jumpRequested();
    }
}

// ----- State --------------------------------------------------------------------------------------

QUuid GroupConversationViewModel::device() const
{
    // client() dereferences both, so without an account the answer is a null QUuid.
    if (!environment_.directory || !environment_.directory->context().settings()) return {};
    return client().door.device();
}

// Passing nullopt clears the error. Setting the same text again emits nothing, so the view is told
// only of real changes.
void GroupConversationViewModel::setError(std::optional<QString> error)
{
    if (send_.error == error) return;
    send_.error = std::move(error);
    Q_EMIT composerStateChanged();
}

void GroupConversationViewModel::acknowledgeError()
{
    setError(std::nullopt);
}

void GroupConversationViewModel::playSound(const QString& slot) const
{
    if (environment_.playSound) environment_.playSound(slot);
}

// ----- Header -------------------------------------------------------------------------------------

void GroupConversationViewModel::updateHeader()
{
    // Until wizz_ exists nothing below runs: the security level and headerChanged wait for it too.
    if (!wizz_) return;
    // Stays empty without an account. The lambda is not a coroutine itself but returns the task of
    // sendWizz(), so the running task does not depend on the closure staying alive.
    WizzButtonModel::Send send;
    if (environment_.directory && environment_.directory->context().settings())
        send = [this]() -> QCoro::Task<void> { return sender_.sendWizz(); };
    // The wizz is offered only after a page was merged and when that page named at least two
    // members; alone in the group, with a list of one, the flag is false.
    wizz_->setConversation(group(), state_.receivedThread && state_.members.size() >= 2, std::move(send));
    if (security_) security_->setLevel(header_.securityLevel());
    Q_EMIT headerChanged();
}

// Disabling ends the typing report and pauses a recording; enabling again does not resume it. The
// composer is updated before the signal, so handlers see its new state.
void GroupConversationViewModel::setConversationEnabled(bool enabled)
{
    if (enabled == conversationEnabled_) return;
    conversationEnabled_ = enabled;
    if (!enabled) {
        composerPart_.reportTyping(false);
        recorder_->pause();
    }
    updateComposer();
    Q_EMIT composerStateChanged();
}

// ----- Leaving ------------------------------------------------------------------------------------

void GroupConversationViewModel::leave()
{
    composerPart_.reportTyping(false);
    // While a send is pending or running, the draft's upload may belong to it and is left alone.
    // Otherwise it is discarded and reset, so that the destructor's call after an earlier leave()
    // does not discard the same upload twice.
    if (!send_.pendingID && !send_.sending) {
        sender_.discardUpload(send_.draftPhotoUpload);
        send_.draftPhotoUpload.reset();
    }
    composerPart_.closeSendSheet();
    if (recorder_) recorder_->reset();
    if (editor_) editor_->cancel();
}

} // namespace zelvo

#include "moc_GroupConversationViewModel.cpp"
