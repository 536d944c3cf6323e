// The group screen's composer: the composer bar filled from the screen's state, the reply and its
// preview, the mentions, the attachment and its advance upload, the send sheet, the group's timer,
// and the composer's sticker on messages (a sticker of the drawer dropped on a bubble or on the composer, stuck onto a
// message by a click, the keyboard or the message's menu, and the editor of its size and turn).

#include "ZelvoChat/GroupScreen/GroupConversationComposer.h"
#include "ZelvoChat/Composer/ComposerSpelling.h"

#include "ZelvoChat/GroupScreen/GroupConversationViewModel.h"

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Composer/AttachmentSendSheetModel.h"
#include "ZelvoChat/Composer/ComposerMediaDrawer.h"
#include "ZelvoChat/Composer/DroppedFiles.h"
#include "ZelvoChat/Composer/InlineMessageEditor.h"
#include "ZelvoChat/Composer/ScheduledSendsModel.h"
#include "ZelvoChat/Composer/VoiceRecorder.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/ConversationSecurityWatch.h"
#include "ZelvoChat/GroupScreen/GroupSendRules.h"
#include "ZelvoChat/Inbox/ConversationTyping.h"
#include "ZelvoChat/Platform/linux/GStreamerAudioCapture.h"
#include "ZelvoChat/Security/ConversationSecurityControl.h"
#include "ZelvoChat/Stickers/BuiltInSticker.h"
#include "ZelvoChat/Stickers/CatalogStickerDrag.h"
#include "ZelvoChat/Stickers/ShippedStickerArtwork.h"
#include "ZelvoChat/Transcript/MessageLifetimeChooser.h"
#include "ZelvoChat/Transcript/MessageRowBuilder.h"
#include "ZelvoChat/Transcript/PlacedStickerStore.h"
#include "ZelvoChat/Transcript/PrivateMeetingNotesLinksModel.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"
#include "ZelvoChat/Transcript/WizzButtonModel.h"
#include <algorithm>

#include <algorithm>

