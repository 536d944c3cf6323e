#pragma once

// The live state of one direct conversation between this device's account and one contact: the
// transcript's messages and what shows around them (previews of texts being sent, decorations,
// visits), the relay cursors (all in ConversationState, handed out read-only), the composer's
// draft and the state of a send (kept by its sender part, ConversationSender, which works through
// the model as its context).
//
// The model is a façade over the state it holds and a part per job, each owned by the model and
// working on its state: the poll (ConversationPoll), the pages it applies (ConversationPages), the
// receipts, the offline history bridge, the reconciliation with the relay, the deletions and the
// timer (ConversationLifetimes), the expiry and the attachments sent outside the composer. The
// model hands out each part; the views and the tests call the part of the job they use, and the
// model keeps its construction, the setters that announce a change of its state, the wizz, the
// extras and the meeting notes, and the signals of the views.
//
// Lives on the GUI thread. Sealed records are opened off it (decodeDetached); every change of
// `messages` goes out in one assignment that the transcript list follows with row insertions and
// removals. Coroutines of the model check that it still exists after every suspension, so none
// resumes into a model that is gone. Every wait and expiry runs on the injected continuous clock
// and "now" comes from the injected date, so tests move both.
//
// `messageRevision` and `transcriptEventsRevision` count the changes of `messages` and of
// `hippieVisits`: one per assignment, also when the value is equal, wrapping at the end of the
// signed 64-bit range. Views key their per-transcript caches on them.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/SerialExecutor.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Direct/ConversationPollingRecovery.h"
#include "ParlumeCore/Direct/ConversationRecords.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Messages/MessageEnvelope.h"
#include "ParlumeCore/Messages/MessageExtra.h"
#include "ParlumeCore/Messages/MessageLifetime.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/Conversation/ConversationAttachments.h"
#include "ZelvoChat/Conversation/ConversationDraft.h"
#include "ZelvoChat/Conversation/ConversationDraftAttachment.h"
#include "ZelvoChat/Conversation/ConversationExpiry.h"
#include "ZelvoChat/Conversation/ConversationHistoryBridge.h"
#include "ZelvoChat/Conversation/ConversationLifetimes.h"
#include "ZelvoChat/Conversation/ConversationMessage.h"
#include "ZelvoChat/Conversation/ConversationPages.h"
#include "ZelvoChat/Conversation/ConversationPoll.h"
#include "ZelvoChat/Conversation/ConversationReceipts.h"
#include "ZelvoChat/Conversation/ConversationReconciliation.h"
#include "ZelvoChat/Conversation/ConversationSender.h"
#include "ZelvoChat/Conversation/ConversationState.h"
#include "ZelvoChat/Conversation/DraftAttachment.h"
#include "ZelvoChat/Conversation/MessageDecorations.h"
#include "ZelvoChat/Conversation/OfflineHistoryRecords.h"
#include "ZelvoChat/Conversation/TranscriptItem.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace zelvo {

class ConversationTranscript;
class OfflineHistory;
class OptionalArtwork;
class RelayEvents;

// What a model depends on besides its conversation. Empty parts take the machine's.
struct ConversationModelEnvironment {
    parlume::ContinuousClock* clock = nullptr;
    std::function<QDateTime()> currentDate;
    // Whether the peer's key is marked changed or compromised by the identity reviews; a send
    // is then refused. None: never.
    std::function<bool(const QUuid& peer, const QString& peerKey)> identityRejected;
    // Lets the shared attachment preview cache and photo viewer forget a message that left
    // the transcript for good.
    std::function<void(const QUuid& message)> discardAttachment;
    // Plays a sound slot of the account ("sent", "upload"). None: silent.
    std::function<void(const QString& slot)> playSound;
    // The catalogue that gives catalogue stickers their bytes. None: the shared one.
    OptionalArtwork* artwork = nullptr;
    // Whether the user lets received photos download by themselves. None: the user's setting.
    std::function<bool()> automaticDownloads;
    // The transcript excerpt of a voice draft sent with this text. None: voice messages leave
    // without one.
    std::function<QCoro::Task<std::optional<QString>>(DraftAttachment draft, QString text)> transcribeVoice;
};

