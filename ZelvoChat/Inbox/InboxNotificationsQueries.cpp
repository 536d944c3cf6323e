// Small read-side answers for the views: the title of an inbox entry and the hand-over of an
// arrived reaction to the bubble that shows it.

#include "ZelvoChat/Inbox/InboxNotifications.h"

#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

QUuid InboxConversation::id() const
{
    return std::visit([](const auto& entry) { return entry.id; }, value);
}

QString InboxConversation::title(const ConversationDirectory& directory) const
{
    if (const auto custom = directory.presentation(id()).customTitle) return *custom;
    if (const auto* group = std::get_if<parlume::GroupChat>(&value)) return group->title;
    return directory.profileName(std::get<parlume::ConversationSettings::Contact>(value));
}

std::optional<InboxNotifications::ReactionArrival> InboxNotifications::takeReactionArrival(const QUuid& message,
                                                                                           const KnownReactions& known)
{
    const auto shown = [&](const ReactionArrival& arrival) {
        if (arrival.message != message) return false;
        const auto sender = known.find(arrival.sender);
        if (sender == known.end()) return false;
        const auto times = sender->second.find(arrival.emoji);
        if (times == sender->second.end()) return false;
        if (times->second.size() != static_cast<std::size_t>(arrival.count)) return false;
        return !arrival.latestTime || (!times->second.empty() && times->second.back() == arrival.latestTime);
    };
    const auto match = std::find_if(pendingReactions_.rbegin(), pendingReactions_.rend(), shown);
    if (match == pendingReactions_.rend()) return std::nullopt;
    ReactionArrival taken = *match;
    std::erase_if(pendingReactions_, [&](const ReactionArrival& arrival) { return arrival.message == message; });
    return taken;
}

} // namespace zelvo
