#pragma once

// The live state of one direct conversation between this device's account and one contact: the
// transcript's messages and what shows around them (previews of texts being sent, decorations,
// visits), the relay cursors, the composer's draft and the state of a send (kept by its sender
// part, ConversationSender, which works through the model as its context).
//
// The model is a façade over the state it holds and a part per job, each owned by the model and
// working on its state: the poll (ConversationPoll), the pages it applies (ConversationPages), the
// receipts, the offline history bridge, the reconciliation with the relay, the deletions and the
// timer (ConversationLifetimes), the expiry and the attachments sent outside the composer. The
// views and the tests go through the façade.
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

// The optimistic copy of a text being sent, shown until its stored copy arrives, its send fails or
// it expires. Kept in memory only.
struct OutgoingTextPreview {
    ConversationMessage message;
    QDateTime started;
    // The relay accepted the send.
    bool accepted = false;

    bool operator==(const OutgoingTextPreview&) const = default;
};

// The incoming messages of one poll that arrived close to the time they were sent.
struct IncomingMessageBatch {
    QDateTime started;
    std::set<QUuid> ids;

    bool operator==(const IncomingMessageBatch&) const = default;
};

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
    const std::optional<std::int64_t>& removedAt() const { return removedAt_; }
    ConversationDraft& composerDraft() const override { return *composerDraft_; }
    ConversationTranscript& transcript() const { return *transcript_; }

    // ----- Published state --------------------------------------------------------------------

    const std::vector<Message>& messages() const { return messages_; }
    // Replaces the transcript in one assignment (messageRevision + 1). `keptPrefix` vouches that
    // the first that many messages are the held ones, unchanged: a page that only extends the
    // transcript then costs the new rows alone.
    void setMessages(std::vector<Message> messages, std::size_t keptPrefix = 0);
    std::int64_t messageRevision() const { return messageRevision_; }
    const std::vector<OutgoingTextPreview>& outgoingText() const { return outgoingText_; }
    const std::optional<QUuid>& transcriptLocalSend() const { return transcriptLocalSend_; }
    const std::map<QUuid, MessageDecorations>& decorations() const { return decorations_; }
    const std::vector<parlume::MissedCall>& missedCalls() const { return missedCalls_; }
    void setMissedCalls(std::vector<parlume::MissedCall> calls);
    const std::vector<parlume::HippieVisit>& hippieVisits() const { return hippieVisits_; }
    void setHippieVisits(std::vector<parlume::HippieVisit> visits);
    std::int64_t transcriptEventsRevision() const { return transcriptEventsRevision_; }
    bool receiving() const { return receiving_; }
    void setReceiving(bool receiving);
    bool sending() const { return sender_.sending(); }
    const std::optional<parlume::MessageEnvelope>& pending() const { return sender_.pending(); }
    bool hasPending() const { return sender_.pending().has_value(); }
    // Everything the model took from the relay (messages, changes, the decorations of its
    // extras) is in the offline history, where a start without the relay finds it.
    bool historyCurrent() const { return historyBridge_.historyCurrent(); }
    const std::optional<QString>& sendError() const { return sender_.sendError(); }
    QString sendErrorText() const { return sender_.sendError().value_or(QString()); }
    std::int64_t unreadable() const { return unreadable_; }
    const std::optional<parlume::ConversationTimer>& timer() const { return timer_; }
    void setTimer(std::optional<parlume::ConversationTimer> timer);
    const std::optional<parlume::MessageLifetime>& draftLifetime() const { return draftLifetime_; }
    void setDraftLifetime(std::optional<parlume::MessageLifetime> lifetime) override;
    std::int64_t scheduleRevision() const { return sender_.scheduleRevision(); }
    // The text of a send scheduled in this run, once; none for another.
    std::optional<QString> takeScheduledText(const QUuid& id) { return sender_.takeScheduledText(id); }
    const std::optional<QUuid>& replyTo() const { return replyTo_; }
    // Also forgets the excerpt: a caller that wants both sets the target first.
    void setReplyTo(std::optional<QUuid> replyTo) override;
    const std::optional<QString>& replyExcerpt() const { return replyExcerpt_; }
    void setReplyExcerpt(std::optional<QString> excerpt);

    // ----- Cursors and bookkeeping ------------------------------------------------------------

    std::int64_t sequence() const { return sequence_; }
    std::int64_t hippieCursor() const { return hippieCursor_; }
    std::int64_t changeSequence() const { return changeSequence_; }
    std::int64_t extraCursor() const { return extraCursor_; }
    // The cursors a thread poll sends (receipt cursors belong to the receipts).
    parlume::ThreadCursors threadCursors() const;
    const std::set<QUuid>& deletedMessages() const { return deletedMessages_; }
    const std::set<std::int64_t>& pendingReceipts() const { return pendingReceipts_; }
    const std::optional<IncomingMessageBatch>& incomingBatch() const { return incomingBatch_; }
    const std::optional<QDateTime>& nextExpiry() const { return expiry_.nextExpiry(); }
    bool hasExpiryTask() const { return expiry_.hasExpiryTask(); }

    // ----- Order and counters -----------------------------------------------------------------

    // Ascending sequence; equal sequences keep their order.
    static void sortBySequence(std::vector<Message>& messages);
    // One more, wrapping from the largest signed 64-bit value to the smallest.
    static std::int64_t nextRevision(std::int64_t revision);

    // ----- Applying relay pages (the poll calls them in this order) ---------------------------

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
    Opener opener() const;
    DecodedMessage decodeStoredMessage(const parlume::StoredMessage& stored) const { return opener().decode(stored); }

    // New messages and visits of a page. `afterSuccess`: the previous poll succeeded. Throws
    // CancelledError only, and then has applied nothing.
    QCoro::Task<void> applyNewMessages(std::vector<parlume::StoredMessage> messages,
                                       std::vector<parlume::HippieVisit> visits, bool afterSuccess,
                                       parlume::CancellationToken cancellation = {})
    {
        return pages_.applyNewMessages(std::move(messages), std::move(visits), afterSuccess, std::move(cancellation));
    }
    // Removals and replacements. Throws CancelledError only, and then has applied nothing.
    QCoro::Task<void> applyChanges(std::vector<parlume::MessageChange> changes,
                                   parlume::CancellationToken cancellation = {})
    {
        return pages_.applyChanges(std::move(changes), std::move(cancellation));
    }
    // Edits, reactions and stickers; an extra counts only from this device or the peer. Never
    // throws; a cancelled caller applies nothing.
    QCoro::Task<void> applyExtras(std::vector<parlume::MessageExtra> extras,
                                  parlume::CancellationToken cancellation = {})
    {
        return pages_.applyExtras(std::move(extras), std::move(cancellation));
    }
    // The three in order, as one poll does with a thread page.
    QCoro::Task<void> applyThreadPage(parlume::ThreadPage page, bool afterSuccess,
                                      parlume::CancellationToken cancellation = {})
    {
        return pages_.applyThreadPage(std::move(page), afterSuccess, std::move(cancellation));
    }

    // ----- Previews ---------------------------------------------------------------------------

    // Drops the previews whose message is among `ids`; announces nothing when none matches.
    void dropPreviews(const std::set<QUuid>& ids);

    // ----- Expiry -----------------------------------------------------------------------------

    // Takes every expired message, preview, visit and missed call out, and keeps one expiry task
    // waiting for the earliest expiry left.
    void pruneExpired() override { expiry_.pruneExpired(); }

    // ----- Sending ----------------------------------------------------------------------------

    bool canSend() const { return sender_.canSend(); }
    // Seals the draft (or takes the pending envelope of a failed send) and posts it. Never throws:
    // every failure ends in `sendError`.
    QCoro::Task<void> send(SendOptions options = {}) { return sender_.send(std::move(options)); }
    // Forgets the envelope of a failed send so the conversation can go on; offered with
    // `sendError`. Does nothing while a send runs.
    Q_INVOKABLE void discardPending() { sender_.discardPending(); }
    // The pending send failed because the relay could not be reached (a lost connection, a time-out,
    // a front that found no relay): it stays pending, the composer offers to try again, and the
    // conversation's poll posts it once the relay answers again.
    bool pendingAwaitsRelay() const { return sender_.pendingAwaitsRelay(); }

    // ----- Durable send -----------------------------------------------------------------------
    //
    // Every send keeps its envelope in the offline history's outbox of this conversation from
    // before its request leaves until it succeeded or failed for good. A run cut short leaves the
    // record behind; the next model of the conversation takes it back and settles it by its id:
    // a stored copy arriving by restore or poll ends it, else it is posted once more, unchanged.

    // Takes back the unsettled send the offline history kept for this conversation, as `pending`;
    // ends it at once when the transcript already holds its stored copy. Nothing while a send
    // runs or another envelope is pending.
    QCoro::Task<void> restoreOutbox() { return sender_.restoreOutbox(); }
    // Whether `pending` was taken back from the outbox and waits for a poll that caught up.
    bool awaitsOutboxSettlement() const { return sender_.awaitsOutboxSettlement(); }
    // Called after the first poll that caught up with the relay: a restored send no stored copy
    // ended is posted again, once (a scheduled one only when the relay's list of scheduled
    // messages does not hold it).
    QCoro::Task<void> pollCaughtUp(SendOptions options = {}) { return sender_.pollCaughtUp(std::move(options)); }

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

    // The messages (ascending sequence) with the visits (ascending sequence) merged in: a visit
    // goes before the first message of a higher sequence, so one of equal sequence comes after it.
    static std::vector<TranscriptItem> transcriptItems(const std::vector<Message>& messages,
                                                       const std::vector<parlume::HippieVisit>& visits);
    // The timeline of `messages` (in transcript order) with this conversation's visits and missed
    // calls: the calls, taken from the end of `missedCalls`, go before the first timed item at
    // or after their time; a message without a send time never has one before it.
    std::vector<TranscriptItem> transcript(const std::vector<Message>& messages) const;
    bool hasMissedCallsOrVisits() const { return !missedCalls_.empty() || !hippieVisits_.empty(); }
    // The lifetime a message shows beside it when it differs from the conversation's timer
    // (`timerSeconds`, none until the relay reported it): `off` for a permanent message among
    // expiring ones; none when it follows the timer or its lifetime is no timer's.
    static std::optional<parlume::ConversationTimer> lifetimeBadge(const Message& message,
                                                                   std::optional<std::int64_t> timerSeconds);

    // The composer's attachment (ConversationDraftAttachment). Frozen while a send runs or a
    // failed one is pending.
    const std::optional<DraftAttachment>& draftAttachment() const { return draftAttachment_.draft(); }
    std::int64_t attachmentRevision() const { return draftAttachment_.revision(); }
    const std::optional<parlume::PhotoAlbum>& draftAlbum() const { return draftAttachment_.album(); }
    const std::shared_ptr<DraftPhotoUpload>& draftPhotoUpload() const { return draftAttachment_.upload(); }
    void setDraftAttachment(std::optional<DraftAttachment> draft, std::optional<parlume::PhotoAlbum> album = {},
                            std::shared_ptr<DraftPhotoUpload> upload = nullptr)
    {
        draftAttachment_.set(std::move(draft), std::move(album), std::move(upload));
    }
    // The sound of attachments that went out together, played once for them.
    void playUploadSound() const { playSound(QStringLiteral("upload")); }
    void prepareDraftUpload() { draftAttachment_.prepareUpload(); }
    void discardDraftUpload() { draftAttachment_.discardUpload(); }
    std::shared_ptr<DraftPhotoUpload> makeDraftPhotoUpload(const DraftAttachment& draft,
                                                           std::shared_ptr<DraftPhotoUpload> after = nullptr)
    {
        return draftAttachment_.makeUpload(draft, std::move(after));
    }

    // The nudge: the wizz text with the wizz header and a one-minute lifetime, whatever the timer.
    // Touches no state; failures go to the caller.
    QCoro::Task<void> sendWizz();
    // An edit, reaction or sticker placement on a message, sealed for the peer and this device;
    // an edit or reaction then shows at once (a failed refresh waits for the next poll).
    QCoro::Task<void> sendExtra(QUuid message, parlume::MessageExtra::Kind kind, QString payload);
    // Places a positioned sticker on a live message; invalidFile while a send runs or is pending.
    QCoro::Task<void> placeSticker(DraftAttachment draft, QUuid message)
    {
        return attachments_.placeSticker(std::move(draft), message);
    }
    // Sends an image or sticker on its own, or placed on `onMessage`. Failures go to the caller.
    QCoro::Task<void> sendAttachment(DraftAttachment draft, std::optional<parlume::PhotoAlbum> album = std::nullopt,
                                     std::optional<QUuid> onMessage = std::nullopt)
    {
        return attachments_.sendAttachment(std::move(draft), std::move(album), onMessage);
    }
    // The file of a live message of the transcript; invalidFile when the message is gone,
    // expired (also while the bytes travelled) or carries another file.
    QCoro::Task<parlume::AttachmentBytes> downloadAttachment(parlume::MessageFile file, QUuid message)
    {
        return attachments_.downloadAttachment(std::move(file), message);
    }
    // Posts a call's meeting notes as an HTML document; the message arrives with a later poll.
    QCoro::Task<void> sendMeetingNotes(QByteArray notes, std::optional<parlume::MessageLifetime> lifetime);
    static inline const QString meetingNotesName = QStringLiteral("Notes de la réunion.html");

