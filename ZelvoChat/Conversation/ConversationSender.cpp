// The composer is only ever cleared or given back while it still holds what the send left there,
// so text typed while the relay answers is never lost. The outbox record goes to disk before the
// request leaves; the relay files a resent id once, so posting a restored envelope again is
// harmless; it still waits for the first poll that caught up, which ends it without a request when
// the relay already stored it.

#include "ZelvoChat/Conversation/ConversationSender.h"

#include <QPointer>

#include <algorithm>
#include <vector>

#include "ParlumeCore/Errors/CryptoError.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Errors/TransportError.h"
#include "ParlumeCore/Errors/VoiceTranscriptionError.h"
#include "ParlumeCore/Messages/SingleEmoji.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Conversation/ConversationDraft.h"
#include "ZelvoChat/Conversation/ConversationMessage.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Conversation/SendPipeline.h"
#include "ZelvoChat/Events/RelayEvents.h"

namespace zelvo {

using parlume::MessageEnvelope;
using parlume::MessagingError;

QString sendFailureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const MessagingError& error) {
        if (error.is(MessagingError::Case::conversationIdentityRejected))
            return ConversationSender::identityRejectedText;
        return error.description();
    } catch (const parlume::TransportError& error) {
        if (error.kind() == parlume::TransportError::Kind::cancelled) return QStringLiteral("L’envoi a été annulé.");
        return QStringLiteral("Le relais est injoignable. Réessaie dans un instant.");
    } catch (const parlume::VoiceTranscriptionError& error) {
        // A transcript correction: "Ce vocal a expiré." and the like.
        return error.description();
    } catch (const parlume::CryptoError&) {
        return QStringLiteral("Le message n’a pas pu être chiffré.");
    } catch (...) {
        return QStringLiteral("Le message n’a pas pu être envoyé.");
    }
}

std::optional<std::int64_t> sendFailureStatus(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const MessagingError& error) {
        if (error.is(MessagingError::Case::relayStatus)) return error.statusCode();
    } catch (...) {
        // A failure without a relay status has none to give.
    }
    return std::nullopt;
}

ConversationSender::ConversationSender(ConversationSendContext& context, QObject* parent)
    : QObject(parent), context_(context)
{}

// ----- State --------------------------------------------------------------------------------------

void ConversationSender::setSending(bool sending)
{
    if (sending_ == sending) return;
    sending_ = sending;
    Q_EMIT sendingChanged();
}

void ConversationSender::setPending(std::optional<MessageEnvelope> envelope)
{
    if (pending_ == envelope) return;
    pending_ = std::move(envelope);
    Q_EMIT pendingChanged();
}

void ConversationSender::setSendError(std::optional<QString> text)
{
    if (sendError_ == text) return;
    sendError_ = std::move(text);
    Q_EMIT sendErrorChanged();
}

std::optional<QString> ConversationSender::takeScheduledText(const QUuid& id)
{
    const auto found = scheduledTexts_.find(id);
    if (found == scheduledTexts_.end()) return std::nullopt;
    QString text = std::move(found->second);
    scheduledTexts_.erase(found);
    return text;
}

void ConversationSender::advanceScheduleRevision()
{
    ++scheduleRevision_;
    Q_EMIT scheduleRevisionChanged();
}

bool ConversationSender::canSend() const
{
    if (sending_) return false;
    if (pending_) return true;
    if (context_.composition().attachment) return true;
    return !context_.composerDraft().text().trimmed().isEmpty();
}

void ConversationSender::discardPending()
{
    if (sending_) return;
    pendingAttachment_.reset();
    endPending();
    setSendError(std::nullopt);
}

void ConversationSender::clearComposerAfterSend(const QString& leftText)
{
    ConversationDraft& composer = context_.composerDraft();
    if (composer.text() == leftText) composer.setText(QString());
}

void ConversationSender::forgetSentAttachment()
{
    pendingAttachment_.reset();
    context_.forgetDraftAttachment();
}

// ----- Send ---------------------------------------------------------------------------------------

// The stages of one send of the composer. What the send leaves in the composer is tracked here:
// the empty text once the preview took the draft, else the draft itself (a scheduled send clears
// it only once the relay accepted it). A retry of another text leaves the composer alone: nothing
// to clear or give back.
class ConversationSender::Send final : public SendStages {
public:
    Send(ConversationSender& sender, SendOptions options) : sender_(sender), options_(std::move(options)) {}

    bool sendsFile() const override { return context().composition().attachment.has_value(); }

    void checkIdentity() override { context().checkIdentity(); }

    void refused(std::exception_ptr failure) override
    {
        sender_.awaitsRelay_ = false;
        sender_.setSendError(sendFailureText(failure));
    }

