// The send of what the group screen's composer holds, through the stages every conversation's
// send goes through: the identity check first, then the file prepared, the optimistic preview of
// a text, the post (which seals for the members, and uploads the file unless the advance upload
// did) and the settle. A failure keeps the message under its id, date and silent flag for its
// retry unless the relay refused it for good.

#include "ZelvoChat/GroupScreen/GroupConversationViewModel.h"

#include "ParlumeCore/Attachments/PreparedAttachment.h"
#include "ParlumeCore/Messages/SingleEmoji.h"
#include "ParlumeCore/Messages/StickerPosition.h"
#include "ZelvoChat/Conversation/ConversationSender.h"
#include "ZelvoChat/Conversation/SendPipeline.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/GroupScreen/GroupSendRules.h"

#include <algorithm>

namespace zelvo {

// The stages of one send of the composer. A group seals its message in the post, which also
// uploads the file unless the advance upload already did, and keeps no outbox.
class GroupConversationViewModel::Send final : public SendStages {
public:
    Send(GroupConversationViewModel& screen, GroupComposerSendOptions options)
        : screen_(screen), options_(std::move(options))
    {}

    bool sendsFile() const override { return screen_.send_.attachment.has_value(); }

    void checkIdentity() override { screen_.checkIdentity(); }

    void refused(std::exception_ptr failure) override { screen_.setError(sendFailureText(failure)); }

    void begin() override
    {
        GroupComposerState& send = screen_.send_;
        id_ = send.pendingID          ? *send.pendingID
              : send.draftPhotoUpload ? send.draftPhotoUpload->id()
                                      : QUuid::createUuid();
        // A retry keeps the date and the silent flag of the first attempt.
        if (!send.pendingID) {
            send.pendingDate = options_.scheduledAt;
            send.pendingSilent = options_.silent;
        }
        typed_ = screen_.draft_.text();
        mentioned_ = GroupSendRules::mentionedMembers(screen_.state_.members, send.mentions, typed_);
        // What goes out is trimmed, as in a direct conversation; the typed text is what comes back.
        text_ = parlume::SingleEmoji::withDarkSkinTone(typed_.trimmed());
        textOnly_ = !send.pendingDate && !send.attachment;
        showsPreview_ = textOnly_ && !screen_.state_.messages.contains(id_);
        restoring_ = showsPreview_;
        send.pendingID = id_;
        send.sending = true;
        screen_.setError(std::nullopt);
        // Whoever was told this user types is told it stopped.
        screen_.reportTyping(false);
        // The rows show the running send at once; a text shows with its preview.
        if (!showsPreview_) screen_.refreshRows();
        // A sticker of the catalogue travels as its reference in the text, without bytes.
        if (send.attachment && send.attachment->stickerCatalogID)
            if (const auto found = parlume::CatalogStickerReference::make(
                    *send.attachment->stickerCatalogID, send.reply ? send.attachment->stickerPosition : std::nullopt))
                reference_ = found->messageText();
    }

    QCoro::Task<void> seal(parlume::CancellationToken lifetime) override
    {
        GroupComposerState& send = screen_.send_;
        if (send.pendingFile || !send.attachment || reference_) co_return;
        const DraftAttachment draft = *send.attachment;
        if (const std::shared_ptr<DraftPhotoUpload> upload = send.draftPhotoUpload) {
            auto preparing = upload->preparedAttachment(send.draftAlbum, lifetime);
            auto prepared = co_await std::move(preparing);
            send.pendingFile = std::move(prepared.first);
            uploaded_ = prepared.second;
        } else {
            // A voice message sent without text, and not silently, carries its transcript.
            if (draft.kind == parlume::MessageFile::Kind::voice && text_.trimmed().isEmpty() && !send.pendingSilent &&
                screen_.environment_.transcribeVoice) {
                QCoro::Task<std::optional<QString>> transcribing = screen_.environment_.transcribeVoice(draft, text_);
                send.pendingVoiceExcerpt = co_await std::move(transcribing);
                lifetime.throwIfCancelled();
            }
            // Named before it is awaited: GCC 12 destroys the temporaries of a co_await
            // expression twice.
            QCoro::Task<std::shared_ptr<parlume::PreparedAttachment>> preparing =
                prepareAttachment(text_, send.reply, send.draftAlbum, draft, lifetime);
            send.pendingFile = co_await std::move(preparing);
        }
    }

