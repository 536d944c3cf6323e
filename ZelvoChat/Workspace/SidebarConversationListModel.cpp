/*
 * Turns the conversations of the directory and the inbox into rows, one each, and serves them to
 * QML by role. Signals that may alter which conversations exist or their order go through
 * invalidate(), which drops the sorted candidates; the others reuse them through refresh() or
 * touch just the typing state. refresh() splits the candidates into sections, applies the new rows
 * as a difference, then starts or stops two detached coroutines, one for rows that depend on the
 * time and one for the typing figures. Both hold a bare pointer to the model, so they must be
 * cancelled before it goes.
 */
#include "ZelvoChat/Workspace/SidebarConversationListModel.h"

#include <QHash>

#include <algorithm>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Build/SymbolIcon.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Inbox/AvatarImageProvider.h"
#include "ZelvoChat/Inbox/InboxAvatar.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "ZelvoChat/Inbox/InboxRowLabels.h"
#include "ZelvoChat/Inbox/TypingBounceIndicator.h"
#include "ZelvoChat/Inbox/TypingFigureLeap.h"
#include "ZelvoChat/Inbox/TypingStatusText.h"
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"
#include "ZelvoChat/ProfileStatus/StatusMessageText.h"
#include "ZelvoChat/Stickers/InlineSticker.h"
#include "ZelvoChat/Workspace/ConversationList.h"

