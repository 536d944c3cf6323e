#include "Relay/ConversationSettings.h"

#include "Crypto/DeviceIdentity.h"
#include "Relay/MessagingError.h"

#include <algorithm>

namespace parlume {

void to_json(Json& j, const ConversationSettings::Contact& contact)
{
    put(j, "id", contact.id);
    put(j, "publicKey", contact.publicKey);
    put(j, "name", contact.name);
    putOptional(j, "addedAt", contact.addedAt);
    putOptional(j, "verifiedByInvitation", contact.verifiedByInvitation);
}

void from_json(const Json& j, ConversationSettings::Contact& contact)
{
    contact.id = required<QUuid>(j, "id");
    contact.publicKey = required<QString>(j, "publicKey");
    contact.name = required<QString>(j, "name");
    contact.addedAt = optional<std::int64_t>(j, "addedAt");
    contact.verifiedByInvitation = optional<bool>(j, "verifiedByInvitation");
}

RelayConfiguration ConversationSettings::relayConfiguration() const
{
    RelayConfiguration configuration;
    configuration.address = address;
    configuration.deviceID = uuidText(device);
    configuration.token = token;
    configuration.peerID.clear();
    configuration.peerKey.clear();
    configuration.peerName.clear();
    return configuration;
}

void ConversationSettings::mergeContact(const Contact& contact)
{
    if (contact.id == device) throw MessagingError(MessagingError::Case::invalidInvitation);
    DeviceIdentity::validatePublicKey(contact.publicKey);
    const auto existing = std::find_if(contacts.begin(), contacts.end(), [&](const Contact& c) { return c.id == contact.id; });
    if (existing != contacts.end()) {
        if (existing->publicKey == contact.publicKey) return;
        throw MessagingError(MessagingError::Case::invalidInvitation);
    }
    contacts.push_back(contact);
}

} // namespace parlume
