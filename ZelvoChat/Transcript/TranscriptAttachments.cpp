/*
 * Derives a row's attachment bubble keys, its mosaic columns and the inputs behind those bubbles
 * from the rows alone, with no state of its own. A row's keys and the inputs built from it use the
 * same AttachmentBubbleStore::key of the message id and the same skips, so each key a message row
 * reports has an input listed under it. Change the conditions in one and the other must follow.
 */
#include "ZelvoChat/Transcript/TranscriptAttachments.h"

namespace zelvo {

namespace {

// Decided by the messages held, not by the count announced: the first photo of an album of 4 is a
// plain bubble until a second one joins its group.
bool mosaic(const MessageRow& row)
{
    return row.group.size() > 1;
}

} // namespace

QStringList TranscriptAttachments::keys(const MessageRow& row)
{
    QStringList keys;
    if (row.kind != MessageRow::Kind::message) return keys;
    for (const ConversationMessage& message : row.group)
        if (message.content.file) keys.append(AttachmentBubbleStore::key(message.id));
    return keys;
}

int TranscriptAttachments::mosaicColumns(const MessageRow& row)
{
    if (!mosaic(row)) return 0;
    const auto& file = row.group.front().content.file;
    // The announced count wins over the photos held: an album of 5 with 2 present already gets 3
    // columns, so the grid keeps its shape as the others come in. Without an announced count, 2
    // photos give 2 columns and 3 give 3.
    const std::int64_t count = file && file->album ? file->album->count : std::int64_t(row.group.size());
    return count > 2 ? 3 : 2;
}

QString TranscriptAttachments::quotedPhotoKey(const MessageRow& row)
{
    // The prefix keeps this key apart from the one the same photo has in its own row, as both can
    // be shown at once.
    return row.quotePhoto ? QStringLiteral("quote:") + AttachmentBubbleStore::key(row.quotePhoto->id) : QString();
}

std::vector<std::pair<QString, AttachmentBubbleInput>>
TranscriptAttachments::inputs(const std::vector<MessageRow>& rows)
{
    std::vector<std::pair<QString, AttachmentBubbleInput>> inputs;
    for (const MessageRow& row : rows) {
        if (row.kind != MessageRow::Kind::message) continue;
        std::vector<QUuid> album;
        if (mosaic(row))
            for (const ConversationMessage& photo : row.group)
                album.push_back(photo.id);
        for (const ConversationMessage& message : row.group) {
            if (!message.content.file) continue;
            inputs.emplace_back(AttachmentBubbleStore::key(message.id), AttachmentBubbleInput{
                                                                            .id = message.id,
                                                                            .file = *message.content.file,
                                                                            .expiresAt = message.expiresAt,
                                                                            .mosaicTile = mosaic(row),
                                                                            .album = album,
                                                                        });
        }
    }
    return inputs;
}

std::vector<std::pair<QString, QuotedPhotoInput>> TranscriptAttachments::quotes(const std::vector<MessageRow>& rows)
{
    std::vector<std::pair<QString, QuotedPhotoInput>> quotes;
    for (const MessageRow& row : rows) {
        if (!row.quotePhoto) continue;
        quotes.emplace_back(quotedPhotoKey(row), QuotedPhotoInput{.id = row.quotePhoto->id,
                                                                  .file = row.quotePhoto->file,
                                                                  .expiresAt = row.quotePhoto->expiresAt});
    }
    return quotes;
}

} // namespace zelvo
