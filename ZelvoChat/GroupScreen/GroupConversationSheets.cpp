// The sheets the group screen opens for one of its messages: its details and its forward.

#include "ZelvoChat/Bubble/BubbleReactions.h"
#include "ZelvoChat/Bubble/MessageTimeText.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/GroupScreen/GroupConversationViewModel.h"
#include "ZelvoChat/Transcript/MessageSheets.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"

namespace zelvo {

// Opens the detail sheet for one transcript row; openMessageDetail comes through here too, once it
// has turned a message id into a row index. An index outside the rows, or a row that carries no
// message, opens nothing.
void GroupConversationViewModel::openRowDetail(int row, int page, const QString& emoji)
{
    const auto& rows = rows_->rows();
    if (row < 0 || std::size_t(row) >= rows.size() || !rows[std::size_t(row)].message) return;
    const MessageRow& shown = rows[std::size_t(row)];
    BubbleReactions* bubble = reactions_->reactions(TranscriptRowsModel::key(shown.id));
    // Members under the names the directory gives them, this account under its own.
    ReactionPersonLookup lookup =
        [directory = QPointer(environment_.directory)](const QUuid& id) -> std::optional<ReactionPersonLook> {
        // The lookup can run long after this method has returned, so it holds the directory
        // through a QPointer, which turns null when the directory is destroyed; the person then
        // simply has no look.
        if (!directory) return std::nullopt;
        const auto name = directory->participantName(id);
        if (!name) return std::nullopt;
        return ReactionPersonLook{.name = *name};
    };
    // Any page value other than reactionsPage falls back to the history. The day is passed as a
    // callback, so it is worked out when the sheet asks, not fixed at opening.
    MessageDetailSheet* sheet = sheets_->openDetail(
        bubble, shown.message->content.text,
        page == MessageDetailSheet::reactionsPage ? MessageDetailSheet::reactionsPage : MessageDetailSheet::history,
        {.times = times_.get(), .day = [this] { return times_->dayOf(now()); }, .lookup = std::move(lookup)});
    if (!emoji.isEmpty()) sheet->focus(emoji);
}

// Searches by the message's own id, not the row's, and stops at the first match; an id that no row
// carries does nothing.
void GroupConversationViewModel::openMessageDetail(const QUuid& message, const QString& emoji)
{
    const auto& rows = rows_->rows();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (rows[row].message && rows[row].message->id == message)
            return openRowDetail(int(row), MessageDetailSheet::reactionsPage, emoji);
    }
}

// Compares the text the row shows with the text the message was sent with: "hello" shown over an
// original "helo" gives true, equal texts give false.
bool GroupConversationViewModel::rowEdited(int row) const
{
    const auto& rows = rows_->rows();
    if (row < 0 || std::size_t(row) >= rows.size() || !rows[std::size_t(row)].message) return false;
    return rows[std::size_t(row)].text != rows[std::size_t(row)].message->content.text;
}

void GroupConversationViewModel::forwardRow(int row)
{
    const auto& rows = rows_->rows();
    if (row < 0 || std::size_t(row) >= rows.size() || !rows[std::size_t(row)].message) return;
    const MessageRow& shown = rows[std::size_t(row)];
    // An album photo forwards the whole album, in album order; the row's own message goes with
    // the text it shows.
    std::vector<ForwardMessagePart> parts;
    // In an album of three whose second photo is the row's message, parts one and three carry
    // their original text and part two the row's shown text.
    for (const ConversationMessage& message : shown.group) {
        // The download starts only when the sheet calls it, so the closure keeps its own copies of
        // the id and the token instead of referring to the row.
        parts.push_back({.message = message,
                         .text = message.id == shown.message->id ? shown.text : message.content.text,
                         .download = [this, token = lifetime_.token(), id = message.id](parlume::MessageFile file) {
                             return downloadFile(std::move(file), id, token);
                         }});
    }
    sheets_->openForward(std::move(parts));
}

} // namespace zelvo