namespace zelvo {

// Members initialise in the order the class declares them, not the order written here: ownInbox_
// has to stay declared before inbox_, which may bind to what it holds. The sticker loader keeps
// references into root's context, so root must outlive the model; the loader itself is a child
// object and is deleted with the model.
SidebarConversationListModel::SidebarConversationListModel(ConversationList& root, InboxNotifications* inbox,
                                                           QObject* parent)
    : KeyedRowsModel(parent), root_(root),
      ownInbox_(inbox ? nullptr : std::make_unique<InboxNotifications>(InboxNotifications::Environment{})),
      inbox_(inbox ? *inbox : *ownInbox_), avatarPictures_(std::make_shared<AvatarPictures>()),
      stickerLoader_(new InboxStickerLoader({.clock = &root.context().clock,
                                             .now = [&root] { return root.context().currentDate(); },
                                             .settings = &root.context().settings},
                                            this))
{
    ConversationDirectory& directory = root_.context().directory;
    // One loop can connect them all because these signals share a single member pointer type; a
    // signal with other parameters would need its own connect. Each one drops the cached order,
    // since the candidates are built from the directory.
    for (const auto signal :
         {&ConversationDirectory::settingsChanged, &ConversationDirectory::groupsChanged,
          &ConversationDirectory::chatPresentationsChanged, &ConversationDirectory::contactProfilesChanged,
          &ConversationDirectory::friendStatusChanged, &ConversationDirectory::cachedIdentitiesChanged})
        connect(&directory, signal, this, &SidebarConversationListModel::invalidate);
    for (const auto signal : {&InboxNotifications::previewsChanged, &InboxNotifications::missedCallsChanged,
                              &InboxNotifications::countsChanged, &InboxNotifications::activeGroupCallsChanged})
        connect(&inbox_, signal, this, &SidebarConversationListModel::invalidate);
    // Selection, mutes, reactions and call-back requests do not drop the sorted candidates: the
    // rows are built again from the cached order, which keeps a click cheap.
    connect(&root_, &ConversationList::selectionChanged, this, &SidebarConversationListModel::refresh);
    // The call's state is wired to invalidate(), so the candidates are gathered anew whenever a
    // call changes, not merely moved between sections.
    connect(&root_.context().video, &VideoCallModel::stateChanged, this, &SidebarConversationListModel::invalidate);
    connect(&directory, &ConversationDirectory::conversationMutesChanged, this, &SidebarConversationListModel::refresh);
    connect(&inbox_, &InboxNotifications::conversationReactionsChanged, this, &SidebarConversationListModel::refresh);
    connect(&CallbackRequestsModel::shared(), &CallbackRequestsModel::requestsChanged, this,
            &SidebarConversationListModel::refresh);
    connect(&directory.context().relayEvents(), &RelayEvents::typingPhrasesChanged, this,
            &SidebarConversationListModel::refreshTyping);
    // The dates and times of the rows follow the system's zone when it changes.
    connect(&parlume::LocalZone::instance(), &parlume::LocalZone::changed, this, [this] {
        // The zone is stored first because refresh() passes calendar_ to every row it builds; the
        // other way round the rows would keep the old zone's dates until the next refresh.
        calendar_ = parlume::localZone();
        refresh();
    });
    // Whether the window can be seen affects the animation alone, so no row is rebuilt here.
    connect(&root_.workspaceFocus(), &ConversationWindowFocus::isVisibleOnScreenChanged, this,
            &SidebarConversationListModel::animateTyping);
    // Fills the rows for the first time, and starts the two timelines if these rows already call
    // for them.
    refresh();
}

SidebarConversationListModel::~SidebarConversationListModel()
{
    // Cancelling makes the pending trySleep return false, and the coroutine then leaves its loop
    // without touching the model. Any new detached coroutine that takes the model's pointer needs
    // the same treatment here.
    if (clockTimeline_) clockTimeline_->cancel();
    if (typingAnimation_) typingAnimation_->cancel();
}

int SidebarConversationListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is one of its own rows, which has no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

namespace {

QColor badgeColor(InboxAvatarBadge::Tint tint)
{
    using Ink = parlume::ProfileMessageStyle::Ink;
    switch (tint) {
    case InboxAvatarBadge::Tint::red:
        return statusInkColor(Ink::red);
    case InboxAvatarBadge::Tint::orange:
        return statusInkColor(Ink::orange);
    case InboxAvatarBadge::Tint::gray:
        return QColor(0x8e, 0x8e, 0x93);
    }
    // Reached when the tint matches none of the cases; the result is an invalid QColor, not black.
    return {};
}

// The stand-in of a sticker's thumbnail until the artwork catalogue brings its picture: the emoji
// the sticker travels behind, else a frame.
QString stickerGlyph(const ConversationInboxRowContent& content)
{
    // No sticker form means no sticker on the line, and the empty string tells the view so.
    if (!content.stickerForm) return {};
    for (const InlineSticker& sticker : InlineSticker::all())
        if (sticker.id == content.stickerId) return sticker.emoji;
    // The sticker is not among the known inline ones, so there is no emoji to borrow.
    return QStringLiteral("🖼️");
}

// A group's picture as the rows draw it: 48 points, its members cascaded, the user named "Moi".
std::optional<GroupAvatarPicture> groupAvatarOf(const ConversationDirectory& directory, const QUuid& chat)
{
    for (const VerifiedGroup& group : directory.context().groups())
        if (group.id() == chat)
            return GroupAvatarLayout::of(group, directory,
                                         {.size = 48, .cascading = true, .ownID = GroupAvatarLayout::ownID(directory)});
    // No known group has this id. rowOf then looks for a photo under the same id, and
    // ShowsGroupAvatarRole answers false.
    return std::nullopt;
}

QColor callbackColor(parlume::CallbackUrgency urgency)
{
    using Ink = parlume::ProfileMessageStyle::Ink;
    switch (urgency) {
    case parlume::CallbackUrgency::occasion:
        return QColor(0x32, 0xad, 0xe6);
    case parlume::CallbackUrgency::soon:
        return statusInkColor(Ink::orange);
    case parlume::CallbackUrgency::urgent:
        return statusInkColor(Ink::red);
    }
    return {};
}

// Without a receipt the text is empty, "sent" gives one tick and every other status two. Two ticks
// therefore do not tell delivered from read; ReceiptReadRole carries that difference.
QString receiptText(const std::optional<parlume::PreviewReceipt::Status>& receipt)
{
    if (!receipt) return {};
    return *receipt == parlume::PreviewReceipt::Status::sent ? QStringLiteral("✓") : QStringLiteral("✓✓");
}

} // namespace

QVariant SidebarConversationListModel::data(const QModelIndex& index, int role) const
{
    // An index that is invalid, out of range or has a parent yields an empty QVariant, so the
    // subscript below stays within rows_.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& row = rows_[std::size_t(index.row())];
    const ConversationInboxRowContent& content = row.content;
    switch (role) {
    case ConversationIdRole:
        return row.id.toString(QUuid::WithoutBraces);
    case TitleRole:
    case Qt::DisplayRole:
        return content.title;
    case PreviewRole:
        // Optional texts are flattened to an empty string here and below, so that a delegate bound
        // to a string property gets a string and can test for emptiness.
        return content.lineText.value_or(QString());
    case InitialsRole:
        return row.initials;
    case AvatarColorRole:
        return row.avatarColor;
    case SelectedRole:
        return row.selected;
    case GroupLabelRole:
        return row.groupLabel;
    case ShowsSeparatorRole:
        return row.showsSeparator;
    case InCallRole:
        return content.callInProgress;
    case UnreadRole:
        return qint64(content.unreadCount);
    case StatusMessageRole:
        return content.statusMessage.value_or(QString());
    case TitleLabelRole:
        return content.titleLabel;
    case BadgeIconRole:
        return symbolIcon(content.badge.symbol());
    case BadgeColorRole:
        return badgeColor(content.badge.tint());
    case BadgeTextRole:
        return content.badge.text;
    case OverflowRole:
        return content.overflow.value_or(QString());
    case OverflowLabelRole:
        return content.overflowLabel;
    case MutedRole:
        return content.muted.value_or(QString());
    case UnavailableRole:
        return content.unavailable.value_or(QString());
    case MissedCallRole:
        return content.missedCall.value_or(QString());
    case CarPlayRole:
        return content.carPlay.value_or(QString());
    case LineWeedRole:
        return content.lineWeed;
    case ReceiptRole:
        return receiptText(content.receipt);
    case ReceiptReadRole:
        // Comparing an empty optional with a value gives false, so a row without a receipt counts
        // as not read.
        return content.receipt == parlume::PreviewReceipt::Status::read;
    case DateRole:
        return content.date.value_or(QString());
    case ReactionRole:
        return content.reaction.value_or(QString());
    case UnreadTextRole:
        // A count of zero gives no text at all rather than "0", which lets the view hide the
        // marker by testing for emptiness.
        return content.unreadCount > 0 ? unreadCountText(content.unreadCount) : QString();
    case UnreadLabelRole:
        return content.unreadCount > 0 ? unreadCountLabel(content.unreadCount) : QString();
    case MarkedUnreadRole:
        // The mark shows only when there is no count to show: with 3 unread messages and the mark
        // set this is false, and UnreadTextRole carries the number.
        return content.unreadCount == 0 && content.markedUnread;
    case BoldRole:
        return content.unread;
    case TypingRole:
        return row.typing;
    case AvatarSourceRole:
        return row.avatar;
    case GroupAvatarRole:
        // A default picture stands in where there is no group, so the type stays the same for the
        // delegate; ShowsGroupAvatarRole is what tells the two apart.
        return QVariant::fromValue(row.groupAvatar.value_or(GroupAvatarPicture{}));
    case ShowsGroupAvatarRole:
        return row.groupAvatar.has_value();
    case StickerRole:
        return QVariant::fromValue(row.sticker);
    case AbsenceRole:
        return content.upcomingAbsence ? content.upcomingAbsence->text : QString();
    case AbsenceLabelRole:
        return content.upcomingAbsence ? content.upcomingAbsence->label : QString();
    case AbsenceTipRole:
        return content.upcomingAbsence ? content.upcomingAbsence->tooltip : QString();
    case CallbackLabelRole:
        return content.callbackLabel;
    case CallbackOutgoingRole:
        return content.callbackOutgoing;
    case CallbackColorRole:
        // Without an urgency the colour is invalid, so a view should look at the label before it
        // uses the colour.
        return content.callbackUrgency ? callbackColor(*content.callbackUrgency) : QColor();
    case StyledStatusRole:
        return QVariant::fromValue(StatusMessage{content.statusMessage.value_or(QString()), content.statusStyles});
    default:
        return {};
    }
}

// Delegates bind to these strings, so renaming one breaks QML without a compile error, and a role
// left out cannot be reached by name. Note that "unread" is the number of messages, while the
// content's unread flag is published as "bold".
QHash<int, QByteArray> SidebarConversationListModel::roleNames() const
{
    return {{ConversationIdRole, "conversationId"},
            {TitleRole, "title"},
            {PreviewRole, "preview"},
            {InitialsRole, "initials"},
            {AvatarColorRole, "avatarColor"},
            {SelectedRole, "selected"},
            {GroupLabelRole, "groupLabel"},
            {ShowsSeparatorRole, "showsSeparator"},
            {InCallRole, "inCall"},
            {UnreadRole, "unread"},
            {StatusMessageRole, "statusMessage"},
            {TitleLabelRole, "titleLabel"},
            {BadgeIconRole, "badgeIcon"},
            {BadgeColorRole, "badgeColor"},
            {BadgeTextRole, "badgeText"},
            {OverflowRole, "overflow"},
            {OverflowLabelRole, "overflowLabel"},
            {MutedRole, "muted"},
            {UnavailableRole, "unavailable"},
            {MissedCallRole, "missedCall"},
            {CarPlayRole, "carPlay"},
            {LineWeedRole, "lineWeed"},
            {ReceiptRole, "receipt"},
            {ReceiptReadRole, "receiptRead"},
            {DateRole, "date"},
            {ReactionRole, "reaction"},
            {UnreadTextRole, "unreadText"},
            {UnreadLabelRole, "unreadLabel"},
            {MarkedUnreadRole, "markedUnread"},
            {BoldRole, "bold"},
            {TypingRole, "typing"},
            {AvatarSourceRole, "avatarSource"},
            {GroupAvatarRole, "groupAvatar"},
            {ShowsGroupAvatarRole, "showsGroupAvatar"},
            {StyledStatusRole, "styledStatus"},
            {StickerRole, "sticker"},
            {AbsenceRole, "absence"},
            {AbsenceLabelRole, "absenceLabel"},
            {AbsenceTipRole, "absenceTip"},
            {CallbackLabelRole, "callbackLabel"},
            {CallbackOutgoingRole, "callbackOutgoing"},
            {CallbackColorRole, "callbackColor"}};
}

void SidebarConversationListModel::setSearch(const QString& search)
{
    // Setting the same text again does nothing, which stops a two-way binding from looping and
    // spares a rebuild.
    if (search == search_) return;
    search_ = search;
    Q_EMIT searchChanged();
    // The sorted candidates are kept: each keystroke filters them again but does not sort them.
    refresh();
}

void SidebarConversationListModel::setShowsArchives(bool shown)
{
    if (shown == showsArchives_) return;
    showsArchives_ = shown;
    Q_EMIT showsArchivesChanged();
    refresh();
}

QString SidebarConversationListModel::title() const
{
    return showsArchives_ ? QStringLiteral("Archives") : QStringLiteral("Conversations");
}

void SidebarConversationListModel::select(int row)
{
    // The negative test comes first because the cast would turn -1 into a huge index. A row that
    // has gone since the click is ignored when it lies past the end.
    if (row < 0 || std::size_t(row) >= rows_.size()) return;
    // The selected flags are not touched here; the root's selectionChanged signal leads back to
    // refresh(), which sets them. A selection made elsewhere takes the same path.
    root_.setSelection(rows_[std::size_t(row)].id);
}

void SidebarConversationListModel::newChat()
{
    if (!root_.configured()) return;
    root_.panels().openNewChatPanel();
}

// From the reset until refresh() fills candidateOf_ again, that map's pointers refer to freed
// candidates, so nothing that reads the map may be put between these two steps.
void SidebarConversationListModel::invalidate()
{
    sorted_.reset();
    refresh();
}

// Fills everything that depends on the conversation itself. groupLabel and showsSeparator depend
// on the row's place in the list and are left to the caller: rowsOf sets them, refreshClockRows
// carries them over.
SidebarConversationListModel::Row SidebarConversationListModel::rowOf(const InboxConversation& conversation,
                                                                      const std::optional<QUuid>& activeCallChat) const
{
    Row row;
    row.id = conversation.id();
    // The comparison is false for every row when no call is active, because an empty optional
    // equals no id.
    row.content = ConversationInboxRowContent::of(conversation, root_.context().directory, inbox_,
                                                  activeCallChat == row.id, root_.context().currentDate(), calendar_);
    row.initials = avatarInitials(row.content.title);
    row.avatarColor = avatarColor(row.id);
    row.selected = root_.selection() == row.id;
    // The content has to be built before this point: its stopped flag silences the typing text
    // and, further down, withholds the photo.
    row.typing = typingOf(row.id, row.content.stopped);
    row.groupAvatar = groupAvatarOf(root_.context().directory, row.id);
    row.sticker = stickerOf(row.content, std::holds_alternative<parlume::GroupChat>(conversation.value));
    // A stopped relationship shows no photo; a group shows its own picture.
    if (!row.content.stopped && !row.groupAvatar)
        if (const auto picture = root_.context().directory.names().avatar(row.id))
            row.avatar = avatarPictures_->put(row.id, *picture);
    return row;
}

// Fills the sticker in stages and returns as soon as something is missing, so a partial result is
// normal: no form gives an empty sticker, no file gives just the placeholder and the bundled id,
// and no settings gives the file's details without a configuration to fetch it with.
InboxSticker SidebarConversationListModel::stickerOf(const ConversationInboxRowContent& content, bool group) const
{
    InboxSticker sticker;
    if (!content.stickerForm) return sticker;
    sticker.placeholder = stickerGlyph(content);
    sticker.bundled = content.stickerId;
    if (!content.stickerFile) return sticker;
    sticker.file = content.stickerFile;
    sticker.message = content.stickerMessage;
    sticker.expires = content.stickerExpires;
    // Fetched through the conversation's own client: the group's, or the contact's.
    const auto& settings = root_.context().directory.context().settings();
    if (!settings) return sticker;
    if (group) {
        sticker.group = content.id;
        sticker.configuration = settings->relayConfiguration();
        return sticker;
    }
    // If no contact has this id the loop sets nothing, and the sticker leaves with its default
    // configuration.
    for (const parlume::ConversationSettings::Contact& contact : settings->contacts)
        if (contact.id == content.id) sticker.configuration = settings->relayConfiguration(contact);
    return sticker;
}

QString SidebarConversationListModel::typingOf(const QUuid& chat, bool stopped) const
{
    if (stopped) return {};
    const ConversationDirectory& directory = root_.context().directory;
    const auto& phrases = directory.context().relayEvents().typingPhrases();
    const auto found = phrases.find(chat);
    // A conversation without an entry passes a null pointer, and a missing sentence becomes the
    // empty string, which the rest of the model reads as "nobody types here".
    return typingStatusText(found == phrases.end() ? nullptr : &found->second,
                            [&](const QUuid& participant) { return directory.names().participantName(participant); })
        .value_or(QString());
}

// Example with 1 call, 2 pinned and 3 other conversations: the call row has no separator, as the
// pinned heading follows it; both pinned rows have one, and the first carries the heading; the
// others have one except the last. Without pinned rows the call row gets a separator instead.
std::vector<SidebarConversationListModel::Row>
SidebarConversationListModel::rowsOf(const InboxSections& sections, const std::optional<QUuid>& activeCallChat) const
{
    std::vector<Row> rows;
    const auto group = [&](const std::vector<InboxConversation>& list, bool trailingSeparator,
                           const QString& groupLabel) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            Row row = rowOf(list[i], activeCallChat);
            if (i == 0) row.groupLabel = groupLabel;
            // Within a section each row but the last is followed by a separator; the last one gets
            // it only if the caller asks.
            row.showsSeparator = i + 1 < list.size() || trailingSeparator;
            rows.push_back(std::move(row));
        }
    };
    // The archive replaces the other sections instead of following them, so the calls and pinned
    // rows do not appear in that view.
    if (showsArchives_) {
        group(sections.archived, false, {});
        return rows;
    }
    group(sections.inCall, sections.pinned.empty() && !sections.others.empty(), {});
    group(sections.pinned, !sections.others.empty(), pinnedTitle);
    group(sections.others, false, {});
    return rows;
}

