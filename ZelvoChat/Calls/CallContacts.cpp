#include "ZelvoChat/Calls/CallContacts.h"

#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Calls/VideoCallError.h"

namespace zelvo {

void throwEnded()
{
    throw parlume::VideoCallError(parlume::VideoCallError::Case::ended);
}

const parlume::ConversationSettings::Contact* contactOf(const ConversationDirectory& directory, const QUuid& account)
{
    const auto& settings = directory.settings();
    if (!settings) return nullptr;
    for (const auto& contact : settings->contacts) {
        if (contact.id == account) return &contact;
    }
    return nullptr;
}

std::optional<QString> accountName(const ConversationDirectory& directory, const QUuid& account)
{
    const parlume::ConversationSettings::Contact* contact = contactOf(directory, account);
    if (!contact) return std::nullopt;
    if (const auto custom = directory.presentation(contact->id).customTitle) return *custom;
    return directory.profileName(*contact);
}

} // namespace zelvo
