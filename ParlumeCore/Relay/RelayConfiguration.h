#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

#include "ParlumeCore/Relay/RelayURLs.h"

namespace parlume {

// The configuration every relay client is built from. The peer fields are empty for clients that
// talk to no particular peer.
struct RelayConfiguration {
    QString address = QStringLiteral("http://127.0.0.1:8765");
    QString deviceID;
    QString token;
    QString peerID;
    QString peerKey;
    QString peerName;

    bool operator==(const RelayConfiguration&) const = default;
};

// The checked form of a configuration: this device and the relay base URL. The token is checked
// but not kept; clients read it from the configuration.
struct RelayConnection {
    QUuid device;
    QUrl base;

    // Throws MessagingError invalidServer (address) or invalidConfiguration (device id, token),
    // testing the address first.
    explicit RelayConnection(const RelayConfiguration& configuration);

    bool operator==(const RelayConnection&) const = default;
};

// The checked form of a configuration that names a peer: the connection and the peer's id.
struct RelayPeerConnection : RelayConnection {
    QUuid peer;

    // As RelayConnection, then the peer: invalidConfiguration for an id that is not a UUID or is
    // this device's own (compared as UUIDs, so another letter case is still oneself),
    // invalidPublicKey for a key that is not standard base64 of 32 bytes, and the crypto library's
    // own refusal of those bytes unchanged.
    explicit RelayPeerConnection(const RelayConfiguration& configuration);

    bool operator==(const RelayPeerConnection&) const = default;
};

// The base URL under which every relay path is appended: scheme, host and optional port, never a
// trailing "/". Throws MessagingError invalidServer when the address breaks the rules.
QUrl relayBaseURL(const QString& address);

// The canonical text of a typed address, as stored in the settings. Idempotent.
QString normalizedRelayAddress(const QString& typed);

// The address under which local state of an account is named, so the default relay and the
// development relay that is rewritten to it share their local state. Never fails.
QString relayAddressAlias(const QString& address);

// Whether a typed address lies on the private mesh network of the development relays.
bool isPrivateMeshRelayAddress(const QString& typed);

// A bearer token: 43 characters of the base64url alphabet, no padding.
bool isValidRelayToken(const QString& token);

} // namespace parlume