// Updates the sentences in place, without building rows or sorting, because typing starts and
// stops often. Only rows whose text differs are announced, and with TypingRole alone, so delegates
// leave their other bindings as they are.
void SidebarConversationListModel::refreshTyping()
{
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        QString typing = typingOf(rows_[i].id, rows_[i].content.stopped);
        if (typing == rows_[i].typing) continue;
        rows_[i].typing = std::move(typing);
        Q_EMIT dataChanged(index(int(i)), index(int(i)), {TypingRole});
    }
    // Comes after the loop because the decision to animate reads the texts just written.
    animateTyping();
}

void SidebarConversationListModel::setReduceMotion(bool reduce)
{
    if (reduce == reduceMotion_) return;
    reduceMotion_ = reduce;
    Q_EMIT reduceMotionChanged();
    animateTyping();
}

void SidebarConversationListModel::setShownRows(int first, int last)
{
    // An edge the view cannot place counts as the list's end: a seen figure never freezes.
    shownFirst_ = std::max(first, 0);
    // For example (-1, 7) becomes rows 0 to 7, and (3, -1) becomes row 3 to the end. The upper
    // bound is inclusive and is not clamped to the row count, so it stays valid when rows are
    // added.
    shownLast_ = last < 0 ? std::numeric_limits<int>::max() : last;
    // Scrolling alone can bring a typing row into view or take the last one out of it.
    animateTyping();
}

