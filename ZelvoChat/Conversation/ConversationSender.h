#pragma once

// The composer's send of one direct conversation and its durable half, apart from the transcript
// it shows in: the draft is sealed into one envelope for the peer and this device, shown at once as
// an optimistic preview when it is a text sent now, and posted. A failed envelope stays `pending`
// and the next send posts it again unchanged, under the same id, so the relay keeps one copy;
// discardPending() gives up on it. The envelope also waits in the offline history's outbox until
// the relay answered for good, so a run cut short finishes the send on the next one.
//
// The sender owns the state of the send (running, pending envelope and how it goes out, the
// error shown); everything else it reads and changes through its context, the conversation around
// it. Lives on the GUI thread.

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Messages/MessageEnvelope.h"
#include "ParlumeCore/Messages/MessageLifetime.h"
#include "ZelvoChat/Conversation/DraftAttachment.h"

namespace parlume {
class PreparedAttachment;
} // namespace parlume

namespace zelvo {

class ConversationDraft;
class OfflineHistory;
class RelayEvents;
struct ConversationMessage;

// The French text a composer shows for the failure of a send.
QString sendFailureText(std::exception_ptr failure);
// The relay's HTTP status behind the failure of a send, none for any other failure.
std::optional<std::int64_t> sendFailureStatus(std::exception_ptr failure);

struct ConversationSendOptions {
    // A scheduled send: the relay delivers it at that date.
    std::optional<QDateTime> scheduledAt;
    bool silent = false;
    // No "upload" sound for an attachment.
    bool quietly = false;
    // Signalled with "messages" after a text sent now, to wake the poll.
    RelayEvents* events = nullptr;
};

// What a send works with: the conversation's services, its composer and its transcript.
class ConversationSendContext {
public:
    // The composer's choices, read afresh wherever the send uses them.
    struct Composition {
        std::optional<QUuid> replyTo;
        std::optional<QString> replyExcerpt;
        // The lifetime chosen for this message; it goes to the relay with the pending envelope.
        std::optional<parlume::MessageLifetime> draftLifetime;
        // The lifetime the envelope is sealed with: the chosen one, else the one named like the
        // conversation's timer, else none.
        std::optional<parlume::MessageLifetime> lifetime;
        std::optional<DraftAttachment> attachment;
        std::optional<parlume::PhotoAlbum> album;
        // The advance upload of the draft photo, when one runs.
        std::shared_ptr<DraftPhotoUpload> upload;
    };

    virtual ~ConversationSendContext() = default;

    // ----- Services -------------------------------------------------------------------------------

    virtual const parlume::RelayClient& client() const = 0;
    virtual const parlume::DeviceIdentity& identity() const = 0;
    virtual parlume::ContinuousClock& clock() const = 0;
    virtual QDateTime now() const = 0;
    // The offline history in force, or none.
    virtual std::shared_ptr<OfflineHistory> history() const = 0;
    // Throws conversationIdentityRejected for a peer whose key the identity reviews reject.
    virtual void checkIdentity() const = 0;
    virtual void playSound(const QString& slot) const = 0;
    // The transcript excerpt a voice draft sent with this text carries; none when it carries none.
    virtual QCoro::Task<std::optional<QString>> transcribeVoice(DraftAttachment draft, QString text) const = 0;

    // ----- Composer -------------------------------------------------------------------------------

    virtual ConversationDraft& composerDraft() const = 0;
    virtual Composition composition() const = 0;
    virtual void setDraftLifetime(std::optional<parlume::MessageLifetime> lifetime) = 0;
    // Also forgets the excerpt.
    virtual void setReplyTo(std::optional<QUuid> replyTo) = 0;
    // After a send that took the draft attachment (or a 410): the draft and its upload; the file
    // of the advance upload is forgotten, never withdrawn.
    virtual void forgetDraftAttachment() = 0;

    // ----- Transcript -----------------------------------------------------------------------------

    // Whether the transcript holds the stored copy of this message.
    virtual bool holds(const QUuid& message) const = 0;
    // The ids of every message the transcript holds.
    virtual std::set<QUuid> heldMessages() const = 0;
    // Shows the optimistic copy of a text being sent, from `started`.
    virtual void showPreview(ConversationMessage message, const QDateTime& started) = 0;
    // Takes the preview of this message away (a send the relay refused for good).
    virtual void removePreview(const QUuid& message) = 0;
    // The relay accepted the send of this preview.
    virtual void markAccepted(const QUuid& message) = 0;
    // The transcript scrolls to this message, sent from here.
    virtual void showLocalSend(const QUuid& message) = 0;
    virtual void pruneExpired() = 0;
    // The end of a failed send that showed a preview: the preview goes, the composer gets `text`
    // back when it is still empty.
    virtual void withdrawPreview(const std::optional<QUuid>& message, const QString& text) = 0;
};

class ConversationSender : public QObject {
    Q_OBJECT

public:
    using SendOptions = ConversationSendOptions;

