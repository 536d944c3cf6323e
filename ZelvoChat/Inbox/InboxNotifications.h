#pragma once

// The model of the account inbox behind the workspace window: per conversation its unread list
// and count, its last-message preview, its latest missed call and the reaction shown with its
// row, the in-app message notice, and the cursors and unread lists stored on this device per
// relay and device. The inbox synchronisation fills it page by page through the intake steps
// below; each of its cycles ends with pruneExpired() then commitState().
//
// It is a façade over parts sharing one context (InboxContext: services, clock, what the window
// shows): the notification decisions (InboxDecisions), the previews (InboxPreviews), the unread
// lists with their stored record (InboxUnreadState), the read marking and the receipts
// (InboxReadMarking), the reactions (InboxReactions), the missed and group calls (InboxCalls) and
// the attachments fetched ahead (InboxPrefetch). Its operations forward to them; the
// synchronisation loop (InboxLoop), the group pass (InboxGroupSync) and the intake steps work
// across them.
//
// Everything runs on the main thread. Times are whole Unix seconds in a signed 64-bit integer;
// times from the relay saturate where they become durations, so a far-future expiry never
// overflows the timer.

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Direct/ConversationRecords.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Inbox/InboxPage.h"
#include "ParlumeCore/Messages/GroupChat.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Messages/PreviewReceipt.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/Conversation/ConversationMessage.h"
#include "ZelvoChat/Conversation/OfflineHistoryRecords.h"
#include "ZelvoChat/Inbox/InboxCalls.h"
#include "ZelvoChat/Inbox/InboxContext.h"
#include "ZelvoChat/Inbox/InboxDecisions.h"
#include "ZelvoChat/Inbox/InboxGroupSync.h"
#include "ZelvoChat/Inbox/InboxLoop.h"
#include "ZelvoChat/Inbox/InboxPrefetch.h"
#include "ZelvoChat/Inbox/InboxPreviews.h"
#include "ZelvoChat/Inbox/InboxReactions.h"
#include "ZelvoChat/Inbox/InboxReadMarking.h"
#include "ZelvoChat/Inbox/InboxUnreadState.h"
#include "ZelvoChat/Inbox/SoundSlots.h"
#include "ZelvoChat/Platform/NotificationCenter.h"

namespace parlume {
class SettingsStore;
struct RelayClient;
struct GroupClient;
} // namespace parlume

namespace zelvo {

class ConversationDirectory;
class OfflineHistoryStore;
struct InboxCandidate;
struct InboxSections;

class InboxNotifications : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 totalUnread READ totalUnread NOTIFY countsChanged)

    // The parts come first: the public seams below refer to them.
    InboxContext context_;
    InboxDecisions decisions_{context_};
    InboxPreviews previews_;
    InboxUnreadState unread_{context_};
    InboxReactions reactions_{context_, decisions_};
    InboxReadMarking readMarking_{context_, unread_, decisions_, reactions_};
    InboxCalls calls_;
    InboxPrefetch prefetch_{context_};
    InboxGroupSync groupSync_{*this};
    InboxLoop loop_{*this};

