/*
 * Writes and reads a verified group's JSON under the same two keys, both asked for as required
 * when reading.
 */
#include "ZelvoChat/Groups/VerifiedGroup.h"

namespace zelvo {

using namespace parlume;

void to_json(Json& j, const VerifiedGroup& group)
{
    put(j, "details", group.details);
    put(j, "accepted", group.accepted);
}

void from_json(const Json& j, VerifiedGroup& group)
{
    group.details = required<GroupDirectoryEntry::Details>(j, "details");
    group.accepted = required<bool>(j, "accepted");
}

} // namespace zelvo
