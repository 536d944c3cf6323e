/*
 * Turns the open conversation's state into transcript rows and carries out what the user asks of
 * them. show() swaps the conversation and connects its signals to refresh(), which brings the
 * message cache up to date, then builds the page, then the rows, and last follows the next expiry.
 * User actions start from a row number, look up its message and act on the model. Two cancellation
 * scopes apply: lifetime_ for the pane, and shown_, derived from it, for one conversation. Row
 * numbers and row pointers hold until the next refresh, so work that waits keeps message ids
 * instead.
 */
#include "ZelvoChat/DirectScreen/TranscriptPaneModel.h"
#include "ZelvoChat/DirectScreen/TranscriptPaneLinks.h"
#include "ZelvoChat/Transcript/MessageDeletionConfirmation.h"
#include "ZelvoChat/Transcript/MessageLifetimeChooser.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Attachments/AttachmentBubbleModel.h"
#include "ZelvoChat/Attachments/AttachmentFileRequests.h"
#include "ZelvoChat/Bubble/AppearanceEnv.h"
#include "ZelvoChat/Bubble/BubbleReactions.h"
#include "ZelvoChat/Bubble/BubbleStateStore.h"
#include "ZelvoChat/Bubble/CalendarDay.h"
#include "ZelvoChat/Bubble/SelectableMessageLine.h"
#include "ZelvoChat/Conversation/CallbackCards.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Conversation/TranscriptPage.h"
#include "ZelvoChat/Conversation/TranscriptTimeline.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"
#include "ZelvoChat/Platform/ConversationWindowFocus.h"
#include "ZelvoChat/Transcript/MessageRowBuilder.h"
#include "ZelvoChat/Transcript/MessageSheets.h"
#include "ZelvoChat/Transcript/PlacedStickerStore.h"
#include "ZelvoChat/Transcript/TranscriptRowStores.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"

#include <QPointer>
#include <QQmlEngine>
#include <QSet>

#include <algorithm>

