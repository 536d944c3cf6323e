// The group screen's writing side: the composer bar filled from the screen's state, the send of
// what it holds through the stages every conversation's send goes through (its optimistic preview,
// its retry under the same id), the advance upload of a photo, the entry the send sheet sends
// through, wizz, extras, stickers, deletion for everyone and the header's wizz. Every path that
// sends asks the identity reviews first, inside the send itself, so no caller can skip them.

#include "ZelvoChat/Directory/ConversationSecurityLevel.h"
#include "ZelvoChat/GroupScreen/GroupConversationViewModel.h"
#include "ZelvoChat/Security/ConversationSecurityControl.h"

#include "ZelvoChat/Composer/ConversationDurationButton.h"
#include "ZelvoChat/Transcript/MessageLifetimeChooser.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Extras/MessageExtrasClient.h"
#include "ParlumeCore/Messages/SingleEmoji.h"
#include "ParlumeCore/Messages/StickerPosition.h"
#include "ZelvoChat/Attachments/AttachmentBubbleModel.h"
#include "ZelvoChat/Attachments/AttachmentImagePresenter.h"
#include "ZelvoChat/Attachments/AttachmentPreviewCache.h"
#include "ZelvoChat/Build/ApplicationError.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Composer/AttachmentSendSheetModel.h"
#include "ZelvoChat/Composer/ChatComposerBarModel.h"
#include "ZelvoChat/Composer/ComposerMediaDrawer.h"
#include "ZelvoChat/Composer/DroppedFiles.h"
#include "ZelvoChat/Composer/InlineMessageEditor.h"
#include "ZelvoChat/Composer/ScheduledSendsModel.h"
#include "ZelvoChat/Composer/VoiceRecorder.h"
#include "ZelvoChat/Conversation/ConversationSender.h"
#include "ZelvoChat/Conversation/DetachedBatch.h"
#include "ZelvoChat/Conversation/GroupImageDrafts.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/GroupScreen/GroupSendRules.h"
#include "ZelvoChat/GroupViews/GroupAvatarLayout.h"
#include "ZelvoChat/GroupViews/GroupManagementModel.h"
#include "ZelvoChat/Inbox/ConversationTyping.h"
#include "ZelvoChat/Platform/linux/GStreamerAudioCapture.h"
#include "ZelvoChat/Transcript/MessageRowBuilder.h"
#include "ZelvoChat/Transcript/PlacedStickerStore.h"
#include "ZelvoChat/Transcript/PrivateMeetingNotesLinksModel.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"
#include "ZelvoChat/Transcript/WizzButtonModel.h"

#include <algorithm>

