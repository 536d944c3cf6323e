/*
 * Turns the display records of conversations into JSON and back, and works out which bubble
 * colours apply. ChatPresentations::decode() passes each member through Codec to the conversions
 * here and sorts it into records or unreadable; encode() merges the two maps into one object
 * again. A field added to ChatPresentation needs a line in both to_json() and from_json(), or its
 * value is lost on the next round trip.
 */
#include "ZelvoChat/Account/ChatPresentation.h"

#include "ZelvoChat/Account/ChatWallpaper.h"

#include <algorithm>

namespace zelvo {

using parlume::Json;

void to_json(Json& j, const ChatBubbleColors& colors)
{
    parlume::putOptional(j, "outgoing", colors.outgoing);
    parlume::putOptional(j, "incoming", colors.incoming);
    parlume::putOptional(j, "text", colors.text);
}

void from_json(const Json& j, ChatBubbleColors& colors)
{
    colors.outgoing = parlume::optional<int>(j, "outgoing");
    colors.incoming = parlume::optional<int>(j, "incoming");
    colors.text = parlume::optional<int>(j, "text");
}

void to_json(Json& j, const ChatPresentation& p)
{
    parlume::putOptional(j, "createdAt", p.createdAt);
    parlume::putOptional(j, "lastCallAt", p.lastCallAt);
    parlume::putOptional(j, "lastCallID", p.lastCallID);
    parlume::put(j, "pinned", p.pinned);
    parlume::putOptional(j, "archived", p.archived);
    parlume::putOptional(j, "manuallyUnread", p.manuallyUnread);
    parlume::put(j, "hidden", p.hidden);
    parlume::putOptional(j, "removedThrough", p.removedThrough);
    parlume::putOptional(j, "removedAt", p.removedAt);
    parlume::putOptional(j, "customTitle", p.customTitle);
    parlume::putOptional(j, "wallpaper", p.wallpaper);
    parlume::putOptional(j, "wallpaperTransparency", p.wallpaperTransparency);
    parlume::putOptional(j, "bubbleColors", p.bubbleColors);
}

void from_json(const Json& j, ChatPresentation& p)
{
    p.createdAt = parlume::optional<std::int64_t>(j, "createdAt");
    p.lastCallAt = parlume::optional<std::int64_t>(j, "lastCallAt");
    p.lastCallID = parlume::optional<QUuid>(j, "lastCallID");
    // pinned and hidden are the two fields a record must have: without either, decoding throws and
    // ChatPresentations::decode() files the member under unreadable.
    p.pinned = parlume::required<bool>(j, "pinned");
    p.archived = parlume::optional<bool>(j, "archived");
    p.manuallyUnread = parlume::optional<bool>(j, "manuallyUnread");
    p.hidden = parlume::required<bool>(j, "hidden");
    p.removedThrough = parlume::optional<std::int64_t>(j, "removedThrough");
    p.removedAt = parlume::optional<std::int64_t>(j, "removedAt");
    p.customTitle = parlume::optional<QString>(j, "customTitle");
    p.wallpaper = parlume::optional<QString>(j, "wallpaper");
    p.wallpaperTransparency = parlume::optional<double>(j, "wallpaperTransparency");
    p.bubbleColors = parlume::optional<ChatBubbleColors>(j, "bubbleColors");
}

std::optional<ChatBubbleColors> ChatPresentation::resolvedBubbleColors() const
{
    // Without a wallpaper there is no preset to merge with, so the conversation's own colours are
    // returned as stored, possibly none. The same holds below for an id that matches no preset.
    if (!wallpaper) return bubbleColors;
    const auto& presets = ChatWallpaper::presets();
    const auto preset =
        std::find_if(presets.begin(), presets.end(), [&](const ChatWallpaper& w) { return w.id == *wallpaper; });
    if (preset == presets.end() || !preset->colors) return bubbleColors;
    const ChatBubbleColors own = bubbleColors.value_or(ChatBubbleColors{});
    // Each colour is chosen separately. With an own outgoing of 0x000000 and nothing else, the
    // result is black outgoing with the preset's incoming and text: the test is whether a value is
    // present, so black counts as a choice.
    return ChatBubbleColors{
        .outgoing = own.outgoing ? own.outgoing : preset->colors->outgoing,
        .incoming = own.incoming ? own.incoming : preset->colors->incoming,
        .text = own.text ? own.text : preset->colors->text,
    };
}

QString presentationKey(const QUuid& device, const std::optional<QUuid>& conversation)
{
    // A UUID text never equals "broadcast", so the broadcast record cannot collide with a
    // conversation's.
    return parlume::uuidText(device) + QLatin1Char('/') +
           (conversation ? parlume::uuidText(*conversation) : QStringLiteral("broadcast"));
}

ChatPresentations ChatPresentations::decode(const Json& document)
{
    ChatPresentations out;
    if (!document.is_object()) return out;
    for (auto it = document.begin(); it != document.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        try {
            out.records.emplace(key, parlume::Codec<ChatPresentation>::decode(it.value()));
        } catch (const parlume::DecodingError&) {
            out.unreadable.emplace(key, it.value());
        }
    }
    return out;
}

Json ChatPresentations::encode() const
{
    Json out = Json::object();
    // Unreadable members go in first so that a record stored since under the same key overwrites
    // the old raw value; the reverse order would bring the damaged one back.
    for (const auto& [key, raw] : unreadable)
        out[key.toStdString()] = raw;
    for (const auto& [key, record] : records)
        out[key.toStdString()] = parlume::Codec<ChatPresentation>::encode(record);
    return out;
}

} // namespace zelvo
