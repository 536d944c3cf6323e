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
// the attachments fetched ahead (InboxPrefetch). It hands its parts out, and callers reach the part
// they use through them; the synchronisation loop (InboxLoop), the group pass (InboxGroupSync) and
// the intake steps work across them.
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

    using Unread = InboxUnreadState::Unread;
    using GroupCursor = InboxUnreadState::GroupCursor;
    using State = InboxUnreadState::State;

    using Environment = InboxContext::Environment;

    explicit InboxNotifications(Environment environment, QObject* parent = nullptr);
    ~InboxNotifications() override;

    // ----- Published data ---------------------------------------------------------------------

    // The parts, for views and tests that work with one of them.
    const InboxContext& context() const { return context_; }
    InboxDecisions& decisions() { return decisions_; }
    const InboxDecisions& decisions() const { return decisions_; }
    InboxPreviews& previewList() { return previews_; }
    const InboxPreviews& previewList() const { return previews_; }
    InboxUnreadState& unreadState() { return unread_; }
    const InboxUnreadState& unreadState() const { return unread_; }
    InboxReactions& reactions() { return reactions_; }
    const InboxReactions& reactions() const { return reactions_; }
    InboxCalls& calls() { return calls_; }
    const InboxCalls& calls() const { return calls_; }
    InboxPrefetch& prefetch() { return prefetch_; }
    InboxReadMarking& readMarking() { return readMarking_; }
    const InboxReadMarking& readMarking() const { return readMarking_; }

    qint64 totalUnread() const { return unread_.totalUnread(); }

    // What the window shows, set without the clean-up of setVisibleConversation() below.
    void setForeground(bool foreground) { context_.foreground = foreground; }
    void setVisibleConversation(std::optional<InboxSelection> selection) { context_.visibleConversation = selection; }

    // ----- Visibility, reset, clean-up ---------------------------------------------------------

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

    // Catches every accepted group up from its stored cursor: previews, unread entries and
    // notifications, offline history, calls in progress and delivery receipts.
    InboxGroupSync& groupSync() { return groupSync_; }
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

    // Forgets what a run learnt from the relay: previews, missed and active calls, and the
    // invalidated previews, read-ahead marks and receipts it had pending.
    void clearSyncState();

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

    // A message removed or given a new expiry: its attachment's cached image, the reactions, the
    // previews and unread entries that show it, and (removed) its notifications.
    void applyMessageChange(const QUuid& message, bool removed, std::optional<Seconds> expiresAt);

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