namespace zelvo {

using parlume::CancellationToken;
using parlume::MessagingError;

// ----- Composer bar -------------------------------------------------------------------------------

void GroupConversationViewModel::setupComposer()
{
    // The order of construction matters: updateComposer returns early while composer_ is null, but
    // once it exists it reads recorder_ without a check. So recorder_ has to be created before
    // anything here can trigger a refresh, and the two explicit refreshes come last, when the
    // operations are installed.
    parlume::ContinuousClock& clock = *environment_.clock;
    const std::function<QDateTime()> currentDate = [this] { return now(); };
    composer_ = new ChatComposerBarModel(new ScheduledSendsModel(clock, currentDate), currentDate, this);
    if (environment_.directory) composer_->setSettings(&environment_.directory->settingsStore());
    recorder_ =
        new VoiceRecorder(environment_.audio ? *environment_.audio : GStreamerAudioCapture::system(), clock, this);
    connect(recorder_, &VoiceRecorder::failed, this, [this](const QString& failure) { setError(failure); });
    lifetimeChooser_ = new MessageLifetimeChooser(this);
    drawer_ = new ComposerMediaDrawer(this);
    // A sticker picked in the drawer goes out at once and does not become the composer's
    // attachment. When canSendSticker says no, the pick is dropped without an error.
    drawer_->setSendSticker([this](QString id) { sendSticker(catalogStickerDraft(id)); });
    editor_ = new InlineMessageEditor(clock, currentDate, this);
    if (environment_.directory) editor_->bar()->setSettings(&environment_.directory->settingsStore());
    // The bubbles take no sticker while an edit is open.
    connect(editor_, &InlineMessageEditor::stateChanged, this, &GroupConversationViewModel::updateStickers);
    wizz_ = new WizzButtonModel(clock, this);
    // Typing reports and meeting note links need the directory; without one, neither object is
    // created here.
    if (ConversationDirectory* directory = environment_.directory) {
        typing_ = new ConversationTyping(
            directory->relayEvents(), clock, [directory](const QUuid& id) { return directory->participantName(id); },
            this);
        typing_->setChat(group());
        meetingNotes_ = new PrivateMeetingNotesLinksModel(*directory, currentDate, this);
        meetingNotes_->setChat(group());
    }

    // What the field types becomes the draft, unless a message waits for its retry.
    connect(composer_, &ChatComposerBarModel::draftChanged, this, [this] {
        // The locked flag also covers a running send and the choice of a sticker's target. In
        // those states draft_ keeps its text and the next line writes it back to the bar, which
        // undoes what was typed.
        if (!composer_->inputs().locked) draft_.setText(composer_->draft());
        composer_->setDraft(draft_.text());
    });
    connect(&draft_, &ConversationDraft::textChanged, this, [this] {
        composer_->setDraft(draft_.text());
        // Emptiness is taken on the raw text here and on the trimmed text for typing. Three
        // spaces, for example, give empty = false, so a sticker draft can no longer be put on a
        // message, yet the typing report goes out as inactive.
        const bool empty = draft_.text().isEmpty();
        if (send_.attachment && send_.attachment->isSticker) send_.stickerDraftTextIsEmpty = empty;
        reportTyping(!draft_.text().trimmed().isEmpty());
        updateComposer();
    });
    connect(recorder_, &VoiceRecorder::stateChanged, this, &GroupConversationViewModel::updateComposer);
    if (environment_.video)
        connect(environment_.video, &VideoCallModel::stateChanged, this, &GroupConversationViewModel::updateHeader);
    // The level follows reviews, reports, published versions and the minute; the entry opens the identities.
    security_ = new ConversationSecurityControl(this);
    security_->setOpen(environment_.openSecurity);
    // The watch calls updateHeader on each change it reports, and that is where the level is
    // computed again and handed to security_.
    if (environment_.directory)
        securityWatch_ = std::make_unique<ConversationSecurityWatch>(
            *environment_.directory, this, [this] { updateHeader(); }, security_);

    ChatComposerBarModel::Operations operations;
    operations.send = [this] { submitComposer(std::nullopt, false); };
    operations.sendSilently = [this] { submitComposer(std::nullopt, true); };
    operations.schedule = [this](QDateTime date) { submitComposer(std::move(date), false); };
    // The choice belongs to the draft alone: resetComposer clears it. updateComposer passes it
    // beside state_.timer, which the bar receives separately as the default, so an empty choice is
    // not the same as a choice equal to the group's timer.
    operations.setLifetime = [this](std::optional<parlume::MessageLifetime> lifetime) {
        send_.draftLifetime = lifetime;
        updateComposer();
    };
    // The group's lifetime button; the composer shows no failure of it.
    operations.applyTimer = [this](parlume::ConversationTimer timer) {
        parlume::detach(setTimer(lifetimeOfTimer(timer)));
    };
    operations.cancelReply = [this] { setReply(std::nullopt); };
    operations.removeAttachment = [this] { setAttachment(std::nullopt); };
    operations.attachPhoto = [this](DraftAttachment draft) { setAttachment(std::move(draft)); };
    operations.dropFiles = [this](QList<QUrl> urls) {
        // Refused while a message waits, a recording runs, the sheet sends or anything but files
        // is dropped.
        if (!entry_.accepted || send_.pendingID || send_.sending || recorder_->active() || urls.isEmpty() ||
            !areLocalFiles(urls) || (sendSheet_ && sendSheet_->sendBusy()))
            return false;
        // The drop is answered with true before the files have been read. A file that turns out
        // unusable is reported later through setError by attachDroppedFiles.
        parlume::detach(attachDroppedFiles(std::move(urls)));
        return true;
    };
    operations.mention = [this](ComposerMention mention) { recordMention(std::move(mention)); };
    composer_->setOperations(std::move(operations));
    updateComposer();
    updateHeader();
}

// Offers the members found both in the group record, which gives their names, and in
// state_.members, leaving out this device. With a record of A, B and C, a state of B, C and D and
// C as this device, only B is offered: A is missing from the state, D from the record.
std::vector<ComposerMention> GroupConversationViewModel::mentionMembers() const
{
    std::vector<ComposerMention> members;
    if (!environment_.directory) return members;
    const QUuid own = device();
    for (const auto& member : currentGroup().details.group.members) {
        if (member.id == own) continue;
        if (std::find(state_.members.begin(), state_.members.end(), member.id) == state_.members.end()) continue;
        members.push_back(environment_.directory->mention(member.id, member.name));
    }
    return members;
}

// Picks the quoted text in a fixed order: the excerpt kept when the reply was chosen, then a fixed
// text if the message is not held, then its latest edit, then its content. The author comes from
// the held message alone, so a kept excerpt can appear with no author.
std::optional<ComposerReplyPreview> GroupConversationViewModel::replyPreview() const
{
    if (!send_.reply) return std::nullopt;
    ComposerReplyPreview preview;
    const auto held = state_.messages.find(*send_.reply);
    if (held != state_.messages.end())
        preview.author = held->second.message.outgoing ? ownReplyAuthorText : participantLabel(held->second.message);
    if (send_.replyExcerpt) {
        preview.excerpt = *send_.replyExcerpt;
        preview.stylesExcerpt = true;
    } else if (held == state_.messages.end()) {
        preview.excerpt = unavailableReplyText;
    } else if (const auto edited = MessageRowBuilder::latestEdit(held->second.message, &state_.decorations)) {
        // An answer to a corrected message quotes what its author wrote last.
        preview.excerpt = *edited;
        preview.stylesExcerpt = true;
    } else {
        preview.excerpt = held->second.message.content.previewText();
    }
    // Cancelling this reply would also take the sticker off the message, as setReply does, so the
    // preview is told beforehand.
    preview.detachingSticker = send_.attachment && send_.attachment->stickerPosition;
    preview.locked = send_.pendingID.has_value() || send_.sending;
    return preview;
}

// Rebuilds the bar's inputs as a whole from send_, state_, draft_ and the recorder. Code that
// changes one of the values read here has to call it afterwards, since the bar keeps the copy it
// was last given.
void GroupConversationViewModel::updateComposer()
{
    if (!composer_) return;
    ChatComposerBarModel::Inputs inputs;
    // While a message is being chosen for a sticker the bar is locked, because typed text would
    // make stickerTargetDraft return nothing and end the choice midway.
    const bool stickerTarget = send_.choosingStickerTarget && send_.attachment && send_.attachment->isSticker;
    inputs.locked = send_.pendingID.has_value() || send_.sending || stickerTarget;
    inputs.recording = recorder_->active();
    inputs.canSend = canSend();
    // A sticker placed on a message goes without text. The lock needs the reply, the attachment
    // and the position together, so cancelling the reply, which clears the position, gives the
    // field back.
    inputs.textLocked = send_.reply && send_.attachment && send_.attachment->stickerPosition;
    inputs.hasAttachment = send_.attachment.has_value();
    if (send_.attachment) inputs.attachmentName = send_.attachment->name;
    inputs.isSending = send_.sending;
    inputs.replyPreview = replyPreview();
    inputs.mentionMembers = mentionMembers();
    inputs.lifetime = send_.draftLifetime;
    inputs.defaultLifetime = state_.timer;
    inputs.conversationTimer = timerOfLifetime(state_.timer);
    inputs.updatingTimer = state_.updatingTimer;
    // The editor carries the same duration button as the bar, so it gets the same timer, the same
    // updating state and the same operation as applyTimer. The null check matters because editor_
    // is created after composer_.
    if (editor_)
        editor_->setConversationDuration(
            inputs.conversationTimer, inputs.updatingTimer,
            [this](parlume::ConversationTimer timer) { parlume::detach(setTimer(lifetimeOfTimer(timer))); });
    composer_->setInputs(std::move(inputs));
    updateStickers();
    auto* scheduled = composer_->scheduledSends();
    // A group not accepted yet asks the relay nothing, its scheduled sends neither.
    if (entry_.accepted && environment_.directory && environment_.directory->settings()) {
        scheduled->setClient(client().scheduledMessages(group()));
        scheduled->setRevision(send_.scheduleRevision);
    }
    Q_EMIT composerStateChanged();
}

// Mentions are keyed by member id, so mentioning the same person twice keeps one entry, the
// latest. They gather until resetComposer clears them.
void GroupConversationViewModel::recordMention(ComposerMention mention)
{
    const QUuid id = mention.id;
    send_.mentions[id] = std::move(mention);
}

void GroupConversationViewModel::setReply(std::optional<QUuid> message, std::optional<QString> excerpt)
{
    // The reply is part of what a running send carries, so it cannot change under it.
    if (send_.sending) return;
    // A sticker placed on the message it answered comes off with the reply.
    if (!message && send_.attachment && send_.attachment->stickerPosition) {
        // The attachment is replaced directly and not through setAttachment: it is still the same
        // draft, so attachmentRevision does not move and the focus is left alone. Only
        // stickerPosition is cleared; draftStickerLayout stays as it was.
        DraftAttachment unplaced = *send_.attachment;
        unplaced.stickerPosition.reset();
        send_.attachment = std::move(unplaced);
    }
    send_.reply = message;
    // An excerpt without a message is dropped. A message without an excerpt is fine: replyPreview
    // then works the text out from the held message on each refresh.
    send_.replyExcerpt = message ? std::move(excerpt) : std::nullopt;
    updateComposer();
}

void GroupConversationViewModel::replyToRow(int row)
{
    const auto& rows = rows_->rows();
    // The index comes from the view and may be out of range, and some rows carry no message; in
    // both cases nothing happens.
    if (row < 0 || std::size_t(row) >= rows.size() || !rows[std::size_t(row)].message) return;
    const ConversationMessage& message = *rows[std::size_t(row)].message;
    // Passing the excerpt fixes the quote now, so the preview still has its text if the message
    // later leaves state_.messages.
    setReply(message.id, message.content.previewText());
    composer_->requestFocus();
}

// ----- State --------------------------------------------------------------------------------------

QUuid GroupConversationViewModel::device() const
{
    // A null id stands for "no account settings yet". client() is reached only once the settings
    // are known to exist.
    if (!environment_.directory || !environment_.directory->settings()) return {};
    return client().door.device();
}

void GroupConversationViewModel::setError(std::optional<QString> error)
{
    // The signal goes out only on a real change. send_.error is more than display text:
    // sendSheetDraft reads it after a send to learn whether that send failed.
    if (send_.error == error) return;
    send_.error = std::move(error);
    Q_EMIT composerStateChanged();
}

void GroupConversationViewModel::acknowledgeError()
{
    setError(std::nullopt);
}

void GroupConversationViewModel::playSound(const QString& slot) const
{
    if (environment_.playSound) environment_.playSound(slot);
}

// A pending retry does not by itself forbid sending, since sending again is how it is retried. An
// attachment is enough without text, while text alone must hold more than spaces: "  " gives false
// with no attachment and true with one, provided the group has members and nothing is sending or
// recording.
bool GroupConversationViewModel::canSend() const
{
    if (send_.sending || recorder_->active()) return false;
    if (send_.choosingStickerTarget) {
        const bool stickerDraft =
            send_.attachment && send_.attachment->isSticker && send_.stickerDraftTextIsEmpty && !send_.pendingID;
        if (!stickerDraft) return false;
    }
    if (state_.members.empty()) return false;
    if (send_.attachment) return true;
    return !draft_.text().trimmed().isEmpty();
}

// Throws invalidGroup when the directory, identity or settings are missing, and
// conversationIdentityRejected when a member's key has changed or is compromised. Returning
// normally therefore also proves those three exist, and the senders below dereference them on that
// ground. Removing a call to it removes that guarantee too.
void GroupConversationViewModel::checkIdentity() const
{
    const ConversationDirectory* directory = environment_.directory;
    if (!directory || !directory->identity() || !directory->settings())
        throw MessagingError(MessagingError::Case::invalidGroup);
    if (ConversationIdentityReview::hasChangedOrCompromisedKey(
            header_.securityMembers(), directory->identity()->publicKeyText(), directory->settingsStore()))
        throw MessagingError(MessagingError::Case::conversationIdentityRejected);
}

void GroupConversationViewModel::reportTyping(bool active)
{
    // Only the active report is held back, for a group not yet accepted or during a send. The
    // inactive one passes in both cases, so a typing notice already shown to others can be
    // withdrawn whenever the field empties or the screen is left.
    if (active && (!entry_.accepted || send_.sending)) return;
    ConversationDirectory* directory = environment_.directory;
    if (!directory || !directory->settings()) return;
    directory->relayEvents().setTyping(group(), directory->settings()->relayConfiguration(),
                                       {.group = true, .active = active});
}

// ----- Attachment and advance upload --------------------------------------------------------------

void GroupConversationViewModel::discardUpload(const std::shared_ptr<DraftPhotoUpload>& upload)
{
    discardDraftPhotoUpload(upload);
}

// Replaces or clears the composer's attachment together with its album and its advance upload,
// which have to stay in step. An upload handed in is owned from here on: it is kept with the
// draft, or discarded when a pending message blocks the change.
void GroupConversationViewModel::setAttachment(std::optional<DraftAttachment> draft,
                                               std::optional<parlume::PhotoAlbum> album,
                                               std::shared_ptr<DraftPhotoUpload> upload)
{
    // The message waiting for its retry keeps its attachment.
    if (send_.pendingID) {
        discardUpload(upload);
        return;
    }
    // stickerID serves as the draft's identity here, sticker or not. Setting draft A again without
    // an upload leaves A's upload running; setting B discards it and makes room for B's. An upload
    // passed in replaces the current one unless both are the same object, which must not be
    // discarded.
    const auto currentID = send_.attachment ? std::optional(send_.attachment->stickerID) : std::nullopt;
    const auto newID = draft ? std::optional(draft->stickerID) : std::nullopt;
    if (currentID != newID || upload) {
        if (send_.draftPhotoUpload != upload) discardUpload(send_.draftPhotoUpload);
        send_.draftPhotoUpload = std::move(upload);
    }
    // The count rises on every accepted change, even when the same draft is set again. dropSticker
    // compares it to notice that the composer changed while a sticker was being dragged or sent.
    ++send_.attachmentRevision;
    if (draft && draft->isSticker) send_.stickerDraftTextIsEmpty = draft_.text().isEmpty();
    send_.attachment = std::move(draft);
    send_.draftAlbum = album;
    // An upload is prepared only when none was kept or handed in, so one photo is not uploaded
    // twice. prepareUpload answers null for other kinds of file, which leaves the attachment
    // without an advance upload.
    if (!send_.pendingID && !send_.draftPhotoUpload && send_.attachment)
        send_.draftPhotoUpload = prepareUpload(*send_.attachment);
    updateComposer();
    composer_->requestFocus();
}

// Starts uploading a photo before the user sends it. Null is an ordinary answer, given for files
// that are not images, for stickers and when checkIdentity refuses; the refusal shows no error
// here because the send asks again and reports it.
std::shared_ptr<DraftPhotoUpload> GroupConversationViewModel::prepareUpload(const DraftAttachment& draft,
                                                                            std::shared_ptr<DraftPhotoUpload> after)
{
    if (draft.kind != parlume::MessageFile::Kind::image || draft.isSticker) return nullptr;
    // Nothing is staged on the relay while a member's key is in doubt.
    try {
        checkIdentity();
    } catch (const MessagingError&) {
        return nullptr;
    }
    // client() needs the directory's settings, and the check just passed has established that they
    // exist.
    const parlume::GroupClient groups = client();
    // The same id names the attachment request and the upload object, so both must be given this
    // one value.
    const QUuid id = QUuid::createUuid();
    parlume::AttachmentDraftTransport transport{groups.door, groups.attachmentRequest(group(), id)};
    auto upload = std::make_shared<DraftPhotoUpload>(id, std::move(transport), *environment_.clock);
    DraftPhotoUpload::start(upload, draft, std::move(after));
    return upload;
}

// Puts the sheet's file and caption in the composer and sends them by the ordinary route. A normal
// return means the message went; every failure comes back as an exception, which is what tells the
// sheet to keep the file.
QCoro::Task<void> GroupConversationViewModel::sendSheetDraft(DraftAttachment draft, QString caption,
                                                             std::optional<parlume::PhotoAlbum> album, bool photoBatch,
                                                             std::shared_ptr<DraftPhotoUpload> upload)
{
    // The flag stays up after this call, between the photos of a batch; sheetClosed lowers it.
    send_.transferringPhotoBatch = photoBatch;
    // A message waiting for its retry holds the composer: the file stays in the sheet rather
    // than being reported sent while the old message goes out in its place.
    if (send_.pendingID || send_.sending) {
        discardUpload(upload);
        throw ApplicationError(ApplicationError::pendingRetryText);
    }
    // The sheet's file never reaches the relay while a member's key is in doubt.
    checkIdentity();
    // From here the sheet's file and caption take the place of what the composer held. canSend is
    // asked after both are in, since it judges the composer as it stands, and it still refuses
    // when the group has no known members.
    setAttachment(std::move(draft), album, std::move(upload));
    draft_.setText(caption);
    if (!canSend()) throw MessagingError(MessagingError::Case::invalidGroup);
    const CancellationToken lifetime = lifetime_.token();
    co_await send({.quietly = photoBatch});
    // The token was copied into a local before the wait, so it can be asked without reading
    // lifetime_ again. This check has to come before send_ is touched.
    lifetime.throwIfCancelled();
    // send does not throw for an ordinary failure but leaves its text in send_.error, so that
    // field is the result to read.
    if (!send_.error) co_return;
    // The sheet shows the failure and keeps the file to send it again itself: the composer lets
    // the message go rather than hold it for a retry of its own, which would send the file twice.
    const QString failure = *send_.error;
    // The upload is discarded first because resetComposer merely lets go of the pointer. The reset
    // also clears pendingID; otherwise the sheet's next attempt would be turned away at the top of
    // this method with the pending retry text. The failure text was copied earlier because
    // setError clears it.
    discardUpload(send_.draftPhotoUpload);
    resetComposer();
    draft_.setText(QString());
    setError(std::nullopt);
    updateComposer();
    throw ApplicationError(failure);
}

void GroupConversationViewModel::sheetClosed()
{
    send_.transferringPhotoBatch = false;
    updateComposer();
}

void GroupConversationViewModel::openSendSheet(std::vector<DraftAttachment> files)
{
    // At most one sheet exists at a time: an open one is closed first, and its uploads are
    // discarded with it.
    closeSendSheet();
    AttachmentSendSheetModel::Actions actions;
    actions.prepare = [this](const DraftAttachment& draft, std::shared_ptr<DraftPhotoUpload> earlier) {
        return prepareUpload(draft, std::move(earlier));
    };
    actions.send = [this](DraftAttachment draft, QString text, std::optional<parlume::PhotoAlbum> album,
                          bool photoBatch, std::shared_ptr<DraftPhotoUpload> upload) {
        return sendSheetDraft(std::move(draft), std::move(text), std::move(album), photoBatch, std::move(upload));
    };
    actions.playUpload = [this] { playSound(QStringLiteral("upload")); };
    // The text being written goes along as the sheet's starting text, while draft_ keeps it until
    // sendSheetDraft replaces it with the caption.
    sendSheet_ = new AttachmentSendSheetModel(std::move(files), draft_.text(), std::move(actions), this);
    connect(sendSheet_, &AttachmentSendSheetModel::dismissRequested, this, &GroupConversationViewModel::closeSendSheet);
    Q_EMIT sendSheetChanged();
}

void GroupConversationViewModel::closeSendSheet()
{
    if (!sendSheet_) return;
    // The member is emptied before anything else runs, so a second call made from one of the
    // signals below returns at once. The sheet is deleted later and not here because this slot can
    // run inside the sheet's own dismissRequested signal, and deleting the sender during its
    // signal would leave it returning into a destroyed object.
    AttachmentSendSheetModel* sheet = std::exchange(sendSheet_, nullptr);
    sheet->discardUploads();
    sheetClosed();
    Q_EMIT sendSheetChanged();
    sheet->deleteLater();
}

QCoro::Task<void> GroupConversationViewModel::attachDroppedFiles(QList<QUrl> urls)
{
    const CancellationToken lifetime = lifetime_.token();
    try {
        QCoro::Task<DroppedAttachments> preparing = prepareDraftAttachments(std::move(urls));
        DroppedAttachments dropped = co_await parlume::guarded(lifetime, std::move(preparing));
        std::vector<DraftAttachment> drafts = std::move(dropped.files);
        // One usable file goes straight into the composer, two or more open the sheet, and none
        // leaves everything as it was.
        if (drafts.size() == 1)
            setAttachment(std::move(drafts.front()));
        else if (!drafts.empty())
            openSendSheet(std::move(drafts));
    } catch (const MessagingError& error) {
        setError(error.description());
    }
}

void GroupConversationViewModel::sendVoiceRecording()
{
    // Without this test a pending message would go out again in place of the recording:
    // setAttachment ignores a new file while pendingID is set, and submitComposer would then send
    // what the composer still holds.
    if (send_.pendingID || send_.sending) return;
    try {
        setAttachment(recorder_->makeVoiceDraft());
    } catch (const MessagingError& error) {
        setError(error.description());
        return;
    } catch (const std::exception&) {
        setError(MessagingError(MessagingError::Case::invalidFile).description());
        return;
    }
    submitComposer(std::nullopt, false);
}

// ----- Send (the stages of the send: GroupConversationViewModelSendStages.cpp) --------------------

void GroupConversationViewModel::submitComposer(std::optional<QDateTime> scheduledAt, bool silent)
{
    // Checking before the coroutine starts turns a refusal into an error on the screen at once,
    // with no send begun and the draft untouched.
    try {
        checkIdentity();
    } catch (const MessagingError&) {
        setError(sendFailureText(std::current_exception()));
        return;
    }
    parlume::detach(send({.scheduledAt = std::move(scheduledAt), .silent = silent}));
}

// Ends a send either way. When restoring, the optimistic preview with this id is removed and the
// text returns to the field, but only if the field is empty: if "Hi" failed while "Wait" was being
// typed, "Wait" stays and "Hi" is not put back.
void GroupConversationViewModel::finishSend(bool restoring, const QUuid& id, const QString& text)
{
    if (restoring) {
        std::erase_if(send_.outgoingText, [&](const OutgoingTextPreview& preview) { return preview.message.id == id; });
        // Text typed meanwhile is never replaced.
        if (draft_.text().isEmpty()) draft_.setText(text);
    }
    send_.sending = false;
    refreshRows();
}

// Empties what a message is made of, but not the draft text, the error, the sending flag or
// attachmentRevision; the caller handles those and refreshes the bar. draftPhotoUpload is released
// without being discarded, so an upload that is no longer wanted has to go through discardUpload
// first.
void GroupConversationViewModel::resetComposer()
{
    send_.pendingDate.reset();
    send_.draftLifetime.reset();
    send_.pendingID.reset();
    send_.pendingFile.reset();
    send_.pendingVoiceExcerpt.reset();
    send_.attachment.reset();
    send_.draftAlbum.reset();
    send_.draftPhotoUpload.reset();
    send_.reply.reset();
    send_.replyExcerpt.reset();
    send_.mentions.clear();
}

// ----- Wizz, extras, stickers ---------------------------------------------------------------------

QCoro::Task<void> GroupConversationViewModel::sendWizz()
{
    // The wizz goes to postToGroup directly and leaves the composer, its draft and its pending
    // message alone. It takes a new id each time, so pressing again sends another wizz and does
    // not retry the last one.
    checkIdentity();
    parlume::GroupSendOptions options;
    // A wizz lives a minute, whatever the group's timer.
    options.lifetime = parlume::MessageLifetime::oneMinute;
    options.wizz = true;
    co_await postToGroup(parlume::GroupPost::make(parlume::MessageContent::wizzText()), QUuid::createUuid(),
                         std::move(options));
}

QCoro::Task<void> GroupConversationViewModel::postToGroup(parlume::GroupPost post, QUuid id,
                                                          parlume::GroupSendOptions options)
{
    // Everything the request needs is copied before it leaves: the screen may change meanwhile.
    const CancellationToken lifetime = lifetime_.token();
    const parlume::GroupChat chat = currentGroup().details.group;
    const std::vector<QUuid> recipients = state_.members;
    // Neither the directory nor the identity is tested here: a caller must have passed
    // checkIdentity first, as sendWizz does.
    const parlume::DeviceIdentity identity = *environment_.directory->identity();
    const parlume::GroupClient groups = client();
    co_await groups.send(std::move(post), id, chat, recipients, identity, std::move(options), lifetime);
    lifetime.throwIfCancelled();
}

// Seals an edit or a sticker placement for the people who received a given message. The relay
// names those recipients and the group record supplies the member entries to seal for. If it names
// A, B and X and the record holds only A and B, the loop throws at X and nothing is sent to A or B
// either.
QCoro::Task<void> GroupConversationViewModel::sendExtra(QString payload, parlume::MessageExtra::Kind kind,
                                                        QUuid message)
{
    checkIdentity();
    const CancellationToken lifetime = lifetime_.token();
    const parlume::MessageExtrasClient extras(environment_.directory->settings()->relayConfiguration(), group());
    const std::vector<QUuid> recipients = co_await extras.recipients(message, lifetime);
    lifetime.throwIfCancelled();
    // Only members of the group as this device knows it get the extra: a stranger the relay
    // names stops it before anything is sealed.
    const VerifiedGroup known = currentGroup();
    std::vector<parlume::GroupChat::Member> members;
    for (const QUuid& id : recipients) {
        const auto* member = known.details.group.findMember(id);
        if (!member) throw MessagingError(MessagingError::Case::invalidGroup);
        members.push_back(*member);
    }
    const parlume::DeviceIdentity identity = *environment_.directory->identity();
    co_await extras.send(payload, kind, message, members, identity, lifetime);
    lifetime.throwIfCancelled();
    // For the other kinds the list is read again, so that what the relay now holds beyond
    // extraCursor reaches the rows. fetchExtras ends quietly when that list cannot be loaded, so
    // an extra that was sent is not reported as failed because of it.
    if (kind != parlume::MessageExtra::Kind::sticker) {
        co_await fetchExtras();
    }
}

// Works on copies of the group, device and identity and captures no pointer to the view model,
// because the opening runs on another thread. An extra that cannot be opened yields an empty entry
// and does not end the batch, so the caller can still match texts to extras.
QCoro::Task<std::vector<std::optional<QString>>>
GroupConversationViewModel::openExtras(std::vector<parlume::MessageExtra> extras, parlume::GroupChat chat, QUuid device,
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

QCoro::Task<void> GroupConversationViewModel::fetchExtras()
{
    ConversationDirectory* directory = environment_.directory;
    // With no directory, settings or identity there is nothing to ask or open with, and that is
    // not treated as an error.
    if (!directory || !directory->settings() || !directory->identity()) co_return;
    const CancellationToken lifetime = lifetime_.token();
    std::vector<parlume::MessageExtra> list;
    try {
        const parlume::MessageExtrasClient extras(directory->settings()->relayConfiguration(), group());
        // Only extras after the cursor are asked for. Failing here returns before applyExtras, so
        // this method has handed nothing to state_ and a later fetch can ask for the same extras
        // again. Cancellation has its own handler, ahead of the general one, so that it still
        // reaches the caller.
        list = co_await extras.extras(state_.extraCursor, lifetime);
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
        // The group is looked up inside the lambda, at the time of the call, and not captured once
        // outside it.
        const VerifiedGroup known = currentGroup();
        return std::any_of(list.begin(), list.end(), [&](const parlume::MessageExtra& extra) {
            return !known.details.group.findMember(extra.packet.sender);
        });
    };
    if (unknown()) {
        try {
            // A failed refresh is not fatal: the extras are then opened with the record already
            // held, and those that cannot be opened come out empty.
            co_await directory->refreshGroups(lifetime);
        } catch (const parlume::CancelledError&) {
            throw;
        } catch (const std::exception&) {
        }
        lifetime.throwIfCancelled();
    }
    // Read again after the refresh, so a member it has just added is in the copy used for opening.
    const parlume::GroupChat chat = currentGroup().details.group;
    const QUuid own = device();
    const parlume::DeviceIdentity identity = *directory->identity();
    // The list is copied into the call and not moved, because applyExtras needs it afterwards
    // together with the texts.
    const auto texts = co_await openExtras(list, chat, own, identity, lifetime);
    lifetime.throwIfCancelled();
    state_.applyExtras(list, texts);
    refreshRows();
}

QCoro::Task<void> GroupConversationViewModel::sendDraft(DraftAttachment draft, std::optional<QUuid> replyTo)
{
    checkIdentity();
    const CancellationToken lifetime = lifetime_.token();
    // Noted before the draft is moved into the sending task below, after which it can no longer be
    // read.
    const bool placed = draft.stickerPosition.has_value();
    GroupImageDraftOptions options;
    // The members the last page named; none known asks the relay.
    if (!state_.members.empty()) options.members = state_.members;
    options.target = replyTo;
    // Lets the sending task ask again while it runs: each call repeats the check against the
    // current keys, so a key that changes after the first line of this method is still noticed. A
    // directory, identity or settings gone by then also counts as rejected.
    options.identityRejected = [this] {
        try {
            checkIdentity();
            return false;
        } catch (const MessagingError&) {
            return true;
        }
    };
    options.playSound = environment_.playSound;
    const parlume::DeviceIdentity identity = *environment_.directory->identity();
    QCoro::Task<void> sending =
        sendGroupAttachmentDrafts(std::move(draft), currentGroup(), client(), identity, std::move(options));
    co_await std::move(sending);
    // Since this throws on cancellation, callers that continue after awaiting sendDraft may use
    // the view model again.
    lifetime.throwIfCancelled();
    // A sticker stuck on a message leaves the transcript where it is.
    if (!placed) send_.transcriptLocalSend = QUuid::createUuid();
}

// Returns a copy of the composer's sticker if it may still be put on a message: no recording, no
// pending or running send, and no text beside it. The choosing mode, placeSticker and dropSticker
// all rest on this one test.
std::optional<DraftAttachment> GroupConversationViewModel::stickerTargetDraft() const
{
    if (recorder_->active() || send_.pendingID || send_.sending || !send_.stickerDraftTextIsEmpty) return std::nullopt;
    if (!send_.attachment || !send_.attachment->isSticker) return std::nullopt;
    return send_.attachment;
}

// Governs stickers that go out without the composer. An attachment already in the composer blocks
// them, but text does not: a half-written message stays in the field while the sticker is sent.
bool GroupConversationViewModel::canSendSticker() const
{
    // Nothing goes while one of the group's messages is being edited in place.
    return conversationEnabled_ && !recorder_->active() && !(editor_ && editor_->active()) && !send_.sending &&
           !send_.pendingID && !send_.attachment && !state_.members.empty();
}

void GroupConversationViewModel::setChoosingStickerTarget(bool choosing)
{
    // The request is granted only if a sticker qualifies; otherwise the mode ends up off, even
    // when asked to turn on.
    send_.choosingStickerTarget = choosing && stickerTargetDraft().has_value();
    updateComposer();
}

void GroupConversationViewModel::placeSticker(const QUuid& draft, parlume::StickerPosition position,
                                              const QUuid& message)
{
    auto target = stickerTargetDraft();
    // The sticker may have been replaced or removed while the user was choosing a message, so its
    // id must still match the one being placed.
    if (!target || target->stickerID != draft) throw MessagingError(MessagingError::Case::invalidFile);
    target->stickerPosition = position;
    target->draftStickerLayout = position;
    // The stickerID has not changed, so setAttachment treats this as the same draft with a new
    // position. The chosen message is then held as the reply, which is why cancelling that reply
    // takes the sticker off again.
    setAttachment(std::move(*target));
    send_.reply = message;
    send_.replyExcerpt.reset();
    send_.choosingStickerTarget = false;
    updateComposer();
}

void GroupConversationViewModel::removeDraft(const DraftAttachment& draft)
{
    // A placed sticker's reply exists to name its target, so it leaves with the sticker. For any
    // other draft the reply was chosen separately and stays.
    if (draft.stickerPosition) {
        send_.reply.reset();
        send_.replyExcerpt.reset();
    }
    send_.choosingStickerTarget = false;
    setAttachment(std::nullopt);
}

QCoro::Task<void> GroupConversationViewModel::dropSticker(DraftAttachment draft, parlume::StickerPosition position,
                                                          std::int64_t revision, QUuid message)
{
    // Handles two cases: the composer's own sticker dragged onto a message, and one from elsewhere
    // while the composer holds no attachment. The revision ties the drop to the composer as it was
    // when the drag took it: if the drag carries 4 and an attachment change has made it 5, the
    // drop is ignored.
    const auto target = stickerTargetDraft();
    const bool isTarget = target && target->stickerID == draft.stickerID;
    if (revision != send_.attachmentRevision || !(isTarget || canSendSticker())) co_return;
    // The message may have been deleted or have expired during the drag; a sticker for it would
    // have nothing to sit on.
    const auto held = state_.messages.find(message);
    if (held == state_.messages.end()) co_return;
    if (const auto& expiry = held->second.message.expiresAt; expiry && *expiry <= now()) co_return;
    const std::optional<QUuid> reply = send_.reply;
    const bool wasPlaced = draft.stickerPosition.has_value();
    // The position goes on a copy, because the draft as it was given is what the recent stickers
    // record further down.
    DraftAttachment placed = draft;
    placed.stickerPosition = position;
    placed.draftStickerLayout = position;
    // Set before the first wait, so that canSend, canSendSticker and setReply refuse anything else
    // until this sticker has gone. On cancellation the flag is left alone and the exception passes
    // through without touching the view model.
    send_.sending = true;
    setError(std::nullopt);
    updateComposer();
    try {
        co_await sendDraft(std::move(placed), message);
    } catch (const parlume::CancelledError&) {
        throw;
    } catch (...) {
        send_.sending = false;
        updateComposer();
        throw;
    }
    if (environment_.directory) recordRecentSticker(environment_.directory->settingsStore(), device(), draft);
    // The composer's own sticker went: it leaves the composer, with the reply it was stuck by.
    if (isTarget && revision == send_.attachmentRevision) {
        if (wasPlaced && send_.reply == reply) {
            send_.reply.reset();
            send_.replyExcerpt.reset();
        }
        send_.sending = false;
        send_.choosingStickerTarget = false;
        setAttachment(std::nullopt);
    }
    send_.sending = false;
    updateComposer();
}

QCoro::Task<void> GroupConversationViewModel::moveSticker(QUuid message, parlume::StickerPosition position)
{
    // A move is sent as an extra on the message, with the position written as text. sendExtra does
    // not read the extras back for this kind.
    co_await sendExtra(position.placementText(), parlume::MessageExtra::Kind::sticker, message);
}

void GroupConversationViewModel::sendSticker(DraftAttachment draft)
{
    if (!canSendSticker()) return;
    // The lambda captures nothing and takes its values as parameters on purpose. Parameters are
    // copied into the coroutine's own frame, whereas captures would live in the temporary lambda,
    // which is destroyed as soon as this statement ends, while the coroutine may still be waiting.
    parlume::detach([](GroupConversationViewModel* self, DraftAttachment sticker) -> QCoro::Task<void> {
        try {
            const DraftAttachment sent = sticker;
            co_await self->sendDraft(std::move(sticker), std::nullopt);
            if (self->environment_.directory) {
                recordRecentSticker(self->environment_.directory->settingsStore(), self->device(), sent);
                self->environment_.directory->relayEvents().signal({RelayEvents::Topic::groups});
            }
        } catch (const parlume::CancelledError&) {
            throw;
        } catch (...) {
            self->setError(sendFailureText(std::current_exception()));
        }
    }(this, std::move(draft)));
}

// ----- Deletion -----------------------------------------------------------------------------------

void GroupConversationViewModel::markForDeletion(std::vector<QUuid> messages)
{
    // Only notes what the user is asked to confirm; confirmDeletion starts the work and
    // cancelDeletion forgets it.
    send_.deleting = std::move(messages);
    Q_EMIT composerStateChanged();
}

bool GroupConversationViewModel::rowDeletable(int row) const
{
    const auto& rows = rows_->rows();
    // Also the bounds check for the other row actions: editRow, changeRowLifetime and
    // askRowDeletion index the rows directly once this has returned true.
    if (row < 0 || std::size_t(row) >= rows.size()) return false;
    const MessageRow& shown = rows[std::size_t(row)];
    // A preview is not on the relay yet.
    return shown.message && shown.message->outgoing && state_.messages.contains(shown.message->id);
}

bool GroupConversationViewModel::rowEditable(int row) const
{
    if (!rowDeletable(row) || !entry_.accepted || send_.pendingID || send_.sending || recorder_->active()) return false;
    const MessageRow& shown = rows_->rows()[std::size_t(row)];
    const auto& file = shown.message->content.file;
    // A voice message has no text of its own to edit; its transcript is corrected through
    // correctRowTranscript.
    return shown.kind == MessageRow::Kind::message && !(file && file->kind == parlume::MessageFile::Kind::voice);
}

void GroupConversationViewModel::editRow(int row)
{
    if (!rowEditable(row)) return;
    const MessageRow& shown = rows_->rows()[std::size_t(row)];
    // The message id is copied into the callback, since rows can be rebuilt or move while the
    // editor is open and an index would then point elsewhere.
    editor_->begin(shown.text, false, [this, message = shown.message->id](QString text) {
        return sendExtra(std::move(text), parlume::MessageExtra::Kind::edit, message);
    });
}

// Does not ask who sent the message, unlike rowEditable: a received voice message qualifies as
// soon as its transcript exists.
bool GroupConversationViewModel::rowTranscriptCorrectable(int row) const
{
    if (row < 0 || std::size_t(row) >= rows_->rows().size() || !attachments_) return false;
    const MessageRow& shown = rows_->rows()[std::size_t(row)];
    if (shown.kind != MessageRow::Kind::message || !shown.message) return false;
    const VoiceTranscriptViewModel* voice = attachments_->voice(shown.message->id);
    return voice && voice->hasTranscript();
}

void GroupConversationViewModel::correctRowTranscript(int row)
{
    if (!rowTranscriptCorrectable(row)) return;
    VoiceTranscriptViewModel* voice = attachments_->voice(rows_->rows()[std::size_t(row)].message->id);
    // QPointer turns null if the voice model is deleted while the editor is open, where a plain
    // pointer would dangle.
    editor_->begin(voice->transcriptText(), true, [voice = QPointer(voice)](QString text) {
        return VoiceTranscriptViewModel::correct(voice, std::move(text));
    });
}

// The index must already have been checked, as both callers do through rowDeletable. A row can
// stand for several messages, and a deletion or lifetime change applies to each of them.
std::vector<QUuid> GroupConversationViewModel::rowMessages(int row) const
{
    std::vector<QUuid> messages;
    for (const ConversationMessage& message : rows_->rows()[std::size_t(row)].group)
        messages.push_back(message.id);
    return messages;
}

void GroupConversationViewModel::changeRowLifetime(int row)
{
    if (!rowDeletable(row)) return;
    const ConversationMessage& shown = *rows_->rows()[std::size_t(row)].message;
    lifetimeChooser_->open(rowMessages(row), MessageLifetimeChooser::sentLifetime(shown.sentAt, shown.expiresAt),
                           [this](std::vector<QUuid> ids, parlume::MessageLifetime lifetime) {
                               parlume::detach([](GroupConversationViewModel* self, std::vector<QUuid> chosen,
                                                  parlume::MessageLifetime to) -> QCoro::Task<void> {
                                   // Taken before the wait and asked after it, so that self is not
                                   // used for the error once the screen has ended. An ordinary
                                   // failure comes back as text and not as an exception;
                                   // cancellation ends the task quietly.
                                   const parlume::CancellationToken alive = self->lifetime_.token();
                                   std::optional<QString> failure;
                                   try {
                                       QCoro::Task<std::optional<QString>> changing =
                                           self->changeLifetime(to, std::move(chosen));
                                       failure = co_await std::move(changing);
                                   } catch (const parlume::CancelledError&) {
                                       co_return;
                                   }
                                   if (alive.isCancelled()) co_return;
                                   if (failure) self->setError(*failure);
                               }(this, std::move(ids), lifetime));
                           });
}

void GroupConversationViewModel::askRowDeletion(int row)
{
    if (!rowDeletable(row)) return;
    markForDeletion(rowMessages(row));
}

void GroupConversationViewModel::confirmDeletion()
{
    if (!send_.deleting) return;
    // The list is taken out and cleared before the deletion starts, so a second confirmation finds
    // nothing and cannot delete twice.
    std::vector<QUuid> messages = std::move(*send_.deleting);
    send_.deleting.reset();
    Q_EMIT composerStateChanged();
    parlume::detach(deleteForEveryone(std::move(messages)));
}

void GroupConversationViewModel::cancelDeletion()
{
    if (!send_.deleting) return;
    send_.deleting.reset();
    Q_EMIT composerStateChanged();
}

QCoro::Task<void> GroupConversationViewModel::deleteForEveryone(std::vector<QUuid> messages)
{
    ConversationDirectory* directory = environment_.directory;
    if (!directory || !directory->settings()) co_return;
    const CancellationToken lifetime = lifetime_.token();
    const QUuid chat = group();
    // Messages go one by one, and what this device holds of each is removed only after the relay
    // has agreed. If the second of three fails, its error is shown, it stays in the transcript,
    // and the third is still tried.
    for (const QUuid& id : messages) {
        try {
            // An empty lifetime is how the relay is told to delete the message.
            co_await client().setLifetime(std::nullopt, chat, id, lifetime);
        } catch (const parlume::CancelledError&) {
            throw;
        } catch (...) {
            setError(sendFailureText(std::current_exception()));
            continue;
        }
        lifetime.throwIfCancelled();
        AttachmentPreviewCache::shared().removeEntry(id);
        // Settings are read again for each message because they can disappear during the waits;
        // the cached images are then skipped and the rest of the removal continues.
        if (const auto settings = directory->settings()) {
            const parlume::RelayConfiguration account = settings->relayConfiguration();
            co_await parlume::EncryptedImageCache::shared().expireImages(id, chat, account, true);
        }
        lifetime.throwIfCancelled();
        AttachmentImagePresenter::shared().discard(id);
        // Kept out for good: neither a page nor the archive brings it back.
        const std::set<QUuid> gone{id};
        // The purge comes before refreshRows so that the rebuilt rows no longer contain the
        // message, and before the archive is touched, so the screen does not wait for storage.
        state_.purge(gone);
        // Its preview too, when its stored copy had not come in yet: none will now.
        std::erase_if(send_.outgoingText, [&](const OutgoingTextPreview& preview) { return preview.message.id == id; });
        refreshRows();
        const auto store = directory->offlineHistory();
        if (const auto history = store ? store->threads() : nullptr) {
            co_await history->removeMessages(gone, chat);
        }
        lifetime.throwIfCancelled();
    }
}

// ----- Header -------------------------------------------------------------------------------------

GroupAvatarPicture GroupConversationViewModel::avatar() const
{
    return header_.avatar();
}

void GroupConversationViewModel::updateHeader()
{
    if (!wizz_) return;
    WizzButtonModel::Send send;
    // Without settings the button receives an empty function, so sendWizz is not reachable from
    // it.
    if (environment_.directory && environment_.directory->settings())
        send = [this]() -> QCoro::Task<void> { return sendWizz(); };
    // The wizz needs a thread that has been received and at least two members: one member gives
    // false, two give true.
    wizz_->setConversation(group(), state_.receivedThread && state_.members.size() >= 2, std::move(send));
    if (security_) security_->setLevel(header_.securityLevel());
    Q_EMIT headerChanged();
}

void GroupConversationViewModel::setConversationEnabled(bool enabled)
{
    if (enabled == conversationEnabled_) return;
    conversationEnabled_ = enabled;
    // Disabling withdraws the typing notice and pauses the recording, which keeps what was
    // recorded; leave resets it instead.
    if (!enabled) {
        reportTyping(false);
        recorder_->pause();
    }
    updateComposer();
    Q_EMIT composerStateChanged();
}

// ----- Leaving ------------------------------------------------------------------------------------

void GroupConversationViewModel::leave()
{
    reportTyping(false);
    // A message that is on its way or waiting for its retry still needs its upload, so only an
    // unsent draft's upload is discarded. The sheet, if open, discards its own uploads when it
    // closes below.
    if (!send_.pendingID && !send_.sending) {
        discardUpload(send_.draftPhotoUpload);
        send_.draftPhotoUpload.reset();
    }
    closeSendSheet();
    if (recorder_) recorder_->reset();
    if (editor_) editor_->cancel();
}

} // namespace zelvo
