/*
 * Collects album photos into groups in one pass, then turns each group into a mosaic keyed by the
 * message that heads it. The set of contained photos and the map behind rowID() are filled in the
 * same step, so both name the same messages. A photo refused on the way appears in neither, and
 * rowID() gives back its own id.
 */
#include "ZelvoChat/Conversation/PhotoMosaics.h"

#include <QHashFunctions>

#include <algorithm>

namespace zelvo {

namespace {

struct AlbumKey {
    QUuid author;
    QUuid album;
    bool operator==(const AlbumKey&) const = default;
};

std::size_t qHash(const AlbumKey& key, std::size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.author, key.album);
}

} // namespace

PhotoMosaics PhotoMosaics::group(const std::vector<const ConversationMessage*>& candidates)
{
    struct Group {
        std::int64_t count = 0;
        std::vector<const ConversationMessage*> members;
    };
    // Groups in the order their first photo came, so the result does not depend on hashing.
    QHash<AlbumKey, std::size_t> positions;
    // The hash holds indexes into this vector, not pointers, because push_back may move the
    // groups.
    std::vector<Group> groups;
    for (const ConversationMessage* message : candidates) {
        const auto& file = message->content.file;
        if (!file || !file->album) continue;
        const parlume::PhotoAlbum& album = *file->album;
        if (album.count < parlume::PhotoAlbum::minimumCount || album.count > parlume::PhotoAlbum::maximumCount ||
            album.index < 0 || album.index >= album.count)
            continue;
        const AlbumKey key{message->author, album.id};
        auto found = positions.constFind(key);
        if (found == positions.cend()) {
            found = positions.insert(key, groups.size());
            groups.push_back({album.count, {}});
        }
        Group& group = groups[*found];
        // A group opened by a photo with count 4 refuses a later one that says 5.
        if (album.count != group.count) continue;
        const bool taken = std::any_of(group.members.begin(), group.members.end(), [&](const auto* member) {
            return member->content.file->album->index == album.index;
        });
        if (!taken) group.members.push_back(message);
    }

    PhotoMosaics mosaics;
    // No group is empty here: the photo that opens one matches its own count and finds no index
    // taken, so front() is valid.
    for (Group& group : groups) {
        // The first photo in transcript order represents the album, wherever its index puts it.
        const ConversationMessage* head = group.members.front();
        // Photos arriving with indexes 2, 0, 1 are stored as 0, 1, 2, while the row stays that of
        // index 2.
        std::stable_sort(group.members.begin(), group.members.end(), [](const auto* a, const auto* b) {
            return a->content.file->album->index < b->content.file->album->index;
        });
        std::vector<ConversationMessage> photos;
        photos.reserve(group.members.size());
        for (const ConversationMessage* member : group.members) {
            photos.push_back(*member);
            if (member == head) continue;
            mosaics.contained.insert(member->id);
            mosaics.rows_.insert(member->id, head->id);
        }
        // An album with a single photo so far gets an entry too, with nothing contained.
        mosaics.photos.insert(head->id, std::move(photos));
    }
    return mosaics;
}

QUuid PhotoMosaics::rowID(const QUuid& message) const
{
    return rows_.value(message, message);
}

} // namespace zelvo