    void showPreview() override
    {
        if (!showsPreview_) return;
        GroupComposerState& send = screen_.send_;
        const QDateTime started = screen_.now();
        ConversationMessage preview;
        preview.id = id_;
        preview.replyTo = send.reply;
        preview.author = screen_.device();
        preview.content = parlume::MessageContent::make(text_, {.replyExcerpt = send.replyExcerpt});
        preview.outgoing = true;
        preview.sentAt = started.toSecsSinceEpoch();
        const auto chosen = send.draftLifetime.value_or(screen_.state_.timer);
        const std::int64_t seconds = chosen == parlume::MessageLifetime::permanent ? 0 : parlume::rawValue(chosen);
        if (seconds > 0) preview.expiresAt = QDateTime::fromSecsSinceEpoch(*preview.sentAt + seconds, Qt::UTC);
        send.outgoingText.push_back({.message = std::move(preview), .started = started});
        send.transcriptLocalSend = id_;
        screen_.draft_.setText(QString());
        screen_.refreshRows();
    }

    QCoro::Task<void> post(parlume::CancellationToken) override
    {
        GroupComposerState& send = screen_.send_;
        parlume::GroupPost::Options postOptions;
        postOptions.replyTo = send.reply;
        postOptions.mentions = mentioned_;
        if (send.pendingFile) postOptions.file = send.pendingFile->file();
        postOptions.replyText = send.replyExcerpt;
        postOptions.voiceTranscript = send.pendingVoiceExcerpt;
        const parlume::GroupPost post = parlume::GroupPost::make(reference_.value_or(text_), std::move(postOptions));
        parlume::GroupSendOptions sending;
        sending.lifetime = send.draftLifetime;
        sending.attachment = send.pendingFile;
        sending.sendAt = send.pendingDate;
        sending.silent = send.pendingSilent;
        sending.groupLifetime = screen_.state_.timer;
        sending.skipUpload = uploaded_;
        co_await screen_.postToGroup(post, id_, std::move(sending));
    }

    bool relayHolds() const override { return textOnly_ && screen_.state_.messages.contains(id_); }

    void settleAccepted() override
    {
        GroupComposerState& send = screen_.send_;
        restoring_ = false;
        const bool placed = (send.pendingFile && send.pendingFile->file().stickerPosition) ||
                            (reference_ && send.reply && send.attachment && send.attachment->stickerPosition);
        if (!send.pendingDate && !placed) send.transcriptLocalSend = id_;
        const auto accepted =
            std::find_if(send.outgoingText.begin(), send.outgoingText.end(),
                         [&](const OutgoingTextPreview& preview) { return preview.message.id == id_; });
        if (accepted != send.outgoingText.end()) accepted->accepted = true;
        if (send.pendingFile) {
            if (!options_.quietly) screen_.playSound(QStringLiteral("upload"));
        } else if (!send.pendingDate) {
            screen_.playSound(QStringLiteral("sent"));
        }
        if (send.pendingDate) ++send.scheduleRevision;
        if (showsPreview_ && screen_.environment_.directory)
            screen_.environment_.directory->relayEvents().signal({RelayEvents::Topic::groups});
        if (screen_.draft_.text() == typed_) screen_.draft_.setText(QString());
        screen_.resetComposer();
    }

    void settleFailed(std::exception_ptr failure) override
    {
        GroupComposerState& send = screen_.send_;
        const GroupSendFailure outcome = GroupSendRules::failure(failure, send.pendingDate.has_value());
        using Reset = GroupSendFailure::Reset;
        switch (outcome.reset) {
        case Reset::none:
            break;
        case Reset::expired:
            std::erase_if(send.outgoingText,
                          [&](const OutgoingTextPreview& preview) { return preview.message.id == id_; });
            restoring_ = false;
            send.draftLifetime.reset();
            send.attachment.reset();
            send.draftAlbum.reset();
            send.draftPhotoUpload.reset();
            screen_.draft_.setText(QString());
            [[fallthrough]];
        case Reset::scheduled:
            send.pendingDate.reset();
            [[fallthrough]];
        case Reset::message:
            send.pendingID.reset();
            send.pendingFile.reset();
            send.pendingVoiceExcerpt.reset();
            break;
        }
        screen_.setError(outcome.text);
    }

    void end() override { screen_.finishSend(restoring_, id_, typed_); }

private:
    GroupConversationViewModel& screen_;
    const GroupComposerSendOptions options_;
    QUuid id_;
    QString typed_;
    QString text_;
    std::vector<QUuid> mentioned_;
    bool textOnly_ = false;
    bool showsPreview_ = false;
    // The preview goes and the text comes back unless the relay took the message.
    bool restoring_ = false;
    // The advance upload already put the file on the relay.
    bool uploaded_ = false;
    std::optional<QString> reference_;
};

QCoro::Task<void> GroupConversationViewModel::send(GroupComposerSendOptions options)
{
    if (!canSend()) co_return;
    Send stages(*this, std::move(options));
    QCoro::Task<bool> sending = runSend(stages, *environment_.clock, lifetime_.token());
    co_await std::move(sending);
}

} // namespace zelvo
