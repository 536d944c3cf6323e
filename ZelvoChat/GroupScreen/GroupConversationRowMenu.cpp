// The group screen's rows' menus: a row's reply, its details and forward sheets, the edit of this
// account's own text, the correction of a voice message's transcript, a row's new lifetime and the
// deletion for the whole group after its confirmation.

#include "ZelvoChat/GroupScreen/GroupConversationRowMenu.h"

#include "ZelvoChat/GroupScreen/GroupConversationViewModel.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Attachments/AttachmentBubbleModel.h"
#include "ZelvoChat/Bubble/BubbleReactions.h"
#include "ZelvoChat/Bubble/MessageTimeText.h"
#include "ZelvoChat/Composer/InlineMessageEditor.h"
#include "ZelvoChat/Composer/VoiceRecorder.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Transcript/MessageLifetimeChooser.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"
#include <algorithm>

#include <QPointer>

namespace zelvo {

// The index comes from the view and may be stale: a row out of range, or one that holds no
// message, opens nothing. Any page other than the reactions page falls back to the history.
void GroupConversationRowMenu::openRowDetail(int row, int page, const QString& emoji)
{
    const auto& rows = screen_.rows_->rows();
    if (row < 0 || std::size_t(row) >= rows.size() || !rows[std::size_t(row)].message) return;
    const MessageRow& shown = rows[std::size_t(row)];
    BubbleReactions* bubble = screen_.reactions_->reactions(TranscriptRowsModel::key(shown.id));
    // Members under the names the directory gives them, this account under its own.
    ReactionPersonLookup lookup =
        [directory = QPointer(screen_.environment_.directory)](const QUuid& id) -> std::optional<ReactionPersonLook> {
        // The sheet keeps this lookup after the call returns, so the directory is held through a
        // QPointer: once it is gone, the lookup finds nobody instead of reading a dead object.
        if (!directory) return std::nullopt;
        const auto name = directory->names().participantName(id);
        if (!name) return std::nullopt;
        return ReactionPersonLook{.name = *name};
    };
    // The day is computed at each call from the screen's clock, so a sheet left open past midnight
    // gets the new day. That closure and the times pointer both reach into the screen, so neither
    // may be used after it is gone.
    MessageDetailSheet* sheet = screen_.sheets_->openDetail(
        bubble, shown.message->content.text,
        page == MessageDetailSheet::reactionsPage ? MessageDetailSheet::reactionsPage : MessageDetailSheet::history,
        {.times = screen_.times_.get(),
         .day = [this] { return screen_.times_->dayOf(screen_.now()); },
         .lookup = std::move(lookup)});
    if (!emoji.isEmpty()) sheet->focus(emoji);
}

// Searches the rows by id, because a row's index moves as messages come and go. An id that no row
// carries opens nothing.
void GroupConversationRowMenu::openMessageDetail(const QUuid& message, const QString& emoji)
{
    const auto& rows = screen_.rows_->rows();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (rows[row].message && rows[row].message->id == message)
            return openRowDetail(int(row), MessageDetailSheet::reactionsPage, emoji);
    }
}

// Compares the text the row displays with the content the message holds. A row without a message
// counts as unedited.
bool GroupConversationRowMenu::rowEdited(int row) const
{
    const auto& rows = screen_.rows_->rows();
    if (row < 0 || std::size_t(row) >= rows.size() || !rows[std::size_t(row)].message) return false;
    return rows[std::size_t(row)].text != rows[std::size_t(row)].message->content.text;
}

void GroupConversationRowMenu::forwardRow(int row)
{
    const auto& rows = screen_.rows_->rows();
    if (row < 0 || std::size_t(row) >= rows.size() || !rows[std::size_t(row)].message) return;
    const MessageRow& shown = rows[std::size_t(row)];
    // An album photo forwards the whole album, in album order; the row's own message goes with
    // the text it shows.
    std::vector<ForwardMessagePart> parts;
    for (const ConversationMessage& message : shown.group) {
        // For an album of photos a, b and c whose row stands on a, part a takes the text the row
        // shows, an edit included, while b and c keep their own content text.
        parts.push_back(
            {.message = message,
             .text = message.id == shown.message->id ? shown.text : message.content.text,
             .download = [this, token = screen_.lifetime_.token(), id = message.id](parlume::MessageFile file) {
                 // The closure keeps the id and the token by value, since the rows may be rebuilt
                 // before the sheet asks for the file. downloadFile looks the message up again, so
                 // a message deleted or expired meanwhile ends in an invalid file error.
                 return screen_.downloadFile(std::move(file), id, token);
             }});
    }
    screen_.sheets_->openForward(std::move(parts));
}

