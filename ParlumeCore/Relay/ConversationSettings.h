#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

#include "Codec/Json.h"
#include "Relay/RelayConfiguration.h"

namespace parlume {

// The account's settings: its relay, this device and the account's contacts.
struct ConversationSettings {
    // One contact of the account. The account's contact book seals exactly this JSON.
    struct Contact {
        QUuid id;
        // Standard base64 of the contact device's 32-byte X25519 public key.
        QString publicKey;
        QString name;
        // Whole seconds since 1970.
        std::optional<std::int64_t> addedAt;
        std::optional<bool> verifiedByInvitation;

        bool operator==(const Contact&) const = default;
    };

    QString address;
    QUuid device;
    QString token;
    std::vector<Contact> contacts;

    bool operator==(const ConversationSettings&) const = default;

    // The account's relay configuration, without a peer. Never fails.
    RelayConfiguration relayConfiguration() const;

    // Adds a contact received from the account's contact book. The same contact already held
    // changes nothing. MessagingError invalidInvitation for this device's own id or for a held id
    // with another key, invalidPublicKey for a key that is not base64 of 32 bytes.
    void mergeContact(const Contact& contact);
};

void to_json(Json& j, const ConversationSettings::Contact& contact);
void from_json(const Json& j, ConversationSettings::Contact& contact);

} // namespace parlume
