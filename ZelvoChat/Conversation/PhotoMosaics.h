#pragma once

// The photo albums of a transcript: photos sent together as one album show as one mosaic in the
// row of the album's first photo, and the other photos get no row of their own.

#include "ZelvoChat/Conversation/ConversationMessage.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <vector>

namespace zelvo {

struct PhotoMosaics {
    // From the id of the message whose row shows the album to the album's photos, in album order.
    QHash<QUuid, std::vector<ConversationMessage>> photos;
    // The other photos of each album, shown inside a mosaic instead of as rows.
    QSet<QUuid> contained;

    bool operator==(const PhotoMosaics&) const = default;

    // Groups the candidates (messages whose file belongs to an album, in transcript order) by
    // author and album id. Only photos with a count of 2 to 12 and an index below it are taken;
    // the group's first photo fixes its count, and of two photos with the same index the first
    // stays. Every photo left out stays a row of its own.
    static PhotoMosaics group(const std::vector<const ConversationMessage*>& candidates);

    // The id of the row that shows this message: its album's row for a contained photo, else the
    // message's own.
    QUuid rowID(const QUuid& message) const;

private:
    // A contained photo to its album's row.
    QHash<QUuid, QUuid> rows_;
};

} // namespace zelvo