void GroupConversationRowMenu::replyToRow(int row)
{
    const auto& rows = screen_.rows_->rows();
    if (row < 0 || std::size_t(row) >= rows.size() || !rows[std::size_t(row)].message) return;
    const ConversationMessage& message = *rows[std::size_t(row)].message;
    screen_.composerPart_.setReply(message.id, message.content.previewText());
    screen_.composer_->requestFocus();
}

// Deletes nothing yet: the list waits in the screen's send state until confirmDeletion or
// cancelDeletion takes it out. A second call replaces the first list.
void GroupConversationRowMenu::markForDeletion(std::vector<QUuid> messages)
{
    screen_.send_.deleting = std::move(messages);
    Q_EMIT screen_.composerStateChanged();
}

// The common gate of editing, lifetime change and deletion. A true result also proves that the
// index is in range and the row has a message, which lets those methods read both without testing
// again.
bool GroupConversationRowMenu::rowDeletable(int row) const
{
    const auto& rows = screen_.rows_->rows();
    if (row < 0 || std::size_t(row) >= rows.size()) return false;
    const MessageRow& shown = rows[std::size_t(row)];
    // A preview is not on the relay yet.
    return shown.message && shown.message->outgoing && screen_.state_.messages.contains(shown.message->id);
}

bool GroupConversationRowMenu::rowEditable(int row) const
{
    // rowDeletable must stay first, as the lines below rely on its range and message checks. A
    // failed send that still waits for its retry keeps its pendingID and so blocks editing too.
    if (!rowDeletable(row) || !screen_.entry_.accepted || screen_.send_.pendingID || screen_.send_.sending ||
        screen_.recorder_->active())
        return false;
    const MessageRow& shown = screen_.rows_->rows()[std::size_t(row)];
    const auto& file = shown.message->content.file;
    // A text without a file passes, and so does a photo with its caption; only the voice kind is
    // turned away.
    return shown.kind == MessageRow::Kind::message && !(file && file->kind == parlume::MessageFile::Kind::voice);
}

void GroupConversationRowMenu::editRow(int row)
{
    if (!rowEditable(row)) return;
    const MessageRow& shown = screen_.rows_->rows()[std::size_t(row)];
    // Only the id is captured, because the row may have moved or gone by the time the user saves.
    // sendExtra checks the identities itself, then fetches the extras, which brings the new text
    // to the rows.
    screen_.editor_->begin(shown.text, false, [this, message = shown.message->id](QString text) {
        return screen_.sender_.sendExtra(std::move(text), parlume::MessageExtra::Kind::edit, message);
    });
}

// Does not go through rowDeletable, so a voice message received from another member qualifies as
// well.
bool GroupConversationRowMenu::rowTranscriptCorrectable(int row) const
{
    if (row < 0 || std::size_t(row) >= screen_.rows_->rows().size() || !screen_.attachments_) return false;
    const MessageRow& shown = screen_.rows_->rows()[std::size_t(row)];
    if (shown.kind != MessageRow::Kind::message || !shown.message) return false;
    const VoiceTranscriptViewModel* voice = screen_.attachments_->voice(shown.message->id);
    return voice && voice->hasTranscript();
}

void GroupConversationRowMenu::correctRowTranscript(int row)
{
    if (!rowTranscriptCorrectable(row)) return;
    VoiceTranscriptViewModel* voice = screen_.attachments_->voice(screen_.rows_->rows()[std::size_t(row)].message->id);
    // The editor may stay open longer than the voice model lives; the QPointer then turns null
    // rather than dangling.
    screen_.editor_->begin(voice->transcriptText(), true, [voice = QPointer(voice)](QString text) {
        return VoiceTranscriptViewModel::correct(voice, std::move(text));
    });
}