    void begin() override
    {
        restoreText_ = context().composerDraft().text();
        sender_.setSending(true);
        sender_.setSendError(std::nullopt);
        sender_.awaitsRelay_ = false;
    }

    QCoro::Task<void> seal(parlume::CancellationToken cancellation) override
    {
        ConversationSender& sender = sender_;
        ConversationDraft& composer = context().composerDraft();
        const parlume::RelayClient& client = context().client();
        const parlume::DeviceIdentity& identity = context().identity();
        const QUuid device = client.door.device();
        if (const auto draft = context().composition(); !sender.pending_ && draft.attachment) {
            const QString text = parlume::SingleEmoji::withDarkSkinTone(restoreText_);
            std::shared_ptr<parlume::PreparedAttachment> attachment;
            std::optional<QUuid> id;
            if (const std::shared_ptr<DraftPhotoUpload> upload = draft.upload) {
                auto preparing = upload->preparedAttachment(draft.album);
                auto prepared = co_await std::move(preparing);
                cancellation.throwIfCancelled();
                attachment = std::move(prepared.first);
                draftUploadFresh_ = prepared.second;
                id = upload->id();
            } else {
                // Named before they are awaited: GCC 12 destroys the temporaries of a co_await
                // expression twice, and these copy the draft.
                QCoro::Task<std::shared_ptr<parlume::PreparedAttachment>> preparing =
                    prepareAttachment(text, draft.replyTo, draft.album, *draft.attachment);
                attachment = co_await std::move(preparing);
                cancellation.throwIfCancelled();
            }
            // A voice message sent without text, and not silently, carries its transcript.
            std::optional<QString> voiceExcerpt;
            if (draft.attachment->kind == parlume::MessageFile::Kind::voice && text.isEmpty() && !options_.silent) {
                QCoro::Task<std::optional<QString>> transcribing = context().transcribeVoice(*draft.attachment, text);
                voiceExcerpt = co_await std::move(transcribing);
                cancellation.throwIfCancelled();
            }
            const auto composition = context().composition();
            parlume::MessageContentOptions contentOptions;
            contentOptions.file = attachment->file();
            contentOptions.replyExcerpt = composition.replyExcerpt;
            contentOptions.voiceExcerpt = voiceExcerpt;
            const parlume::MessageContent content = parlume::MessageContent::make(text, contentOptions);
            MessageEnvelope::AttachmentOptions sealing;
            sealing.replyTo = composition.replyTo;
            sealing.sendDate = options_.scheduledAt.value_or(context().now());
            sealing.lifetime = composition.lifetime;
            MessageEnvelope sealed = MessageEnvelope::fromAttachmentContent(
                content, device, identity, client.peer, client.peerKey, id.value_or(QUuid::createUuid()), sealing);
            sender.pendingAttachment_ = std::move(attachment);
            sender.pendingDate_ = options_.scheduledAt;
            sender.pendingSilent_ = options_.silent;
            sender.pendingLifetime_ = composition.draftLifetime;
            sender.setPending(std::move(sealed));
            leftText_ = restoreText_;
        } else if (!sender.pending_) {
            sender.pendingAttachment_.reset();
            const QString text = parlume::SingleEmoji::withDarkSkinTone(restoreText_);
            MessageEnvelope::TextOptions sealing;
            sealing.replyTo = draft.replyTo;
            sealing.quote = draft.replyExcerpt;
            sealing.sendDate = options_.scheduledAt.value_or(context().now());
            sealing.lifetime = draft.lifetime;
            MessageEnvelope sealed =
                MessageEnvelope::fromTextContent(text, device, identity, client.peer, client.peerKey, sealing);
            sender.pendingDate_ = options_.scheduledAt;
            sender.pendingSilent_ = options_.silent;
            sender.pendingLifetime_ = draft.draftLifetime;
            sender.setPending(std::move(sealed));
            leftText_ = restoreText_;
        }
        envelope_ = *sender.pending_;
        // This is the one post a restored send gets without a new request from the user.
        sender.restoredPending_ = false;
        // The preview shows what was sealed, also for a retry after the draft changed.
        sentContent_ = envelope_->open(device, identity, client.peer, client.peerKey);
        if (!leftText_ && composer.text() == sentContent_->text) leftText_ = composer.text();
    }

