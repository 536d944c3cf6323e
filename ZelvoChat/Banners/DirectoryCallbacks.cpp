/*
 * Answers questions about people by looking them up in the conversation directory on each call; it
 * keeps no copy, so the directory must outlive it.
 */
#include "ZelvoChat/Banners/DirectoryCallbacks.h"

#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

RelayEvents& DirectoryCallbacks::relayEvents()
{
    return directory_.context().relayEvents();
}

std::optional<QString> DirectoryCallbacks::contactName(const QUuid& account) const
{
    const auto& settings = directory_.context().settings();
    if (!settings) return std::nullopt;
    for (const auto& contact : settings->contacts) {
        if (contact.id != account) continue;
        if (const std::optional<QString> title = directory_.presentations().presentation(contact.id).customTitle)
            return title;
        return directory_.names().profileName(contact);
    }
    // An account that is not among the contacts gets no name, just as when there are no settings.
    return std::nullopt;
}

bool DirectoryCallbacks::stopped(const QUuid& account) const
{
    return directory_.context().stoppedStatus(account).has_value();
}

std::optional<QByteArray> DirectoryCallbacks::avatar(const QUuid& account) const
{
    const auto& profiles = directory_.profiles().contactProfiles();
    const auto found = profiles.find(account);
    // An account without a profile entry has no picture.
    if (found == profiles.end()) return std::nullopt;
    return found->second.avatar;
}

} // namespace zelvo