namespace zelvo {

namespace {

// The bytes of a file of the conversation, while its model lives.
QCoro::Task<parlume::AttachmentBytes> downloadAttachment(std::weak_ptr<ConversationModel> weak,
                                                         parlume::MessageFile file, QUuid id)
{
    // The weak pointer lets a closed conversation go; once locked, this frame keeps the model
    // alive until the bytes are in.
    const std::shared_ptr<ConversationModel> model = weak.lock();
    if (!model) throw parlume::MessagingError(parlume::MessagingError::Case::invalidFile);
    QCoro::Task<parlume::AttachmentBytes> downloading = model->attachments().downloadAttachment(std::move(file), id);
    parlume::AttachmentBytes bytes = co_await downloading;
    co_return bytes;
}
} // namespace

TranscriptPaneModel::TranscriptPaneModel(Environment environment, QObject* parent)
    : TranscriptViewportSource(parent), environment_(std::move(environment)), rows_(new TranscriptRowsModel(this)),
      status_(new TranscriptPaneStatus(*rows_, this)),
      links_(new TranscriptPaneLinks(environment_.settings, environment_.openUrl, this)), times_(environment_.zone),
      deletion_(new MessageDeletionConfirmation(
          [this](std::vector<QUuid> ids) {
              // The answer tells whether a deletion was started, not whether it succeeded: the
              // task is detached and true is returned without waiting for it.
              if (!model_) return false;
              parlume::detach(deleteForEveryone(std::move(ids), lifetime_.token()));
              return true;
          },
          this)),
      lifetimeChooser_(new MessageLifetimeChooser(this))
{
    connect(this, &TranscriptPaneModel::stateChanged, status_, &TranscriptPaneStatus::changed);
    // The clock and the appearance get their defaults before the day and the bubble stores are
    // made, since those dereference both.
    if (!environment_.clock) environment_.clock = &parlume::ContinuousClock::system();
    if (!environment_.appearance) environment_.appearance = new AppearanceEnv(this);
    // The date is passed as a callback to now(), here and to the stores below, so they all follow
    // the environment's date when one is given.
    day_ = new CalendarDay(
        *environment_.clock, [this] { return now(); }, times_.zone(), this);
    bubbles_ = new BubbleStateStore(
        *environment_.clock, *environment_.appearance, [this] { return now(); }, this);
    reactions_ = new BubbleReactionStore({.clock = environment_.clock,
                                          .currentDate = [this] { return now(); },
                                          .inbox = environment_.inbox,
                                          .playSound =
                                              [this](SoundSlot slot) {
                                                  // peer_ is read when the sound plays, not when the
                                                  // store is made, so it is the peer of the
                                                  // conversation shown at that moment.
                                                  if (environment_.playSound) environment_.playSound(slot, peer_);
                                              }},
                                         this);
    attachments_ = new AttachmentBubbleStore({.currentDate = [this] { return now(); }}, this);
    stickers_ = new PlacedStickerStore(this);
    sheets_ = new MessageSheets(environment_.directory,
                                {.currentDate = [this] { return now(); },
                                 .playSent =
                                     [this] {
                                         if (environment_.playSound) environment_.playSound(SoundSlot::sent, peer_);
                                     }},
                                this);
    rows_->setTimeText(&times_);
    // A new day or a new appearance changes how bubbles look, not which messages there are, so
    // both replace the context without a refresh().
    connect(day_, &CalendarDay::dayChanged, this, &TranscriptPaneModel::updateBubbleContext);
    connect(environment_.appearance, &AppearanceEnv::changed, this, &TranscriptPaneModel::updateBubbleContext);
    // Back in the window after a night away: "today" is read again.
    connect(environment_.appearance, &AppearanceEnv::activated, day_, &CalendarDay::refresh);
    // The per-row stores are brought in step after each update of the rows, from this one place.
    connect(rows_, &TranscriptRowsModel::rowsUpdated, this, &TranscriptPaneModel::followRows);
    // The callback requests are shared beyond this pane, and their cards are part of the rows, so
    // a change rebuilds them.
    connect(&CallbackRequestsModel::shared(), &CallbackRequestsModel::requestsChanged, this, [this] { refresh(); });
    // Gives the rows a context before the first conversation is shown.
    updateBubbleContext();
    if (environment_.focus)
        connect(environment_.focus, &ConversationWindowFocus::isFocusedChanged, this,
                &TranscriptPaneModel::stateChanged);
}

TranscriptPaneModel::~TranscriptPaneModel()
{
    // An acknowledgement that resumes after this finds its token cancelled and stops before it
    // uses a member.
    lifetime_.cancel();
    if (shown_) shown_->cancel();
}

void TranscriptPaneModel::setPresentation(std::optional<ChatBubbleColors> colors, std::optional<QString> wallpaper,
                                          bool overWallpaper)
{
    // Kept as members because updateBubbleContext sends the whole context each time, also when the
    // day or the palette alone has changed.
    colors_ = std::move(colors);
    wallpaper_ = std::move(wallpaper);
    overWallpaper_ = overWallpaper;
    updateBubbleContext();
}

// Replaces the context as a whole, from the stored presentation, the appearance and the current
// day. A new field must be filled here, or it falls back to its default at the next change of any
// other.
void TranscriptPaneModel::updateBubbleContext()
{
    const AppearanceEnv& env = *environment_.appearance;
    rows_->setContext({
        .colors = colors_,
        .wallpaper = wallpaper_,
        .overWallpaper = overWallpaper_,
        .palette = env.palette(),
        .dark = env.dark(),
        .reduceTransparency = env.reduceTransparency(),
        .day = day_->day(),
    });
}

void TranscriptPaneModel::followRows()
{
    // Built for this one call from pointers to the pane's stores. Without a conversation the
    // decorations are null, while the index still comes from the cache.
    const TranscriptRowStores stores{bubbles_, reactions_, stickers_, attachments_};
    stores.follow(*rows_, model_ ? &model_->state().decorations : nullptr, cache_.index());
}

// Null for a row out of range, such as the -1 of rowOf, and for a row that is not a message. The
// pointer leads into rows_ and must not be kept across an update of the rows.
const ConversationMessage* TranscriptPaneModel::messageAt(int row) const
{
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (row < 0 || std::size_t(row) >= rows_->rows().size()) return nullptr;
    const auto& shown = rows_->rows()[std::size_t(row)];
    return shown.kind == MessageRow::Kind::message && shown.message ? &*shown.message : nullptr;
}

void TranscriptPaneModel::reply(int row, const QString& excerpt)
{
    const ConversationMessage* message = messageAt(row);
    if (!message || !model_) return;
    model_->setReplyTo(message->id);
    // An empty string from QML means no selection and is passed on as no value.
    model_->setReplyExcerpt(
        parlume::MessageContent::excerpt(excerpt.isEmpty() ? std::nullopt : std::optional(excerpt)));
}

namespace {

// The author's last edit of a message: the text it shows.
std::optional<QString> lastEdit(const ConversationModel& model, const ConversationMessage& message)
{
    // Edits are looked up under the message's own author, so an entry filed under anyone else does
    // not change the text. No decorations, no entry for the author and an empty history all give
    // no value.
    const auto found = model.state().decorations.find(message.id);
    if (found == model.state().decorations.end()) return std::nullopt;
    const auto edits = found->second.editHistory.find(message.author);
    if (edits == found->second.editHistory.end() || edits->second.empty()) return std::nullopt;
    // The history runs from oldest to newest.
    return edits->second.back();
}

} // namespace

// Built when a menu opens and again when a command is chosen, so the second result can confirm the
// first. The subject says what the message is, the offers say what may be done with it now.
MessageContextMenu TranscriptPaneModel::menuData(int row, const std::optional<QString>& selection) const
{
    const ConversationMessage* message = messageAt(row);
    if (!message || !model_) return {};
    using Kind = MessageContextMenu::Subject::Kind;
    MessageContextMenu::Subject subject{.outgoing = message->outgoing, .currentText = message->content.text};
    if (const auto& file = message->content.file) {
        // The sticker test comes before the file's kind, so a sticker stored as an image gets the
        // sticker's menu and not the photo's.
        if (file->stickerPosition || file->sticker.value_or(false))
            subject.kind = Kind::sticker;
        else if (file->kind == parlume::MessageFile::Kind::image)
            subject.kind = file->album ? Kind::albumPhoto : Kind::singlePhoto;
        else
            subject.kind = file->kind == parlume::MessageFile::Kind::voice ? Kind::voice : Kind::file;
    }
    if (const auto edit = lastEdit(*model_, *message)) {
        subject.edited = true;
        // From here on the menu works with the text the bubble shows, not the one first sent.
        subject.currentText = *edit;
    }
    const QString key = TranscriptRowsModel::key(rows_->rows()[std::size_t(row)].id);
    const BubbleState* state = bubbles_->state(key);
    // A message that expires at 12:00:00 is no longer live at 12:00:00 exactly, since the
    // comparison includes equality. A pending bubble state also rules it out.
    const bool live = !(message->expiresAt && *message->expiresAt <= now()) && !state->pending();
    // A stopped conversation takes no new message: nothing to answer with, nothing to delete.
    // An edit of this account's own text, unless a voice message (its transcript is corrected
    // elsewhere), a send or a recording is under way.
    const bool editable =
        editMessage_ && live && message->outgoing && !stopped_ && !recording_ &&
        !(message->content.file && message->content.file->kind == parlume::MessageFile::Kind::voice) &&
        rows_->rows()[std::size_t(row)].actions.edit;
    // Voice transcripts are found by message id, while the bubble state and the placed stickers
    // use the row's key.
    const VoiceTranscriptViewModel* voice = attachments_->voice(message->id);
    // Answering, editing, the duration, the sticker draft and deleting need a live message;
    // forwarding and correcting a transcript do not ask for that.
    const MessageContextMenu::Offers offers{.reply = live && !stopped_,
                                            .edit = editable,
                                            .duration = live && message->outgoing && !stopped_,
                                            .stickerDraft = live && stickers_->stickers(key)->offersDraft(),
                                            .forward = !stopped_ && sheets_->forwards(),
                                            .deleteForEveryone = live && message->outgoing && !stopped_,
                                            .correctTranscript = editTranscript_ && voice && voice->hasTranscript(),
                                            .paneEntries = true,
                                            .paneStopped = stopped_,
                                            .paneForward = sheets_->forwards()};
    return MessageContextMenu::build(subject, offers, selection);
}

int TranscriptPaneModel::rowOf(const QUuid& message) const
{
    const auto& rows = rows_->rows();
    // Matches the row's own message alone. The id of another message in the same group gives -1,
    // as does an unknown one.
    const auto found =
        std::ranges::find_if(rows, [&](const MessageRow& row) { return row.message && row.message->id == message; });
    return found == rows.end() ? -1 : int(found - rows.begin());
}

std::vector<QUuid> TranscriptPaneModel::rowMessages(int row) const
{
    std::vector<QUuid> ids;
    if (row < 0 || std::size_t(row) >= rows_->rows().size()) return ids;
    // Gives the ids in the order of the row's group; a row out of range gives an empty list.
    for (const ConversationMessage& message : rows_->rows()[std::size_t(row)].group)
        ids.push_back(message.id);
    return ids;
}

MessageMenu* TranscriptPaneModel::menu(int row, const QString& selection)
{
    const ConversationMessage* message = messageAt(row);
    if (!message) return nullptr;
    // QML passes an empty string when nothing is selected; the menu distinguishes that from a
    // selection.
    const std::optional<QString> selected = selection.isEmpty() ? std::nullopt : std::optional(selection);
    // The menu keeps its message, not its row: rows above it may come and go while it is open.
    auto* menu = new MessageMenu(menuData(row, selected), [this, id = message->id, selected, guard = QPointer(this)](
                                                              MessageContextMenu::Command command) {
        // QML owns the menu, so it may outlast the pane; a command that arrives after that does
        // nothing.
        if (guard) perform(id, command, selected);
    });
    // No C++ code deletes the menu: the QML engine collects it once no script refers to it.
    QQmlEngine::setObjectOwnership(menu, QQmlEngine::JavaScriptOwnership);
    return menu;
}

void TranscriptPaneModel::perform(const QUuid& message, MessageContextMenu::Command command,
                                  const std::optional<QString>& selection)
{
    using Command = MessageContextMenu::Command;
    // The message's row now; a message that went since the menu opened takes no action, and one
    // that changed offers only what its menu would offer now.
    const int row = rowOf(message);
    if (row < 0) return;
    const auto menu = menuData(row, selection);
    const auto offered = [&](const std::vector<MessageContextMenu::Action>& actions) {
        return std::ranges::any_of(actions, [&](const auto& action) { return action.command == command; });
    };
    // Passing this also means that the row has a message and that a model is set, since menuData
    // gives a blank menu otherwise. The cases below rely on it and do not test again.
    if (!offered(menu.main) && !offered(menu.more)) return;
    switch (command) {
    case Command::reply:
        // No selection becomes an empty string, which reply() turns back into no excerpt.
        reply(row, selection.value_or(QString()));
        break;
    case Command::copy: {
        const ConversationMessage* message = messageAt(row);
        // The selection wins, then the author's last edit, then the original text, so what is
        // copied matches what the bubble shows.
        SelectableMessageLine::copyToClipboard(
            selection.value_or(lastEdit(*model_, *message).value_or(message->content.text)));
        break;
    }
    case Command::deleteForEveryone:
        requestDeletion(row);
        break;
    case Command::duration:
        requestLifetimeChange(row);
        break;
    case Command::edit: {
        const ConversationMessage* message = messageAt(row);
        // The callback needs no test: menuData offers the edit when editMessage_ is set. Editing
        // starts from the last edit, so earlier corrections are not lost.
        editMessage_(message->id, lastEdit(*model_, *message).value_or(message->content.text));
        break;
    }
    case Command::history:
        openDetail(row, MessageDetailSheet::history);
        break;
    case Command::save:
        // « Enregistrer sous… » is the export of the row's attachment through the save dialog.
        if (AttachmentBubbleModel* bubble = attachments_->find(AttachmentBubbleStore::key(messageAt(row)->id)))
            bubble->files()->exportFile();
        break;
    case Command::forward:
        openForward(row);
        break;
    case Command::sticker:
        stickers_->stickers(TranscriptRowsModel::key(rows_->rows()[std::size_t(row)].id))->requestDraftEdit();
        break;
    case Command::correctTranscript:
        // The corrected text comes back later, when the transcript object may be gone; the
        // QPointer is null then, and that is what correct() receives.
        if (VoiceTranscriptViewModel* voice = attachments_->voice(messageAt(row)->id))
            editTranscript_(voice->transcriptText(), [voice = QPointer(voice)](QString text) {
                return VoiceTranscriptViewModel::correct(voice, std::move(text));
            });
        break;
    // A command without a case above is ignored.
    default:
        break;
    }
}

void TranscriptPaneModel::requestLifetimeChange(int row)
{
    const ConversationMessage* message = messageAt(row);
    // The menu has asked the same, but the conversation may have stopped or the row may have
    // changed since, so the conditions are tested here again.
    if (!message || !model_ || !message->outgoing || stopped_) return;
    // An album changes as a whole, in album order.
    std::vector<std::pair<std::int64_t, QUuid>> group{{0, message->id}};
    // A message without an album stays the single entry with index 0 set above.
    if (const auto& file = message->content.file; file && file->album) {
        group.clear();
        // Goes through the conversation's messages rather than the rows, so the album is complete
        // even where the page shows a part of it.
        for (const ConversationMessage& other : model_->state().messages) {
            if (other.outgoing && other.content.file && other.content.file->album &&
                other.content.file->album->id == file->album->id)
                group.emplace_back(other.content.file->album->index, other.id);
        }
        // Pairs compare by album index first: (2, C), (0, A), (1, B) becomes A, B, C. Equal
        // indices fall back to the id, which keeps the order fixed.
        std::ranges::sort(group);
    }
    std::vector<QUuid> ids;
    for (const auto& [index, id] : group)
        ids.push_back(id);
    lifetimeChooser_->open(std::move(ids), MessageLifetimeChooser::sentLifetime(message->sentAt, message->expiresAt),
                           [this](std::vector<QUuid> messages, parlume::MessageLifetime lifetime) {
                               if (model_) parlume::detach(changeLifetime(std::move(messages), lifetime));
                           });
}

QCoro::Task<void> TranscriptPaneModel::changeLifetime(std::vector<QUuid> ids, parlume::MessageLifetime lifetime)
{
    // Taken before the first suspension, so the remaining ids go to the same conversation if the
    // pane switches halfway.
    const std::shared_ptr<ConversationModel> model = model_;
    if (!model) co_return;
    // Copied for the same reason: after a suspension the loop reads its own locals and no member.
    RelayEvents* events = environment_.events;
    // One message after another. An exception ends the loop: the earlier messages keep their new
    // lifetime and the later ones are not tried.
    for (const QUuid& id : ids)
        co_await model->lifetimes().deleteMessage(id, lifetime, events);
}

void TranscriptPaneModel::requestDeletion(int row)
{
    const ConversationMessage* message = messageAt(row);
    // Passing this opens the confirmation; the deletion itself starts from the callback given to
    // deletion_ in the constructor.
    if (!message || !model_ || !message->outgoing || stopped_) return;
    // An album goes as a whole.
    deletion_->ask(rowMessages(row));
}

QCoro::Task<void> TranscriptPaneModel::deleteForEveryone(std::vector<QUuid> ids,
                                                         parlume::CancellationToken cancellation)
{
    // The model stays while its deletions run, even when the pane shows another conversation.
    const std::shared_ptr<ConversationModel> model = model_;
    for (const QUuid& id : ids) {
        // Asked before each message: with three ids and a cancellation during the second, the
        // third is not sent. The deletion already under way is not interrupted here.
        cancellation.throwIfCancelled();
        // The call is the one changeLifetime uses, here with no lifetime, which means deletion.
        co_await model->lifetimes().deleteMessage(id, std::nullopt);
    }
}

// A press on a bubble chooses it as the message to answer, and a press on the one already chosen
// takes the choice back. Returns whether the press counted.
bool TranscriptPaneModel::pressBubble(int row)
{
    const ConversationMessage* message = messageAt(row);
    if (!message || !model_) return false;
    if (message->expiresAt && *message->expiresAt <= now()) return false;
    BubbleState* state = bubbles_->state(TranscriptRowsModel::key(rows_->rows()[std::size_t(row)].id));
    // Copied because `message` points into rows_, which a refresh may replace while the press is
    // handled.
    const QUuid id = message->id;
    // A voice message whose transcript is loaded is answered with that text as the excerpt.
    const VoiceTranscriptViewModel* voice = attachments_->voice(id);
    const QString transcript = voice && voice->hasTranscript() ? voice->transcriptText() : QString();
    // The bubble's state decides whether the press counts; the sound below follows its answer.
    const bool pressed = state->press([&] {
        if (model_->state().replyTo == id) {
            model_->setReplyTo(std::nullopt);
            return;
        }
        model_->setReplyTo(id);
        // Without a transcript no excerpt is set here, and the reply goes by the message alone.
        if (!transcript.isEmpty()) model_->setReplyExcerpt(parlume::MessageContent::excerpt(transcript));
    });
    if (pressed && environment_.playSound) environment_.playSound(SoundSlot::replyClick, peer_);
    return pressed;
}

QDateTime TranscriptPaneModel::now() const
{
    // The fallback is in UTC; the time zone is applied where times are shown.
    return environment_.currentDate ? environment_.currentDate() : QDateTime::currentDateTimeUtc();
}

// Called for another conversation and also when the title, the own name or the stopped state of
// the same one changes. The order matters for a new one: the old model is disconnected and its
// work cancelled before the model is replaced, and the rows are rebuilt after everything is
// connected.
void TranscriptPaneModel::show(std::shared_ptr<ConversationModel> model, std::optional<QUuid> peer, QString title,
                               QString ownName, bool stopped)
{
    const bool sameModel = model == model_;
    title_ = std::move(title);
    ownName_ = std::move(ownName);
    stopped_ = stopped;
    status_->setConversation(model_.get(), stopped_);
    // The same model keeps its window, its jump and its read acknowledgement; the rows are rebuilt
    // for the new names and state.
    if (sameModel) {
        refresh();
        Q_EMIT stateChanged();
        return;
    }
    sheets_->conversationChanged();
    // The old model may live on in a task that still holds it, so its signals have to be cut
    // explicitly or it would keep refreshing this pane.
    if (model_) disconnect(model_.get(), nullptr, this, nullptr);
    if (shown_) shown_->cancel();
    // Derived from the pane's lifetime: switching conversations cancels this one, closing the pane
    // cancels both.
    shown_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    model_ = std::move(model);
    status_->setConversation(model_.get(), stopped_);
    peer_ = peer;
    // The bytes of this conversation's files, while its model lives.
    attachments_->setDownload([weak = std::weak_ptr<ConversationModel>(model_)](parlume::MessageFile file, QUuid id,
                                                                                parlume::CancellationToken) {
        return downloadAttachment(weak, std::move(file), id);
    });
    // Another conversation starts afresh: its own window, no jump, nothing acknowledged yet.
    cache_ = {};
    window_ = firstWindow;
    jump_.reset();
    expiry_.clear();
    reads_.reset();
    if (model_) {
        ConversationModel* m = model_.get();
        // Each of these changes something the rows are built from, so each leads to a full
        // refresh. A new input of the rows needs its signal in this list.
        for (auto signal :
             {&ConversationModel::messagesChanged, &ConversationModel::outgoingTextChanged,
              &ConversationModel::transcriptLocalSendChanged, &ConversationModel::decorationsChanged,
              &ConversationModel::missedCallsChanged, &ConversationModel::hippieVisitsChanged,
              &ConversationModel::deliveredChanged, &ConversationModel::readChanged, &ConversationModel::timerChanged,
              &ConversationModel::pendingChanged, &ConversationModel::sendingChanged})
            connect(m, signal, this, &TranscriptPaneModel::refresh);
        // These touch the state around the rows, so telling the listeners is enough and no row is
        // rebuilt.
        for (auto signal : {&ConversationModel::receivingChanged, &ConversationModel::pollingErrorChanged,
                            &ConversationModel::unreadableChanged})
            connect(m, signal, this, &TranscriptPaneModel::stateChanged);
        // Held weakly because the acknowledgement may ask after the window's focus object is gone;
        // the condition below is then false.
        QPointer<ConversationWindowFocus> focus = environment_.focus;
        // The condition asks for a focused window with no sheet open, so messages hidden behind a
        // sheet or in a background window do not count as read.
        reads_ = std::make_unique<ReadAcknowledgement>(
            *environment_.clock,
            [this](std::vector<std::int64_t> sequences) { return acknowledgeRead(std::move(sequences)); },
            [focus] { return focus && focus->windowHasFocus() && !focus->hasOpenSheet(); });
    }
    if (model_) {
        // The conversation's writer of extras; it keeps the model while a write runs.
        reactions_->setConversation(
            model_->client().door.device(),
            [model = model_](QUuid message, parlume::MessageExtra::Kind kind, QString payload) {
                return model->sendExtra(message, kind, std::move(payload));
            },
            [this](QUuid message, QString emoji) {
                // Looked up by id when the reaction is opened, since rows may have moved; a
                // message that has gone opens nothing.
                const int row = rowOf(message);
                if (row >= 0) openDetail(row, MessageDetailSheet::reactionsPage, emoji);
            });
    } else {
        // Also lets go of the previous writer, whose lambda holds the former conversation's model.
        reactions_->setConversation(std::nullopt, {});
    }
    Q_EMIT conversationChanged();
    refresh();
    // refresh() returns early without a model, before its own signal, so the change to an empty
    // pane is announced here.
    Q_EMIT stateChanged();
}

void TranscriptPaneModel::setRecording(bool recording)
{
    if (recording == recording_) return;
    recording_ = recording;
    // Recording is an input of the rows, hence a refresh; importing, below, is not, and needs the
    // signal alone.
    refresh();
}

void TranscriptPaneModel::setImporting(bool importing)
{
    if (importing == importing_) return;
    importing_ = importing;
    Q_EMIT stateChanged();
}

int TranscriptPaneModel::rowCount() const
{
    return rows_->rowCount();
}

bool TranscriptPaneModel::focused() const
{
    return environment_.focus && environment_.focus->isFocused();
}

std::set<std::int64_t> TranscriptPaneModel::readAtEnd() const
{
    // The unread sequences that are also incoming messages of the cached index: unread 4, 5, 9 and
    // incoming 5, 9, 12 give 5, 9. Without a peer or an inbox the set is empty.
    std::set<std::int64_t> result;
    if (!peer_ || !environment_.inbox) return result;
    const auto& incoming = cache_.index().incomingSequences;
    for (std::int64_t sequence : environment_.inbox->readMarking().unreadSequences(*peer_))
        if (incoming.contains(sequence)) result.insert(sequence);
    return result;
}

void TranscriptPaneModel::refresh()
{
    if (!model_) {
        rows_->update({});
        clearPage();
        return;
    }
    const ConversationModel& model = *model_;
    const ConversationState& state = model.state();
    // Comes first: the index taken below is a reference into the cache, and the page and the rows
    // are built from it.
    cache_.refresh(state.messageRevision, state.messages, now(), &model.transcript());
    const TranscriptMessageIndex& index = cache_.index();

    const CallbackCards cards = CallbackCards::with(CallbackRequestsModel::shared(), peer_, now());
    const std::vector<TranscriptItem>* timeline = nullptr;
    // The merged timeline is built when there are missed calls, visits or callback cards to mix
    // in. Otherwise the pointer stays null and the page is made from the message index alone.
    if (state.hasMissedCallsOrVisits() || !cards.timeline.empty()) {
        timeline = &cache_.timeline(state.transcriptEventsRevision, cards.timeline,
                                    [&model](const TranscriptMessageIndex& i, const std::vector<CallbackRequest>& r) {
                                        return TranscriptTimeline::make(model.transcript(i.messages), i, r);
                                    });
    }
    const TranscriptPage::Source source = TranscriptPage::sourceOf(index, timeline);
    std::vector<TranscriptItem> pending;
    // A preview whose stored copy came in with the poll shows once, as the stored message: the
    // model drops the preview just after it assigns the messages.
    for (const OutgoingTextPreview& preview : state.outgoingText)
        if (!index.find(preview.message.id)) pending.push_back({preview.message});
    const auto target = jump_ ? std::optional(jump_->target) : std::nullopt;
    TranscriptPage page = TranscriptPage::make(source, pending, target, pageWindow(source, pending, model));
    const ConversationReceipts& receipts = model.receipts();
    // Holds pointers to the index, the state, the receipts and the local cards, so it must not
    // outlive this call.
    MessageRowInputs inputs{
        &index, &state.decorations, &receipts.delivered(), &receipts.read(), &state.outgoingText, ownName_, title_};
    if (state.timer) inputs.timerSeconds = parlume::rawValue(*state.timer);
    if (state.incomingBatch) inputs.incomingBatch = &*state.incomingBatch;
    inputs.stopped = stopped_;
    inputs.pending = model.composerSender().pending().has_value();
    inputs.sending = model.composerSender().sending();
    inputs.recording = recording_;
    inputs.callbacks = &cards;
    // The rows are replaced before showPage and the signal, so a listener that reads the pane on
    // stateChanged finds the new ones.
    rows_->update(MessageRowBuilder::build(page.items, page.hasEarlier, inputs));

    // The last stored message, not a preview still going out; previews are given to pageEnd
    // separately.
    const std::optional<QUuid> newest = state.messages.empty() ? std::nullopt : std::optional(state.messages.back().id);
    showPage(page, pageEnd(page, state.outgoingText, newest, state.transcriptLocalSend));
    Q_EMIT stateChanged();
    // Done at every refresh, because new, deleted or changed messages can move the earliest
    // expiry.
    followExpiry();
}

void TranscriptPaneModel::followExpiry()
{
    // The rows of the messages that expire go when the earliest expiry passes, not at the next
    // change of the conversation.
    if (!shown_) return expiry_.clear();
    // Each expiry leads to the next: with messages expiring at 12:05 and 12:30, the refresh at
    // 12:05 comes back here and follows 12:30. The token of shown_ ends the wait when the
    // conversation changes.
    expiry_.follow(cache_.index().nextExpiry, now(), *environment_.clock, shown_->token(), [this] { refresh(); });
}

QCoro::Task<void> TranscriptPaneModel::acknowledgeRead(std::vector<std::int64_t> sequences)
{
    // The conversation the reads belong to, whatever the pane shows when the relay answers.
    const std::shared_ptr<ConversationModel> model = model_;
    const std::optional<QUuid> peer = peer_;
    const parlume::CancellationToken lifetime = lifetime_.token();
    if (!model) co_return;
    // The receipts go out before anything is marked locally. If sending throws, the messages stay
    // unread in the inbox.
    co_await model->client().sendReceipts(sequences, true, lifetime);
    // Keeps the lines below from using members of a pane that was destroyed during the wait.
    lifetime.throwIfCancelled();
    // Uses the peer copied at the start, so the reads are marked for the right conversation even
    // after a switch.
    if (peer && environment_.inbox) environment_.inbox->readMarking().markRead(*peer, sequences, false);
    // The batch counts as acknowledged once this returns.
    QMetaObject::invokeMethod(this, &TranscriptPaneModel::acknowledgedChanged, Qt::QueuedConnection);
}

} // namespace zelvo

#include "moc_TranscriptPaneModel.cpp"