Q_SIGNALS:
    void draftAttachmentChanged();

    // -----------------------------------------------------------------------------------------

private:
    QUuid transcriptLocalSendId() const { return transcriptLocalSend_.value_or(QUuid()); }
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

    // Follows the relay until `cancellation` fires; never throws. Ends the reconciliation it
    // started before returning. One loop follows the relay for a model at a time: a second call
    // waits for the running one to end.
    QCoro::Task<void> runPolling(RelayEvents& events, parlume::CancellationToken cancellation)
    {
        return poll_.runPolling(events, std::move(cancellation));
    }
    // Settles the send a former run left in the outbox without the conversation being opened: takes
    // it back and follows the relay as runPolling() does until its stored copy was found or it was
    // posted again, then ends. Nothing without a record, or while a loop already follows the relay
    // for this model (that loop settles the record). Never throws.
    QCoro::Task<void> settleOutbox(RelayEvents& events, parlume::CancellationToken cancellation)
    {
        return poll_.settleOutbox(events, std::move(cancellation));
    }
    // One poll through the older single-purpose requests; throws the failure of a step.
    QCoro::Task<void> pollSeparately(bool afterSuccess, parlume::CancellationToken cancellation = {})
    {
        return poll_.pollSeparately(afterSuccess, std::move(cancellation));
    }

    // Receipts of the peer for this device's messages. The serial only ever grows.
    void applyReceipts(const std::vector<parlume::DeliveryReceipt>& receipts, bool read)
    {
        receipts_.applyReceipts(receipts, read);
    }
    // Acknowledges the delivery of received messages, the lowest first; a failure keeps them.
    QCoro::Task<void> sendPendingReceipts(parlume::CancellationToken cancellation = {})
    {
        return receipts_.sendPendingReceipts(std::move(cancellation));
    }
    // The relay's list of missed calls, without those up to `removedAt`.
    void applyMissedCalls(std::vector<parlume::MissedCall> calls);
    const std::set<std::int64_t>& delivered() const { return receipts_.delivered(); }
    const std::set<std::int64_t>& read() const { return receipts_.read(); }
    std::int64_t receiptSerial() const { return receipts_.receiptSerial(); }
    std::int64_t readSerial() const { return receipts_.readSerial(); }

    // Merges the thread the offline history keeps into the transcript; without `force`, only
    // when the history in force is another one than last time. Never throws.
    QCoro::Task<void> restoreFromHistory(bool force, parlume::CancellationToken cancellation = {})
    {
        return historyBridge_.restoreFromHistory(force, std::move(cancellation));
    }
    // Writes the transcript and the poll's changes into the offline history when a cursor moved
    // since the last accepted write. Never throws.
    QCoro::Task<void> recordRound(std::vector<parlume::MessageChange> changes,
                                  parlume::CancellationToken cancellation = {})
    {
        return historyBridge_.recordRound(std::move(changes), std::move(cancellation));
    }
    const std::optional<OfflineHistoryCheckpoint>& lastHistoryCheckpoint() const
    {
        return historyBridge_.lastHistoryCheckpoint();
    }
    const std::map<QUuid, OfflineHistoryChange>& pendingHistoryChanges() const
    {
        return historyBridge_.pendingHistoryChanges();
    }

    // Deletes a message for both sides, or with `lifetime` gives it that long to live. Never
    // throws: a failure shows in `timerError`.
    QCoro::Task<void> deleteMessage(QUuid id, std::optional<parlume::MessageLifetime> lifetime,
                                    RelayEvents* events = nullptr)
    {
        return lifetimes_.deleteMessage(id, std::move(lifetime), events);
    }
    // Sets the conversation's timer on the relay; nothing while a change is on its way.
    QCoro::Task<void> changeTimer(parlume::ConversationTimer timer) { return lifetimes_.changeTimer(timer); }
    // Reads the timer back; a local change made meanwhile wins. Never throws.
    QCoro::Task<void> refreshTimer(parlume::CancellationToken cancellation = {})
    {
        return lifetimes_.refreshTimer(std::move(cancellation));
    }
    bool updatingTimer() const { return lifetimes_.updatingTimer(); }
    const std::optional<QString>& timerError() const { return lifetimes_.timerError(); }
    QString timerErrorText() const { return lifetimes_.timerError().value_or(QString()); }
    // The user acknowledged the failure shown.
    void dismissTimerError() { lifetimes_.setTimerError(std::nullopt); }
    std::int64_t timerRevision() const { return lifetimes_.timerRevision(); }

    // Every `reconciliationSpacing` on the continuous clock, asks the relay which messages of the
    // transcript it no longer holds and removes them everywhere. Ends when cancelled or refused
    // with status 403.
    QCoro::Task<void> runCacheReconciliation(RelayEvents& events, parlume::CancellationToken cancellation)
    {
        return reconciliation_.runCacheReconciliation(events, std::move(cancellation));
    }
    // One pass, newest first; throws the relay's failure or CancelledError.
    QCoro::Task<void> reconcileCache(RelayEvents& events, parlume::CancellationToken cancellation)
    {
        return reconciliation_.reconcileCache(events, std::move(cancellation));
    }
    QCoro::Task<void> removeUnavailableMessages(std::set<QUuid> ids)
    {
        return reconciliation_.removeUnavailableMessages(std::move(ids));
    }
    const std::optional<Clock::Instant>& lastCacheReconciliation() const
    {
        return reconciliation_.lastCacheReconciliation();
    }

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

    std::vector<Message> messages_;
    std::int64_t messageRevision_ = 0;
    std::optional<IncomingMessageBatch> incomingBatch_;
    std::vector<OutgoingTextPreview> outgoingText_;
    std::optional<QUuid> transcriptLocalSend_;
    std::map<QUuid, MessageDecorations> decorations_;
    std::int64_t extraCursor_ = 0;
    std::int64_t transcriptEventsRevision_ = 0;
    std::vector<parlume::MissedCall> missedCalls_;
    std::vector<parlume::HippieVisit> hippieVisits_;
    std::int64_t hippieCursor_;
    bool receiving_ = false;
    std::int64_t unreadable_ = 0;
    std::optional<parlume::ConversationTimer> timer_;
    std::optional<parlume::MessageLifetime> draftLifetime_;
    std::set<std::int64_t> pendingReceipts_;
    std::int64_t sequence_;
    std::optional<QUuid> replyTo_;
    std::optional<QString> replyExcerpt_;
    std::int64_t changeSequence_ = 0;
    std::set<QUuid> deletedMessages_;
    // The earliest expiry among `messages_`, kept with them so that each prune does not compare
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
