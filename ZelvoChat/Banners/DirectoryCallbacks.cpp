#include "ZelvoChat/Banners/DirectoryCallbacks.h"

#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

RelayEvents& DirectoryCallbacks::relayEvents()
{
    return directory_.relayEvents();
}

std::optional<QString> DirectoryCallbacks::contactName(const QUuid& account) const
{
    const auto& settings = directory_.settings();
    if (!settings) return std::nullopt;
    for (const auto& contact : settings->contacts) {
        if (contact.id != account) continue;
        if (const std::optional<QString> title = directory_.presentation(contact.id).customTitle) return title;
        return directory_.profileName(contact);
    }
    return std::nullopt;
}

bool DirectoryCallbacks::stopped(const QUuid& account) const
{
    return directory_.stoppedStatus(account).has_value();
}

std::optional<QByteArray> DirectoryCallbacks::avatar(const QUuid& account) const
{
    const auto& profiles = directory_.contactProfiles();
    const auto found = profiles.find(account);
    if (found == profiles.end()) return std::nullopt;
    return found->second.avatar;
}

} // namespace zelvo
