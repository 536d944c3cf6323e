// The sheets the transcript pane opens for one of its messages: its details and its forward.

#include "ZelvoChat/Bubble/BubbleReactions.h"
#include "ZelvoChat/Bubble/CalendarDay.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/DirectScreen/TranscriptPaneModel.h"
#include "ZelvoChat/Transcript/MessageRowBuilder.h"
#include "ZelvoChat/Transcript/MessageSheets.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"

namespace zelvo {

void TranscriptPaneModel::openDetail(int row, int page, const QString& emoji)
{
    const ConversationMessage* message = messageAt(row);
    if (!message || !model_) return;
    BubbleReactions* bubble = reactions_->reactions(TranscriptRowsModel::key(rows_->rows()[std::size_t(row)].id));
    // The two people of a direct conversation: this device under the account's name, the contact
    // under the pane's title.
    const std::optional<QUuid> device = reactions_->device();
    ReactionPersonLookup lookup = [device, peer = peer_, own = ownName_,
                                   title = title_](const QUuid& id) -> std::optional<ReactionPersonLook> {
        if (device && id == *device) return ReactionPersonLook{.name = own};
        if (peer && id == *peer) return ReactionPersonLook{.name = title};
        return std::nullopt;
    };
    MessageDetailSheet* sheet = sheets_->openDetail(
        bubble, message->content.text,
        page == MessageDetailSheet::reactionsPage ? MessageDetailSheet::reactionsPage : MessageDetailSheet::history,
        {.times = &times_, .day = [day = day_] { return day->day(); }, .lookup = std::move(lookup)});
    if (!emoji.isEmpty()) sheet->focus(emoji);
}

void TranscriptPaneModel::openForward(int row)
{
    if (!messageAt(row) || !model_ || stopped_) return;
    // An album photo forwards the whole album, in album order; anything else itself.
    std::vector<ForwardMessagePart> parts;
    for (const ConversationMessage& message : rows_->rows()[std::size_t(row)].group) {
        parts.push_back({.message = message,
                         .text = MessageRowBuilder::currentText(message, &model_->state().decorations),
                         .download = [model = model_, id = message.id](parlume::MessageFile file) {
                             return model->attachments().downloadAttachment(std::move(file), id);
                         }});
    }
    sheets_->openForward(std::move(parts));
}

} // namespace zelvo
