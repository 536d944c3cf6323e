#include "ZelvoChat/Workspace/TranscriptRowStores.h"

#include "ZelvoChat/Attachments/AttachmentBubbleModel.h"
#include "ZelvoChat/Bubble/BubbleReactions.h"
#include "ZelvoChat/Bubble/BubbleStateStore.h"
#include "ZelvoChat/Bubble/MessageExpirationEffect.h"
#include "ZelvoChat/Conversation/TranscriptMessageIndex.h"
#include "ZelvoChat/Workspace/PlacedStickerStore.h"
#include "ZelvoChat/Workspace/TranscriptAttachments.h"
#include "ZelvoChat/Workspace/TranscriptRowsModel.h"

#include <set>

namespace zelvo {

void TranscriptRowStores::follow(const TranscriptRowsModel& rows,
                                 const std::map<QUuid, MessageDecorations>* decorations,
                                 const TranscriptMessageIndex& index) const
{
    std::set<QString> keys;
    for (const MessageRow& row : rows.rows()) {
        if (row.kind != MessageRow::Kind::message) continue;
        const QString key = TranscriptRowsModel::key(row.id);
        keys.insert(key);
        const auto lifetime = rows.colorInputs(row).lifetime;
        BubbleState* state = bubbles->state(key);
        state->setRow(row.sending, lifetime == parlume::MessageLifetime::oneMinute);
        state->setFade(
            row.message ? MessageExpirationEffect::of(row.message->sentAt, row.message->expiresAt, row.group.size() > 1)
                        : std::nullopt);
        state->setEntrance(row.sending ? row.previewStarted : row.incomingStarted, row.outgoing);
        if (!row.message || !decorations) continue;
        const ConversationMessage& message = *row.message;
        const auto stored = decorations->find(message.id);
        reactions->update(key, {.message = message.id,
                                .author = message.author,
                                .outgoing = message.outgoing,
                                .expiresAt = message.expiresAt,
                                .decorations = stored == decorations->end() ? MessageDecorations{} : stored->second,
                                // A preview of a send is not on the relay yet.
                                .decorate = row.actions.decorate && !row.sending});
        const auto placed = index.placements.constFind(message.id);
        // A sticker placed on a message takes no sticker itself; a preview of a send none yet.
        const bool placedSticker = message.content.file && message.content.file->stickerPosition;
        stickers->update(key, row.sending || placedSticker ? QUuid() : message.id,
                         placed == index.placements.cend() ? std::vector<PlacedSticker>{}
                                                           : PlacedSticker::of(*placed, *decorations));
    }
    bubbles->keepOnly(keys);
    reactions->keepOnly(keys);
    stickers->keepOnly(keys);
    // A placed sticker of a member's own picture (no catalogue sticker) is downloaded and decoded
    // like any attachment the transcript shows, under the same guards.
    auto inputs = TranscriptAttachments::inputs(rows.rows());
    for (const QString& key : keys)
        for (const PlacedSticker& sticker : stickers->stickers(key)->stickers())
            if (sticker.source().isEmpty())
                inputs.emplace_back(PlacedSticker::pictureKey(sticker.message),
                                    AttachmentBubbleInput{.id = sticker.message,
                                                          .file = sticker.file,
                                                          .stickerLayout = sticker.position});
    attachments->update(inputs);
    attachments->updateQuotes(TranscriptAttachments::quotes(rows.rows()));
}

} // namespace zelvo