    void showPreview() override
    {
        // A file message taken back from the outbox has its file on the relay but no staged copy
        // here: it is posted again without a text preview.
        if (sender_.pendingDate_ || sender_.pendingAttachment_ || envelope_->attachment.value_or(false)) return;
        textPreviewPath_ = true;
        const QUuid id = envelope_->id;
        if (context().holds(id)) return;
        const QDateTime started = context().now();
        ConversationMessage preview;
        preview.id = id;
        preview.sequence = 0;
        preview.replyTo = envelope_->replyTo;
        preview.author = context().client().door.device();
        preview.content = *sentContent_;
        preview.outgoing = true;
        preview.sentAt = started.toSecsSinceEpoch();
        std::int64_t lifetime = previewFallbackSeconds;
        if (const auto chosen = context().composition().lifetime) lifetime = parlume::rawValue(*chosen);
        if (lifetime > 0) preview.expiresAt = QDateTime::fromSecsSinceEpoch(*preview.sentAt + lifetime, Qt::UTC);
        context().showPreview(std::move(preview), started);
        previewId_ = id;
        context().showLocalSend(id);
        previewShown_ = true;
        // The text leaves the field only once it is on disk (the outbox stage): a kill right after
        // Return finds it in the outbox at the next run instead of losing it.
        clearsFieldOnDisk_ = leftText_.has_value();
        context().pruneExpired();
    }

    QCoro::Task<void> upload(parlume::CancellationToken) override
    {
        // The file goes up first unless the advance upload of this first attempt already put it
        // there; a failed upload posts nothing.
        if (const std::shared_ptr<parlume::PreparedAttachment> attachment = sender_.pendingAttachment_; attachment) {
            if (!draftUploadFresh_) {
                const parlume::RelayClient uploader = context().client();
                const QUuid id = envelope_->id;
                co_await uploader.uploadAttachment(attachment, id);
            }
        }
    }

    QCoro::Task<void> writeOutbox(parlume::CancellationToken cancellation) override
    {
        // On disk before the request leaves: a kill from here on leaves the send to the next run.
        if (const auto history = context().history()) {
            ConversationOutbox outbox{*envelope_, sender_.pendingDate_, sender_.pendingSilent_,
                                      sender_.pendingLifetime_};
            const QUuid peer = context().client().peer;
            co_await history->writeOutbox(peer, std::move(outbox));
            cancellation.throwIfCancelled();
        }
        if (clearsFieldOnDisk_ && leftText_) {
            clearsFieldOnDisk_ = false;
            // Text typed while the outbox was written stays in the field, and is not this send's to
            // give back.
            ConversationDraft& composer = context().composerDraft();
            if (composer.text() == *leftText_) {
                composer.setText(QString());
                leftText_ = QString();
            } else {
                leftText_.reset();
            }
        }
    }

    QCoro::Task<void> post(parlume::CancellationToken cancellation) override
    {
        parlume::DirectSendOptions post;
        post.lifetime = sender_.pendingLifetime_;
        post.sendAt = sender_.pendingDate_;
        post.silent = sender_.pendingSilent_;
        const MessageEnvelope posted = *envelope_;
        // Cancelled with the model: the outbox record on disk leaves the send to the next run.
        co_await context().client().send(posted, post, cancellation);
    }

    bool relayHolds() const override { return textPreviewPath_ && envelope_ && context().holds(envelope_->id); }

    void settleAccepted() override
    {
        ConversationSender& sender = sender_;
        previewShown_ = false;
        const QUuid id = envelope_->id;
        // A sticker placed on another message is not scrolled to.
        const bool placed = sender.pendingAttachment_ && sender.pendingAttachment_->file().stickerPosition;
        if (!sender.pendingDate_ && !placed) context().showLocalSend(id);
        context().markAccepted(id);
        if (sender.pendingAttachment_) {
            if (!options_.quietly) context().playSound(QStringLiteral("upload"));
        } else if (!sender.pendingDate_) {
            context().playSound(QStringLiteral("sent"));
        }
        if (sender.pendingDate_ && !restoreText_.trimmed().isEmpty())
            sender.scheduledTexts_.insert_or_assign(id, restoreText_.trimmed());
        if (sender.pendingDate_) sender.advanceScheduleRevision();
        if (previewId_ && options_.events) options_.events->signal({RelayEvents::Topic::messages});
        context().setDraftLifetime(std::nullopt);
        sender.pendingDate_.reset();
        sender.forgetSentAttachment();
        context().setReplyTo(std::nullopt);
        if (leftText_) sender.clearComposerAfterSend(*leftText_);
        sender.endPending();
    }

    void settleFailed(std::exception_ptr failure) override
    {
        ConversationSender& sender = sender_;
        const std::optional<std::int64_t> status = sendFailureStatus(failure);
        if (status == 410) {
            if (previewId_) {
                previewShown_ = false;
                context().removePreview(*previewId_);
            }
            context().setDraftLifetime(std::nullopt);
            sender.forgetSentAttachment();
            sender.endPending();
            if (leftText_) sender.clearComposerAfterSend(*leftText_);
            context().setReplyTo(std::nullopt);
            sender.setSendError(expiredText);
        } else if (sender.pendingDate_ && (status == 404 || status == 422)) {
            sender.pendingAttachment_.reset();
            sender.endPending();
            sender.setSendError(status == 404 ? scheduleUnsupportedText : scheduleRefusedText);
        } else {
            // The relay was out of reach: the envelope waits for it to answer again.
            sender.awaitsRelay_ = parlume::isRetryableRelayError(failure);
            sender.setSendError(sendFailureText(failure));
        }
    }

