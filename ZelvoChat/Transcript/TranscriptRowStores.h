#pragma once

// The per-message stores a transcript's rows draw from (bubble states, reactions, placed stickers,
// attachments and quoted photos), kept in step with the rows the list shows. Shared by the direct
// pane and the group screen: both follow their rows through it after each update.

#include "ZelvoChat/Conversation/MessageDecorations.h"

#include <QUuid>

#include <map>

namespace zelvo {

class AttachmentBubbleStore;
class BubbleReactionStore;
class BubbleStateStore;
class PlacedStickerStore;
struct TranscriptMessageIndex;
class TranscriptRowsModel;

struct TranscriptRowStores {
    BubbleStateStore* bubbles = nullptr;
    BubbleReactionStore* reactions = nullptr;
    PlacedStickerStore* stickers = nullptr;
    AttachmentBubbleStore* attachments = nullptr;

    // Each shown message keeps its entry in every store, the others' go. Without `decorations`
    // (no conversation behind the rows) the messages get no reactions nor stickers.
    void follow(const TranscriptRowsModel& rows, const std::map<QUuid, MessageDecorations>* decorations,
                const TranscriptMessageIndex& index) const;
};

} // namespace zelvo
