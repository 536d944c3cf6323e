/*
 * Joins the open conversation, held as model_ and peer_, to the composer, transcript, typing line,
 * recorder, editor and alerts around it. Opening and closing both go through setModel, which
 * unties the conversation that leaves, connects the new one and then refreshes the parts. From
 * there the model's signals drive updateComposer, which gathers fresh inputs for the bar, and
 * followPending, which keeps the lock and the error of a waiting send. User actions travel the
 * other way, through the operations handed to the composer, and reach the model directly or by a
 * detached coroutine.
 */
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/Composer/ComposerSpelling.h"
#include "ZelvoChat/DirectScreen/DirectPaneComposerArea.h"
#include "ZelvoChat/DirectScreen/DirectPaneDeletion.h"
#include "ZelvoChat/DirectScreen/DirectPaneMessagesAlert.h"
#include "ZelvoChat/DirectScreen/DirectPaneSendSheet.h"
#include "ZelvoChat/DirectScreen/DirectPaneStickers.h"

#include "ZelvoChat/Attachments/AttachmentBubbleModel.h"
#include "ZelvoChat/Attachments/QuotedPhotoPreviewModel.h"
#include "ZelvoChat/Transcript/WallpaperLayer.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Attachments/AttachmentDraftImageProvider.h"
#include "ZelvoChat/Attachments/ByteCountText.h"
#include "ZelvoChat/Composer/AttachmentSendSheetModel.h"
#include "ZelvoChat/Composer/ComposerMediaDrawer.h"
#include "ZelvoChat/Composer/ComposerReplyStripModel.h"
#include "ZelvoChat/Composer/DroppedFiles.h"
#include "ZelvoChat/Composer/InlineMessageEditor.h"
#include "ZelvoChat/Composer/ScheduledSendsModel.h"
#include "ZelvoChat/Composer/SpellService.h"
#include "ZelvoChat/Composer/VoiceRecorder.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Conversation/ConversationTranscript.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Inbox/ConversationTyping.h"
#include "ZelvoChat/Platform/linux/GStreamerAudioCapture.h"
#include "ZelvoChat/Transcript/DesktopConversationTranscript.h"
#include "ZelvoChat/Transcript/MessageRowBuilder.h"
#include "ZelvoChat/Transcript/PlacedStickerStore.h"
#include "ZelvoChat/Transcript/PrivateMeetingNotesLinksModel.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"

#include <QPointer>

#include <algorithm>