bool SidebarConversationListModel::typingFiguresMove() const
{
    if (reduceMotion_ || !root_.workspaceFocus().isVisibleOnScreen()) return false;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].typing.isEmpty()) continue;
        // With rows 0 to 9 shown, someone typing in row 14 moves nothing unless that row is the
        // selected one, whose conversation is open and draws the figure itself.
        const bool shown = int(i) >= shownFirst_ && int(i) <= shownLast_;
        if (shown || rows_[i].selected) return true;
    }
    return false;
}

// Brings the animation in line with typingFiguresMove(). It may be called after any change: when
// the wanted state already holds it returns at once, so a running figure is not thrown back to its
// first pose.
void SidebarConversationListModel::animateTyping()
{
    const bool wanted = typingFiguresMove();
    if (wanted == typingAnimation_.has_value()) return;
    if (!wanted) {
        // Cancel before reset: the coroutine holds a token of this source and would otherwise keep
        // sleeping and waking with nothing left to stop it.
        typingAnimation_->cancel();
        typingAnimation_.reset();
        setTypingPhase(TypingBounceIndicator::stillPhase);
        return;
    }
    // The source must be in place before the coroutine is called, both to give it a token and
    // because a QCoro task runs at once up to its first suspension: a call that comes back here
    // from the first phase signal then finds the animation already running.
    typingAnimation_.emplace();
    parlume::detach(typingAnimation(this, typingAnimation_->token()));
}

