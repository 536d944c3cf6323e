#include "ZelvoChat/Directory/ConversationPresentations.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Directory/DirectoryContext.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

ConversationPresentations::ConversationPresentations(DirectoryContext& context, QObject* parent)
    : QObject(parent), context_(context),
      presentations_(
          ChatPresentations::decode(context.settingsStore().value(ChatPresentations::settingsKey, parlume::Json())))
{}

ChatPresentation ConversationPresentations::presentation(const std::optional<QUuid>& conversation) const
{
    const auto& settings = context_.settings();
    if (!settings) return {};
    const auto it = presentations_.records.find(presentationKey(settings->device, conversation));
    if (it == presentations_.records.end()) return {};
    ChatPresentation record = it->second;
    if (record.wallpaper == ChatPresentation::retiredWallpaper) record.wallpaper.reset();
    return record;
}

void ConversationPresentations::changePresentation(const std::optional<QUuid>& conversation,
                                                   const std::function<void(ChatPresentation&)>& change)
{
    if (!context_.settings()) return;
    change(presentations_.records[presentationKey(context_.settings()->device, conversation)]);
    Q_EMIT chatPresentationsChanged();
    storePresentations();
}

void ConversationPresentations::storePresentations()
{
    try {
        context_.settingsStore().setValue(ChatPresentations::settingsKey, presentations_.encode());
    } catch (const std::exception&) {
        // The change stays in memory; the next one stores the whole map again.
    }
}

void ConversationPresentations::updatePresentation(const std::optional<QUuid>& conversation,
                                                   const std::function<void(ChatPresentation&)>& change)
{
    changePresentation(conversation, change);
}

void ConversationPresentations::togglePinned(const std::optional<QUuid>& conversation)
{
    changePresentation(conversation, [](ChatPresentation& record) { record.pinned = !record.pinned; });
}

void ConversationPresentations::setArchived(bool archived, std::optional<bool> pinned,
                                            const std::optional<QUuid>& conversation)
{
    changePresentation(conversation, [&](ChatPresentation& record) {
        record.archived = archived ? std::optional(true) : std::nullopt;
        if (pinned)
            record.pinned = *pinned;
        else if (archived)
            record.pinned = false;
    });
}

void ConversationPresentations::setManuallyUnread(std::optional<bool> unread, const std::optional<QUuid>& conversation)
{
    changePresentation(conversation, [&](ChatPresentation& record) { record.manuallyUnread = unread; });
}

void ConversationPresentations::setCustomTitle(std::optional<QString> title, const std::optional<QUuid>& conversation)
{
    changePresentation(conversation, [&](ChatPresentation& record) { record.customTitle = std::move(title); });
}

void ConversationPresentations::setWallpaper(std::optional<QString> wallpaper, const std::optional<QUuid>& conversation,
                                             bool resetBubbleColors)
{
    changePresentation(conversation, [&](ChatPresentation& record) {
        record.wallpaper = std::move(wallpaper);
        if (resetBubbleColors) record.bubbleColors.reset();
    });
}

void ConversationPresentations::setWallpaperTransparency(std::optional<double> transparency,
                                                         const std::optional<QUuid>& conversation)
{
    if (transparency) *transparency = std::isnan(*transparency) ? 0.0 : std::clamp(*transparency, 0.0, 1.0);
    changePresentation(conversation, [&](ChatPresentation& record) { record.wallpaperTransparency = transparency; });
}

void ConversationPresentations::setBubbleColors(std::optional<ChatBubbleColors> colors,
                                                const std::optional<QUuid>& conversation)
{
    changePresentation(conversation, [&](ChatPresentation& record) { record.bubbleColors = colors; });
}

void ConversationPresentations::setBubbleColor(std::optional<int> color, BubbleComponent component,
                                               const std::optional<QUuid>& conversation)
{
    changePresentation(conversation, [&](ChatPresentation& record) {
        ChatBubbleColors colors = record.bubbleColors.value_or(ChatBubbleColors{});
        switch (component) {
        case BubbleComponent::outgoing:
            colors.outgoing = color;
            break;
        case BubbleComponent::incoming:
            colors.incoming = color;
            break;
        case BubbleComponent::text:
            colors.text = color;
            break;
        }
        if (colors == ChatBubbleColors{})
            record.bubbleColors.reset();
        else
            record.bubbleColors = colors;
    });
}

void ConversationPresentations::markRemoved(const std::optional<QUuid>& conversation, std::int64_t through,
                                            std::int64_t at)
{
    changePresentation(conversation, [&](ChatPresentation& record) {
        record.hidden = true;
        record.pinned = false;
        record.archived.reset();
        record.manuallyUnread.reset();
        record.removedThrough = std::max(record.removedThrough.value_or(0), through);
        record.removedAt = at;
    });
}

void ConversationPresentations::markCreated(const std::optional<QUuid>& conversation)
{
    const std::int64_t milliseconds = context_.now().toMSecsSinceEpoch();
    changePresentation(conversation, [&](ChatPresentation& record) { record.createdAt = milliseconds; });
}

void ConversationPresentations::revealConversation(const QUuid& conversation)
{
    const ChatPresentation record = presentation(conversation);
    if (!record.hidden && record.manuallyUnread != true) return;
    changePresentation(conversation, [](ChatPresentation& stored) {
        stored.hidden = false;
        stored.manuallyUnread.reset();
    });
}

void ConversationPresentations::recordCall(const QUuid& call, const QUuid& conversation)
{
    if (presentation(conversation).lastCallID == call) return;
    const std::int64_t seconds = context_.now().toSecsSinceEpoch();
    updatePresentation(conversation, [&](ChatPresentation& record) {
        record.lastCallAt = seconds;
        record.lastCallID = call;
    });
}

} // namespace zelvo

#include "moc_ConversationPresentations.cpp"
