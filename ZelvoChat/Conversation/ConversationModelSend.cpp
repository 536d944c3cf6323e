// The composer's send: the draft is sealed into one envelope for the peer and this device, shown at
// once as an optimistic preview when it is a text sent now, and posted. A failed envelope stays in
// `pending` and the next send posts it again unchanged, under the same id, so the relay keeps one
// copy; discardPending() gives up on it. The envelope also waits in the offline history's outbox
// until the relay answered for good, so a run cut short finishes the send on the next one.
//
// The composer is only ever cleared or given back while it still holds what the send left there,
// so text typed while the relay answers is never lost.

#include "ZelvoChat/Conversation/ConversationModel.h"

#include "ParlumeCore/Errors/CryptoError.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Errors/TransportError.h"
#include "ParlumeCore/Messages/SingleEmoji.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "ZelvoChat/Conversation/ConversationPerformance.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Events/RelayEvents.h"

namespace zelvo {

using parlume::MessageEnvelope;
using parlume::MessageLifetime;
using parlume::MessagingError;

namespace {

// The French text the composer shows for a failure of the send.
QString failureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const MessagingError& error) {
        if (error.is(MessagingError::Case::conversationIdentityRejected))
            return ConversationModel::identityRejectedText;
        return error.description();
    } catch (const parlume::TransportError& error) {
        if (error.kind() == parlume::TransportError::Kind::cancelled) return QStringLiteral("L’envoi a été annulé.");
        return QStringLiteral("Le relais est injoignable. Réessaie dans un instant.");
    } catch (const parlume::CryptoError&) {
        return QStringLiteral("Le message n’a pas pu être chiffré.");
    } catch (...) {
        return QStringLiteral("Le message n’a pas pu être envoyé.");
    }
}

