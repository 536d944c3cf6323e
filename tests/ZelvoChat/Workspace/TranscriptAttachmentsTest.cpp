// The attachments of the transcript's rows: an album's photos as the tiles of one mosaic (3 columns
// past two photos announced, else 2), a single file as one bubble, and the photo a quote shows.

#include "ZelvoChat/Transcript/TranscriptAttachments.h"

#include <gtest/gtest.h>

using zelvo::ConversationMessage;
using zelvo::MessageRow;
using zelvo::TranscriptAttachments;

namespace {

// Each photo gets a fresh id, so the photos of a group can be told apart; without an album it is a
// photo sent alone.
ConversationMessage photo(std::optional<parlume::PhotoAlbum> album = std::nullopt)
{
    ConversationMessage message;
    message.id = QUuid::createUuid();
    parlume::MessageFile file;
    file.name = QStringLiteral("p.jpg");
    file.kind = parlume::MessageFile::Kind::image;
    file.album = album;
    message.content.file = file;
    return message;
}

// The group must not be empty. Its first message is copied into the row before the vector is
// moved.
MessageRow rowOf(std::vector<ConversationMessage> group)
{
    MessageRow row;
    row.message = group.front();
    row.group = std::move(group);
    return row;
}

} // namespace

TEST(TranscriptAttachmentsTest, AlbumsBecomeMosaicsWithTheirColumns)
{
    const QUuid album = QUuid::createUuid();
    // The two numbers differ when part of the album is absent: photos(4, 5) gives indexes 0 to 3,
    // each announcing 5.
    const auto photos = [&](std::int64_t present, std::int64_t count) {
        std::vector<ConversationMessage> group;
        for (std::int64_t index = 0; index < present; ++index)
            group.push_back(photo(parlume::PhotoAlbum{.id = album, .index = index, .count = count}));
        return group;
    };
    struct Case {
        const char* name;
        std::vector<ConversationMessage> group;
        int columns;
    };
    // Zero columns means no mosaic. The 4 photos of 5 keep the case apart from a complete album.
    const std::vector<Case> cases{
        {"an album of 3", photos(3, 3), 3},
        {"an album of 2", photos(2, 2), 2},
        {"4 photos of an album of 5", photos(4, 5), 3},
        {"a single photo", {photo()}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MessageRow row = rowOf(c.group);
        EXPECT_EQ(TranscriptAttachments::mosaicColumns(row), c.columns);
        const QStringList keys = TranscriptAttachments::keys(row);
        // Fatal, like the size check below, because the loop indexes both lists by the same
        // position.
        ASSERT_EQ(keys.size(), qsizetype(c.group.size()));
        const auto inputs = TranscriptAttachments::inputs({row});
        ASSERT_EQ(inputs.size(), c.group.size());
        for (std::size_t n = 0; n < inputs.size(); ++n) {
            EXPECT_EQ(inputs[n].first, keys[qsizetype(n)]);
            EXPECT_EQ(inputs[n].second.id, c.group[n].id);
            EXPECT_EQ(inputs[n].second.mosaicTile, c.columns > 0);
            // Only a tile carries its album's photos: 2 entries for each tile of the album of 2,
            // none for the single photo.
            EXPECT_EQ(inputs[n].second.album.size(), c.columns > 0 ? c.group.size() : 0u);
        }
    }
    // A text message has no attachment; a quoted photo gets its own key.
    MessageRow text;
    text.message = ConversationMessage{};
    text.group = {*text.message};
    EXPECT_TRUE(TranscriptAttachments::keys(text).isEmpty());
    const ConversationMessage quoted = photo();
    text.quotePhoto = zelvo::QuotedPhoto{.id = quoted.id, .file = *quoted.content.file};
    // The row's own message has no file, yet its quote yields one entry: the key is derived from
    // the row, the id is that of the quoted message.
    const auto quotes = TranscriptAttachments::quotes({text});
    ASSERT_EQ(quotes.size(), 1u);
    EXPECT_EQ(quotes[0].first, TranscriptAttachments::quotedPhotoKey(text));
    EXPECT_EQ(quotes[0].second.id, quoted.id);
}
