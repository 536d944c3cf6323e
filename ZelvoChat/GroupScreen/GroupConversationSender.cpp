// The group screen's sends: the composer's send through the stages every conversation's send goes
// through (the identity check first, then the file prepared, the optimistic preview of a text, the
// post, which seals for the members and uploads the file unless the advance upload did, and the
// settle; a failure keeps the message under its id, date and silent flag for its retry unless the
// relay refused it for good), the advance upload of a photo, the send sheet's file, dropped files,
// the voice recording, wizz, extras, stickers and the deletion for everyone. Every path that sends
// asks the identity reviews first, inside the send itself, so no caller can skip them.

#include "ZelvoChat/GroupScreen/GroupConversationSender.h"

#include "ZelvoChat/GroupScreen/GroupConversationViewModel.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Extras/MessageExtrasClient.h"
#include "ParlumeCore/Messages/SingleEmoji.h"
#include "ZelvoChat/Attachments/AttachmentImagePresenter.h"
#include "ZelvoChat/Attachments/AttachmentPreviewCache.h"
#include "ZelvoChat/Build/ApplicationError.h"
#include "ZelvoChat/Composer/DroppedFiles.h"
#include "ZelvoChat/Composer/VoiceRecorder.h"
#include "ZelvoChat/Conversation/DetachedBatch.h"
#include "ZelvoChat/Conversation/GroupImageDrafts.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Conversation/SendPipeline.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/GroupScreen/GroupSendRules.h"
#include "ZelvoChat/Transcript/PlacedStickerStore.h"
#include <algorithm>

namespace zelvo {

using parlume::CancellationToken;
using parlume::MessagingError;

void GroupConversationSender::checkIdentity() const
{
    const ConversationDirectory* directory = screen_.environment_.directory;
    if (!directory || !directory->context().identity() || !directory->context().settings())
        throw MessagingError(MessagingError::Case::invalidGroup);
    if (ConversationIdentityReview::hasChangedOrCompromisedKey(screen_.header_.securityMembers(),
                                                               directory->context().identity()->publicKeyText(),
                                                               directory->context().settingsStore()))
        throw MessagingError(MessagingError::Case::conversationIdentityRejected);
}

// The stages of one send of the composer. A group seals its message in the post, which also
// uploads the file unless the advance upload already did, and keeps no outbox.
class GroupConversationSender::Send final : public SendStages {
public:
    Send(GroupConversationSender& sender, GroupComposerSendOptions options)
        : sender_(sender), screen_(sender.screen_), options_(std::move(options))
    {}

    bool sendsFile() const override { return screen_.send_.attachment.has_value(); }

    void checkIdentity() override { sender_.checkIdentity(); }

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
        screen_.composerPart_.reportTyping(false);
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
        co_await sender_.postToGroup(post, id_, std::move(sending));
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
            screen_.environment_.directory->context().relayEvents().signal({RelayEvents::Topic::groups});
        if (screen_.draft_.text() == typed_) screen_.draft_.setText(QString());
        sender_.resetComposer();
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

