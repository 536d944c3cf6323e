/*
 * Edits the display record of each conversation: pin, archive, title, wallpaper, colours, removal
 * and last call. Each setter wraps its edit in a lambda that changePresentation runs on the stored
 * record before it returns, which is why the lambdas may capture parameters by reference. Records
 * are keyed by the account's device as well as the conversation, so without settings an edit does
 * nothing. revealConversation and recordCall read the record first, to spare a signal and a write
 * when nothing would change.
 */
#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Settings/SettingsStore.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

// Every change goes through here: one mutation of the map, one notification, one full write.
void ConversationDirectory::changePresentation(const std::optional<QUuid>& conversation,
                                               const std::function<void(ChatPresentation&)>& change)
{
    if (!settings_) return;
    // The edit comes before the signal so that listeners read the new state, and the write comes
    // last, so a failed one does not hold the signal back.
    change(chatPresentations_.records[presentationKey(settings_->device, conversation)]);
    Q_EMIT chatPresentationsChanged();
    storePresentations();
}

void ConversationDirectory::storePresentations()
{
    try {
        settingsStore_.setValue(ChatPresentations::settingsKey, chatPresentations_.encode());
    } catch (const std::exception&) {
        // The change stays in memory; the next one stores the whole map again.
    }
}

void ConversationDirectory::updatePresentation(const std::optional<QUuid>& conversation,
                                               const std::function<void(ChatPresentation&)>& change)
{
    changePresentation(conversation, change);
}

void ConversationDirectory::togglePinned(const std::optional<QUuid>& conversation)
{
    changePresentation(conversation, [](ChatPresentation& record) { record.pinned = !record.pinned; });
}

void ConversationDirectory::setArchived(bool archived, std::optional<bool> pinned,
                                        const std::optional<QUuid>& conversation)
{
    changePresentation(conversation, [&](ChatPresentation& record) {
        // Not archived is stored as absent, never as false. An explicit pin value wins; without
        // one, archiving unpins and unarchiving leaves the pin alone. So (true, none) unpins,
        // (true, true) archives and pins, and (false, none) keeps the pin as it was.
        record.archived = archived ? std::optional(true) : std::nullopt;
        if (pinned)
            record.pinned = *pinned;
        else if (archived)
            record.pinned = false;
    });
}

void ConversationDirectory::setManuallyUnread(std::optional<bool> unread, const std::optional<QUuid>& conversation)
{
    changePresentation(conversation, [&](ChatPresentation& record) { record.manuallyUnread = unread; });
}

void ConversationDirectory::setCustomTitle(std::optional<QString> title, const std::optional<QUuid>& conversation)
{
    // Moving out of the captured title is sound only because the change runs at most once.
    changePresentation(conversation, [&](ChatPresentation& record) { record.customTitle = std::move(title); });
}

void ConversationDirectory::setWallpaper(std::optional<QString> wallpaper, const std::optional<QUuid>& conversation,
                                         bool resetBubbleColors)
{
    changePresentation(conversation, [&](ChatPresentation& record) {
        record.wallpaper = std::move(wallpaper);
        if (resetBubbleColors) record.bubbleColors.reset();
    });
}

void ConversationDirectory::setWallpaperTransparency(std::optional<double> transparency,
                                                     const std::optional<QUuid>& conversation)
{
    // NaN needs its own test, since clamp would let it through: its comparisons are all false. 1.7
    // becomes 1.0, -0.2 becomes 0.0, and no value stays no value.
    if (transparency) *transparency = std::isnan(*transparency) ? 0.0 : std::clamp(*transparency, 0.0, 1.0);
    changePresentation(conversation, [&](ChatPresentation& record) { record.wallpaperTransparency = transparency; });
}

void ConversationDirectory::setBubbleColors(std::optional<ChatBubbleColors> colors,
                                            const std::optional<QUuid>& conversation)
{
    changePresentation(conversation, [&](ChatPresentation& record) { record.bubbleColors = colors; });
}

void ConversationDirectory::setBubbleColor(std::optional<int> color, BubbleComponent component,
                                           const std::optional<QUuid>& conversation)
{
    changePresentation(conversation, [&](ChatPresentation& record) {
        // Starts from the stored colours so that the two components not named keep theirs.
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
        // Colours equal to the default are stored as absent, which leaves a single form for a
        // conversation without colours of its own.
        if (colors == ChatBubbleColors{})
            record.bubbleColors.reset();
        else
            record.bubbleColors = colors;
    });
}

void ConversationDirectory::markRemoved(const std::optional<QUuid>& conversation, std::int64_t through, std::int64_t at)
{
    changePresentation(conversation, [&](ChatPresentation& record) {
        // Title, wallpaper and colours are left in the record; only the state that places the
        // conversation in the list is reset.
        record.hidden = true;
        record.pinned = false;
        record.archived.reset();
        record.manuallyUnread.reset();
        // The removal mark never moves back: with 50 stored, a removal through 30 keeps 50, one
        // through 70 raises it to 70. removedAt takes the latest value in any case.
        record.removedThrough = std::max(record.removedThrough.value_or(0), through);
        record.removedAt = at;
    });
}

void ConversationDirectory::markCreated(const std::optional<QUuid>& conversation)
{
    // createdAt is in milliseconds, whereas lastCallAt in recordCall is in seconds; the two cannot
    // be compared directly.
    const std::int64_t milliseconds = now().toMSecsSinceEpoch();
    changePresentation(conversation, [&](ChatPresentation& record) { record.createdAt = milliseconds; });
}

void ConversationDirectory::revealConversation(const QUuid& conversation)
{
    const ChatPresentation record = presentation(conversation);
    // Both an absent and a false manuallyUnread count as not unread here.
    if (!record.hidden && record.manuallyUnread != true) return;
    changePresentation(conversation, [](ChatPresentation& stored) {
        stored.hidden = false;
        stored.manuallyUnread.reset();
    });
}

void ConversationDirectory::recordCall(const QUuid& call, const QUuid& conversation)
{
    // A repeated report of the same call keeps the time first recorded. Only the latest call is
    // remembered, so the sequence A, B, A records A a second time.
    if (presentation(conversation).lastCallID == call) return;
    const std::int64_t seconds = now().toSecsSinceEpoch();
    updatePresentation(conversation, [&](ChatPresentation& record) {
        record.lastCallAt = seconds;
        record.lastCallID = call;
    });
}

} // namespace zelvo
