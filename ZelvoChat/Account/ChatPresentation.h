#pragma once

// How this device shows one conversation: when it was created and last called, pinned, archived,
// marked unread, hidden after removal, how far its history was removed, its own title, wallpaper
// and bubble colours. The records never travel; they are kept in the settings store as one JSON
// object keyed by presentation key.

#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>

#include "ParlumeCore/Codec/Json.h"

namespace zelvo {

// Custom bubble colours, each an opaque sRGB colour packed as 0xRRGGBB; an absent one keeps the
// colour of the wallpaper preset.
struct ChatBubbleColors {
    std::optional<int> outgoing;
    std::optional<int> incoming;
    std::optional<int> text;

    bool operator==(const ChatBubbleColors&) const = default;
};

struct ChatPresentation {
    // Milliseconds since 1970 at which this device created the conversation.
    std::optional<std::int64_t> createdAt;
    // Whole seconds since 1970 of the last call noted.
    std::optional<std::int64_t> lastCallAt;
    std::optional<QUuid> lastCallID;
    bool pinned = false;
    // Stored as true or left out.
    std::optional<bool> archived;
    // Stored as true or left out.
    std::optional<bool> manuallyUnread;
    bool hidden = false;
    // The relay sequence number up to which the history was removed, and when (whole seconds).
    std::optional<std::int64_t> removedThrough;
    std::optional<std::int64_t> removedAt;
    std::optional<QString> customTitle;
    std::optional<QString> wallpaper;
    std::optional<double> wallpaperTransparency;
    std::optional<ChatBubbleColors> bubbleColors;

    bool operator==(const ChatPresentation&) const = default;

    // The colours the conversation's bubbles are drawn with: those of its wallpaper preset, each
    // replaced by the conversation's own choice where it has one.
    std::optional<ChatBubbleColors> resolvedBubbleColors() const;

    // A wallpaper that no longer exists; records that name it are shown without wallpaper.
    static inline const QString retiredWallpaper = QStringLiteral("photo-20261115-09-51-01");
};

void to_json(parlume::Json& j, const ChatBubbleColors& colors);
void from_json(const parlume::Json& j, ChatBubbleColors& colors);
void to_json(parlume::Json& j, const ChatPresentation& presentation);
void from_json(const parlume::Json& j, ChatPresentation& presentation);

// The key of a record: this device's id in upper case, "/", and the conversation's upper-case UUID
// text or "broadcast" for the broadcast channel.
QString presentationKey(const QUuid& device, const std::optional<QUuid>& conversation);

// The stored document of every record of every device identity this computer has had. Records are
// read one by one: a record that does not decode is kept aside exactly as stored and written back
// with the others, so one damaged record never costs the pins, titles and cut-offs of the rest.
struct ChatPresentations {
    static inline const QString settingsKey = QStringLiteral("chat-presentations");

    std::map<QString, ChatPresentation> records;
    // Members that did not decode, by key, as they were stored.
    std::map<QString, parlume::Json> unreadable;

    bool operator==(const ChatPresentations&) const = default;

    // A document that is not a JSON object gives no records.
    static ChatPresentations decode(const parlume::Json& document);
    // The records, with the unreadable members that no record of the same key replaced.
    parlume::Json encode() const;
};

} // namespace zelvo
