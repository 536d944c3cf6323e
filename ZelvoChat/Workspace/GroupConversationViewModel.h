#pragma once

// The screen of one shown group: its thread restored at once from the offline history, kept in
// step with the relay by one sync task (the page opened off the GUI thread, the rows and a
// checkpoint written back, receipts reported and merged), messages the relay no longer holds
// purged by a reconciliation beside it, and the transcript drawn with each author's name and
// colour. A refusal of access (403) empties the screen and removes the group. Made afresh for each
// group the detail host shows, so another group starts with fresh state.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Messages/MessageExtra.h"
#include "ZelvoChat/Conversation/ExpiryWake.h"
#include "ZelvoChat/Conversation/TranscriptMessageCache.h"
#include "ZelvoChat/Groups/VerifiedGroup.h"
#include "ZelvoChat/Workspace/GroupThreadState.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace parlume {
class ContinuousClock;
}

namespace zelvo {

class AppearanceEnv;
class BubbleReactionStore;
class InboxNotifications;
class ConversationDirectory;
class ConversationWindowFocus;
class ReadAcknowledgement;
class MessageTimeText;
class OfflineHistory;
class TranscriptRowsModel;
class AttachmentBubbleStore;

class GroupConversationViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the detail host")
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(zelvo::TranscriptRowsModel* rows READ rows CONSTANT)
    // The attachment bubbles of the shown messages, kept by message.
    Q_PROPERTY(zelvo::AttachmentBubbleStore* attachments READ attachments CONSTANT)
    // The bubbles' surroundings: the desktop's wish for less motion keeps GIFs still.
    Q_PROPERTY(zelvo::AppearanceEnv* appearance READ appearance CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Bubble/AppearanceEnv.h")
    Q_MOC_INCLUDE("ZelvoChat/Attachments/AttachmentBubbleModel.h")
    Q_MOC_INCLUDE("ZelvoChat/Workspace/TranscriptRowsModel.h")
    // The relay refused this account access: the screen is empty for good.
    Q_PROPERTY(bool revoked READ revoked NOTIFY stateChanged)
    // No row yet and no page merged.
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    // What shows in place of the rows while there are none.
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY stateChanged)
    Q_PROPERTY(int rowCount READ rowCount NOTIFY stateChanged)
    // The bubbles' reactions kept by message, and their surroundings.
    Q_PROPERTY(zelvo::BubbleReactionStore* reactions READ reactions CONSTANT)
    Q_PROPERTY(zelvo::AppearanceEnv* appearance READ appearance CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Bubble/AppearanceEnv.h")
    Q_MOC_INCLUDE("ZelvoChat/Bubble/BubbleReactions.h")
    // Older rows wait before the first one shown.
    Q_PROPERTY(bool hasEarlier READ hasEarlier NOTIFY stateChanged)
    // How many incoming messages the relay took as read from this screen.
    Q_PROPERTY(int acknowledged READ acknowledged NOTIFY acknowledgedChanged)
    // Changes when a quote asks the list to bring a row into view.
    Q_PROPERTY(int jumpRow READ jumpRow NOTIFY jumpRequested)

public:
    static inline const QString loadingText = QStringLiteral("Chargement des messages…");
    static inline const QString emptyText = QStringLiteral("Aucun message");
    static inline const QString revokedText = QStringLiteral("Tu n’as plus accès à ce groupe");
    // The reconciliation runs this long after the last one, and again this long after a failure.
    static constexpr std::chrono::seconds reconciliationPeriod{600};
    static constexpr std::chrono::seconds reconciliationRetry{30};
    // The pause between two validity requests of one reconciliation.
    static constexpr std::chrono::milliseconds validityPause{35};
    // A page naming a sender the group record lacks refreshes the groups this many times, waiting
    // 1, 2 then 4 s, before it is merged with what opens.
    static constexpr int unknownSenderRefreshes = 3;
    // The newest rows shown at first, and how many more each earlier page brings.
    static constexpr std::size_t firstWindow = 24;
    static constexpr std::size_t pageGrowth = 60;

    struct Environment {
        ConversationDirectory* directory = nullptr;
        parlume::ContinuousClock* clock = nullptr;
        std::function<QDateTime()> currentDate;
        // The bubbles' surroundings; none: a default one.
        AppearanceEnv* appearance = nullptr;
        // Whether the window is focused with no sheet over it; none: never, so nothing is read.
        ConversationWindowFocus* focus = nullptr;
        // Announces other members' reactions; none: they are not stamped.
        InboxNotifications* inbox = nullptr;
    };

    GroupConversationViewModel(VerifiedGroup entry, Environment environment, QObject* parent = nullptr);
    ~GroupConversationViewModel() override;

    const QUuid& group() const { return entry_.id(); }
    QString title() const;
    TranscriptRowsModel* rows() const { return rows_; }
    BubbleReactionStore* reactions() const { return reactions_; }
    AttachmentBubbleStore* attachments() const { return attachments_; }
    AppearanceEnv* appearance() const { return environment_.appearance; }
    // The bytes of a shown, unexpired message's file; MessagingError invalidFile otherwise.
    QCoro::Task<QByteArray> downloadAttachment(parlume::MessageFile file, QUuid message,
                                               parlume::CancellationToken cancellation);
    bool revoked() const { return state_.groupAccessRevoked; }
    bool loading() const;
    QString placeholder() const;
    int rowCount() const;
    int jumpRow() const { return jumpRow_; }
    int acknowledged() const;
    bool hasEarlier() const { return hasEarlier_; }
    const GroupThreadState& state() const { return state_; }

    // Starts the sync task and the reconciliation beside it; they end with the screen.
    void start();
    // The next earlier page of rows, above those shown.
    Q_INVOKABLE void loadEarlier();
    // Brings the message a row quotes into view.
    Q_INVOKABLE void openQuote(int row);
    // The list shows the rows from `first` to `last` (-1: none; a last of -1 under a first row:
    // the rows end above the list's bottom): the incoming messages among them are read while the
    // window is focused.
    Q_INVOKABLE void showRows(int first, int last);
    ReadAcknowledgement* reads() const { return reads_.get(); }

    // The name a quote gives the author of `message`: the title of the author's conversation, the
    // profile's name (this account's own for an outgoing message), the name stored with the row,
    // else "Ancien membre"; none when the screen does not hold the message.
    std::optional<QString> quoteAuthor(const QUuid& message) const;
    // The file of a message the screen shows, fetched and opened; MessagingError::invalidFile when
    // the message is not (or no longer) shown, expired or carries another file.
    QCoro::Task<parlume::AttachmentBytes> downloadFile(parlume::MessageFile file, QUuid message);
    // A new lifetime for each message of a row, none deleting them, one after the other; the
    // description of the last failure, none when all went through.
    QCoro::Task<std::optional<QString>> changeLifetime(std::optional<parlume::MessageLifetime> lifetime,
                                                       std::vector<QUuid> messages);
    // The group's lifetime of new messages; a page asked for before or meanwhile leaves it. The
    // failure's description, none on success (and when a change already runs: it is dropped).
    QCoro::Task<std::optional<QString>> setTimer(parlume::MessageLifetime lifetime);

    // One sync task: waits for the foreground, then restores, fetches, opens, applies, stores and
    // reports receipts, cycle after cycle, until cancelled or refused.
    QCoro::Task<void> syncThread(parlume::CancellationToken cancellation);
    // The kept messages checked against the relay now, then every ten minutes.
    QCoro::Task<void> watchCacheReconciliation(parlume::CancellationToken cancellation);
    QCoro::Task<void> reconcileCache(parlume::CancellationToken cancellation);
    // An extra on one of the group's messages, sealed for every member and this device, then the
    // thread synced at once. Throws what the relay answered.
    QCoro::Task<void> sendExtra(QUuid message, parlume::MessageExtra::Kind kind, QString payload);

Q_SIGNALS:
    void stateChanged();
    void jumpRequested();
    void acknowledgedChanged();
    void groupCallChanged();

private:
    // Merges the stored thread once per history; returns at once while the same one is in use.
    QCoro::Task<void> restoreFromHistory(std::int64_t removedThrough, parlume::CancellationToken cancellation);
    QCoro::Task<void> storeHistory(std::vector<OfflineHistoryRow> rows, std::vector<OfflineHistoryChange> changes,
                                   std::int64_t removedThrough);
    QCoro::Task<void> syncReceipts(const parlume::GroupThread& page, parlume::CancellationToken cancellation);
    QCoro::Task<void> revokeGroupAccess();
    // Messages the relay no longer holds: out of the rows for good, of the archive and the caches.
    QCoro::Task<void> removeUnavailableMessages(std::set<QUuid> ids);
    // One page fetched and merged; false when the loop ends.
    QCoro::Task<bool> cycle(std::int64_t removedThrough, bool afterSuccess, parlume::CancellationToken cancellation);
    // Takes out the messages whose time has come, and waits for the next one to come.
    void expireMessages();
    void followExpiry();
    // The image of a message that went: out of the previews and of an open viewer.
    static void forgetAttachment(const QUuid& id);
    parlume::GroupClient client() const;
    // The group as the directory holds it now (the entry first given when it is gone).
    VerifiedGroup currentGroup() const;
    std::int64_t removedThrough() const;
    QDateTime now() const;
    void refreshRows();
    void updateSeen();
    void updateBubbleContext();
    // Read receipts for these incoming messages; throws what the relay answered.
    QCoro::Task<void> acknowledgeRead(std::vector<std::int64_t> sequences);
    QString participantLabel(const ConversationMessage& message) const;

    VerifiedGroup entry_;
    Environment environment_;
    TranscriptRowsModel* rows_;
    BubbleReactionStore* reactions_;
    AttachmentBubbleStore* attachments_;
    std::unique_ptr<MessageTimeText> times_;
    GroupThreadState state_;
    TranscriptMessageCache cache_;
    std::weak_ptr<OfflineHistory> restoredHistory_;
    std::optional<QUuid> restoredRevision_;
    bool restoredFromAny_ = false;
    std::optional<QDateTime> lastCacheReconciliation_;
    std::optional<TranscriptItem::ID> jump_;
    int jumpRow_ = -1;
    std::size_t window_ = firstWindow;
    bool hasEarlier_ = false;
    ExpiryWake expiry_;
    std::pair<int, int> shownRows_{-1, -1};
    std::unique_ptr<ReadAcknowledgement> reads_;
    // Cancelled first when the screen goes.
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
