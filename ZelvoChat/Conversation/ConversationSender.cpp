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
#include "ZelvoChat/Conversation/ConversationPerformance.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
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

QCoro::Task<void> ConversationSender::send(SendOptions options)
{
    if (!canSend()) co_return;
    const parlume::CancellationToken ownLifetime = lifetime_.token();
    const ConversationPerformance::Measurement measurement = ConversationPerformance::shared().begin(
        context_.composition().attachment ? ConversationPerformance::Stage::attachmentSend
                                          : ConversationPerformance::Stage::textSend,
        context_.clock());

    ConversationDraft& composer = context_.composerDraft();
    const QString restoreText = composer.text();
    bool previewShown = false;
    std::optional<QUuid> previewId;
    bool textPreviewPath = false;
    // What the composer holds because of this send: the empty text once the preview took the
    // draft, else the draft itself (a scheduled send clears it only once the relay accepted it).
    // A retry of another text leaves the composer alone: nothing to clear or give back.
    std::optional<QString> leftText;
    setSending(true);
    setSendError(std::nullopt);

    std::exception_ptr failure;
    bool succeeded = false;
    awaitsRelay_ = false;
    std::optional<MessageEnvelope> envelope;
    // The advance upload already put this attachment's file on the relay, recently enough.
    bool draftUploadFresh = false;
    try {
        context_.checkIdentity();

        const parlume::RelayClient& client = context_.client();
        const parlume::DeviceIdentity& identity = context_.identity();
        const QUuid device = client.door.device();
        if (const auto draft = context_.composition(); !pending_ && draft.attachment) {
            const QString text = parlume::SingleEmoji::withDarkSkinTone(restoreText);
            std::shared_ptr<parlume::PreparedAttachment> attachment;
            std::optional<QUuid> id;
            if (const std::shared_ptr<DraftPhotoUpload> upload = draft.upload) {
                auto preparing = upload->preparedAttachment(draft.album);
                auto prepared = co_await std::move(preparing);
                ownLifetime.throwIfCancelled();
                attachment = std::move(prepared.first);
                draftUploadFresh = prepared.second;
                id = upload->id();
            } else {
                // Named before they are awaited: GCC 12 destroys the temporaries of a co_await
                // expression twice, and these copy the draft.
                QCoro::Task<std::shared_ptr<parlume::PreparedAttachment>> preparing =
                    prepareAttachment(text, draft.replyTo, draft.album, *draft.attachment);
                attachment = co_await std::move(preparing);
                ownLifetime.throwIfCancelled();
            }
            // A voice message sent without text, and not silently, carries its transcript.
            std::optional<QString> voiceExcerpt;
            if (draft.attachment->kind == parlume::MessageFile::Kind::voice && text.isEmpty() && !options.silent) {
                QCoro::Task<std::optional<QString>> transcribing = context_.transcribeVoice(*draft.attachment, text);
                voiceExcerpt = co_await std::move(transcribing);
                ownLifetime.throwIfCancelled();
            }
            const auto composition = context_.composition();
            parlume::MessageContentOptions contentOptions;
            contentOptions.file = attachment->file();
            contentOptions.replyExcerpt = composition.replyExcerpt;
            contentOptions.voiceExcerpt = voiceExcerpt;
            const parlume::MessageContent content = parlume::MessageContent::make(text, contentOptions);
            MessageEnvelope::AttachmentOptions sealing;
            sealing.replyTo = composition.replyTo;
            sealing.sendDate = options.scheduledAt.value_or(context_.now());
            sealing.lifetime = composition.lifetime;
            MessageEnvelope sealed = MessageEnvelope::fromAttachmentContent(
                content, device, identity, client.peer, client.peerKey, id.value_or(QUuid::createUuid()), sealing);
            pendingAttachment_ = std::move(attachment);
            pendingDate_ = options.scheduledAt;
            pendingSilent_ = options.silent;
            pendingLifetime_ = composition.draftLifetime;
            setPending(std::move(sealed));
            leftText = restoreText;
        } else if (!pending_) {
            pendingAttachment_.reset();
            const QString text = parlume::SingleEmoji::withDarkSkinTone(restoreText);
            MessageEnvelope::TextOptions sealing;
            sealing.replyTo = draft.replyTo;
            sealing.quote = draft.replyExcerpt;
            sealing.sendDate = options.scheduledAt.value_or(context_.now());
            sealing.lifetime = draft.lifetime;
            MessageEnvelope sealed =
                MessageEnvelope::fromTextContent(text, device, identity, client.peer, client.peerKey, sealing);
            pendingDate_ = options.scheduledAt;
            pendingSilent_ = options.silent;
            pendingLifetime_ = draft.draftLifetime;
            setPending(std::move(sealed));
            leftText = restoreText;
        }
        envelope = *pending_;
        // This is the one post a restored send gets without a new request from the user.
        restoredPending_ = false;
        // The preview shows what was sealed, also for a retry after the draft changed.
        const parlume::MessageContent sentContent = envelope->open(device, identity, client.peer, client.peerKey);
        if (!leftText && composer.text() == sentContent.text) leftText = composer.text();

        // A file message taken back from the outbox has its file on the relay but no staged copy
        // here: it is posted again without a text preview.
        if (!pendingDate_ && !pendingAttachment_ && !envelope->attachment.value_or(false)) {
            textPreviewPath = true;
            const QUuid id = envelope->id;
            if (!context_.holds(id)) {
                const QDateTime started = context_.now();
                ConversationMessage preview;
                preview.id = id;
                preview.sequence = 0;
                preview.replyTo = envelope->replyTo;
                preview.author = device;
                preview.content = sentContent;
                preview.outgoing = true;
                preview.sentAt = started.toSecsSinceEpoch();
                std::int64_t lifetime = previewFallbackSeconds;
                if (const auto chosen = context_.composition().lifetime) lifetime = parlume::rawValue(*chosen);
                if (lifetime > 0)
                    preview.expiresAt = QDateTime::fromSecsSinceEpoch(*preview.sentAt + lifetime, Qt::UTC);
                context_.showPreview(std::move(preview), started);
                previewId = id;
                context_.showLocalSend(id);
                previewShown = true;
                if (leftText) {
                    composer.setText(QString());
                    leftText = QString();
                }
                context_.pruneExpired();
            }
        }

        parlume::DirectSendOptions post;
        post.lifetime = pendingLifetime_;
        post.sendAt = pendingDate_;
        post.silent = pendingSilent_;
        const MessageEnvelope posted = *envelope;
        // The file goes up first unless the advance upload of this first attempt already put it
        // there; a failed upload posts nothing.
        if (const std::shared_ptr<parlume::PreparedAttachment> attachment = pendingAttachment_; attachment) {
            if (!draftUploadFresh) {
                const parlume::RelayClient uploader = client;
                co_await uploader.uploadAttachment(attachment, posted.id);
                ownLifetime.throwIfCancelled();
            }
        }
        // On disk before the request leaves: a kill from here on leaves the send to the next run.
        if (const auto history = context_.history()) {
            ConversationOutbox outbox{posted, pendingDate_, pendingSilent_, pendingLifetime_};
            co_await history->writeOutbox(client.peer, std::move(outbox));
            ownLifetime.throwIfCancelled();
        }
        // Cancelled with the model: the outbox record on disk leaves the send to the next run.
        co_await context_.client().send(posted, post, ownLifetime);
        ownLifetime.throwIfCancelled();
        succeeded = true;
    } catch (...) {
        failure = std::current_exception();
    }
    ownLifetime.throwIfCancelled();

    // The stored copy came in by a poll while the answer was lost: the relay has the message.
    if (!succeeded && textPreviewPath && envelope) succeeded = context_.holds(envelope->id);

    if (succeeded) {
        previewShown = false;
        const QUuid id = envelope->id;
        // A sticker placed on another message is not scrolled to.
        const bool placed = pendingAttachment_ && pendingAttachment_->file().stickerPosition;
        if (!pendingDate_ && !placed) context_.showLocalSend(id);
        context_.markAccepted(id);
        if (pendingAttachment_) {
            if (!options.quietly) context_.playSound(QStringLiteral("upload"));
        } else if (!pendingDate_) {
            context_.playSound(QStringLiteral("sent"));
        }
        if (pendingDate_ && !restoreText.trimmed().isEmpty())
            scheduledTexts_.insert_or_assign(id, restoreText.trimmed());
        if (pendingDate_) advanceScheduleRevision();
        if (previewId && options.events) options.events->signal({RelayEvents::Topic::messages});
        context_.setDraftLifetime(std::nullopt);
        pendingDate_.reset();
        forgetSentAttachment();
        context_.setReplyTo(std::nullopt);
        if (leftText) clearComposerAfterSend(*leftText);
        endPending();
    } else {
        const std::optional<std::int64_t> status = sendFailureStatus(failure);
        if (status == 410) {
            if (previewId) {
                previewShown = false;
                context_.removePreview(*previewId);
            }
            context_.setDraftLifetime(std::nullopt);
            forgetSentAttachment();
            endPending();
            if (leftText) clearComposerAfterSend(*leftText);
            context_.setReplyTo(std::nullopt);
            setSendError(expiredText);
        } else if (pendingDate_ && (status == 404 || status == 422)) {
            pendingAttachment_.reset();
            endPending();
            setSendError(status == 404 ? scheduleUnsupportedText : scheduleRefusedText);
        } else {
            // The relay was out of reach: the envelope waits for it to answer again.
            awaitsRelay_ = parlume::isRetryableRelayError(failure);
            setSendError(sendFailureText(failure));
        }
    }
    if (previewShown) context_.withdrawPreview(previewId, leftText && leftText->isEmpty() ? restoreText : QString());
    setSending(false);
    ConversationPerformance::shared().finish(measurement, succeeded ? nullptr : failure, context_.clock());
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