void SidebarConversationListModel::setTypingPhase(double phase)
{
    // The shared leap is told before the equality test, so it receives the phase even when this
    // model's own value has not changed and no signal is due.
    TypingFigureLeap::shared().setPhase(phase);
    if (phase == typingPhase_) return;
    typingPhase_ = phase;
    Q_EMIT typingPhaseChanged();
}

// Static, with the model and the token as parameters: the token is copied into the coroutine's
// frame and so outlives the reset of the source in animateTyping.
QCoro::Task<void> SidebarConversationListModel::typingAnimation(SidebarConversationListModel* model,
                                                                parlume::CancellationToken token)
{
    parlume::ContinuousClock& clock = model->root_.context().clock;
    // Restarts from the first pose each time someone starts typing; about thirty steps a second,
    // fewer where the figures hardly move and a step would show nothing new.
    const auto start = clock.now();
    model->setTypingPhase(typingFigurePhase({}));
    for (;;) {
        // The wait is worked out again at each step from the pose now shown and the time elapsed,
        // since the next visible change may be near or far.
        const auto wait = TypingFigureLeap::untilVisibleStep(model->typingPhase_, clock.now() - start);
        const bool slept = co_await clock.trySleep(wait, token);
        if (!slept) break;
        // The phase comes from the time since the start, not from a sum of waits, so a late
        // wake-up skips ahead and the rhythm does not drift.
        model->setTypingPhase(typingFigurePhase(clock.now() - start));
    }
}