public:
    using Seconds = InboxContext::Seconds;

    using Preview = InboxPreviews::Preview;

    using MessageNotice = InboxDecisions::MessageNotice;

    using ReactionArrival = InboxReactions::Arrival;
    using ConversationReaction = InboxReactions::Shown;

    using ForegroundPreview = InboxDecisions::ForegroundPreview;

    using Unread = InboxUnreadState::Unread;
    using GroupCursor = InboxUnreadState::GroupCursor;
    using State = InboxUnreadState::State;

    using Environment = InboxContext::Environment;

    // Settings read at each decision.
    static inline const QString& acceptWizzKey = InboxDecisions::acceptWizzKey;
    static inline const QString& foregroundPreviewKey = InboxDecisions::foregroundPreviewKey;
    static inline const QString& showMessagePreviewKey = InboxDecisions::showMessagePreviewKey;
    static inline const QString& foregroundSoundKey = InboxDecisions::foregroundSoundKey;
    static inline const QString& newMessageText = InboxDecisions::newMessageText;
    static inline const QString& productName = InboxDecisions::productName;
    // User-info keys of a message's system notification.
    static inline const QString& conversationInfoKey = InboxDecisions::conversationInfoKey;
    static inline const QString& previewInfoKey = InboxDecisions::previewInfoKey;
    static inline const QString& quietHoursInfoKey = InboxDecisions::quietHoursInfoKey;

    static constexpr qsizetype noticeCharacters = InboxDecisions::noticeCharacters;
    static constexpr qsizetype notificationCharacters = InboxDecisions::notificationCharacters;
    static constexpr std::size_t pendingReactionLimit = InboxReactions::pendingLimit;
    static constexpr std::size_t receiptBatch = InboxReadMarking::receiptBatch;

    explicit InboxNotifications(Environment environment, QObject* parent = nullptr);
    ~InboxNotifications() override;

    // ----- Published data ---------------------------------------------------------------------

    // The parts, for views and tests that work with one of them.
    const InboxContext& context() const { return context_; }
    InboxPreviews& previewList() { return previews_; }
    InboxUnreadState& unreadState() { return unread_; }
    InboxReactions& reactions() { return reactions_; }
    const InboxReactions& reactions() const { return reactions_; }
    InboxCalls& calls() { return calls_; }
    const InboxCalls& calls() const { return calls_; }
    InboxPrefetch& prefetch() { return prefetch_; }
    InboxReadMarking& readMarking() { return readMarking_; }

    const std::map<QUuid, Preview>& previews() const { return previews_.previews(); }
    const std::map<QUuid, qint64>& counts() const { return unread_.counts(); }
    qint64 totalUnread() const { return unread_.totalUnread(); }
    const std::set<QUuid>& markingRead() const { return readMarking_.markingRead(); }
    const std::optional<MessageNotice>& messageNotice() const { return decisions_.messageNotice(); }
    const std::optional<State>& state() const { return unread_.state(); }
    const std::set<QUuid>& invalidatedPreviews() const { return previews_.invalidated(); }
    bool foreground() const { return context_.foreground; }
    std::int64_t unreadRevision() const { return unread_.revision(); }
    const std::optional<QDateTime>& lastWizz() const { return decisions_.lastWizz(); }

    // Brings a wizz's conversation forward; set by the workspace while the loop runs.
    std::function<void(InboxSelection)>& openWizz = decisions_.openWizz;

    // The loop and the visibility tracking set these.
    void setForeground(bool foreground) { context_.foreground = foreground; }
    void setVisibleConversation(std::optional<InboxSelection> selection) { context_.visibleConversation = selection; }

    // ----- Visibility, reset, clean-up, read marking -------------------------------------------

    // The conversation on screen and whether the window has focus; with focus, what is now on
    // screen needs no notice or shown reaction any more.
    void setVisibleConversation(std::optional<InboxSelection> selection, bool foreground);
    // Forgets everything of the account this device leaves; a loop step waiting on the relay keeps
    // none of its unread result.
    void reset();
    // Drops what a conversation removed through `through` still shows or counts.
    void forgetConversation(const QUuid& chat, std::int64_t through);
    static std::vector<OfflineHistoryChange> historyChanges(const std::vector<parlume::InboxPage::Change>& changes,
                                                            std::int64_t version);
    // Sends read receipts for the whole conversation, 100 at a time, each batch applied once the
    // relay took it. Throws the client's or the relay's error, or the cancellation.
    QCoro::Task<void> markConversationRead(QUuid chat, ConversationDirectory& directory,
                                           parlume::CancellationToken token = {})
    {
        return readMarking_.markConversationRead(chat, directory, std::move(token));
    }

    // ----- Synchronisation loop -----------------------------------------------------------------

    // Follows the account inbox and every group thread until cancelled: rebuilds the previews
    // from the offline history, then one cycle per relay answer, waiting on the event topics
    // "messages", "groups" and "directory" (the relay's held answer while the stream is down).
    QCoro::Task<void> run(parlume::RelayConfiguration configuration, ConversationDirectory& directory,
                          parlume::CancellationToken token = {})
    {
        return loop_.run(std::move(configuration), directory, std::move(token));
    }

    // ----- Group pass ---------------------------------------------------------------------------

    using GroupPassResult = InboxGroupPassResult;
    // Catches every accepted group up from its stored cursor: previews, unread entries and
    // notifications, offline history, calls in progress and delivery receipts.
    QCoro::Task<GroupPassResult> syncGroups(parlume::GroupClient client, parlume::RelayConfiguration configuration,
                                            ConversationDirectory& directory, std::set<QUuid>& checkedGroups,
                                            std::optional<std::map<QString, QString>> syncRevisions,
                                            std::map<QUuid, QString>& groupRevisions,
                                            parlume::CancellationToken token = {})
    {
        return groupSync_.sync(std::move(client), std::move(configuration), directory, checkedGroups,
                               std::move(syncRevisions), groupRevisions, std::move(token));
    }
    // One new message of a group thread page; none when it cannot be taken in.
    std::optional<OfflineHistoryRow> receiveGroupMessage(const parlume::GroupMessage& message,
                                                         const VerifiedGroup& group,
                                                         const parlume::DeviceIdentity& identity, const QUuid& device,
                                                         const ConversationDirectory& directory, bool muted,
                                                         bool countsUnread);
    // How the pass learns the account's groups again when a page names an unknown sender; the
    // directory's refresh by default.
    std::function<QCoro::Task<void>(ConversationDirectory&, parlume::CancellationToken)> refreshGroups;

    // ----- Stored state -------------------------------------------------------------------------

    // "inbox.v1.", the relay address under its alias, ".", this device's id in upper case; none
    // when the configuration's device id is not a UUID.
    static std::optional<QString> storageKeyFor(const parlume::RelayConfiguration& configuration)
    {
        return InboxUnreadState::storageKeyFor(configuration);
    }
    // Reads the state stored for `configuration` (none when absent or unreadable) and keeps the
    // key for later writes.
    void loadState(const parlume::RelayConfiguration& configuration) { unread_.load(configuration); }
    // Forgets what a run learnt from the relay: previews, missed and active calls, and the
    // invalidated previews, read-ahead marks and receipts it had pending.
    void clearSyncState();
    // The in-memory state as the intake steps build it.
    void setState(std::optional<State> state) { unread_.state() = std::move(state); }

    // Drops what has expired: reactions, previews (their conversations wait in
    // invalidatedPreviews), earlier texts, unread entries (their delivered notifications go).
    void pruneExpired();
    // Reschedules the expiry timer, republishes counts and badge when they changed, writes the
    // state when its stored form changed.
    void commitState();
    // Builds the models of these conversations ahead of use, in order, while the directory keeps
    // `history` open and the task is not cancelled.
    static QCoro::Task<void> preloadModels(std::vector<QUuid> conversations,
                                           std::shared_ptr<OfflineHistoryStore> history,
                                           QPointer<ConversationDirectory> directory,
                                           parlume::CancellationToken token = {});
    // Hides the notice and withdraws the pending and delivered notifications of these messages.
    void withdrawNotifications(const std::set<QUuid>& messages) { decisions_.withdrawNotifications(messages); }
    void dismissNotice(const QUuid& id) { decisions_.dismissNotice(id); }

    // ----- Previews -----------------------------------------------------------------------------

    void updatePreview(const ConversationMessage& message, const QUuid& chat)
    {
        previews_.updatePreview(message, chat);
    }
    void applyPreviewReceipt(const std::optional<parlume::PreviewReceipt>& receipt, const QUuid& chat)
    {
        previews_.applyPreviewReceipt(receipt, chat);
    }
    // A message removed or given a new expiry: its attachment's cached image, the reactions, the
    // previews and unread entries that show it, and (removed) its notifications.
    void applyMessageChange(const QUuid& message, bool removed, std::optional<Seconds> expiresAt);
    void applyPreviewEdits(const std::vector<parlume::MessageExtra>& edits, const ConversationDirectory& directory,
                           const QUuid& device)
    {
        previews_.applyPreviewEdits(edits, directory, device);
    }
    // The page's receipts (keyed by a conversation's UUID text, lower case first) for `chats`.
    void applyPreviewReceipts(const std::optional<std::map<QString, parlume::PreviewReceipt>>& receipts,
                              const std::set<QUuid>& chats)
    {
        previews_.applyPreviewReceipts(receipts, chats);
    }

    // ----- Notification decisions ---------------------------------------------------------------

    void receiveWizz(const QUuid& chat, std::optional<Seconds> sentAt, bool muted)
    {
        decisions_.receiveWizz(chat, sentAt, muted);
    }
    void notifyMessage(const InboxSelection& selection, const QUuid& sender, const QString& title,
                       const std::optional<QByteArray>& avatar, const QString& body, const QUuid& message,
                       std::optional<Seconds> sentAt)
    {
        decisions_.notifyMessage(selection, sender, title, avatar, body, message, sentAt);
    }
    // The request identifier of a delivered notification that shows a preview; none otherwise.
    static std::optional<QString> previewNotificationIdentifier(const NotificationRequest& notification)
    {
        return InboxDecisions::previewNotificationIdentifier(notification);
    }
    // Message previews were switched off: the in-app notice goes, and so does every delivered
    // notification that shows a sender and text; the others stay. Never fails. The model runs it
    // itself whenever the stored switch turns off, wherever it is turned.
    QCoro::Task<void> clearMessageNotifications() { return decisions_.clearMessageNotifications(); }
    // Posts a message's notification: quiet hours silence it, previews turned off since hide its
    // sender and text. Failures are swallowed; the result says whether it was posted.
    QCoro::Task<bool> deliverNotification(NotificationRequest request, std::optional<QByteArray> avatar)
    {
        return decisions_.deliverNotification(std::move(request), std::move(avatar));
    }
    // The first `count` user-perceived characters of `text`.
    static QString cut(const QString& text, qsizetype count) { return InboxDecisions::cut(text, count); }

    // ----- Read marking and delivery receipts -------------------------------------------------

    std::set<std::int64_t> unreadSequences(const QUuid& chat) const { return readMarking_.unreadSequences(chat); }
    void markRead(const QUuid& chat, const std::vector<std::int64_t>& sequences, bool isGroup)
    {
        readMarking_.markRead(chat, sequences, isGroup);
    }

    // ----- Direct intake ------------------------------------------------------------------------

    QCoro::Task<void> receiveDirectMessages(std::vector<parlume::StoredMessage> messages,
                                            const ConversationDirectory& directory, QUuid device, bool notify,
                                            std::optional<std::set<QUuid>> unreadIDs,
                                            parlume::CancellationToken token = {});

    // ----- Changes and unread resynchronisation -------------------------------------------------

    QCoro::Task<void> applyChanges(std::vector<parlume::InboxPage::Change> changes,
                                   parlume::RelayConfiguration configuration);
    void replaceUnread(const std::vector<parlume::InboxPage::Unread>& markers, const ConversationDirectory& directory);
    // True when the relay's markers were applied; false when a local read marking, a cancellation
    // or another account overtook the request. Throws the fetch's error.
    QCoro::Task<bool> resyncUnread(parlume::RelayConfiguration configuration, const ConversationDirectory& directory,
                                   parlume::CancellationToken token = {});
    // The unread markers fetch; the relay's by default (tests hand in their own).
    std::function<QCoro::Task<std::vector<parlume::InboxPage::Unread>>(parlume::RelayConfiguration,
                                                                       parlume::CancellationToken)>
        fetchUnread;

    // ----- Clock --------------------------------------------------------------------------------

    QDateTime currentDate() const { return context_.currentDate(); }
    Seconds now() const { return context_.now(); }