    void end() override { sender_.finishSend(restoring_, id_, typed_); }

private:
    GroupConversationSender& sender_;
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

QCoro::Task<void> GroupConversationSender::send(GroupComposerSendOptions options)
{
    if (!screen_.composerPart_.canSend()) co_return;
    Send stages(*this, std::move(options));
    QCoro::Task<bool> sending = runSend(stages, *screen_.environment_.clock, screen_.lifetime_.token());
    co_await std::move(sending);
}

void GroupConversationSender::discardUpload(const std::shared_ptr<DraftPhotoUpload>& upload)
{
    discardDraftPhotoUpload(upload);
}

std::shared_ptr<DraftPhotoUpload> GroupConversationSender::prepareUpload(const DraftAttachment& draft,
                                                                         std::shared_ptr<DraftPhotoUpload> after)
{
    if (draft.kind != parlume::MessageFile::Kind::image || draft.isSticker) return nullptr;
    // Nothing is staged on the relay while a member's key is in doubt.
    try {
        checkIdentity();
    } catch (const MessagingError&) {
        return nullptr;
    }
    const parlume::GroupClient groups = screen_.client();
    const QUuid id = QUuid::createUuid();
    parlume::AttachmentDraftTransport transport{groups.door, groups.attachmentRequest(screen_.group(), id)};
    auto upload = std::make_shared<DraftPhotoUpload>(id, std::move(transport), *screen_.environment_.clock);
    DraftPhotoUpload::start(upload, draft, std::move(after));
    return upload;
}

QCoro::Task<void> GroupConversationSender::sendSheetDraft(DraftAttachment draft, QString caption,
                                                          std::optional<parlume::PhotoAlbum> album, bool photoBatch,
                                                          std::shared_ptr<DraftPhotoUpload> upload)
{
    screen_.send_.transferringPhotoBatch = photoBatch;
    // A message waiting for its retry holds the composer: the file stays in the sheet rather
    // than being reported sent while the old message goes out in its place.
    if (screen_.send_.pendingID || screen_.send_.sending) {
        discardUpload(upload);
        throw ApplicationError(ApplicationError::pendingRetryText);
    }
    // The sheet's file never reaches the relay while a member's key is in doubt.
    checkIdentity();
    screen_.composerPart_.setAttachment(std::move(draft), album, std::move(upload));
    screen_.draft_.setText(caption);
    if (!screen_.composerPart_.canSend()) throw MessagingError(MessagingError::Case::invalidGroup);
    const CancellationToken lifetime = screen_.lifetime_.token();
    co_await send({.quietly = photoBatch});
    lifetime.throwIfCancelled();
    if (!screen_.send_.error) co_return;
    // The sheet shows the failure and keeps the file to send it again itself: the composer lets
    // the message go rather than hold it for a retry of its own, which would send the file twice.
    const QString failure = *screen_.send_.error;
    discardUpload(screen_.send_.draftPhotoUpload);
    resetComposer();
    screen_.draft_.setText(QString());
    screen_.setError(std::nullopt);
    screen_.updateComposer();
    throw ApplicationError(failure);
}

QCoro::Task<void> GroupConversationSender::attachDroppedFiles(QList<QUrl> urls)
{
    const CancellationToken lifetime = screen_.lifetime_.token();
    try {
        QCoro::Task<DroppedAttachments> preparing = prepareDraftAttachments(std::move(urls));
        DroppedAttachments dropped = co_await parlume::guarded(lifetime, std::move(preparing));
        std::vector<DraftAttachment> drafts = std::move(dropped.files);
        if (drafts.size() == 1)
            screen_.composerPart_.setAttachment(std::move(drafts.front()));
        else if (!drafts.empty())
            screen_.composerPart_.openSendSheet(std::move(drafts));
    } catch (const MessagingError& error) {
        screen_.setError(error.description());
    }
}

void GroupConversationSender::sendVoiceRecording()
{
    if (screen_.send_.pendingID || screen_.send_.sending) return;
    try {
        screen_.composerPart_.setAttachment(screen_.recorder_->makeVoiceDraft());
    } catch (const MessagingError& error) {
        screen_.setError(error.description());
        return;
    } catch (const std::exception&) {
        screen_.setError(MessagingError(MessagingError::Case::invalidFile).description());
        return;
    }
    submitComposer(std::nullopt, false);
}

void GroupConversationSender::submitComposer(std::optional<QDateTime> scheduledAt, bool silent)
{
    try {
        checkIdentity();
    } catch (const MessagingError&) {
        screen_.setError(sendFailureText(std::current_exception()));
        return;
    }
    parlume::detach(send({.scheduledAt = std::move(scheduledAt), .silent = silent}));
}

void GroupConversationSender::finishSend(bool restoring, const QUuid& id, const QString& text)
{
    if (restoring) {
        std::erase_if(screen_.send_.outgoingText,
                      [&](const OutgoingTextPreview& preview) { return preview.message.id == id; });
        // Text typed meanwhile is never replaced.
        if (screen_.draft_.text().isEmpty()) screen_.draft_.setText(text);
    }
    screen_.send_.sending = false;
    screen_.refreshRows();
}

void GroupConversationSender::resetComposer()
{
    screen_.send_.pendingDate.reset();
    screen_.send_.draftLifetime.reset();
    screen_.send_.pendingID.reset();
    screen_.send_.pendingFile.reset();
    screen_.send_.pendingVoiceExcerpt.reset();
    screen_.send_.attachment.reset();
    screen_.send_.draftAlbum.reset();
    screen_.send_.draftPhotoUpload.reset();
    screen_.send_.reply.reset();
    screen_.send_.replyExcerpt.reset();
    screen_.send_.mentions.clear();
}

QCoro::Task<void> GroupConversationSender::sendWizz()
{
    checkIdentity();
    parlume::GroupSendOptions options;
    // A wizz lives a minute, whatever the group's timer.
    options.lifetime = parlume::MessageLifetime::oneMinute;
    options.wizz = true;
    co_await postToGroup(parlume::GroupPost::make(parlume::MessageContent::wizzText()), QUuid::createUuid(),
                         std::move(options));
}

QCoro::Task<void> GroupConversationSender::postToGroup(parlume::GroupPost post, QUuid id,
                                                       parlume::GroupSendOptions options)
{
    // Everything the request needs is copied before it leaves: the screen may change meanwhile.
    const CancellationToken lifetime = screen_.lifetime_.token();
    const parlume::GroupChat chat = screen_.currentGroup().details.group;
    const std::vector<QUuid> recipients = screen_.state_.members;
    const parlume::DeviceIdentity identity = *screen_.environment_.directory->context().identity();
    const parlume::GroupClient groups = screen_.client();
    co_await groups.send(std::move(post), id, chat, recipients, identity, std::move(options), lifetime);
    lifetime.throwIfCancelled();
}

QCoro::Task<void> GroupConversationSender::sendExtra(QString payload, parlume::MessageExtra::Kind kind, QUuid message)
{
    checkIdentity();
    const CancellationToken lifetime = screen_.lifetime_.token();
    const parlume::MessageExtrasClient extras(
        screen_.environment_.directory->context().settings()->relayConfiguration(), screen_.group());
    const std::vector<QUuid> recipients = co_await extras.recipients(message, lifetime);
    lifetime.throwIfCancelled();
    // Only members of the group as this device knows it get the extra: a stranger the relay
    // names stops it before anything is sealed.
    const VerifiedGroup known = screen_.currentGroup();
    std::vector<parlume::GroupChat::Member> members;
    for (const QUuid& id : recipients) {
        const auto* member = known.details.group.findMember(id);
        if (!member) throw MessagingError(MessagingError::Case::invalidGroup);
        members.push_back(*member);
    }
    const parlume::DeviceIdentity identity = *screen_.environment_.directory->context().identity();
    co_await extras.send(payload, kind, message, members, identity, lifetime);
    lifetime.throwIfCancelled();
    if (kind != parlume::MessageExtra::Kind::sticker) {
        co_await fetchExtras();
    }
}

QCoro::Task<std::vector<std::optional<QString>>>
GroupConversationSender::openExtras(std::vector<parlume::MessageExtra> extras, parlume::GroupChat chat, QUuid device,
                                    parlume::DeviceIdentity identity, CancellationToken cancellation)
{
    // One task off the GUI thread for the whole list; a box that does not open gives nothing.
    std::function<std::optional<QString>(const parlume::MessageExtra&)> open =
        [chat, device, identity](const parlume::MessageExtra& extra) -> std::optional<QString> {
        try {
            return parlume::openGroupExtra(extra, chat, device, identity);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    std::vector<std::optional<QString>> opened =
        co_await decodeDetached(std::move(extras), std::move(open), cancellation);
    co_return opened;
}

QCoro::Task<void> GroupConversationSender::fetchExtras()
{
    ConversationDirectory* directory = screen_.environment_.directory;
    if (!directory || !directory->context().settings() || !directory->context().identity()) co_return;
    const CancellationToken lifetime = screen_.lifetime_.token();
    std::vector<parlume::MessageExtra> list;
    try {
        const parlume::MessageExtrasClient extras(directory->context().settings()->relayConfiguration(),
                                                  screen_.group());
        list = co_await extras.extras(screen_.state_.extraCursor, lifetime);
    } catch (const parlume::CancelledError&) {
        throw;
    } catch (const std::exception&) {
        co_return;
    }
    lifetime.throwIfCancelled();
    if (list.empty()) co_return;
    // A sender the group record lacks (a member just added): the groups are read once more
    // before the extra is given up for good.
    const auto unknown = [&] {
        const VerifiedGroup known = screen_.currentGroup();
        return std::any_of(list.begin(), list.end(), [&](const parlume::MessageExtra& extra) {
            return !known.details.group.findMember(extra.packet.sender);
        });
    };
    if (unknown()) {
        try {
            co_await directory->groupSync().refreshGroups(lifetime);
        } catch (const parlume::CancelledError&) {
            throw;
        } catch (const std::exception&) {
        }
        lifetime.throwIfCancelled();
    }
    const parlume::GroupChat chat = screen_.currentGroup().details.group;
    const QUuid own = screen_.device();
    const parlume::DeviceIdentity identity = *directory->context().identity();
    const auto texts = co_await openExtras(list, chat, own, identity, lifetime);
    lifetime.throwIfCancelled();
    screen_.state_.applyExtras(list, texts);
    screen_.refreshRows();
}

QCoro::Task<void> GroupConversationSender::sendDraft(DraftAttachment draft, std::optional<QUuid> replyTo)
{
    checkIdentity();
    const CancellationToken lifetime = screen_.lifetime_.token();
    const bool placed = draft.stickerPosition.has_value();
    GroupImageDraftOptions options;
    // The members the last page named; none known asks the relay.
    if (!screen_.state_.members.empty()) options.members = screen_.state_.members;
    options.target = replyTo;
    options.identityRejected = [this] {
        try {
            checkIdentity();
            return false;
        } catch (const MessagingError&) {
            return true;
        }
    };
    options.playSound = screen_.environment_.playSound;
    const parlume::DeviceIdentity identity = *screen_.environment_.directory->context().identity();
    QCoro::Task<void> sending = sendGroupAttachmentDrafts(std::move(draft), screen_.currentGroup(), screen_.client(),
                                                          identity, std::move(options));
    co_await std::move(sending);
    lifetime.throwIfCancelled();
    // A sticker stuck on a message leaves the transcript where it is.
    if (!placed) screen_.send_.transcriptLocalSend = QUuid::createUuid();
}

QCoro::Task<void> GroupConversationSender::dropSticker(DraftAttachment draft, parlume::StickerPosition position,
                                                       std::int64_t revision, QUuid message)
{
    const auto target = screen_.composerPart_.stickerTargetDraft();
    const bool isTarget = target && target->stickerID == draft.stickerID;
    if (revision != screen_.send_.attachmentRevision || !(isTarget || screen_.composerPart_.canSendSticker()))
        co_return;
    const auto held = screen_.state_.messages.find(message);
    if (held == screen_.state_.messages.end()) co_return;
    if (const auto& expiry = held->second.message.expiresAt; expiry && *expiry <= screen_.now()) co_return;
    const std::optional<QUuid> reply = screen_.send_.reply;
    const bool wasPlaced = draft.stickerPosition.has_value();
    DraftAttachment placed = draft;
    placed.stickerPosition = position;
    placed.draftStickerLayout = position;
    screen_.send_.sending = true;
    screen_.setError(std::nullopt);
    screen_.updateComposer();
    try {
        co_await sendDraft(std::move(placed), message);
    } catch (const parlume::CancelledError&) {
        throw;
    } catch (...) {
        screen_.send_.sending = false;
        screen_.updateComposer();
        throw;
    }
    if (screen_.environment_.directory)
        recordRecentSticker(screen_.environment_.directory->context().settingsStore(), screen_.device(), draft);
    // The composer's own sticker went: it leaves the composer, with the reply it was stuck by.
    if (isTarget && revision == screen_.send_.attachmentRevision) {
        if (wasPlaced && screen_.send_.reply == reply) {
            screen_.send_.reply.reset();
            screen_.send_.replyExcerpt.reset();
        }
        screen_.send_.sending = false;
        screen_.send_.choosingStickerTarget = false;
        screen_.composerPart_.setAttachment(std::nullopt);
    }
    screen_.send_.sending = false;
    screen_.updateComposer();
}

QCoro::Task<void> GroupConversationSender::moveSticker(QUuid message, parlume::StickerPosition position)
{
    co_await sendExtra(position.placementText(), parlume::MessageExtra::Kind::sticker, message);
}

void GroupConversationSender::sendSticker(DraftAttachment draft)
{
    if (!screen_.composerPart_.canSendSticker()) return;
    parlume::detach([](GroupConversationSender* self, DraftAttachment sticker) -> QCoro::Task<void> {
        try {
            const DraftAttachment sent = sticker;
            co_await self->sendDraft(std::move(sticker), std::nullopt);
            if (self->screen_.environment_.directory) {
                recordRecentSticker(self->screen_.environment_.directory->context().settingsStore(),
                                    self->screen_.device(), sent);
                self->screen_.environment_.directory->context().relayEvents().signal({RelayEvents::Topic::groups});
            }
        } catch (const parlume::CancelledError&) {
            throw;
        } catch (...) {
            self->screen_.setError(sendFailureText(std::current_exception()));
        }
    }(this, std::move(draft)));
}

QCoro::Task<void> GroupConversationSender::deleteForEveryone(std::vector<QUuid> messages)
{
    ConversationDirectory* directory = screen_.environment_.directory;
    if (!directory || !directory->context().settings()) co_return;
    const CancellationToken lifetime = screen_.lifetime_.token();
    const QUuid chat = screen_.group();
    for (const QUuid& id : messages) {
        try {
            co_await screen_.client().setLifetime(std::nullopt, chat, id, lifetime);
        } catch (const parlume::CancelledError&) {
            throw;
        } catch (...) {
            screen_.setError(sendFailureText(std::current_exception()));
            continue;
        }
        lifetime.throwIfCancelled();
        AttachmentPreviewCache::shared().removeEntry(id);
        if (const auto settings = directory->context().settings()) {
            const parlume::RelayConfiguration account = settings->relayConfiguration();
            co_await parlume::EncryptedImageCache::shared().expireImages(id, chat, account, true);
        }
        lifetime.throwIfCancelled();
        AttachmentImagePresenter::shared().discard(id);
        // Kept out for good: neither a page nor the archive brings it back.
        const std::set<QUuid> gone{id};
        screen_.state_.purge(gone);
        // Its preview too, when its stored copy had not come in yet: none will now.
        std::erase_if(screen_.send_.outgoingText,
                      [&](const OutgoingTextPreview& preview) { return preview.message.id == id; });
        screen_.refreshRows();
        const auto store = directory->history().offlineHistory();
        if (const auto history = store ? store->threads() : nullptr) {
            co_await history->removeMessages(gone, chat);
        }
        lifetime.throwIfCancelled();
    }
}

} // namespace zelvo