namespace zelvo {

using parlume::MessagingError;

// The accessors from here on hand out objects that the screen holds. setupComposer makes the
// composer, drawer, editor and recorder, so ask for them after it ran.
ChatComposerBarModel* GroupConversationComposer::composer() const
{
    return screen_.composer_;
}

ComposerMediaDrawer* GroupConversationComposer::drawer() const
{
    return screen_.drawer_;
}

InlineMessageEditor* GroupConversationComposer::editor() const
{
    return screen_.editor_;
}

VoiceRecorder* GroupConversationComposer::recorder() const
{
    return screen_.recorder_;
}

// setupComposer makes this one, and the meeting notes below, only when the environment has a
// directory, so a caller has to handle a group screen without them.
ConversationTyping* GroupConversationComposer::typing() const
{
    return screen_.typing_;
}

PrivateMeetingNotesLinksModel* GroupConversationComposer::meetingNotes() const
{
    return screen_.meetingNotes_;
}

const GroupComposerState& GroupConversationComposer::state() const
{
    return screen_.send_;
}

ConversationDraft& GroupConversationComposer::draft()
{
    return screen_.draft_;
}

// Each opening of the sheet makes a new object and closeSendSheet deletes the old one. Read it
// again after sendSheetChanged rather than keeping the pointer.
AttachmentSendSheetModel* GroupConversationComposer::sendSheet() const
{
    return screen_.sendSheet_;
}

bool GroupConversationComposer::choosingStickerTarget() const
{
    return screen_.send_.choosingStickerTarget;
}

void GroupConversationComposer::sendVoiceRecording()
{
    screen_.sender_.sendVoiceRecording();
}

// Returns the failure's text, or none both when the relay took the new timer and when the call was
// dropped. The composer's and the editor's buttons detach this task, so they never see that text.
QCoro::Task<std::optional<QString>> GroupConversationComposer::setTimer(parlume::MessageLifetime lifetime)
{
    GroupThreadState& state = screen_.state_;
    // A second choice while the first is on its way is dropped, not queued.
    if (state.updatingTimer) co_return std::nullopt;
    // Set before the first suspension: a second call made while the relay answers finds it and
    // leaves. updateComposer then shows the wait in the composer and in the open edit.
    state.updatingTimer = true;
    ++state.timerRevision;
    updateComposer();
    std::optional<QString> failure;
    try {
        const parlume::GroupClient groups = screen_.client();
        co_await groups.setTimer(lifetime, screen_.group(), screen_.lifetime_.token());
        // Reached only when the relay's answer came back without an exception, so after a failure
        // the group keeps the timer it had.
        state.timer = lifetime;
    } catch (const parlume::CancelledError&) {
        // The token belongs to the screen's lifetime. A cancelled task leaves here at once and
        // skips the steps below, which all use the screen.
        throw;
    } catch (const MessagingError& error) {
        failure = error.description();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // Success and failure both come through here, so a failed change frees the timer for another
    // try.
    state.updatingTimer = false;
    screen_.refreshRows();
    updateComposer();
    co_return failure;
}

// Makes the composer's objects, connects them, then fills them once. updateComposer does nothing
// without a composer but reads the recorder unchecked as soon as there is one, so no step between
// the two may call it. The screen is the parent of the objects made here.
void GroupConversationComposer::setupComposer()
{
    parlume::ContinuousClock& clock = *screen_.environment_.clock;
    const std::function<QDateTime()> currentDate = [this] { return screen_.now(); };
    screen_.composer_ = new ChatComposerBarModel(new ScheduledSendsModel(clock, currentDate), currentDate, &screen_);
    if (screen_.environment_.directory)
        screen_.composer_->spelling()->setSettings(&screen_.environment_.directory->context().settingsStore());
    screen_.recorder_ = new VoiceRecorder(
        screen_.environment_.audio ? *screen_.environment_.audio : GStreamerAudioCapture::system(), clock, &screen_);
    QObject::connect(screen_.recorder_, &VoiceRecorder::failed, &screen_,
                     [this](const QString& failure) { screen_.setError(failure); });
    screen_.lifetimeChooser_ = new MessageLifetimeChooser(&screen_);
    screen_.drawer_ = new ComposerMediaDrawer(&screen_);
    // A sticker chosen in the drawer goes out directly and never becomes the draft's attachment.
    // takeStickerDraft is the way that attaches one instead.
    screen_.drawer_->setSendSticker([this](QString id) { screen_.sender_.sendSticker(catalogStickerDraft(id)); });
    screen_.editor_ = new InlineMessageEditor(clock, currentDate, &screen_);
    if (screen_.environment_.directory)
        screen_.editor_->bar()->spelling()->setSettings(&screen_.environment_.directory->context().settingsStore());
    // The bubbles take no sticker while an edit is open.
    QObject::connect(screen_.editor_, &InlineMessageEditor::stateChanged, &screen_, [this] { updateStickers(); });
    screen_.wizz_ = new WizzButtonModel(clock, &screen_);
    if (ConversationDirectory* directory = screen_.environment_.directory) {
        screen_.typing_ = new ConversationTyping(
            directory->context().relayEvents(), clock,
            [directory](const QUuid& id) { return directory->names().participantName(id); }, &screen_);
        screen_.typing_->setChat(screen_.group());
        screen_.meetingNotes_ = new PrivateMeetingNotesLinksModel(*directory, currentDate, &screen_);
        screen_.meetingNotes_->setChat(screen_.group());
    }

    // What the field types becomes the draft, unless a message waits for its retry.
    QObject::connect(screen_.composer_, &ChatComposerBarModel::draftChanged, &screen_, [this] {
        // `locked` also holds during a send and while a sticker's target is chosen. The typed text
        // is then not stored, and the next line puts the kept draft back into the field, so a
        // keystroke changes nothing.
        if (!screen_.composer_->inputs().locked) screen_.draft_.setText(screen_.composer_->draft());
        screen_.composer_->setDraft(screen_.draft_.text());
    });
    QObject::connect(&screen_.draft_, &ConversationDraft::textChanged, &screen_, [this] {
        // The draft can also change without the field, so its text is written back here whatever
        // the source of the change.
        screen_.composer_->setDraft(screen_.draft_.text());
        const bool empty = screen_.draft_.text().isEmpty();
        // Followed only while a sticker is attached. setAttachment takes the first value when the
        // sticker arrives, and together they decide whether the sticker may still be stuck onto a
        // message.
        if (screen_.send_.attachment && screen_.send_.attachment->isSticker)
            screen_.send_.stickerDraftTextIsEmpty = empty;
        // Text made of spaces alone does not count as typing: "  " reports false, " a" reports
        // true.
        reportTyping(!screen_.draft_.text().trimmed().isEmpty());
        updateComposer();
    });
    QObject::connect(screen_.recorder_, &VoiceRecorder::stateChanged, &screen_, [this] { updateComposer(); });
    if (screen_.environment_.video)
        QObject::connect(screen_.environment_.video, &VideoCallModel::stateChanged, &screen_,
                         &GroupConversationViewModel::updateHeader);
    // The level follows reviews, reports, published versions and the minute; the entry opens the identities.
    screen_.security_ = new ConversationSecurityControl(&screen_);
    screen_.security_->setOpen(screen_.environment_.openSecurity);
    if (screen_.environment_.directory)
        screen_.securityWatch_ = std::make_unique<ConversationSecurityWatch>(
            *screen_.environment_.directory, &screen_, [this] { screen_.updateHeader(); }, screen_.security_);

    // The composer bar decides nothing itself: each of its buttons lands in one of these
    // functions, which act on the screen's state and refresh the bar through updateComposer.
    ChatComposerBarModel::Operations operations;
    operations.send = [this] { screen_.sender_.submitComposer(std::nullopt, false); };
    operations.sendSilently = [this] { screen_.sender_.submitComposer(std::nullopt, true); };
    operations.schedule = [this](QDateTime date) { screen_.sender_.submitComposer(std::move(date), false); };
    // This duration is for the draft alone and may be none. The group's own timer goes through
    // applyTimer and the relay.
    operations.setLifetime = [this](std::optional<parlume::MessageLifetime> lifetime) {
        screen_.send_.draftLifetime = lifetime;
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
        if (!screen_.entry_.accepted || screen_.send_.pendingID || screen_.send_.sending ||
            screen_.recorder_->active() || urls.isEmpty() || !areLocalFiles(urls) ||
            (screen_.sendSheet_ && screen_.sendSheet_->sendBusy()))
            return false;
        // The files are read in a detached task, so the true returned below means that the drop
        // was taken, not that the files are attached.
        parlume::detach(screen_.sender_.attachDroppedFiles(std::move(urls)));
        return true;
    };
    operations.mention = [this](ComposerMention mention) { recordMention(std::move(mention)); };
    screen_.composer_->setOperations(std::move(operations));
    updateComposer();
    screen_.updateHeader();
}

// Those who can be mentioned: in the group's details and in the thread's current members, without
// this account, in the order of the details. With details A, B, C, thread members A and C, and A
// as own account, only C is offered. Without a directory there are no names, so the list is empty.
std::vector<ComposerMention> GroupConversationComposer::mentionMembers() const
{
    std::vector<ComposerMention> members;
    if (!screen_.environment_.directory) return members;
    const QUuid own = screen_.device();
    for (const auto& member : screen_.currentGroup().details.group.members) {
        if (member.id == own) continue;
        if (std::find(screen_.state_.members.begin(), screen_.state_.members.end(), member.id) ==
            screen_.state_.members.end())
            continue;
        members.push_back(screen_.environment_.directory->names().mention(member.id, member.name));
    }
    return members;
}

// The preview of the answered message, none without a reply. The excerpt given with the reply
// comes first, then the text for an unavailable message, then its latest edit, then its original
// content.
std::optional<ComposerReplyPreview> GroupConversationComposer::replyPreview() const
{
    if (!screen_.send_.reply) return std::nullopt;
    ComposerReplyPreview preview;
    // The answered message may not be among the loaded ones. The reply stays valid then, but the
    // preview gets no author.
    const auto held = screen_.state_.messages.find(*screen_.send_.reply);
    if (held != screen_.state_.messages.end())
        preview.author = held->second.message.outgoing ? GroupConversationViewModel::ownReplyAuthorText
                                                       : screen_.participantLabel(held->second.message);
    // An excerpt given with the reply wins even over a loaded message, so anything that changes
    // the reply has to replace or clear it too.
    if (screen_.send_.replyExcerpt) {
        preview.excerpt = *screen_.send_.replyExcerpt;
        preview.stylesExcerpt = true;
    } else if (held == screen_.state_.messages.end()) {
        preview.excerpt = GroupConversationViewModel::unavailableReplyText;
    } else if (const auto edited = MessageRowBuilder::latestEdit(held->second.message, &screen_.state_.decorations)) {
        // An answer to a corrected message quotes what its author wrote last.
        preview.excerpt = *edited;
        preview.stylesExcerpt = true;
    } else {
        preview.excerpt = held->second.message.content.previewText();
    }
    // True when the attached sticker already has its place on a message: cancelling the reply will
    // then take it off, as setReply does.
    preview.detachingSticker = screen_.send_.attachment && screen_.send_.attachment->stickerPosition;
    preview.locked = screen_.send_.pendingID.has_value() || screen_.send_.sending;
    return preview;
}

// Rebuilds the whole bar from the screen's state, then the stickers, the edit's timer and the
// scheduled sends. Nothing here is updated piece by piece, so any change to that state has to be
// followed by a call to this method to show.
void GroupConversationComposer::updateComposer()
{
    if (!screen_.composer_) return;
    ChatComposerBarModel::Inputs inputs;
    const bool stickerTarget =
        screen_.send_.choosingStickerTarget && screen_.send_.attachment && screen_.send_.attachment->isSticker;
    // The choice of a target locks the bar only while a sticker is really attached; the flag
    // alone, left without its sticker, does not.
    inputs.locked = screen_.send_.pendingID.has_value() || screen_.send_.sending || stickerTarget;
    inputs.recording = screen_.recorder_->active();
    inputs.canSend = canSend();
    // Once a sticker is placed on the message it answers, the text is locked, while the reply and
    // the attachment can still be removed.
    inputs.textLocked = screen_.send_.reply && screen_.send_.attachment && screen_.send_.attachment->stickerPosition;
    inputs.hasAttachment = screen_.send_.attachment.has_value();
    if (screen_.send_.attachment) inputs.attachmentName = screen_.send_.attachment->name;
    inputs.isSending = screen_.send_.sending;
    inputs.replyPreview = replyPreview();
    inputs.mentionMembers = mentionMembers();
    inputs.lifetime = screen_.send_.draftLifetime;
    // Two durations go to the bar: the one chosen for this draft, if any, and the group's timer as
    // the default beside it.
    inputs.defaultLifetime = screen_.state_.timer;
    inputs.conversationTimer = timerOfLifetime(screen_.state_.timer);
    inputs.updatingTimer = screen_.state_.updatingTimer;
    // The edit in place shows the same timer and calls the same setTimer, so a change started from
    // either bar makes both wait.
    if (screen_.editor_)
        screen_.editor_->setConversationDuration(
            inputs.conversationTimer, inputs.updatingTimer,
            [this](parlume::ConversationTimer timer) { parlume::detach(setTimer(lifetimeOfTimer(timer))); });
    // `inputs` is moved away here, so everything that reads it, such as the edit's timer, has to
    // stay above.
    screen_.composer_->setInputs(std::move(inputs));
    updateStickers();
    auto* scheduled = screen_.composer_->scheduledSends();
    // A group not accepted yet asks the relay nothing, its scheduled sends neither.
    if (screen_.entry_.accepted && screen_.environment_.directory &&
        screen_.environment_.directory->context().settings()) {
        scheduled->setClient(screen_.client().scheduledMessages(screen_.group()));
        scheduled->setRevision(screen_.send_.scheduleRevision);
    }
    // Emitted last, so that a listener reads the bar and the stickers already up to date.
    Q_EMIT screen_.composerStateChanged();
}

// One entry per account id: mentioning the same member twice replaces the first entry rather than
// adding a second.
void GroupConversationComposer::recordMention(ComposerMention mention)
{
    const QUuid id = mention.id;
    screen_.send_.mentions[id] = std::move(mention);
}

// Sets or, with none, cancels the reply. It is refused while a message is being sent, so that
// message keeps the reply it left with.
void GroupConversationComposer::setReply(std::optional<QUuid> message, std::optional<QString> excerpt)
{
    if (screen_.send_.sending) return;
    // A sticker placed on the message it answered comes off with the reply.
    if (!message && screen_.send_.attachment && screen_.send_.attachment->stickerPosition) {
        // Written straight into the state, without setAttachment: the sticker stays the same
        // draft, so its upload and the attachment revision stay as they are.
        DraftAttachment unplaced = *screen_.send_.attachment;
        unplaced.stickerPosition.reset();
        screen_.send_.attachment = std::move(unplaced);
    }
    screen_.send_.reply = message;
    // An excerpt without a message is dropped, so a cancelled reply leaves no old quotation
    // behind.
    screen_.send_.replyExcerpt = message ? std::move(excerpt) : std::nullopt;
    updateComposer();
}

// Whether the send button works. A message waiting for its retry does not block it, except during
// the choice of a sticker's target; a send under way or a recording always does.
bool GroupConversationComposer::canSend() const
{
    if (screen_.send_.sending || screen_.recorder_->active()) return false;
    // During the choice of a target only a sticker without text may go. With "hello" in the field,
    // or another file attached, the answer is false.
    if (screen_.send_.choosingStickerTarget) {
        const bool stickerDraft = screen_.send_.attachment && screen_.send_.attachment->isSticker &&
                                  screen_.send_.stickerDraftTextIsEmpty && !screen_.send_.pendingID;
        if (!stickerDraft) return false;
    }
    // A group without members has nobody to receive the message.
    if (screen_.state_.members.empty()) return false;
    // An attachment is enough by itself. Without one the text needs at least one character that is
    // not a space.
    if (screen_.send_.attachment) return true;
    return !screen_.draft_.text().trimmed().isEmpty();
}

void GroupConversationComposer::reportTyping(bool active)
{
    // Only the start of typing is held back. The end always goes on to the checks below, so a
    // typing state reported earlier can still be ended during a send.
    if (active && (!screen_.entry_.accepted || screen_.send_.sending)) return;
    ConversationDirectory* directory = screen_.environment_.directory;
    if (!directory || !directory->context().settings()) return;
    directory->context().relayEvents().setTyping(screen_.group(), directory->context().settings()->relayConfiguration(),
                                                 {.group = true, .active = active});
}

// Replaces the draft's attachment, or removes it with none, and settles which advance upload goes
// with it. Every change raises the revision, refreshes the bar and gives the field the focus
// again, a removal too.
void GroupConversationComposer::setAttachment(std::optional<DraftAttachment> draft,
                                              std::optional<parlume::PhotoAlbum> album,
                                              std::shared_ptr<DraftPhotoUpload> upload)
{
    // The message waiting for its retry keeps its attachment.
    if (screen_.send_.pendingID) {
        // The caller handed its upload over with the draft. As the draft is refused, the upload is
        // discarded here, or it would be left without an owner.
        screen_.sender_.discardUpload(upload);
        return;
    }
    // The ids tell another draft from a change to the same one. From X to X without a given
    // upload, as when a sticker is placed, the running upload is kept. From X to Y, from X to none
    // or from none to X, it is replaced.
    const auto currentID = screen_.send_.attachment ? std::optional(screen_.send_.attachment->stickerID) : std::nullopt;
    const auto newID = draft ? std::optional(draft->stickerID) : std::nullopt;
    if (currentID != newID || upload) {
        // The upload given may be the one already held; it must then not be discarded just before
        // it is kept.
        if (screen_.send_.draftPhotoUpload != upload) screen_.sender_.discardUpload(screen_.send_.draftPhotoUpload);
        screen_.send_.draftPhotoUpload = std::move(upload);
    }
    // The sticker store receives this number and gives it back with a drop, which ties the drop to
    // the attachment state it was made in.
    ++screen_.send_.attachmentRevision;
    // Read before the draft is moved into the state on the next line.
    if (draft && draft->isSticker) screen_.send_.stickerDraftTextIsEmpty = screen_.draft_.text().isEmpty();
    screen_.send_.attachment = std::move(draft);
    screen_.send_.draftAlbum = album;
    // No upload came with the new draft, so one starts now, ahead of the send. After a removal
    // there is no attachment and nothing starts.
    if (!screen_.send_.pendingID && !screen_.send_.draftPhotoUpload && screen_.send_.attachment)
        screen_.send_.draftPhotoUpload = screen_.sender_.prepareUpload(*screen_.send_.attachment);
    updateComposer();
    screen_.composer_->requestFocus();
}

void GroupConversationComposer::sheetClosed()
{
    screen_.send_.transferringPhotoBatch = false;
    updateComposer();
}

// Opens the sheet on these files with the field's current text. A sheet still open is closed
// first, which discards its uploads, so there is one at most. Preparing and sending stay with the
// screen's sender.
void GroupConversationComposer::openSendSheet(std::vector<DraftAttachment> files)
{
    closeSendSheet();
    AttachmentSendSheetModel::Actions actions;
    actions.prepare = [this](const DraftAttachment& draft, std::shared_ptr<DraftPhotoUpload> earlier) {
        return screen_.sender_.prepareUpload(draft, std::move(earlier));
    };
    actions.send = [this](DraftAttachment draft, QString text, std::optional<parlume::PhotoAlbum> album,
                          bool photoBatch, std::shared_ptr<DraftPhotoUpload> upload) {
        return screen_.sender_.sendSheetDraft(std::move(draft), std::move(text), std::move(album), photoBatch,
                                              std::move(upload));
    };
    actions.playUpload = [this] { screen_.playSound(QStringLiteral("upload")); };
    screen_.sendSheet_ =
        new AttachmentSendSheetModel(std::move(files), screen_.draft_.text(), std::move(actions), &screen_);
    QObject::connect(screen_.sendSheet_, &AttachmentSendSheetModel::dismissRequested, this,
                     &GroupConversationComposer::closeSendSheet);
    // Two objects expose the sheet, this one and the screen, so both announce it.
    Q_EMIT sendSheetChanged();
    Q_EMIT screen_.sendSheetChanged();
}

void GroupConversationComposer::closeSendSheet()
{
    if (!screen_.sendSheet_) return;
    // The screen forgets the sheet before the rest of the closing. Whatever runs during the steps
    // below finds no sheet, and a second call returns at once.
    AttachmentSendSheetModel* sheet = std::exchange(screen_.sendSheet_, nullptr);
    sheet->discardUploads();
    sheetClosed();
    Q_EMIT sendSheetChanged();
    Q_EMIT screen_.sendSheetChanged();
    // Deleted later, not here: the sheet's own dismissRequested signal can be what called this
    // method, and the sheet is then still running.
    sheet->deleteLater();
}

// A copy of the attached sticker when it may be stuck onto a message, else none. Any text in the
// field rules it out, as do a recording, a send and a message waiting for its retry.
std::optional<DraftAttachment> GroupConversationComposer::stickerTargetDraft() const
{
    if (screen_.recorder_->active() || screen_.send_.pendingID || screen_.send_.sending ||
        !screen_.send_.stickerDraftTextIsEmpty)
        return std::nullopt;
    if (!screen_.send_.attachment || !screen_.send_.attachment->isSticker) return std::nullopt;
    return screen_.send_.attachment;
}

// Whether a new sticker can be sent or taken as a draft. It needs an empty attachment where
// stickerTargetDraft needs a sticker attached, so the two are never true together.
bool GroupConversationComposer::canSendSticker() const
{
    // Nothing goes while one of the group's messages is being edited in place.
    return screen_.conversationEnabled_ && !screen_.recorder_->active() &&
           !(screen_.editor_ && screen_.editor_->active()) && !screen_.send_.sending && !screen_.send_.pendingID &&
           !screen_.send_.attachment && !screen_.state_.members.empty();
}

void GroupConversationComposer::setChoosingStickerTarget(bool choosing)
{
    // Asking for the choice without a suitable sticker leaves it off, without an error.
    screen_.send_.choosingStickerTarget = choosing && stickerTargetDraft().has_value();
    updateComposer();
}

// Puts the attached sticker on a message, which becomes the reply. Nothing is sent yet.
void GroupConversationComposer::placeSticker(const QUuid& draft, parlume::StickerPosition position,
                                             const QUuid& message)
{
    auto target = stickerTargetDraft();
    // The draft may have changed since the gesture began. Another id, or no sticker left, throws
    // before anything is modified.
    if (!target || target->stickerID != draft) throw MessagingError(MessagingError::Case::invalidFile);
    target->stickerPosition = position;
    target->draftStickerLayout = position;
    // The id is unchanged, so the sticker keeps its upload.
    setAttachment(std::move(*target));
    screen_.send_.reply = message;
    // replyPreview prefers a stored excerpt, so one left from an earlier reply would be shown for
    // this message.
    screen_.send_.replyExcerpt.reset();
    screen_.send_.choosingStickerTarget = false;
    // setAttachment already refreshed the bar, but before the reply and the end of the choice were
    // set; this second refresh shows them.
    updateComposer();
}

void GroupConversationComposer::removeDraft(const DraftAttachment& draft)
{
    // A placed sticker brought its reply with it, so both go. With any other attachment the reply
    // was chosen separately and stays.
    if (draft.stickerPosition) {
        screen_.send_.reply.reset();
        screen_.send_.replyExcerpt.reset();
    }
    // Cleared before setAttachment, whose refresh then no longer sees a choice under way.
    screen_.send_.choosingStickerTarget = false;
    setAttachment(std::nullopt);
}

// Makes the store of stickers on messages. Until this has run, updateStickers does nothing.
void GroupConversationComposer::setupStickers()
{
    screen_.stickers_ = new PlacedStickerStore(&screen_);
    // A drop and a move go through the sender, while `place` only changes the composer's draft.
    screen_.stickers_->setOperations(
        {.drop =
             [this](QUuid target, DraftAttachment draft, parlume::StickerPosition position, std::int64_t revision) {
                 return screen_.sender_.dropSticker(std::move(draft), position, revision, target);
             },
         .move = [this](QUuid sticker,
                        parlume::StickerPosition position) { return screen_.sender_.moveSticker(sticker, position); },
         .report = [this](QString failure) { screen_.setError(std::move(failure)); },
         .place = [this](QUuid sticker, parlume::StickerPosition position,
                         QUuid target) { placeSticker(sticker, position, target); }});
}

// Hands the draft's state and the permission to drop to the sticker store, then the account and
// the same permission to the drawer. It runs at each updateComposer and when an edit opens or
// closes.
void GroupConversationComposer::updateStickers()
{
    if (!screen_.stickers_) return;
    screen_.stickers_->setDraftState(StickerDraftState::of(screen_.send_.attachment, stickerTargetDraft().has_value(),
                                                           screen_.send_.choosingStickerTarget, screen_.send_.reply));
    screen_.stickers_->setDropState(canSendSticker(), screen_.send_.attachmentRevision);
    // A null device id is passed on as no account, not as an account with an empty id.
    if (screen_.drawer_ && screen_.environment_.directory)
        screen_.drawer_->setAccount(screen_.device().isNull() ? std::nullopt : std::optional(screen_.device()),
                                    &screen_.environment_.directory->context().settingsStore());
    if (screen_.drawer_)
        screen_.drawer_->setInputs({.canSendSticker = canSendSticker(),
                                    .hasAttachment = screen_.send_.attachment.has_value(),
                                    .sending = screen_.send_.sending || screen_.send_.pendingID.has_value(),
                                    .recording = screen_.recorder_->active()});
}

bool GroupConversationComposer::showsStickerAppearance() const
{
    return screen_.send_.attachment && screen_.send_.attachment->isSticker && !screen_.send_.sending &&
           !screen_.send_.pendingID;
}

// Attaches a catalogue sticker to the draft instead of sending it. An id that is refused or
// unknown, or a moment when no sticker can go, returns false and leaves the drawer and the draft
// untouched.
bool GroupConversationComposer::takeStickerDraft(const QString& id, bool startedHere)
{
    if (!CatalogStickerDrag::acceptedId(startedHere, id) || !BuiltInSticker::find(id) || !canSendSticker())
        return false;
    screen_.drawer_->close();
    setAttachment(catalogStickerDraft(id));
    return true;
}

// Gives an editor for the attached catalogue sticker, or null when there is none or it can't be
// changed now.
StickerPlacementEditor* GroupConversationComposer::editStickerDraft()
{
    // The first check also proves that there is an attachment, which the second one reads, so
    // their order matters.
    if (!showsStickerAppearance() || !screen_.send_.attachment->stickerCatalogID) return nullptr;
    // The editor gets functions as well as a copy: it asks for the draft again as it works and
    // receives none once the sticker has left or is being sent. Its changes come back through
    // setAttachment.
    return stickerDraftEditor(
        *screen_.send_.attachment, StickerImageProvider::source(*screen_.send_.attachment->stickerCatalogID),
        [this] { return showsStickerAppearance() ? screen_.send_.attachment : std::nullopt; },
        [this](DraftAttachment changed) { setAttachment(std::move(changed)); });
}

bool GroupConversationComposer::rowOffersStickerDraft(int row) const
{
    const auto& rows = screen_.rows_->rows();
    // The sign is tested before the conversion, since -1 would become a huge unsigned index. Rows
    // that are not messages take no sticker.
    if (row < 0 || std::size_t(row) >= rows.size() || rows[std::size_t(row)].kind != MessageRow::Kind::message)
        return false;
    return screen_.stickers_->stickers(TranscriptRowsModel::key(rows[std::size_t(row)].id))->offersDraft();
}

void GroupConversationComposer::placeStickerDraftOnRow(int row)
{
    // Asked again at the moment of the action, as the rows or the draft may have changed since the
    // offer was shown. It also guarantees the index used below.
    if (!rowOffersStickerDraft(row)) return;
    screen_.stickers_->stickers(TranscriptRowsModel::key(screen_.rows_->rows()[std::size_t(row)].id))
        ->requestDraftEdit();
}

} // namespace zelvo