    // Shown by the composer.
    static inline const QString scheduleUnsupportedText =
        QStringLiteral("Le relais doit être mis à jour pour programmer un envoi.");
    static inline const QString scheduleRefusedText = QStringLiteral("Choisis une date future dans l’année qui vient.");
    static inline const QString expiredText = QStringLiteral("Ce message a expiré.");
    static inline const QString identityRejectedText =
        QStringLiteral("Vérifie les clés dans le panneau de sécurité avant de reprendre l’échange.");
    // A preview without a known lifetime expires after a week.
    static constexpr std::int64_t previewFallbackSeconds = 604800;

    explicit ConversationSender(ConversationSendContext& context, QObject* parent = nullptr);
    // Cancels the object's coroutines first thing, so that none resumes into it.
    ~ConversationSender() override { lifetime_.cancel(); }

    bool sending() const { return sending_; }
    void setSending(bool sending);
    const std::optional<parlume::MessageEnvelope>& pending() const { return pending_; }
    const std::optional<QString>& sendError() const { return sendError_; }
    void setSendError(std::optional<QString> text);
    std::int64_t scheduleRevision() const { return scheduleRevision_; }
    // The text of a send this run scheduled, once: what a cancelled one gives back to the draft.
    std::optional<QString> takeScheduledText(const QUuid& id);
    bool pendingAwaitsRelay() const { return pending_.has_value() && awaitsRelay_; }
    bool awaitsOutboxSettlement() const { return restoredPending_; }

    // Whether a send can start: none runs, and there is a pending envelope, an attachment or a
    // text that is not blank.
    bool canSend() const;
    // Seals the draft (or takes the pending envelope of a failed send) and posts it. Never throws:
    // every failure ends in `sendError`.
    QCoro::Task<void> send(SendOptions options = {});
    // Forgets the envelope of a failed send; nothing while a send runs.
    void discardPending();
    // Ends `pending` when the relay holds a copy of it (its id among `stored`) and no send runs.
    void settlePending(const std::set<QUuid>& stored);
    // Takes back the unsettled send the offline history kept for this conversation, as `pending`;
    // ends it at once when the transcript already holds its stored copy. Nothing while a send
    // runs or another envelope is pending.
    QCoro::Task<void> restoreOutbox();
    // After the first poll that caught up: a restored send no stored copy ended is posted again,
    // once (a scheduled one only when the relay's list of scheduled messages does not hold it).
    QCoro::Task<void> pollCaughtUp(SendOptions options = {});

Q_SIGNALS:
    void sendingChanged();
    void pendingChanged();
    void sendErrorChanged();
    void scheduleRevisionChanged();

private:
    class Send;

    // Every coroutine of the object takes its token, combined with the run's where there is one.
    parlume::CancellationSource lifetime_;
    void setPending(std::optional<parlume::MessageEnvelope> envelope);
    // Forgets `pending` with its outbox record.
    void endPending();
    // Drops the outbox record of this conversation.
    void forgetOutbox();
    // Clears the composer text only while it holds what the send left there.
    void clearComposerAfterSend(const QString& leftText);
    // The draft attachment, its upload and the staged file of the envelope.
    void forgetSentAttachment();
    void advanceScheduleRevision();

    ConversationSendContext& context_;
    bool sending_ = false;
    std::optional<parlume::MessageEnvelope> pending_;
    std::optional<QString> sendError_;
    // How the pending envelope goes out.
    std::optional<QDateTime> pendingDate_;
    bool pendingSilent_ = false;
    std::optional<parlume::MessageLifetime> pendingLifetime_;
    // The staged file of the envelope in `pending`, none for a text.
    std::shared_ptr<parlume::PreparedAttachment> pendingAttachment_;
    bool restoredPending_ = false;
    bool awaitsRelay_ = false;
    std::int64_t scheduleRevision_ = 0;
    // The relay keeps a scheduled send sealed for the peer alone: its text stays here too.
    std::map<QUuid, QString> scheduledTexts_;
};

} // namespace zelvo