// Does no range check: callers must have passed rowDeletable first. The ids are copied, so the
// list stays valid when the rows are rebuilt.
std::vector<QUuid> GroupConversationRowMenu::rowMessages(int row) const
{
    std::vector<QUuid> messages;
    for (const ConversationMessage& message : screen_.rows_->rows()[std::size_t(row)].group)
        messages.push_back(message.id);
    return messages;
}

void GroupConversationRowMenu::changeRowLifetime(int row)
{
    if (!rowDeletable(row)) return;
    const ConversationMessage& shown = *screen_.rows_->rows()[std::size_t(row)].message;
    screen_.lifetimeChooser_->open(
        rowMessages(row), MessageLifetimeChooser::sentLifetime(shown.sentAt, shown.expiresAt),
        [this](std::vector<QUuid> ids, parlume::MessageLifetime lifetime) {
            // The screen and the choice are passed as parameters, not captured: a coroutine's
            // frame keeps its parameters, whereas captures would die with this temporary lambda at
            // the first suspension.
            parlume::detach([](GroupConversationViewModel* self, std::vector<QUuid> chosen,
                               parlume::MessageLifetime to) -> QCoro::Task<void> {
                // Taken before the wait, so that the test after it can tell whether the screen is
                // still there without touching `self`.
                const parlume::CancellationToken alive = self->lifetime_.token();
                std::optional<QString> failure;
                try {
                    QCoro::Task<std::optional<QString>> changing = self->rowMenu_.changeLifetime(to, std::move(chosen));
                    failure = co_await std::move(changing);
                } catch (const parlume::CancelledError&) {
                    co_return;
                }
                if (alive.isCancelled()) co_return;
                if (failure) self->setError(*failure);
            }(&screen_, std::move(ids), lifetime));
        });
}

void GroupConversationRowMenu::askRowDeletion(int row)
{
    if (!rowDeletable(row)) return;
    markForDeletion(rowMessages(row));
}

void GroupConversationRowMenu::confirmDeletion()
{
    if (!screen_.send_.deleting) return;
    // Moving the vector out leaves the optional engaged with an emptied list, hence the reset that
    // follows. As both come before the deletion starts, a second confirmation finds nothing to do.
    std::vector<QUuid> messages = std::move(*screen_.send_.deleting);
    screen_.send_.deleting.reset();
    Q_EMIT screen_.composerStateChanged();
    parlume::detach(screen_.sender_.deleteForEveryone(std::move(messages)));
}

void GroupConversationRowMenu::cancelDeletion()
{
    if (!screen_.send_.deleting) return;
    screen_.send_.deleting.reset();
    Q_EMIT screen_.composerStateChanged();
}

bool GroupConversationRowMenu::showsDeletion() const
{
    // Tests that a list is present, not that it has entries.
    return screen_.send_.deleting.has_value();
}

QString GroupConversationRowMenu::deletionTitle() const
{
    return GroupConversationViewModel::deletionConfirmationTitle;
}

QString GroupConversationRowMenu::deletionAction() const
{
    return GroupConversationViewModel::deletionConfirmationAction;
}

// An empty lifetime is what deleteForEveryone hands to the same client call to delete a message;
// changeRowLifetime passes a chosen value.
QCoro::Task<std::optional<QString>>
GroupConversationRowMenu::changeLifetime(std::optional<parlume::MessageLifetime> lifetime, std::vector<QUuid> messages)
{
    const parlume::GroupClient groups = screen_.client();
    const parlume::CancellationToken cancellation = screen_.lifetime_.token();
    std::optional<QString> failure;
    // One after the other; a failure leaves the others to be tried. The rows change with the
    // page the signal brings.
    for (const QUuid& message : messages) {
        try {
            co_await groups.setLifetime(lifetime, screen_.group(), message, cancellation);
            // Signalled after each success, so messages already changed are refreshed even if a
            // later one fails.
            screen_.environment_.directory->context().relayEvents().signal({RelayEvents::Topic::groups});
        } catch (const parlume::CancelledError&) {
            // Cancellation leaves the loop at once and reaches the caller, which ends without
            // showing an error.
            throw;
        } catch (const parlume::MessagingError& error) {
            // With three messages of which the second fails, the first and third still change and
            // the second's description is returned. A later failure overwrites an earlier one.
            failure = error.description();
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
    }
    co_return failure;
}

} // namespace zelvo