std::optional<std::int64_t> relayStatus(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const MessagingError& error) {
        if (error.is(MessagingError::Case::relayStatus)) return error.statusCode();
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

bool ConversationModel::canSend() const
{
    if (sending_) return false;
    if (pending_) return true;
    if (draftAttachment_) return true;
    return !composerDraft_->text().trimmed().isEmpty();
}

std::optional<MessageLifetime> ConversationModel::envelopeLifetime() const
{
    if (draftLifetime_) return draftLifetime_;
    if (timer_) return static_cast<MessageLifetime>(parlume::rawValue(*timer_));
    return std::nullopt;
}

void ConversationModel::discardPending()
{
    if (sending_) return;
    pendingAttachment_.reset();
    endPending();
    setSendError(std::nullopt);
}

void ConversationModel::clearComposerAfterSend(const QString& leftText)
{
    if (composerDraft_->text() == leftText) composerDraft_->setText(QString());
}

QCoro::Task<void> ConversationModel::send(SendOptions options)
{
    if (!canSend()) co_return;
    QPointer<ConversationModel> self(this);
    const ConversationPerformance::Measurement measurement = ConversationPerformance::shared().begin(
        draftAttachment_ ? ConversationPerformance::Stage::attachmentSend : ConversationPerformance::Stage::textSend,
        clock_);

    const QString restoreText = composerDraft_->text();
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
        checkIdentity();

        const QUuid device = client_.door.device();
        if (!pending_ && draftAttachment_) {
            const QString text = parlume::SingleEmoji::withDarkSkinTone(restoreText);
            std::shared_ptr<parlume::PreparedAttachment> attachment;
            std::optional<QUuid> id;
            if (const std::shared_ptr<DraftPhotoUpload> upload = draftPhotoUpload_) {
                auto prepared = co_await upload->preparedAttachment(draftAlbum_);
                if (!self) co_return;
                attachment = std::move(prepared.first);
                draftUploadFresh = prepared.second;
                id = upload->id();
            } else {
                attachment = co_await prepareAttachment(text, replyTo_, draftAlbum_, *draftAttachment_);
                if (!self) co_return;
            }
            parlume::MessageContentOptions contentOptions;
            contentOptions.file = attachment->file();
            contentOptions.replyExcerpt = replyExcerpt_;
            const parlume::MessageContent content = parlume::MessageContent::make(text, contentOptions);
            MessageEnvelope::AttachmentOptions sealing;
            sealing.replyTo = replyTo_;
            sealing.sendDate = options.scheduledAt.value_or(now());
            sealing.lifetime = envelopeLifetime();
            MessageEnvelope sealed = MessageEnvelope::fromAttachmentContent(
                content, device, identity_, client_.peer, client_.peerKey, id.value_or(QUuid::createUuid()), sealing);
            pendingAttachment_ = std::move(attachment);
            pendingDate_ = options.scheduledAt;
            pendingSilent_ = options.silent;
            pendingLifetime_ = draftLifetime_;
            setPending(std::move(sealed));
            leftText = restoreText;
        } else if (!pending_) {
            pendingAttachment_.reset();
            const QString text = parlume::SingleEmoji::withDarkSkinTone(restoreText);
            MessageEnvelope::TextOptions sealing;
            sealing.replyTo = replyTo_;
            sealing.quote = replyExcerpt_;
            sealing.sendDate = options.scheduledAt.value_or(now());
            sealing.lifetime = envelopeLifetime();
            MessageEnvelope sealed =
                MessageEnvelope::fromTextContent(text, device, identity_, client_.peer, client_.peerKey, sealing);
            pendingDate_ = options.scheduledAt;
            pendingSilent_ = options.silent;
            pendingLifetime_ = draftLifetime_;
            setPending(std::move(sealed));
            leftText = restoreText;
        }
        envelope = *pending_;
        // This is the one post a restored send gets without a new request from the user.
        restoredPending_ = false;
        // The preview shows what was sealed, also for a retry after the draft changed.
        const parlume::MessageContent sentContent = envelope->open(device, identity_, client_.peer, client_.peerKey);
        if (!leftText && composerDraft_->text() == sentContent.text) leftText = composerDraft_->text();

        // A file message taken back from the outbox has its file on the relay but no staged copy
        // here: it is posted again without a text preview.
        if (!pendingDate_ && !pendingAttachment_ && !envelope->attachment.value_or(false)) {
            textPreviewPath = true;
            const QUuid id = envelope->id;
            const bool stored = std::any_of(messages_.begin(), messages_.end(),
                                            [&](const Message& message) { return message.id == id; });
            if (!stored) {
                const QDateTime started = now();
                Message preview;
                preview.id = id;
                preview.sequence = 0;
                preview.replyTo = envelope->replyTo;
                preview.author = device;
                preview.content = sentContent;
                preview.outgoing = true;
                preview.sentAt = started.toSecsSinceEpoch();
                std::int64_t lifetime = previewFallbackSeconds;
                if (const auto chosen = envelopeLifetime()) lifetime = parlume::rawValue(*chosen);
                if (lifetime > 0)
                    preview.expiresAt = QDateTime::fromSecsSinceEpoch(*preview.sentAt + lifetime, Qt::UTC);
                std::vector<OutgoingTextPreview> previews = outgoingText_;
                previews.push_back({std::move(preview), started, false});
                setOutgoingText(std::move(previews));
                previewId = id;
                setTranscriptLocalSend(id);
                previewShown = true;
                if (leftText) {
                    composerDraft_->setText(QString());
                    leftText = QString();
                }
                pruneExpired();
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
                const parlume::RelayClient client = client_;
                co_await client.uploadAttachment(attachment, posted.id);
                if (!self) co_return;
            }
        }
        // On disk before the request leaves: a kill from here on leaves the send to the next run.
        if (const auto history = this->history()) {
            ConversationOutbox outbox{posted, pendingDate_, pendingSilent_, pendingLifetime_};
            co_await history->writeOutbox(client_.peer, std::move(outbox));
            if (!self) co_return;
        }
        co_await client_.send(posted, post);
        if (!self) co_return;
        succeeded = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;

    // The stored copy came in by a poll while the answer was lost: the relay has the message.
    if (!succeeded && textPreviewPath && envelope) {
        const QUuid id = envelope->id;
        succeeded = std::any_of(messages_.begin(), messages_.end(), [&](const Message& m) { return m.id == id; });
    }

    if (succeeded) {
        previewShown = false;
        const QUuid id = envelope->id;
        // A sticker placed on another message is not scrolled to.
        const bool placed = pendingAttachment_ && pendingAttachment_->file().stickerPosition;
        if (!pendingDate_ && !placed) setTranscriptLocalSend(id);
        markAccepted(id);
        if (pendingAttachment_) {
            if (!options.quietly) playSound(QStringLiteral("upload"));
        } else if (!pendingDate_) {
            playSound(QStringLiteral("sent"));
        }
        if (pendingDate_) {
            ++scheduleRevision_;
            Q_EMIT scheduleRevisionChanged();
        }
        if (previewId && options.events) options.events->signal({RelayEvents::Topic::messages});
        setDraftLifetime(std::nullopt);
        pendingDate_.reset();
        forgetSentAttachment();
        setReplyTo(std::nullopt);
        if (leftText) clearComposerAfterSend(*leftText);
        endPending();
    } else {
        const std::optional<std::int64_t> status = relayStatus(failure);
        if (status == 410) {
            if (previewId) {
                previewShown = false;
                std::vector<OutgoingTextPreview> kept;
                for (const auto& preview : outgoingText_)
                    if (preview.message.id != *previewId) kept.push_back(preview);
                setOutgoingText(std::move(kept));
            }
            setDraftLifetime(std::nullopt);
            forgetSentAttachment();
            endPending();
            if (leftText) clearComposerAfterSend(*leftText);
            setReplyTo(std::nullopt);
            setSendError(expiredText);
        } else if (pendingDate_ && (status == 404 || status == 422)) {
            pendingAttachment_.reset();
            endPending();
            setSendError(status == 404 ? scheduleUnsupportedText : scheduleRefusedText);
        } else {
            // The relay was out of reach: the envelope waits for it to answer again.
            awaitsRelay_ = parlume::isRetryableRelayError(failure);
            setSendError(failureText(failure));
        }
    }
    finishSend(previewShown, previewId, leftText && leftText->isEmpty() ? restoreText : QString());
    ConversationPerformance::shared().finish(measurement, succeeded ? nullptr : failure, clock_);
}

void ConversationModel::forgetSentAttachment()
{
    // The message uses the advance upload's file: it is forgotten, never withdrawn.
    pendingAttachment_.reset();
    draftPhotoUpload_.reset();
    if (draftAttachment_) setDraftAttachmentValue(std::nullopt);
}

} // namespace zelvo
