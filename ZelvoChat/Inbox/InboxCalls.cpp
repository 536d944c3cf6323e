// The missed calls and the group calls in progress that the inbox rows show.

#include "ZelvoChat/Inbox/InboxCalls.h"

#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

void InboxCalls::applyMissedCalls(const std::optional<std::vector<parlume::MissedCall>>& calls,
                                  const ConversationDirectory& directory)
{
    if (!calls) return;
    std::map<QUuid, parlume::MissedCall> latest;
    for (const auto& call : *calls) {
        if (!call.peer || latest.contains(*call.peer) || directory.context().stoppedStatus(*call.peer)) continue;
        if (call.missedAt <= directory.presentations().presentation(*call.peer).removedAt.value_or(0)) continue;
        latest.emplace(*call.peer, call);
    }
    if (latest == missedCalls_) return;
    missedCalls_ = std::move(latest);
    Q_EMIT missedCallsChanged();
}

std::optional<QUuid> InboxCalls::setGroupCall(const QUuid& group, const std::optional<QUuid>& call)
{
    const auto recorded = activeGroupCalls_.find(group);
    if (call && (recorded == activeGroupCalls_.end() || recorded->second != *call)) {
        activeGroupCalls_[group] = *call;
        Q_EMIT activeGroupCallsChanged();
    } else if (!call && recorded != activeGroupCalls_.end()) {
        const QUuid ended = recorded->second;
        activeGroupCalls_.erase(recorded);
        Q_EMIT activeGroupCallsChanged();
        return ended;
    }
    return std::nullopt;
}

void InboxCalls::keepGroups(const std::set<QUuid>& accepted)
{
    if (std::erase_if(activeGroupCalls_, [&](const auto& entry) { return !accepted.contains(entry.first); }) > 0)
        Q_EMIT activeGroupCallsChanged();
}

void InboxCalls::clear()
{
    if (!missedCalls_.empty()) {
        missedCalls_.clear();
        Q_EMIT missedCallsChanged();
    }
    if (!activeGroupCalls_.empty()) {
        activeGroupCalls_.clear();
        Q_EMIT activeGroupCallsChanged();
    }
}

} // namespace zelvo
