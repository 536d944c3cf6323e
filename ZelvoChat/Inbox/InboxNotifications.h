#pragma once

// The model of the account inbox behind the workspace window: per conversation its unread list
// and count, its last-message preview, its latest missed call and the reaction shown with its
// row, the in-app message notice, and the cursors and unread lists stored on this device per
// relay and device. The inbox synchronisation fills it page by page through the intake steps
// below; each of its cycles ends with pruneExpired() then commitState().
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
#include "ParlumeCore/Attachments/AttachmentBytes.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Direct/ConversationRecords.h"
#include "ParlumeCore/Inbox/InboxPage.h"
#include "ParlumeCore/Messages/GroupChat.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Messages/PreviewReceipt.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/Conversation/ConversationMessage.h"
#include "ZelvoChat/Conversation/OfflineHistoryRecords.h"
#include "ZelvoChat/Inbox/SoundSlots.h"
#include "ZelvoChat/Platform/NotificationCenter.h"

namespace parlume {
class SettingsStore;
struct RelayClient;
struct GroupClient;
} // namespace parlume

namespace zelvo {

class ApplicationEvents;
class AttachmentDownloads;
class AttachmentPrefetcher;
class ConversationDirectory;
class OfflineHistoryStore;
struct InboxCandidate;
struct InboxSections;

// The conversation a view opens: a direct conversation (the peer's device) or a group.
struct InboxSelection {
    QUuid chat;

    bool operator==(const InboxSelection&) const = default;
    bool operator<(const InboxSelection& other) const { return chat < other.chat; }
};

class InboxNotifications : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 totalUnread READ totalUnread NOTIFY countsChanged)