// Builds the time-dependent rows again from the cached conversations, with the current date and
// call. The order of the list is left as it is, and rows that do not follow the clock are skipped.
void SidebarConversationListModel::refreshClockRows()
{
    const std::optional<QUuid> activeCallChat = root_.context().video.state().activeCallConversationID;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (!rows_[i].content.followsClock) continue;
        const InboxCandidate* candidate = candidateOf_.value(rows_[i].id);
        // value() gives a null pointer for an id that is not in the map; such a row keeps its
        // present content.
        if (!candidate) continue;
        Row next = rowOf(candidate->conversation, activeCallChat);
        // The row has not moved, so its heading and separator still hold. Without these two copies
        // the fresh row would differ by its defaults and lose both.
        next.groupLabel = rows_[i].groupLabel;
        next.showsSeparator = rows_[i].showsSeparator;
        // Compares all the fields, so a tick that changes nothing visible sends no signal.
        if (next == rows_[i]) continue;
        rows_[i] = std::move(next);
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
    // The last row that follows the clock may have just stopped doing so. The timeline is then
    // cancelled from within its own step, and its loop ends at the next sleep.
    followClock();
}

// Keeps the timeline running exactly while some row follows the clock, so a list without such rows
// causes no wake-ups. An unchanged answer leaves the current sleep alone, and frequent refreshes
// do not push the next tick back.
void SidebarConversationListModel::followClock()
{
    const bool wanted =
        std::any_of(rows_.begin(), rows_.end(), [](const Row& row) { return row.content.followsClock; });
    if (wanted == clockTimeline_.has_value()) return;
    if (!wanted) {
        clockTimeline_->cancel();
        clockTimeline_.reset();
        return;
    }
    clockTimeline_.emplace();
    parlume::detach(clockTimeline(this, clockTimeline_->token()));
}

