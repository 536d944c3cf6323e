#pragma once

// The attachments of the transcript's rows: one bubble per attachment, an album's photos as the
// tiles of one mosaic in the row of its first photo, and the column count of that mosaic.

#include "ZelvoChat/Attachments/AttachmentBubbleModel.h"
#include "ZelvoChat/Attachments/QuotedPhotoPreviewModel.h"
#include "ZelvoChat/Transcript/MessageRow.h"

#include <QStringList>

#include <utility>
#include <vector>

namespace zelvo {

struct TranscriptAttachments {
    // The keys of the row's attachment bubbles (its store's), in album order.
    static QStringList keys(const MessageRow& row);
    // 3 columns for an album announced with more than 2 photos, else 2; 0 for a row without mosaic.
    static int mosaicColumns(const MessageRow& row);
    // Every attachment of the rows, with what its bubble is given.
    static std::vector<std::pair<QString, AttachmentBubbleInput>> inputs(const std::vector<MessageRow>& rows);
    // The key of the photo a row's quote shows; empty without one.
    static QString quotedPhotoKey(const MessageRow& row);
    static std::vector<std::pair<QString, QuotedPhotoInput>> quotes(const std::vector<MessageRow>& rows);
};

} // namespace zelvo