Q_SIGNALS:
    void previewsChanged();
    void missedCallsChanged();
    void countsChanged();
    void markingReadChanged();
    void activeGroupCallsChanged();
    void messageNoticeChanged();
    void conversationReactionsChanged();
    // A reaction arrived on this message.
    void reactionArrived(const QUuid& message);

private:
    // The group pass and the loop work on the model's parts.
    friend class InboxGroupSync;
    friend class InboxLoop;

    void setMessageNotice(std::optional<MessageNotice> notice) { decisions_.setMessageNotice(std::move(notice)); }
    void setPreviews(std::map<QUuid, Preview> previews) { previews_.setPreviews(std::move(previews)); }
    void setPreview(const QUuid& chat, Preview preview) { previews_.setPreview(chat, std::move(preview)); }
    void schedulePreviewExpiry(std::optional<Seconds> expiry);
    QCoro::Task<void> storeHistoryRows(const ConversationDirectory& directory,
                                       std::map<QUuid, std::vector<OfflineHistoryRow>> rows,
                                       parlume::CancellationToken token);

    // Every coroutine of the object takes its token; the destructor cancels it first.
    parlume::CancellationSource lifetime_;

    std::shared_ptr<parlume::CancellationSource> previewExpiryTask_;
    std::optional<Seconds> nextPreviewExpiry_;
};

// An entry of the inbox list: a contact's conversation or a group.
struct InboxConversation {
    std::variant<parlume::ConversationSettings::Contact, parlume::GroupChat> value;

    QUuid id() const;
    // The custom title, else the group's title or the contact's profile name.
    QString title(const ConversationDirectory& directory) const;
    // The group's title, else the contact's name, else its id's text.
    QString ownName() const;
    // "@" and the contact's pseudonym, for the search; none for a group or a stopped relationship.
    std::optional<QString> handle(const ConversationDirectory& directory) const;

    // The sidebar's lists (InboxSections.h) from the directory's and the inbox's current state.
    static InboxSections sections(const ConversationDirectory& directory, const InboxNotifications& inbox,
                                  const QString& search, const std::optional<QUuid>& activeCallChat);
    // What the lists are made from: one candidate per contact, then per group.
    static std::vector<InboxCandidate> candidates(const ConversationDirectory& directory,
                                                  const InboxNotifications& inbox);

    bool operator==(const InboxConversation&) const = default;
};

} // namespace zelvo
