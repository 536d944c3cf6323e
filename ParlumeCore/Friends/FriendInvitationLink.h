#pragma once

// The invitation link that starts a friendship: the relay to use, the invitation, the inviting
// device's public key (which the claiming side later checks against the invitation it is offered)
// and the secret that proves possession of the link.
//
//     parlume://invitation?relais=<address>&id=<UUID>&code=<secret>&cle=<public key>

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <utility>
#include <vector>

#include "ParlumeCore/Relay/RelayConfiguration.h"

namespace parlume {

struct FriendInvitationLink {
    // The relay's canonical base address: scheme, host and optional port, no trailing "/".
    QString address;
    // Chosen by the inviting device.
    QUuid id;
    // Standard base64 of the inviting device's 32-byte X25519 public key, exactly as written.
    QString inviterKey;
    // The claim code: 43 characters of unpadded base64url (32 random bytes).
    QString secret;

    bool operator==(const FriendInvitationLink&) const = default;

    // A new invitation of this account on the relay at `address`, with a fresh id and secret.
    // MessagingError invalidServer for the address, invalidPublicKey for the key text.
    static FriendInvitationLink create(const QString& address, const QString& inviterKey);

    // Parses a link as typed, pasted, opened or read from a QR code. The first failing check
    // decides: invalidInvitation for the form of the link (scheme, host, path, user, port,
    // fragment, the four query items), invalidServer for the relay, invalidPublicKey for the key,
    // invalidConfiguration for the code.
    static FriendInvitationLink fromURL(const QString& text);
    static FriendInvitationLink fromURL(const QUrl& url);

    // The link, with its query items in the order relais, id, code, cle.
    QUrl url() const;

    // A fresh relay configuration for the invitation's relay, for a device without an account.
    RelayConfiguration makeRelayConfiguration() const;
};

// One query item of a deep link of the scheme "parlume"; no value for an item written without "=".
struct ParlumeLinkItem {
    QString name;
    std::optional<QString> value;
};

// The query items, percent-decoded as UTF-8 ("+" stays "+"), of a link "parlume://<host>?..."
// whose scheme and host are exactly these and which has no user, port, path or fragment.
// Throws MessagingError invalidInvitation otherwise.
std::vector<ParlumeLinkItem> parlumeLinkItems(const QString& text, QLatin1StringView host);
// The value of the first item of that name; invalidInvitation when it is missing or has no value.
QString parlumeLinkItem(const std::vector<ParlumeLinkItem>& items, QLatin1StringView name);
// The link "parlume://<host>?" with these items in this order, each value as parlumeLinkValue()
// writes it.
QUrl parlumeLinkURL(QLatin1StringView host, const std::vector<std::pair<QString, QString>>& items);
// A value as the query of a link carries it: "&", "=", "#" and "%" are encoded, the characters of
// a relay address and of base64 ("+", "/", ":") are written as they are.
QString parlumeLinkValue(const QString& value);

// 32 random bytes from the secure generator as unpadded base64url: 43 characters without "+",
// "/" or "=". The form of every access token and claim code.
QString randomRelaySecret();

// A fresh relay configuration: a new device id (upper-case UUID text), a new token, no peer. The
// address is taken as given.
RelayConfiguration freshRelayConfiguration(const QString& address);
// The same for an address as typed by the user, made canonical first (MessagingError
// invalidServer when it cannot be).
RelayConfiguration freshRelayConfigurationNormalizing(const QString& typed);
// The same for the operator's default relay.
RelayConfiguration defaultRelayConfiguration();

} // namespace parlume