public:
    using Seconds = std::int64_t;

    // The last message of a conversation as its row shows it.
    struct Preview {
        // The message before it, shown as a second line when the last one has no text.
        struct EarlierText {
            QUuid id;
            std::int64_t sequence = 0;
            QUuid author;
            QString text;
            std::optional<Seconds> expires;

            bool operator==(const EarlierText&) const = default;

            // None for a wizz or a blank text (the replacement text, when given, stands for it).
            static std::optional<EarlierText> make(const ConversationMessage& message,
                                                   const std::optional<QString>& text = std::nullopt);
        };

        QUuid id;
        std::int64_t sequence = 0;
        QUuid author;
        QString text;
        bool hasMessageText = false;
        std::optional<Seconds> sentAt;
        std::optional<Seconds> expires;
        bool isWeed = false;
        bool outgoing = false;
        std::optional<parlume::MessageFile> sticker;
        std::optional<EarlierText> earlierText;
        std::optional<parlume::PreviewReceipt::Status> receipt;

        bool operator==(const Preview&) const = default;

        static Preview make(const ConversationMessage& message, const std::optional<QString>& text = std::nullopt,
                            std::optional<EarlierText> earlierText = std::nullopt);
    };

    struct MessageNotice {
        QUuid id;
        InboxSelection selection;
        QString title;
        std::optional<QByteArray> avatar;
        QString body;

        bool operator==(const MessageNotice&) const = default;
    };

    struct ReactionArrival {
        QUuid message;
        QUuid sender;
        QString emoji;
        int count = 0;
        std::optional<Seconds> latestTime;

        bool operator==(const ReactionArrival&) const = default;
    };

    struct ConversationReaction {
        QString emoji;
        QUuid message;
        QUuid sender;
        std::int64_t sequence = 0;
        std::optional<Seconds> expiresAt;

        bool operator==(const ConversationReaction&) const = default;
    };

    // How much the in-app notice shows.
    enum class ForegroundPreview {
        hidden,
        identity,
        message,
    };

    struct Unread {
        QUuid id;
        std::int64_t sequence = 0;
        std::optional<Seconds> expires;

        bool operator==(const Unread&) const = default;
    };

    struct GroupCursor {
        std::int64_t sequence = 0;
        std::int64_t change = 0;

        bool operator==(const GroupCursor&) const = default;
    };

    // The stored cursors and unread lists of one relay and device.
    struct State {
        std::int64_t cursor = 0;
        std::int64_t changeCursor = 0;
        // In the order received; a conversation without unread messages has no entry.
        std::map<QUuid, std::vector<Unread>> unread;
        std::optional<std::map<QUuid, GroupCursor>> groups;

        bool operator==(const State&) const = default;

        // The stored form: compact JSON, keys in the order above, maps keyed by UUID as arrays
        // alternating the upper-case UUID text and the value, absent optionals left out.
        QByteArray encoded() const;
        // None for data that does not decode ("cursor", "changeCursor" and "unread" required).
        static std::optional<State> decode(QByteArrayView data);
    };

    // What the model works with; every seam may be left empty in tests that do not need it.
    struct Environment {
        NotificationCenter* notifications = nullptr;
        LauncherBadge* badge = nullptr;
        SoundSlots* sounds = nullptr;
        // The application's settings store when none is given.
        parlume::SettingsStore* settings = nullptr;
        // The machine's continuous clock when none is given.
        parlume::ContinuousClock* clock = nullptr;
        // The current date (UTC); the system's when none is given.
        std::function<QDateTime()> currentDate;
        // The zone quiet hours are read in; the system's when none is given.
        std::optional<QTimeZone> timeZone;
        AttachmentDownloads* downloads = nullptr;
        AttachmentPrefetcher* prefetcher = nullptr;
        // Where a played wizz is announced to the workspace; the shared one when none is given.
        ApplicationEvents* events = nullptr;
    };

    // Settings read at each decision.
    static inline const QString acceptWizzKey = QStringLiteral("conversations.acceptWizz");
    static inline const QString foregroundPreviewKey = QStringLiteral("zelvochat.notifications.foreground-preview");
    static inline const QString showMessagePreviewKey = QStringLiteral("zelvochat.notifications.show-message-preview");
    static inline const QString foregroundSoundKey = QStringLiteral("zelvochat.notifications.foreground-sound");
    static inline const QString newMessageText = QStringLiteral("Nouveau message");
    static inline const QString productName = QStringLiteral("ZelvoChat");
    // User-info keys of a message's system notification.
    static inline const QString conversationInfoKey = QStringLiteral("messageConversation");
    static inline const QString previewInfoKey = QStringLiteral("showsMessagePreview");
    static inline const QString quietHoursInfoKey = QStringLiteral("quietHours");

    static constexpr qsizetype noticeCharacters = 500;
    static constexpr qsizetype notificationCharacters = 160;
    static constexpr std::size_t pendingReactionLimit = 128;
    static constexpr std::size_t receiptBatch = 100;

    explicit InboxNotifications(Environment environment, QObject* parent = nullptr);
    ~InboxNotifications() override;

    // ----- Published data ---------------------------------------------------------------------

    const std::map<QUuid, Preview>& previews() const { return previews_; }
    const std::map<QUuid, parlume::MissedCall>& missedCalls() const { return missedCalls_; }
    const std::map<QUuid, qint64>& counts() const { return counts_; }
    qint64 totalUnread() const;
    const std::set<QUuid>& markingRead() const { return markingRead_; }
    const std::map<QUuid, QUuid>& activeGroupCalls() const { return activeGroupCalls_; }
    const std::optional<MessageNotice>& messageNotice() const { return messageNotice_; }
    const std::map<QUuid, ConversationReaction>& conversationReactions() const { return conversationReactions_; }
    const std::vector<ReactionArrival>& pendingReactions() const { return pendingReactions_; }
    const std::optional<State>& state() const { return state_; }
    const std::set<QUuid>& invalidatedPreviews() const { return invalidatedPreviews_; }
    const std::optional<QString>& storageKey() const { return storageKey_; }
    const std::optional<InboxSelection>& visibleConversation() const { return visibleConversation_; }
    bool foreground() const { return foreground_; }
    std::int64_t unreadRevision() const { return unreadRevision_; }
    const std::map<QUuid, std::set<std::int64_t>>& readAhead() const { return readAhead_; }
    const std::map<QUuid, std::set<std::int64_t>>& pendingReceipts() const { return pendingReceipts_; }
    const std::optional<Seconds>& nextPreviewExpiry() const { return nextPreviewExpiry_; }
    const std::optional<QDateTime>& lastWizz() const { return lastWizz_; }

    // Brings a wizz's conversation forward; set by the workspace while the loop runs.
    std::function<void(InboxSelection)> openWizz;

    // The loop and the visibility tracking set these.
    void setForeground(bool foreground) { foreground_ = foreground; }
    void setVisibleConversation(std::optional<InboxSelection> selection) { visibleConversation_ = selection; }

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
                                           parlume::CancellationToken token = {});

    // ----- Synchronisation loop -----------------------------------------------------------------

    // Follows the account inbox and every group thread until cancelled: rebuilds the previews
    // from the offline history, then one cycle per relay answer, waiting on the event topics
    // "messages", "groups" and "directory" (the relay's held answer while the stream is down).
    QCoro::Task<void> run(parlume::RelayConfiguration configuration, ConversationDirectory& directory,
                          parlume::CancellationToken token = {});

    // ----- Group pass ---------------------------------------------------------------------------

    struct GroupPassResult {
        // A thread page was full: the next cycle runs at once.
        bool prompt = false;
        // A group request failed or a page waits for its sender: the 15 s fallback must fire.
        bool forceTimer = false;

        bool operator==(const GroupPassResult&) const = default;
    };
    // Catches every accepted group up from its stored cursor: previews, unread entries and
    // notifications, offline history, calls in progress and delivery receipts.
    QCoro::Task<GroupPassResult> syncGroups(parlume::GroupClient client, parlume::RelayConfiguration configuration,
                                            ConversationDirectory& directory, std::set<QUuid>& checkedGroups,
                                            std::optional<std::map<QString, QString>> syncRevisions,
                                            std::map<QUuid, QString>& groupRevisions,
                                            parlume::CancellationToken token = {});
    // One new message of a group thread page; none when it cannot be taken in.
    std::optional<OfflineHistoryRow> receiveGroupMessage(const parlume::GroupMessage& message,
                                                         const VerifiedGroup& group,
                                                         const parlume::DeviceIdentity& identity, const QUuid& device,
                                                         const ConversationDirectory& directory, bool muted,
                                                         bool countsUnread);
    // Whether an attachment of a new message is fetched in the background (direct or group).
    bool shouldPrefetchAttachment(const parlume::MessageFile& file, const std::optional<QDateTime>& expiresAt) const;
    // Hands the file of a new group message to the prefetcher when it is fetched in the background.
    void prefetchGroupAttachment(const parlume::MessageFile& file, const parlume::GroupMessage& message,
                                 const QUuid& group, const ConversationDirectory& directory,
                                 std::optional<QDateTime> expiresAt);
    // Records a new message as unread; false when the user read it ahead (nothing to notify).
    bool recordUnread(const QUuid& chat, const QUuid& id, std::int64_t sequence, std::optional<Seconds> expires);
    // How the pass learns the account's groups again when a page names an unknown sender; the
    // directory's refresh by default.
    std::function<QCoro::Task<void>(ConversationDirectory&, parlume::CancellationToken)> refreshGroups;

    // ----- Queries for the views ----------------------------------------------------------------

    // The most recent pending arrival of `message` that the bubble's reactions (sender -> emoji ->
    // times, the last the latest) already show; every pending arrival of that message goes with it.
    using KnownReactions = std::map<QUuid, std::map<QString, std::vector<std::optional<Seconds>>>>;
    std::optional<ReactionArrival> takeReactionArrival(const QUuid& message, const KnownReactions& known);

    // ----- Stored state -------------------------------------------------------------------------

    // "inbox.v1.", the relay address under its alias, ".", this device's id in upper case; none
    // when the configuration's device id is not a UUID.
    static std::optional<QString> storageKeyFor(const parlume::RelayConfiguration& configuration);
    // Reads the state stored for `configuration` (none when absent or unreadable) and keeps the
    // key for later writes.
    void loadState(const parlume::RelayConfiguration& configuration);
    // Forgets what a run learnt from the relay: previews, missed and active calls, and the
    // invalidated previews, read-ahead marks and receipts it had pending.
    void clearSyncState();
    // The in-memory state as the intake steps build it.
    void setState(std::optional<State> state) { state_ = std::move(state); }

    // Drops what has expired: reactions, previews (their conversations wait in
    // invalidatedPreviews), earlier texts, unread entries (their delivered notifications go).
    void pruneExpired();
    // Reschedules the expiry timer, republishes counts and badge when they changed, writes the
    // state when its stored form changed.
    void commitState();
    void updateDockBadge();
    // Builds the models of these conversations ahead of use, in order, while the directory keeps
    // `history` open and the task is not cancelled.
    static QCoro::Task<void> preloadModels(std::vector<QUuid> conversations,
                                           std::shared_ptr<OfflineHistoryStore> history,
                                           QPointer<ConversationDirectory> directory,
                                           parlume::CancellationToken token = {});
    // The read receipts a conversation's read marking sends; a failure ends them silently.
    static QCoro::Task<void> sendDirectReadReceipts(parlume::RelayConfiguration configuration,
                                                    std::vector<std::int64_t> sequences);
    static QCoro::Task<void> sendGroupReadReceipts(parlume::RelayConfiguration configuration, QUuid group,
                                                   std::vector<std::int64_t> sequences);
    // Hides the notice and withdraws the pending and delivered notifications of these messages.
    void withdrawNotifications(const std::set<QUuid>& messages);
    void dismissNotice(const QUuid& id);

    // ----- Previews -----------------------------------------------------------------------------

    void updatePreview(const ConversationMessage& message, const QUuid& chat);
    void applyPreviewReceipt(const std::optional<parlume::PreviewReceipt>& receipt, const QUuid& chat);
    void applyMessageChange(const QUuid& message, bool removed, std::optional<Seconds> expiresAt);
    void applyPreviewEdits(const std::vector<parlume::MessageExtra>& edits, const ConversationDirectory& directory,
                           const QUuid& device);
    // The page's receipts (keyed by a conversation's UUID text, lower case first) for `chats`.
    void applyPreviewReceipts(const std::optional<std::map<QString, parlume::PreviewReceipt>>& receipts,
                              const std::set<QUuid>& chats);

    // ----- Notification decisions ---------------------------------------------------------------

    void receiveWizz(const QUuid& chat, std::optional<Seconds> sentAt, bool muted);
    void notifyMessage(const InboxSelection& selection, const QUuid& sender, const QString& title,
                       const std::optional<QByteArray>& avatar, const QString& body, const QUuid& message,
                       std::optional<Seconds> sentAt);
    // The request identifier of a delivered notification that shows a preview; none otherwise.
    static std::optional<QString> previewNotificationIdentifier(const NotificationRequest& notification);
    // Message previews were switched off: the in-app notice goes, and so does every delivered
    // notification that shows a sender and text; the others stay. Never fails. The model runs it
    // itself whenever the stored switch turns off, wherever it is turned.
    QCoro::Task<void> clearMessageNotifications();
    ForegroundPreview foregroundPreview() const;
    bool showsMessagePreviews() const;
    // Posts a message's notification: quiet hours silence it, previews turned off since hide its
    // sender and text. Failures are swallowed; the result says whether it was posted.
    QCoro::Task<bool> deliverNotification(NotificationRequest request, std::optional<QByteArray> avatar);
    // The first `count` user-perceived characters of `text`.
    static QString cut(const QString& text, qsizetype count);

    // ----- Read marking and delivery receipts -------------------------------------------------

    std::set<std::int64_t> unreadSequences(const QUuid& chat) const;
    void markRead(const QUuid& chat, const std::vector<std::int64_t>& sequences, bool isGroup);
    // Sends at most 100 delivery receipts per conversation, lowest first; failures keep them.
    QCoro::Task<void> sendPendingReceipts(const ConversationDirectory& directory,
                                          parlume::CancellationToken token = {});

    // ----- Direct intake ------------------------------------------------------------------------

    QCoro::Task<void> receiveDirectMessages(std::vector<parlume::StoredMessage> messages,
                                            const ConversationDirectory& directory, QUuid device, bool notify,
                                            std::optional<std::set<QUuid>> unreadIDs,
                                            parlume::CancellationToken token = {});

    // ----- Missed calls and reactions -----------------------------------------------------------

    void applyMissedCalls(const std::optional<std::vector<parlume::MissedCall>>& calls,
                          const ConversationDirectory& directory);
    void receiveReactions(const std::vector<parlume::InboxPage::Reaction>& reactions,
                          const ConversationDirectory& directory, const QUuid& device);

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

    // ----- Automatic downloads ------------------------------------------------------------------

    // Hands the file of a new direct message from `contact` to the prefetcher when it is fetched in
    // the background; videos and documents are then saved into the download folder.
    void prefetchDirectAttachment(const parlume::MessageFile& file, const parlume::MessageEnvelope& message,
                                  const parlume::ConversationSettings::Contact& contact,
                                  const ConversationDirectory& directory, std::optional<QDateTime> expiresAt);
    // Whether an attachment is fetched without asking (images with a future expiry), by the user's
    // switch as it stands now.
    bool shouldDownloadAutomatically(const parlume::MessageFile& file, const std::optional<QDateTime>& expiresAt) const;

    // ----- Clock --------------------------------------------------------------------------------

    QDateTime currentDate() const;
    Seconds now() const;
    // The date of Unix seconds from the relay, saturating at the last second of the year 9999.
    static QDateTime dateOf(Seconds seconds);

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
    struct GroupPass;
    friend struct GroupPass;
    struct Loop;
    friend struct Loop;

    bool quietNow() const;
    void setMessageNotice(std::optional<MessageNotice> notice);
    void setPreviews(std::map<QUuid, Preview> previews);
    void setPreview(const QUuid& chat, Preview preview);
    void schedulePreviewExpiry(std::optional<Seconds> expiry);
    // Plays the wizz and announces it application-wide ("ZelvoChat.wizzPlayed"): the workspace
    // shakes its window.
    void playWizzSound();
    QCoro::Task<void> postNotification(NotificationRequest request, std::optional<QByteArray> avatar);
    // Queues the prefetch of a file that `download` fetches (told whether to keep a temporary
    // photo); videos and documents are then saved into the download folder.
    using AttachmentDownload =
        std::function<QCoro::Task<parlume::AttachmentBytes>(bool keepPhoto, parlume::CancellationToken)>;
    void enqueuePrefetch(const parlume::MessageFile& file, const QUuid& message, const QUuid& chat,
                         const parlume::RelayConfiguration& configuration, AttachmentDownload download,
                         std::optional<QDateTime> expiresAt);
    QCoro::Task<void> storeHistoryRows(const ConversationDirectory& directory,
                                       std::map<QUuid, std::vector<OfflineHistoryRow>> rows,
                                       parlume::CancellationToken token);

    Environment environment_;
    parlume::SettingsStore& settings_;
    parlume::ContinuousClock& clock_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    std::map<QUuid, Preview> previews_;
    std::map<QUuid, parlume::MissedCall> missedCalls_;
    std::map<QUuid, qint64> counts_;
    std::set<QUuid> markingRead_;
    std::map<QUuid, QUuid> activeGroupCalls_;
    std::optional<MessageNotice> messageNotice_;
    std::map<QUuid, ConversationReaction> conversationReactions_;
    std::vector<ReactionArrival> pendingReactions_;
    std::optional<QDateTime> lastWizz_;
    std::optional<State> state_;
    std::set<QUuid> invalidatedPreviews_;
    std::optional<QString> storageKey_;
    std::optional<InboxSelection> visibleConversation_;
    bool foreground_ = false;
    std::int64_t unreadRevision_ = 0;
    std::map<QUuid, std::set<std::int64_t>> readAhead_;
    std::map<QUuid, std::set<std::int64_t>> pendingReceipts_;
    std::map<QUuid, std::set<std::int64_t>> pendingGroupReceipts_;
    std::shared_ptr<parlume::CancellationSource> previewExpiryTask_;
    std::optional<Seconds> nextPreviewExpiry_;
    // What the last commit stored, and under which key.
    std::optional<State> committedState_;
    std::optional<QString> committedKey_;
    QString committedText_;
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

QString rawValue(InboxNotifications::ForegroundPreview preview);
std::optional<InboxNotifications::ForegroundPreview> foregroundPreviewFromRawValue(QStringView text);

} // namespace zelvo
