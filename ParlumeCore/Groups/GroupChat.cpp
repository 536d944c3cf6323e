/*
 * Converts groups, members and stored messages from JSON, and the first two back to it, and tells
 * from a message's packet who wrote it. The group overloads handle their member list through the
 * member overloads.
 */
#include "Groups/GroupChat.h"

#include <algorithm>

namespace parlume {

// Returns a copy, so changing the result leaves the group as it was.
std::optional<GroupChat::Member> GroupChat::member(const QUuid& memberID) const
{
    const auto found = std::find_if(members.begin(), members.end(),
                                    [&](const Member& member) { return member.id == memberID; });
    if (found == members.end())
        return std::nullopt;
    return *found;
}

void to_json(Json& j, const GroupChat::Member& member)
{
    put(j, "id", member.id);
    put(j, "name", member.name);
    put(j, "key", member.key);
}

void from_json(const Json& j, GroupChat::Member& member)
{
    member.id = required<QUuid>(j, "id");
    member.name = required<QString>(j, "name");
    // Taken as text: neither the base64 form nor the key length is checked here.
    member.key = required<QString>(j, "key");
}

void to_json(Json& j, const GroupChat& group)
{
    put(j, "id", group.id);
    put(j, "owner", group.owner);
    put(j, "title", group.title);
    put(j, "members", group.members);
}

void from_json(const Json& j, GroupChat& group)
{
    group.id = required<QUuid>(j, "id");
    group.owner = required<QUuid>(j, "owner");
    group.title = required<QString>(j, "title");
    // Nothing here compares the members with the owner or with each other.
    group.members = required<std::vector<GroupChat::Member>>(j, "members");
}

std::optional<QUuid> GroupMessage::author() const
{
    if (!packet)
        return std::nullopt;
    // If B re-seals a post A wrote, the sender is B and forwardedFrom is A, so the author is A.
    return packet->forwardedFrom.value_or(packet->sender);
}

bool GroupMessage::isFromHistory() const
{
    // Also false without a packet, where the origin is simply unknown.
    return packet && packet->forwardedFrom.has_value();
}

void from_json(const Json& j, GroupMessage& message)
{
    message.id = required<QUuid>(j, "id");
    message.sequence = required<std::int64_t>(j, "sequence");
    message.change = optional<std::int64_t>(j, "change");
    message.sentAt = required<std::int64_t>(j, "sentAt");
    message.expiresAt = optional<std::int64_t>(j, "expiresAt");
    message.packet = optional<GroupPacket>(j, "packet");
}

} // namespace parlume