namespace zelvo {

namespace {

// An edit of one of this account's messages, sealed for the contact and this device; the model
// lives as long as the send.
QCoro::Task<void> sendEdit(std::shared_ptr<ConversationModel> model, QUuid message, QString text)
{
    co_await model->sendExtra(message, parlume::MessageExtra::Kind::edit, std::move(text));
}

// The model lives as long as its change of timer.
QCoro::Task<void> changeTimer(std::shared_ptr<ConversationModel> model, parlume::ConversationTimer timer)
{
    co_await model->lifetimes().changeTimer(timer);
}

// Follows the relay for the open conversation until the pane moves on; the model stays alive with
// the run.
QCoro::Task<void> follow(std::shared_ptr<ConversationModel> model, QPointer<RelayEvents> events,
                         parlume::CancellationToken token)
{
    if (!events) co_return;
    co_await model->poll().runPolling(*events, token);
}

} // namespace

// The order of construction matters: content_ must exist before deletion_ takes a reference to it.
// The lambdas connected early may name stickers_ or sendSheet_ before these are made, because they
// run only on later signals. A missing clock or audio capture falls back to the system's.
DirectPaneModel::DirectPaneModel(ConversationDirectory& directory, TranscriptPaneModel::Environment transcript,
                                 AudioCapture* audio, QObject* parent)
    : QObject(parent), directory_(directory), host_(new DesktopConversationTranscript(this)),
      recorder_(new VoiceRecorder(audio ? *audio : GStreamerAudioCapture::system(),
                                  transcript.clock ? *transcript.clock : parlume::ContinuousClock::system(), this)),
      area_(new DirectPaneComposerArea(
          directory,
          new ConversationTyping(directory.context().relayEvents(),
                                 transcript.clock ? *transcript.clock : parlume::ContinuousClock::system(),
                                 [&directory](const QUuid& id) { return directory.names().participantName(id); }),
          transcript.currentDate, this))
{
    // Taken out first because transcript is moved into content_ further down, while the composer
    // and the editor need the same clock and date.
    parlume::ContinuousClock& clock = transcript.clock ? *transcript.clock : parlume::ContinuousClock::system();
    std::function<QDateTime()> currentDate =
        transcript.currentDate ? transcript.currentDate
                               : std::function<QDateTime()>([] { return QDateTime::currentDateTimeUtc(); });
    composer_ = new ChatComposerBarModel(new ScheduledSendsModel(clock, currentDate), currentDate, this);
    // The dictionaries load off the GUI thread once a conversation first opens, not at the start:
    // a window that shows only the list needs none of their memory.
    auto* spell = new SpellService(SpellService::systemFolder, this);
    composer_->spelling()->setService(spell);
    composer_->spelling()->setSettings(&directory.context().settingsStore());
    // conversationChanged is also sent when the pane closes, and then there is nothing to load the
    // dictionaries for.
    connect(this, &DirectPaneModel::conversationChanged, spell, [this, spell] {
        if (model_) parlume::detach(spell->load());
    });
    // Only gaps are filled: an environment that brings its own events or directory keeps them.
    if (!transcript.events) transcript.events = &directory.context().relayEvents();
    // Its messages are forwarded to the account's contacts and groups.
    if (!transcript.directory) transcript.directory = &directory;
    content_ = new TranscriptPaneModel(std::move(transcript), this);
    connect(recorder_, &VoiceRecorder::stateChanged, this, [this] {
        content_->setRecording(recorder_->active());
        stickers_->update();
        updateComposer();
    });
    drawer_ = new ComposerMediaDrawer(this);
    sendSheet_ = new DirectPaneSendSheet(*this);
    stickers_ = new DirectPaneStickers(*this);
    connect(sendSheet_, &DirectPaneSendSheet::changed, this, [this] { stickers_->update(); });
    messagesAlert_ = new DirectPaneMessagesAlert(this);
    deletion_ = new DirectPaneDeletion(*content_, directory.context().relayEvents(), this);
    editor_ = new InlineMessageEditor(clock, currentDate, this);
    editor_->bar()->spelling()->setService(spell);
    editor_->bar()->spelling()->setSettings(&directory.context().settingsStore());
    content_->setEditMessage([this](QUuid message, QString text) {
        if (!model_ || area_->stopped()) return;
        // The callback holds the model and the message id by value, so the corrected text goes to
        // the conversation where the edit began, whatever model_ points to by then.
        editor_->begin(text, false, [model = model_, message](QString edited) {
            return sendEdit(model, message, std::move(edited));
        });
    });
    // A voice transcript is corrected on this device only: a stopped conversation allows it too.
    content_->setEditTranscript([this](QString text, TranscriptPaneModel::TranscriptSave save) {
        editor_->begin(text, true, std::move(save));
    });
    connect(recorder_, &VoiceRecorder::failed, this, &DirectPaneModel::setError);
    // What the field types goes to the open conversation's draft.
    connect(composer_, &ChatComposerBarModel::draftChanged, this, [this] {
        // The text is written and then read back into the bar. When locked_ makes setDraft ignore
        // the change, the second call puts the model's text back over what was typed.
        setDraft(composer_->draft());
        // A text waiting for the relay stays as it is.
        composer_->setDraft(draft());
    });
    // The operations that reach a conversation look at model_ when they run, not when they are set
    // up here: the composer serves one conversation after another, and with none open they do
    // nothing.
    ChatComposerBarModel::Operations operations;
    operations.send = [this] { parlume::detach(sendNow()); };
    operations.sendSilently = [this] { parlume::detach(sendNow({.silent = true})); };
    operations.schedule = [this](QDateTime date) { parlume::detach(sendNow({.scheduledAt = std::move(date)})); };
    operations.setLifetime = [this](std::optional<parlume::MessageLifetime> lifetime) {
        if (model_) model_->setDraftLifetime(lifetime);
    };
    operations.cancelReply = [this] {
        if (!model_) return;
        model_->setReplyTo(std::nullopt);
        // A sticker stuck on the answered message comes loose with the reply: placed nowhere again.
        if (auto draft = model_->composerAttachment().draft(); draft && draft->stickerPosition) {
            // This draft is a copy, so resetting its position has no effect until set() hands it
            // back to the model.
            draft->stickerPosition.reset();
            model_->composerAttachment().set(std::move(draft));
        }
    };
    operations.removeAttachment = [this] {
        if (!model_) return;
        // A sticker placed on the answered message goes with its reply.
        if (model_->composerAttachment().draft() && model_->composerAttachment().draft()->stickerPosition)
            model_->setReplyTo(std::nullopt);
        // Cleared last, since the test above reads the sticker's position from this same
        // attachment.
        model_->composerAttachment().set(std::nullopt);
    };
    operations.attachPhoto = [this](DraftAttachment draft) {
        if (model_) model_->composerAttachment().set(std::move(draft));
    };
    operations.applyTimer = [this](parlume::ConversationTimer timer) {
        if (model_) parlume::detach(changeTimer(model_, timer));
    };
    operations.dropFiles = [this](QList<QUrl> urls) {
        // Nothing new is taken while a message or the sheet's files are on their way.
        if (!model_ || !areLocalFiles(urls) || model_->composerSender().sending() ||
            model_->composerSender().pending().has_value() || sendSheet_->busy())
            return false;
        parlume::detach(sendSheet_->attachDroppedFiles(std::move(urls)));
        // Says that the drop was taken, not that the files were attached: the detached coroutine
        // may still be at work when the caller gets this answer.
        return true;
    };
    operations.choosingFiles = [this](bool choosing) { content_->setImporting(choosing); };
    composer_->setOperations(std::move(operations));
    // A cancelled send's text comes back to the draft, after whatever was written since.
    composer_->scheduledSends()->setOnCancelled([this](const QUuid& id) {
        if (!model_) return;
        const std::optional<QString> text = model_->composerSender().takeScheduledText(id);
        if (!text) return;
        ConversationDraft& draft = model_->composerDraft();
        const QString written = draft.text().trimmed();
        // With « Bonjour » in the draft and « À demain » cancelled, the draft becomes the two on
        // separate lines, in that order. A draft of blanks only is replaced by the cancelled text
        // alone.
        draft.setText(written.isEmpty() ? *text : written + QLatin1Char('\n') + *text);
    });
    // Another account, or the contact gone: the pane closes rather than show another's thread.
    connect(&directory_, &ConversationDirectory::settingsChanged, this, [this] {
        // Opening the same peer again looks up the contact and its model afresh. If both are
        // unchanged, setModel returns at once; if the contact is no longer found, the pane closes
        // with unavailableText.
        if (peer_) openPeer(*peer_);
    });
    connect(&directory_, &ConversationDirectory::chatPresentationsChanged, this, &DirectPaneModel::showPresentation);
    connect(&directory_, &ConversationDirectory::friendStatusChanged, this, &DirectPaneModel::updateStopped);
    connect(&directory_, &ConversationDirectory::contactProfilesChanged, this, [this] {
        // The transcript gets its names through the callback installed in setModel, so it is told
        // to ask again. The title goes out anew with showContent(), and the contact's mention with
        // updateComposer().
        if (model_) model_->transcript().refreshAuthorNames();
        showContent();
        updateComposer();
    });
    // locked_ is one of the bar's inputs, and followPending changes it without touching the
    // composer itself.
    connect(this, &DirectPaneModel::lockedChanged, this, &DirectPaneModel::updateComposer);
}

DirectPaneModel::~DirectPaneModel()
{
    // Comes while model_ is still set, since reportTyping takes the chat's id and configuration
    // from it.
    reportTyping(false);
    // The draft's picture is lent through a shared store, so it is taken back here rather than
    // left there after the pane.
    showDraftPicture(std::nullopt);
    // A send still waiting for the relay throws at its check after the wait, before it touches the
    // destroyed pane.
    lifetime_.cancel();
    if (polling_) polling_->cancel();
    // The model may outlive the pane in the directory: its rows stop asking this pane for names.
    if (model_) model_->transcript().setAuthorName({});
}

QString DirectPaneModel::title() const
{
    if (!peer_) return {};
    // A peer for whom the directory has no name is titled by the text of their id.
    return directory_.names().participantName(*peer_).value_or(parlume::uuidText(*peer_));
}

QString DirectPaneModel::initial() const
{
    const QString name = title().trimmed();
    // front() needs a character, so a name made only of spaces returns first. « élodie » then
    // gives « É », and an emoji stored as a surrogate pair gives both of its units.
    if (name.isEmpty()) return {};
    // A whole character, also one outside the basic plane.
    return name.left(name.front().isHighSurrogate() ? 2 : 1).toUpper();
}

void DirectPaneModel::openSettings()
{
    if (peer_) Q_EMIT settingsRequested(*peer_);
}

ConversationTranscript* DirectPaneModel::transcript() const
{
    return model_ ? &model_->transcript() : nullptr;
}

// Serves the lines of messages() and, through the callback installed in setModel, the names in the
// transcript.
QString DirectPaneModel::authorName(const ConversationMessage& message) const
{
    return message.outgoing ? ownAuthorText : directory_.names().authorName(message.author);
}

// Keeps the order of the state and gives each message its line, as « Author : text ». A message
// without text still has its author and the colon, so the line count equals the message count.
QStringList DirectPaneModel::messages() const
{
    QStringList lines;
    if (!model_) return lines;
    for (const auto& message : model_->state().messages)
        lines.append(authorName(message) + QStringLiteral(" : ") + message.content.text);
    return lines;
}

QString DirectPaneModel::draft() const
{
    return model_ ? model_->composerDraft().text() : QString();
}

void DirectPaneModel::setDraft(const QString& draft)
{
    // The draft announces its own change; a text waiting for the relay stays as it is.
    if (model_ && !locked_) model_->composerDraft().setText(draft);
}

bool DirectPaneModel::sending() const
{
    return model_ && model_->composerSender().sending();
}

void DirectPaneModel::setError(const QString& error)
{
    if (error_ == error) return;
    error_ = error;
    Q_EMIT errorChanged();
    updateShowsError();
}

// Showing depends on both isOpen() and the text, so this runs from setError when the text changes
// and from setModel when the conversation does. The stored result keeps the signal to real
// changes.
void DirectPaneModel::updateShowsError()
{
    const bool shows = isOpen() && !error_.isEmpty();
    if (shows == showsError_) return;
    showsError_ = shows;
    Q_EMIT showsErrorChanged();
}

void DirectPaneModel::openContact(int index)
{
    // The list is held here for the whole call because openPeer takes the id by reference out of
    // it.
    const auto contacts = directory_.names().activeContacts();
    // With two contacts, 0 and 1 go on to openPeer, while -1 and 2 close the pane rather than
    // leave the former conversation shown under a wrong selection.
    if (index < 0 || std::size_t(index) >= contacts.size()) {
        close();
        return;
    }
    openPeer(contacts[std::size_t(index)].id);
}

bool DirectPaneModel::showsContact(const QUuid& id) const
{
    return directory_.names().contact(id).has_value();
}

// Two lookups can fail: the contact may be unknown, or have no model. Both end the same way, with
// the pane closed and unavailableText as its error.
void DirectPaneModel::openPeer(const QUuid& peer)
{
    std::shared_ptr<ConversationModel> model;
    if (const auto contact = directory_.names().contact(peer)) model = directory_.conversationModels().model(*contact);
    if (!model) {
        setModel(nullptr, std::nullopt);
        setError(unavailableText);
        return;
    }
    setError({});
    // On the settingsChanged path, peer refers to peer_ itself. setModel takes its argument by
    // value, so assigning peer_ there cannot alter it midway.
    setModel(std::move(model), peer);
}

void DirectPaneModel::close()
{
    setError({});
    setModel(nullptr, std::nullopt);
}

// Whatever concerns the conversation that leaves runs while model_ still points to it; then the
// two fields change, the new model is connected, and last the parts and the listeners are told. A
// step moved across the assignment of model_ would act on the wrong conversation. The same model
// with the same peer returns without any signal.
void DirectPaneModel::setModel(std::shared_ptr<ConversationModel> model, std::optional<QUuid> peer)
{
    if (model == model_ && peer == peer_) return;
    // Leaving a conversation ends what it was told of this user's typing.
    reportTyping(false);
    // Kept for the comparison further down: going straight from one polled conversation to another
    // ends one run and starts the next, yet the pane polls before and after, so no pollingChanged
    // is sent.
    const bool wasPolling = polling();
    // The poll belongs to the conversation that was open.
    if (polling_) polling_->cancel();
    polling_.reset();
    // Worked out before model_ is overwritten. It is false when only the peer differs, and then
    // the recording, the edit and the prepared upload are kept.
    const bool changesModel = model != model_;
    if (model_) {
        // The draft is a sender of its own: disconnecting the model alone would leave the draft's
        // signals arriving for a conversation no longer shown.
        disconnect(model_.get(), nullptr, this, nullptr);
        disconnect(&model_->composerDraft(), nullptr, this, nullptr);
        model_->transcript().setAuthorName({});
        // What the composer prepared or recorded for the conversation that leaves goes with it.
        if (changesModel) model_->composerAttachment().discardUpload();
    }
    if (changesModel) {
        recorder_->reset();
        // An edit belongs to the conversation it began in.
        editor_->cancel();
        sendSheet_->close();
    }
    model_ = std::move(model);
    peer_ = peer;
    if (model_) {
        connect(model_.get(), &ConversationModel::messagesChanged, this, &DirectPaneModel::messagesChanged);
        connect(model_.get(), &ConversationModel::sendingChanged, this, &DirectPaneModel::sendingChanged);
        connect(&model_->composerDraft(), &ConversationDraft::textChanged, this, &DirectPaneModel::draftChanged);
        // Typed text makes the composer's sticker unplaceable.
        connect(&model_->composerDraft(), &ConversationDraft::textChanged, this, [this] { stickers_->update(); });
        // The draft's text says whether this user types: something left once trimmed.
        connect(&model_->composerDraft(), &ConversationDraft::textChanged, this,
                [this] { reportTyping(!model_->composerDraft().text().trimmed().isEmpty()); });
        // Lambdas like this one read model_ without a test because the disconnects above come
        // before setModel changes it.
        connect(model_.get(), &ConversationModel::sendingChanged, this, [this] {
            if (model_->composerSender().sending()) reportTyping(false);
        });
        connect(model_.get(), &ConversationModel::pendingChanged, this, &DirectPaneModel::followPending);
        connect(model_.get(), &ConversationModel::sendErrorChanged, this, &DirectPaneModel::followPending);
        connect(model_.get(), &ConversationModel::sendingChanged, this, &DirectPaneModel::followPending);
        model_->transcript().setAuthorName([this](const ConversationMessage& message) { return authorName(message); });
        // The counterpart of discardUpload() for the model that left, under the same condition, so
        // a model that stays keeps what it prepared.
        if (changesModel) model_->composerAttachment().prepareUpload();
        // updateComposer reads the whole state again and need not know what changed, so these
        // signals share one slot. An input added there from the model needs its signal in this
        // list, or the bar keeps the old value until another one arrives.
        for (const auto signal : {&ConversationModel::sendingChanged, &ConversationModel::pendingChanged,
                                  &ConversationModel::canSendChanged, &ConversationModel::draftAttachmentChanged,
                                  &ConversationModel::replyToChanged, &ConversationModel::replyExcerptChanged,
                                  &ConversationModel::draftLifetimeChanged, &ConversationModel::timerChanged,
                                  &ConversationModel::scheduleRevisionChanged, &ConversationModel::messagesChanged})
            connect(model_.get(), signal, this, &DirectPaneModel::updateComposer);
        // The inputs gathered in updateComposer carry no text, so the field follows the draft
        // through this connection.
        connect(&model_->composerDraft(), &ConversationDraft::textChanged, this,
                [this] { composer_->setDraft(draft()); });
    }
    updatePolling();
    if (polling() != wasPolling) Q_EMIT pollingChanged();
    area_->typing()->setChat(peer_);
    // Must come before showContent(), which reads the stopped state from the area.
    updateComposerArea();
    showContent();
    Q_EMIT conversationChanged();
    Q_EMIT messagesChanged();
    Q_EMIT draftChanged();
    Q_EMIT sendingChanged();
    messagesAlert_->setConversation(model_.get());
    deletion_->setConversation(model_);
    updateShowsError();
    // Forgotten before followPending() runs, which could otherwise take the former conversation's
    // wait for this one's and clear the error.
    errorWaitsForSend_ = false;
    followPending();
    composer_->setDraft(draft());
    updateComposer();
    // A conversation opened: its field takes the keyboard.
    if (model_) composer_->requestFocus();
}

void DirectPaneModel::showDraftPicture(const std::optional<DraftAttachment>& draft)
{
    const std::optional<QUuid> wanted =
        draft && draft->kind == parlume::MessageFile::Kind::image ? std::optional(draft->stickerID) : std::nullopt;
    // updateComposer calls this on many signals, so the same id returns here and the picture is
    // lent once, its URL staying the same. For another id, or none, the old picture is taken back
    // before a new one is lent: the pane holds one at most.
    if ((draftPicture_ ? std::optional(draftPicture_->first) : std::nullopt) == wanted) return;
    if (draftPicture_) AttachmentDraftPictures::shared().takeBack(draftPicture_->first);
    draftPicture_.reset();
    if (wanted) draftPicture_.emplace(*wanted, AttachmentDraftPictures::shared().lend(*wanted, draft->data));
}

void DirectPaneModel::updateComposer()
{
    ChatComposerBarModel::Inputs inputs;
    auto* scheduled = composer_->scheduledSends();
    // With no conversation the bar gets default inputs and the scheduled list loses its client, so
    // nothing of the former conversation stays in view.
    if (!model_) {
        composer_->setInputs(inputs);
        scheduled->setClient(std::nullopt);
        stickers_->update();
        return;
    }
    // locked_ covers only a text that waits for the relay. The pending and sending tests extend
    // the lock over an ordinary send as well.
    inputs.locked = locked_ || model_->composerSender().pending().has_value() || model_->composerSender().sending();
    inputs.recording = recorder_->active();
    inputs.canSend = model_->composerSender().canSend();
    inputs.isSending = model_->composerSender().sending();
    inputs.hasAttachment = model_->composerAttachment().draft().has_value();
    // Runs before the fields below are filled, because attachmentImage takes the URL this leaves
    // in draftPicture_. Called without a draft too, so that a removed attachment gives its picture
    // back.
    showDraftPicture(model_->composerAttachment().draft());
    if (const auto& draft = model_->composerAttachment().draft()) {
        inputs.attachmentName = draft->isSticker                                   ? QStringLiteral("Autocollant")
                                : draft->kind == parlume::MessageFile::Kind::voice ? QStringLiteral("Message vocal")
                                                                                   : draft->name;
        inputs.attachmentSize = byteCountText(draft->data.size());
        inputs.attachmentIcon = draftKindIcon(draft->kind);
        inputs.attachmentImage = draftPicture_ ? draftPicture_->second : QUrl();
        inputs.attachmentPixels = draft->isSticker ? 512 : 144;
    }
    // Both halves are needed: a reply, and a sticker with a position on the answered message.
    // cancelReply and removeAttachment undo them together, which frees the text again.
    inputs.textLocked = model_->state().replyTo && model_->composerAttachment().draft() &&
                        model_->composerAttachment().draft()->stickerPosition;
    inputs.replyPreview = replyPreview();
    updateReplyPhoto();
    // The contact is the only one to mention here. A peer id that does not parse as a UUID leaves
    // the list empty.
    if (const auto peer = parlume::parseUuidStrict(model_->configuration().peerID))
        inputs.mentionMembers = {directory_.names().mention(*peer, title())};
    inputs.lifetime = model_->state().draftLifetime;
    inputs.conversationTimer = model_->state().timer;
    inputs.updatingTimer = model_->lifetimes().updatingTimer();
    // Until the conversation's timer is known, its messages are taken to live a week.
    inputs.defaultLifetime = model_->state().timer
                                 ? parlume::messageLifetimeFromRawValue(parlume::rawValue(*model_->state().timer))
                                 : parlume::MessageLifetime::oneWeek;
    // Reads the timer out of inputs, so it has to come before they are moved into the bar. The
    // callback tests model_ at the time it is called, as the conversation may have closed
    // meanwhile.
    editor_->setConversationDuration(inputs.conversationTimer, inputs.updatingTimer,
                                     [this](parlume::ConversationTimer timer) {
                                         if (model_) parlume::detach(changeTimer(model_, timer));
                                     });
    composer_->setInputs(std::move(inputs));
    scheduled->setClient(model_->client().scheduled);
    scheduled->setRevision(model_->composerSender().scheduleRevision());
    stickers_->update();
}

void DirectPaneModel::updateReplyPhoto()
{
    const ConversationMessage* answered = nullptr;
    if (model_ && model_->state().replyTo)
        for (const ConversationMessage& message : model_->state().messages)
            if (message.id == *model_->state().replyTo) answered = &message;
    // The conditional makes a temporary optional, and binding it to this reference keeps it alive
    // to the end of the method. It is empty both without an answered message and for one without a
    // file.
    const auto& file = answered ? answered->content.file : std::nullopt;
    // The photo shows only when the message is quoted whole: an excerpt takes its place. The strip
    // lets go of replyPhoto_, but the object stays for the next answer.
    if (!file || file->kind != parlume::MessageFile::Kind::image || model_->state().replyExcerpt) {
        composer_->reply()->setPhoto(nullptr);
        return;
    }
    // Made for the first photo answered and used again afterwards, with setInput() pointing it at
    // the current message.
    if (!replyPhoto_)
        replyPhoto_ = new QuotedPhotoPreviewModel(*content_->attachments(), QStringLiteral("reply"), this);
    replyPhoto_->setInput({.id = answered->id, .file = *file, .expiresAt = answered->expiresAt});
    composer_->reply()->setPhoto(replyPhoto_);
}

// The quoted text is the first that applies: the reply's excerpt, the notice for a message not in
// the state, its latest correction, its own preview. A message corrected from « 10 h » to « 11 h »
// is thus quoted as « 11 h », unless the reply carries an excerpt.
std::optional<ComposerReplyPreview> DirectPaneModel::replyPreview() const
{
    if (!model_ || !model_->state().replyTo) return std::nullopt;
    // The answer is on its way.
    if (model_->composerSender().sending() && model_->composerDraft().text().isEmpty() &&
        !model_->composerAttachment().draft())
        return std::nullopt;
    const auto& messages = model_->state().messages;
    const auto found = std::find_if(messages.begin(), messages.end(), [&](const ConversationMessage& message) {
        return message.id == *model_->state().replyTo;
    });
    ComposerReplyPreview preview;
    // The author stays empty when the message is not found, even if an excerpt still gives the
    // text.
    if (found != messages.end()) preview.author = found->outgoing ? ownReplyAuthorText : title();
    if (model_->state().replyExcerpt) {
        preview.excerpt = *model_->state().replyExcerpt;
        preview.stylesExcerpt = true;
    } else if (found == messages.end()) {
        preview.excerpt = unavailableReplyText;
    } else if (const auto edited = MessageRowBuilder::latestEdit(*found, &model_->state().decorations)) {
        // An answer to a corrected message quotes what its author wrote last.
        preview.excerpt = *edited;
        preview.stylesExcerpt = true;
    } else {
        preview.excerpt = found->content.previewText();
        // Styles are for written text: a wizz, or a file sent without words, is quoted plain.
        preview.stylesExcerpt = !found->content.isWizz() && !found->content.text.isEmpty();
    }
    preview.detachingSticker =
        model_->composerAttachment().draft() && model_->composerAttachment().draft()->stickerPosition;
    preview.locked = model_->composerSender().pending().has_value() || model_->composerSender().sending();
    return preview;
}

// The title, the names and the stopped state are read at the time of the call, so a change in them
// must bring it about again, as contactProfilesChanged and updateStopped do.
void DirectPaneModel::showContent()
{
    content_->show(model_, peer_, title(), directory_.names().ownDisplayName().value_or(ownAuthorText),
                   area_->stopped());
    showPresentation();
}

bool DirectPaneModel::historyCurrent() const
{
    return model_ && model_->historyBridge().historyCurrent();
}

void DirectPaneModel::showPresentation()
{
    if (!peer_) {
        content_->setPresentation(std::nullopt, std::nullopt);
        return;
    }
    const ChatPresentation presentation = directory_.presentations().presentation(*peer_);
    // Having a wallpaper set is not enough: the flag follows what WallpaperLayer makes of it with
    // its transparency and folder.
    const bool overWallpaper = WallpaperLayer::of(presentation.wallpaper, presentation.wallpaperTransparency,
                                                  directory_.appearances().wallpaperFolder())
                                   .shown;
    content_->setPresentation(presentation.resolvedBubbleColors(), presentation.wallpaper, overWallpaper);
}

void DirectPaneModel::updateStopped()
{
    const bool stopped = peer_ && directory_.context().stoppedStatus(*peer_).has_value();
    // The signal may concern another contact. Comparing with the state the area last received lets
    // only a change for this one go on.
    if (stopped == area_->stopped()) return;
    updateComposerArea();
    // Nothing more is written to a stopped contact, nor edited for them.
    if (stopped) {
        reportTyping(false);
        editor_->cancel();
    }
    showContent();
    stickers_->update();
}

void DirectPaneModel::updateComposerArea()
{
    // The stopped status is asked by peer_, but the id comes from the model's configuration. One
    // that is not a UUID becomes none, and the typing line and the notes links then stay away.
    area_->show(isOpen(), peer_ && directory_.context().stoppedStatus(*peer_).has_value(),
                model_ ? parlume::parseUuidStrict(model_->configuration().peerID) : std::nullopt);
}

void DirectPaneModel::setEnabled(bool enabled)
{
    if (enabled == enabled_) return;
    // A covered pane goes on polling, since updatePolling() looks at the foreground and not at
    // this flag. Enabling again does not resume a recording paused below.
    enabled_ = enabled;
    if (!enabled_) {
        reportTyping(false);
        // Covered by a panel, the recording is held rather than thrown away: the user comes back
        // to what was said so far.
        recorder_->pause();
    }
    stickers_->update();
    Q_EMIT enabledChanged();
}

void DirectPaneModel::reportTyping(bool active)
{
    if (!model_) return;
    // Only the start of typing is held back during a send or for a stopped contact. The end
    // passes, so that setModel, updateStopped and the destructor can withdraw what was announced.
    if (active && (model_->composerSender().sending() || area_->stopped())) return;
    const auto chat = parlume::parseUuidStrict(model_->configuration().peerID);
    if (!chat) return;
    directory_.context().relayEvents().setTyping(*chat, model_->configuration(), {.group = false, .active = active});
}

void DirectPaneModel::setForeground(bool foreground)
{
    if (foreground == foreground_) return;
    // Out of sight, this user types no more as far as the contact is told, and a recording is
    // held, as under a panel.
    if (!foreground) {
        reportTyping(false);
        recorder_->pause();
    }
    // Set before updatePolling(), which decides from this flag.
    foreground_ = foreground;
    const bool wasPolling = polling();
    updatePolling();
    if (polling() != wasPolling) Q_EMIT pollingChanged();
}

void DirectPaneModel::updatePolling()
{
    const bool wanted = model_ && foreground_;
    // A run that already matches what is wanted is left alone, so repeated calls do no harm. This
    // cannot notice a change of model, which is why setModel resets polling_ first and the run
    // starts again for the new conversation.
    if (wanted == polling()) return;
    if (wanted) {
        polling_ = std::make_unique<parlume::CancellationSource>();
        // The returned task is dropped on purpose: a QCoro task starts at the call and goes on
        // without its handle, so the token is the pane's only hold on it.
        follow(model_, &directory_.context().relayEvents(), polling_->token());
    } else {
        polling_->cancel();
        polling_.reset();
    }
}

void DirectPaneModel::followPending()
{
    const bool locked = model_ && model_->composerSender().pendingAwaitsRelay();
    if (locked != locked_) {
        locked_ = locked;
        // The flag outlasts the lock: should the lock open while the text is still pending or
        // being sent, the error stays until both are over.
        if (locked_) errorWaitsForSend_ = true;
        Q_EMIT lockedChanged();
    }
    // The waiting text went out (its draft emptied with it): its failure is over.
    if (errorWaitsForSend_ && model_ && !model_->composerSender().pending().has_value() &&
        !model_->composerSender().sending()) {
        // Lowered so that a later error, foreign to this wait, is not cleared by the next signal.
        errorWaitsForSend_ = false;
        setError({});
    }
}

void DirectPaneModel::sendVoiceRecording()
{
    if (!model_) return;
    try {
        // If makeVoiceDraft() throws, set() is never reached: the attachment stays as it was and
        // nothing is sent.
        model_->composerAttachment().set(recorder_->makeVoiceDraft());
    } catch (const parlume::MessagingError& error) {
        setError(error.description());
        return;
    } catch (const std::exception&) {
        // Any other standard exception is shown as an invalid file, in the app's own wording.
        setError(parlume::MessagingError(parlume::MessagingError::Case::invalidFile).description());
        return;
    }
    // The recording goes out like any attachment, along with whatever text the draft holds.
    parlume::detach(sendNow());
}

QCoro::Task<void> DirectPaneModel::sendNow(ConversationSendOptions options)
{
    if (!model_) co_return;
    // The send belongs to the conversation the text was written in, whatever the pane shows by
    // the time the relay answers.
    const std::shared_ptr<ConversationModel> model = model_;
    // The reference points into the model, which the local shared pointer keeps alive across the
    // wait even if the pane drops it.
    ConversationDraft& draft = model->composerDraft();
    const QString text = draft.text().trimmed();
    // « Réessayer »: a text waiting for the relay goes out again as it was sealed.
    const bool retry = model->composerSender().pendingAwaitsRelay();
    // Nothing to send, or a send under way, returns before the error is cleared. Blanks without an
    // attachment count as nothing, while a retry passes with an empty field because its text is
    // already waiting in the sender.
    if ((text.isEmpty() && !retry && !model->composerAttachment().draft()) || model->composerSender().sending())
        co_return;
    const parlume::CancellationToken lifetime = lifetime_.token();
    setError({});
    if (!retry) draft.setText(text);
    options.events = &directory_.context().relayEvents();
    co_await model->composerSender().send(std::move(options));
    // The pane may be gone after the wait. The throw comes before model_ is read or setError()
    // called.
    lifetime.throwIfCancelled();
    if (!model->composerSender().sendError()) co_return;
    // The error shows only if the pane is still on this conversation. The steps after it work on
    // the sending model either way, so the text is there when the user comes back.
    if (model == model_) setError(*model->composerSender().sendError());
    // The failed text is still pending in the model; its draft shows it again for a retry.
    if (draft.text().isEmpty()) draft.setText(text);
    // A relay out of reach keeps it waiting to go out; any other failure gives it up.
    if (!model->composerSender().pendingAwaitsRelay()) model->composerSender().discardPending();
}

} // namespace zelvo

#include "moc_DirectPaneModel.cpp"
