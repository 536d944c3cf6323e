/*
 * Passes over the rows once, writing each message row's state under its key, then drops the
 * entries whose key was not met. Attachments, sticker pictures and quotes follow as whole lists
 * built from the same rows. All four store pointers must be set, since each is used whatever the
 * decorations are.
 */
#include "ZelvoChat/Transcript/TranscriptRowStores.h"

#include "ZelvoChat/Attachments/AttachmentBubbleModel.h"
#include "ZelvoChat/Bubble/BubbleReactions.h"
#include "ZelvoChat/Bubble/BubbleStateStore.h"
#include "ZelvoChat/Bubble/MessageExpirationEffect.h"
#include "ZelvoChat/Conversation/TranscriptMessageIndex.h"
#include "ZelvoChat/Transcript/PlacedStickerStore.h"
#include "ZelvoChat/Transcript/TranscriptAttachments.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"

#include <set>

namespace zelvo {

void TranscriptRowStores::follow(const TranscriptRowsModel& rows,
                                 const std::map<QUuid, MessageDecorations>* decorations,
                                 const TranscriptMessageIndex& index) const
{
    // Collects the message rows' keys for both keepOnly calls, so it must be complete before
    // either runs. Event rows add none.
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
        // A row being sent enters from the start of its preview, a received one from its arrival.
        state->setEntrance(row.sending ? row.previewStarted : row.incomingStarted, row.outgoing);
        if (!row.message || !decorations) continue;
        const ConversationMessage& message = *row.message;
        // A message with nothing stored still gets an update, with empty decorations, so that the
        // store hears of it when the last reaction is taken away.
        const auto stored = decorations->find(message.id);
        reactions->update(key, {.message = message.id,
                                .author = message.author,
                                .outgoing = message.outgoing,
                                .expiresAt = message.expiresAt,
                                .decorations = stored == decorations->end() ? MessageDecorations{} : stored->second,
                                // A preview of a send is not on the relay yet.
                                .decorate = row.actions.decorate && !row.sending});
    }
    bubbles->keepOnly(keys);
    reactions->keepOnly(keys);
    auto inputs = TranscriptAttachments::inputs(rows.rows());
    if (decorations) {
        // Sticker pictures join the messages' own attachments before the single update below; sent
        // separately, the second list would stand for the whole set.
        auto pictures = stickers->follow(rows.rows(), index, *decorations);
        inputs.insert(inputs.end(), std::make_move_iterator(pictures.begin()), std::make_move_iterator(pictures.end()));
    } else {
        stickers->keepOnly({});
    }
    attachments->update(inputs);
    attachments->updateQuotes(TranscriptAttachments::quotes(rows.rows()));
}

} // namespace zelvo