QCoro::Task<void> SidebarConversationListModel::clockTimeline(SidebarConversationListModel* model,
                                                              parlume::CancellationToken token)
{
    parlume::ContinuousClock& clock = model->root_.context().clock;
    // The token fires before the model goes, so a sleep that ends normally finds it alive.
    for (;;) {
        // A text that follows the clock can thus lag behind the time by up to about half a minute,
        // unless another refresh comes first.
        const bool more = co_await clock.trySleep(std::chrono::seconds(30), token);
        if (!more) break;
        model->refreshClockRows();
    }
}

void SidebarConversationListModel::refresh()
{
    const ConversationDirectory& directory = root_.context().directory;
    const std::optional<QUuid> activeCallChat = root_.context().video.state().activeCallConversationID;
    if (!sorted_) {
        // Stored in the member before any address is taken: candidateOf_ points into this very
        // storage. The candidates must not be altered or moved while the map is in use; a new
        // order means a new map.
        sorted_ = sortInboxCandidates(InboxConversation::candidates(directory, inbox_));
        candidateOf_.clear();
        candidateOf_.reserve(qsizetype(sorted_->candidates.size()));
        for (const InboxCandidate& candidate : sorted_->candidates)
            candidateOf_.insert(candidate.conversation.id(), &candidate);
    }
    const InboxSections sections = inboxSections(*sorted_, search_, activeCallChat);
    // The rows must be in place before the two calls that follow, as both scan rows_ to decide
    // whether their timeline is needed.
    apply(rowsOf(sections, activeCallChat));
    followClock();
    animateTyping();

    // A search made only of spaces counts as none here, so it does not lead to "Aucun résultat",
    // although the clear button still shows because the raw text is not empty.
    const bool searching = !search_.trimmed().isEmpty();
    // A non-empty archive counts as something listed in the main view too: with 2 archived
    // conversations and no others, the empty text stays blank and the archive entry is shown.
    const bool listed =
        (!showsArchives_ && (!sections.inCall.empty() || !sections.pinned.empty() || !sections.others.empty())) ||
        !sections.archived.empty();
    QString emptyText;
    if (!listed) {
        // The search comes first: a search without a match inside the archive says that nothing
        // was found, not that the archive is empty.
        emptyText = searching        ? QStringLiteral("Aucun résultat")
                    : showsArchives_ ? QStringLiteral("Aucune conversation archivée")
                                     : QStringLiteral("Aucune conversation");
    }
    const int archivedCount = int(sections.archived.size());
    // Offered only in the plain main view of someone without active contacts; while searching, an
    // empty list says nothing about the contacts.
    const bool showsAddFriend = !showsArchives_ && !searching && directory.names().activeContacts().empty();
    const bool canStartChat = root_.configured();
    // These four values share one signal, so they are compared together and stored before it is
    // emitted; a reader woken by it sees them all up to date.
    if (emptyText == emptyText_ && archivedCount == archivedCount_ && showsAddFriend == showsAddFriend_ &&
        canStartChat == canStartChat_)
        return;
    emptyText_ = emptyText;
    archivedCount_ = archivedCount;
    showsAddFriend_ = showsAddFriend;
    canStartChat_ = canStartChat;
    Q_EMIT shownChanged();
}

// The id decides whether a held row and a new one are the same conversation, and full equality
// whether it changed. A field added to Row enters the defaulted comparison by itself, so it needs
// a meaningful equality or rows will be announced as changed for nothing.
void SidebarConversationListModel::apply(std::vector<Row> next)
{
    applyByKey(
        rows_, std::move(next), [](const Row& row) { return row.id; },
        [](const Row& held, const Row& fresh) { return held == fresh; });
}

} // namespace zelvo

#include "moc_SidebarConversationListModel.cpp"