// The model is the context of its sender (the composer's send and its outbox), which it owns and
// forwards to.
class ConversationModel : public QObject, private ConversationSendContext {
    Q_OBJECT
    Q_PROPERTY(bool receiving READ receiving NOTIFY receivingChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(bool hasPending READ hasPending NOTIFY pendingChanged)
    Q_PROPERTY(QString sendError READ sendErrorText NOTIFY sendErrorChanged)
    Q_PROPERTY(qint64 unreadable READ unreadable NOTIFY unreadableChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
    Q_PROPERTY(QUuid transcriptLocalSend READ transcriptLocalSendId NOTIFY transcriptLocalSendChanged)
    Q_PROPERTY(QObject* transcript READ transcriptObject CONSTANT)
    Q_PROPERTY(QObject* composerDraft READ composerDraftObject CONSTANT)

public:
    using Message = ConversationMessage;
    using Clock = parlume::ContinuousClock;
    // Yields the account's offline history in force, or nothing; called afresh at every use.
    using HistoryProvider = std::function<std::shared_ptr<OfflineHistory>()>;

    // One opened stored message.
    struct DecodedMessage {
        enum class Kind {
            message,
            invalid,
            expired
        };
        Kind kind = Kind::invalid;
        std::optional<Message> message;
    };

    using Environment = ConversationModelEnvironment;
    using SendOptions = ConversationSendOptions;

    // Shown by the composer.
    static inline const QString& scheduleUnsupportedText = ConversationSender::scheduleUnsupportedText;
    static inline const QString& scheduleRefusedText = ConversationSender::scheduleRefusedText;
    static inline const QString& expiredText = ConversationSender::expiredText;
    static inline const QString& identityRejectedText = ConversationSender::identityRejectedText;
    // A preview without a known lifetime expires after a week.
    static constexpr std::int64_t previewFallbackSeconds = ConversationSender::previewFallbackSeconds;
    // An incoming message joins the arrival batch when sent at most this long before the merge.
    static constexpr double batchWindowSeconds = 8.0;
    // Pages of this many stored messages or more never form an arrival batch.
    static constexpr std::size_t batchPageLimit = 9;

    // Sends no request and starts no task.
    ConversationModel(parlume::RelayConfiguration configuration, parlume::RelayClient client,
                      parlume::DeviceIdentity identity, std::int64_t removedThrough,
                      std::optional<std::int64_t> removedAt, HistoryProvider history, Environment environment = {},
                      QObject* parent = nullptr);
    ~ConversationModel() override;

    // ----- Fixed parts ------------------------------------------------------------------------

    const parlume::RelayConfiguration& configuration() const { return configuration_; }
    const parlume::RelayClient& client() const override { return client_; }
    const parlume::DeviceIdentity& identity() const override { return identity_; }
    std::shared_ptr<OfflineHistory> history() const override { return history_ ? history_() : nullptr; }
    std::int64_t removedThrough() const { return removedThrough_; }
    ConversationDraft& composerDraft() const override { return *composerDraft_; }
    ConversationTranscript& transcript() const { return *transcript_; }

    // ----- The parts, for the callers of their jobs -------------------------------------------

    // The composer's send, its pending envelope and the outbox.
    ConversationSender& composerSender() { return sender_; }
    const ConversationSender& composerSender() const { return sender_; }
    // The composer's attachment and its photo upload. Frozen while a send runs or a failed one
    // is pending.
    ConversationDraftAttachment& composerAttachment() { return draftAttachment_; }
    const ConversationDraftAttachment& composerAttachment() const { return draftAttachment_; }
    // Images and stickers sent outside the composer, and the download of a message's file.
    ConversationAttachments& attachments() { return attachments_; }
    // The relay pages applied to the transcript (the poll applies them in their order).
    ConversationPages& pages() { return pages_; }
    // The loop that follows the relay.
    ConversationPoll& poll() { return poll_; }
    ConversationReceipts& receipts() { return receipts_; }
    const ConversationReceipts& receipts() const { return receipts_; }
    ConversationHistoryBridge& historyBridge() { return historyBridge_; }
    // Deletions and the conversation's timer.
    ConversationLifetimes& lifetimes() { return lifetimes_; }
    ConversationReconciliation& reconciliation() { return reconciliation_; }
    // The expiry of messages, previews, visits and missed calls.
    ConversationExpiry& expiry() { return expiry_; }

    // ----- Published state --------------------------------------------------------------------

    const ConversationState& state() const { return state_; }
    // Replaces the transcript in one assignment (messageRevision + 1). `keptPrefix` vouches that
    // the first that many messages are the held ones, unchanged: a page that only extends the
    // transcript then costs the new rows alone.
    void setMessages(std::vector<Message> messages, std::size_t keptPrefix = 0);
    void setMissedCalls(std::vector<parlume::MissedCall> calls);
    void setHippieVisits(std::vector<parlume::HippieVisit> visits);
    void setReceiving(bool receiving);
    void setTimer(std::optional<parlume::ConversationTimer> timer);
    void setDraftLifetime(std::optional<parlume::MessageLifetime> lifetime) override;
    // Also forgets the excerpt: a caller that wants both sets the target first.
    void setReplyTo(std::optional<QUuid> replyTo) override;
    void setReplyExcerpt(std::optional<QString> excerpt);

    // Opens one stored message with the keys of this conversation. Runs on any thread.
    struct Opener {
        std::int64_t removedThrough = 0;
        QUuid device;
        parlume::DeviceIdentity identity;
        QUuid peer;
        QString peerKey;
        QDateTime now;

        DecodedMessage decode(const parlume::StoredMessage& stored) const;
        std::optional<QString> openExtra(const parlume::MessageExtra& extra) const;
    };

    // Every send keeps its envelope in the offline history's outbox of this conversation from
    // before its request leaves until it succeeded or failed for good. A run cut short leaves the
    // record behind; the next model of the conversation takes it back and settles it by its id:
    // a stored copy arriving by restore or poll ends it, else it is posted once more, unchanged.

Q_SIGNALS:
    void messagesChanged();
    void outgoingTextChanged();
    void transcriptLocalSendChanged();
    void decorationsChanged();
    void missedCallsChanged();
    void hippieVisitsChanged();
    void receivingChanged();
    void sendingChanged();
    void pendingChanged();
    void sendErrorChanged();
    void unreadableChanged();
    void timerChanged();
    void draftLifetimeChanged();
    void scheduleRevisionChanged();
    void replyToChanged();
    void replyExcerptChanged();
    void canSendChanged();

public:
    // Besides text: timeline, drafts, wizz, extras, attachments, notes
    // -----------------------------------------------------------------------------------------

    using TranscriptItem = zelvo::TranscriptItem;

    // The timeline of `messages` (in transcript order) with this conversation's visits and missed
    // calls: the calls, taken from the end of `missedCalls`, go before the first timed item at
    // or after their time; a message without a send time never has one before it.
    std::vector<TranscriptItem> transcript(const std::vector<Message>& messages) const;

    // The sound of attachments that went out together, played once for them.
    void playUploadSound() const { playSound(QStringLiteral("upload")); }

    // The nudge: the wizz text with the wizz header and a one-minute lifetime, whatever the timer.
    // Touches no state; failures go to the caller.
    QCoro::Task<void> sendWizz();
    // An edit, reaction or sticker placement on a message, sealed for the peer and this device;
    // an edit or reaction then shows at once (a failed refresh waits for the next poll).
    QCoro::Task<void> sendExtra(QUuid message, parlume::MessageExtra::Kind kind, QString payload);
    // Posts a call's meeting notes as an HTML document; the message arrives with a later poll.
    QCoro::Task<void> sendMeetingNotes(QByteArray notes, std::optional<parlume::MessageLifetime> lifetime);
    static inline const QString meetingNotesName = QStringLiteral("Notes de la réunion.html");

Q_SIGNALS:
    void draftAttachmentChanged();

    // -----------------------------------------------------------------------------------------

private:
    const std::optional<std::int64_t>& removedAt() const { return removedAt_; }
    Opener opener() const;
    // Drops the previews whose message is among `ids`; announces nothing when none matches.
    void dropPreviews(const std::set<QUuid>& ids);
    // The getters of the properties; code reads the state and the parts.
    bool receiving() const { return state_.receiving; }
    std::int64_t unreadable() const { return state_.unreadable; }
    bool sending() const { return sender_.sending(); }
    bool hasPending() const { return sender_.pending().has_value(); }
    QString sendErrorText() const { return sender_.sendError().value_or(QString()); }
    bool canSend() const { return sender_.canSend(); }
    bool updatingTimer() const { return lifetimes_.updatingTimer(); }
    QString timerErrorText() const { return lifetimes_.timerError().value_or(QString()); }
    // Takes every expired message, preview, visit and missed call out, and keeps one expiry task
    // waiting for the earliest expiry left.
    void pruneExpired() override { expiry_.pruneExpired(); }
    QUuid transcriptLocalSendId() const { return state_.transcriptLocalSend.value_or(QUuid()); }
    QObject* transcriptObject() const;
    QObject* composerDraftObject() const { return composerDraft_; }
    QDateTime now() const override;
    void setSending(bool sending) { sender_.setSending(sending); }
    void canSendMayHaveChanged();
    void setSendError(std::optional<QString> text) { sender_.setSendError(std::move(text)); }
    void setTranscriptLocalSend(std::optional<QUuid> id);
    void setOutgoingText(std::vector<OutgoingTextPreview> previews);
    void setDecorations(std::map<QUuid, MessageDecorations> decorations);
    void addUnreadable();
    // The lifetime the envelope and the relay get: the chosen one, else the one named like the
    // timer, else none.
    std::optional<parlume::MessageLifetime> envelopeLifetime() const;
    void markAccepted(const QUuid& id) override;
    // Ends `pending` when the relay holds a copy of it (its id among `stored`) and no send runs.
    void settlePending(const std::set<QUuid>& stored) { sender_.settlePending(stored); }

    // ----- The sender's context (ConversationModelSend.cpp) --------------------------------------

    parlume::ContinuousClock& clock() const override { return clock_; }
    Composition composition() const override;
    void forgetDraftAttachment() override;
    bool holds(const QUuid& message) const override;
    std::set<QUuid> heldMessages() const override;
    void showPreview(ConversationMessage message, const QDateTime& started) override;
    void removePreview(const QUuid& message) override;
    void showLocalSend(const QUuid& message) override { setTranscriptLocalSend(message); }
    void withdrawPreview(const std::optional<QUuid>& message, const QString& text) override;

    // ----- Receiving: the poll loop, receipts, deletions, the archive bridge ------------------
    //
    // While the conversation is on screen, runPolling() follows the relay: it shows the thread
    // the offline history keeps, reconciles the transcript with the relay beside itself, and
    // runs one poll after the other, waking on the relay event stream between them (a long poll
    // while the stream is down, separate requests while the relay lacks the thread poll). Every
    // poll is recorded into the offline history with a checkpoint a later restore resumes from.
    Q_PROPERTY(bool updatingTimer READ updatingTimer NOTIFY updatingTimerChanged)
    Q_PROPERTY(QString timerError READ timerErrorText NOTIFY timerErrorChanged)
    Q_PROPERTY(QString pollingErrorDescription READ pollingErrorText NOTIFY pollingErrorChanged)

public:
    using Recovery = parlume::ConversationPollingRecovery;

    // A page with this many stored messages, or this many changes, extras or receipts of one
    // kind, starts the next poll at once.
    static constexpr std::size_t fullPageMessages = 50;
    static constexpr std::size_t fullPageEntries = 100;
    // Receipts acknowledged in one request at most; the lowest sequences go first.
    static constexpr std::size_t receiptBatchLimit = 100;
    // Ids asked about in one validity request, and the pause between two requests of a pass.
    static constexpr std::size_t reconciliationBatch = 100;
    static constexpr std::chrono::milliseconds reconciliationPause{35};
    static constexpr std::chrono::seconds reconciliationSpacing{600};
    static constexpr std::chrono::seconds reconciliationRetry{30};
    static inline const QString timerUnsupportedText =
        QStringLiteral("Le relais doit être mis à jour pour les messages éphémères.");

    // The relay's list of missed calls, without those up to `removedAt`.
    void applyMissedCalls(std::vector<parlume::MissedCall> calls);

    // The failure the poll shows, or none.
    const std::exception_ptr& pollingError() const { return pollingError_; }
    std::optional<QString> pollingErrorDescription() const;

Q_SIGNALS:
    void deliveredChanged();
    void readChanged();
    void updatingTimerChanged();
    void timerErrorChanged();
    void pollingErrorChanged();

private:
    QString pollingErrorText() const { return pollingErrorDescription().value_or(QString()); }
    void setPollingError(std::exception_ptr error);
    // The parts work on the model's cursors and state as the model's own code does.
    friend class ConversationPoll;
    friend class ConversationReceipts;
    friend class ConversationReconciliation;
    friend class ConversationHistoryBridge;
    friend class ConversationLifetimes;
    friend class ConversationExpiry;
    friend class ConversationPages;
    friend class ConversationAttachments;
    friend class ConversationDraftAttachment;
    // ----- End of receiving --------------------------------------------------------------------

private:
    // Every coroutine of the model takes its token (with the run's where there is one); the
    // destructor cancels it first, so that none resumes into a model that went.
    parlume::CancellationSource lifetime_;
    parlume::RelayConfiguration configuration_;
    parlume::RelayClient client_;
    parlume::DeviceIdentity identity_;
    HistoryProvider history_;
    Environment environment_;
    Clock& clock_;
    std::int64_t removedThrough_;
    std::optional<std::int64_t> removedAt_;
    ConversationDraft* composerDraft_;
    ConversationTranscript* transcript_;

    ConversationState state_;
    // The earliest expiry among `state_.messages`, kept with them so that each prune does not compare
    // every date again; empty when it must be found anew.
    std::optional<std::optional<QDateTime>> earliestMessageExpiry_;
    ConversationExpiry expiry_{*this};
    ConversationPages pages_{*this};
    ConversationAttachments attachments_{*this};
    bool lastCanSend_ = false;

    // Besides text: timeline, drafts, wizz, extras, attachments, notes
    ConversationDraftAttachment draftAttachment_{*this};
    // Refuses a peer whose key the identity reviews reject.
    void checkIdentity() const override;
    bool identityRejected() const;
    void playSound(const QString& slot) const override;
    QCoro::Task<std::optional<QString>> transcribeVoice(DraftAttachment draft, QString text) const override;

    // Receiving: the poll loop, receipts, deletions, the archive bridge.
    ConversationReceipts receipts_{*this};
    std::exception_ptr pollingError_;
    ConversationLifetimes lifetimes_{*this};
    ConversationHistoryBridge historyBridge_{*this};
    ConversationReconciliation reconciliation_{*this};
    // The loop that follows the relay.
    ConversationPoll poll_{*this};

    // The composer's send and its outbox; first to go, so no send resumes into a model half gone.
    ConversationSender sender_{*this};
};

} // namespace zelvo