    void end() override
    {
        if (previewShown_)
            context().withdrawPreview(previewId_, leftText_ && leftText_->isEmpty() ? restoreText_ : QString());
        sender_.setSending(false);
    }

private:
    ConversationSendContext& context() const { return sender_.context_; }

    ConversationSender& sender_;
    const SendOptions options_;
    QString restoreText_;
    std::optional<QString> leftText_;
    bool clearsFieldOnDisk_ = false;
    std::optional<MessageEnvelope> envelope_;
    std::optional<parlume::MessageContent> sentContent_;
    bool previewShown_ = false;
    std::optional<QUuid> previewId_;
    bool textPreviewPath_ = false;
    // The advance upload already put this attachment's file on the relay, recently enough.
    bool draftUploadFresh_ = false;
};

QCoro::Task<void> ConversationSender::send(SendOptions options)
{
    if (!canSend()) co_return;
    Send stages(*this, std::move(options));
    QCoro::Task<bool> sending = runSend(stages, context_.clock(), lifetime_.token());
    co_await std::move(sending);
}

// ----- Outbox -------------------------------------------------------------------------------------

void ConversationSender::forgetOutbox()
{
    // The history's operations run in the order they were asked for, so a later send's record is
    // never removed by this one.
    if (const auto history = context_.history()) history->removeOutbox(context_.client().peer);
}

void ConversationSender::endPending()
{
    const bool hadPending = pending_.has_value() || restoredPending_;
    if (restoredPending_) qCInfo(lcConversation, "The send taken back from an earlier run is settled");
    pendingDate_.reset();
    pendingSilent_ = false;
    pendingLifetime_.reset();
    restoredPending_ = false;
    awaitsRelay_ = false;
    setPending(std::nullopt);
    if (hadPending) forgetOutbox();
}

void ConversationSender::settlePending(const std::set<QUuid>& stored)
{
    if (sending_ || !pending_ || !stored.contains(pending_->id)) return;
    endPending();
    setSendError(std::nullopt);
}

QCoro::Task<void> ConversationSender::restoreOutbox()
{
    const auto history = context_.history();
    if (!history || pending_ || sending_) co_return;
    const parlume::CancellationToken ownLifetime = lifetime_.token();
    const QUuid peer = context_.client().peer;
    const std::optional<ConversationOutbox> outbox = co_await history->readOutbox(peer);
    ownLifetime.throwIfCancelled();
    if (!outbox || pending_ || sending_ || context_.client().peer != peer) co_return;

    // Only a send of this device to this peer is taken back; anything else is dropped.
    const QUuid device = context_.client().door.device();
    if (outbox->envelope.sender != device || outbox->envelope.recipient != peer) {
        history->removeOutbox(peer);
        co_return;
    }
    pendingDate_ = outbox->scheduledAt;
    pendingSilent_ = outbox->silent;
    pendingLifetime_ = outbox->lifetime;
    restoredPending_ = true;
    qCInfo(lcConversation, "A send an earlier run left unsettled is taken back");
    setPending(outbox->envelope);
    settlePending(context_.heldMessages());
}

QCoro::Task<void> ConversationSender::pollCaughtUp(SendOptions options)
{
    if (!restoredPending_ || !pending_ || sending_) co_return;
    const parlume::CancellationToken ownLifetime = lifetime_.token();
    const QUuid id = pending_->id;

    if (pendingDate_) {
        // A scheduled send is stored apart until its date: the relay's list tells whether it came.
        std::vector<parlume::ScheduledMessage> held;
        try {
            held = co_await context_.client().scheduled.list();
        } catch (...) {
            // Asked again after the next poll that catches up.
            co_return;
        }
        ownLifetime.throwIfCancelled();
        if (!restoredPending_ || !pending_ || pending_->id != id || sending_) co_return;
        const bool filed = std::any_of(held.begin(), held.end(),
                                       [&](const parlume::ScheduledMessage& message) { return message.id == id; });
        if (filed) {
            endPending();
            advanceScheduleRevision();
            co_return;
        }
    }
    qCInfo(lcConversation, "The relay caught up without the send taken back: it is sent again");
    co_await send(options);
}

} // namespace zelvo

#include "moc_ConversationSender.cpp"
