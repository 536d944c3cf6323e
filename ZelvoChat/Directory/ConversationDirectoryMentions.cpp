// The record the composer inserts when the user names a participant.

#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

ComposerMention ConversationDirectory::mention(const QUuid& id, const QString& fallbackName) const
{
    ComposerMention mention{id, participantName(id).value_or(fallbackName), std::nullopt};
    // A contact's own profile decides, even without a pseudonym; a group profile only stands in.
    if (const auto contact = contactProfiles_.find(id); contact != contactProfiles_.end())
        mention.handle = contact->second.pseudo;
    else if (const auto member = groupProfiles_.find(id); member != groupProfiles_.end())
        mention.handle = member->second.pseudo;
    return mention;
}

} // namespace zelvo
