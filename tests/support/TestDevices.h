#pragma once

// The devices of the tests and the fuzz programs: each has its own id, token and name, and a key
// made from constant bytes, so a record sealed between two of them once (a fuzz seed, a recorded
// answer) still opens in every later run. Several of them meet on one relay without clashing.

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Messages/GroupChat.h"
#include "ParlumeCore/Messages/MessageEnvelope.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

namespace parlume::testing {

struct TestDevice {
    DeviceIdentity identity;
    QUuid id;
    QString token;
    QString name;

    QString key() const { return identity.publicKeyText(); }

    // This device alone on the relay at `address` (its id in upper case).
    RelayConfiguration configuration(const QString& address) const
    {
        RelayConfiguration configuration;
        configuration.address = address;
        configuration.deviceID = uuidText(id);
        configuration.token = token;
        return configuration;
    }

    // This device's configuration for a conversation with `peer` on the relay at `address` (ids in
    // lower case, as an older settings file holds them).
    RelayConfiguration configurationWith(const TestDevice& peer, const QString& address) const
    {
        RelayConfiguration configuration;
        configuration.address = address;
        configuration.deviceID = id.toString(QUuid::WithoutBraces);
        configuration.token = token;
        configuration.peerID = peer.id.toString(QUuid::WithoutBraces);
        configuration.peerKey = peer.key();
        configuration.peerName = QStringLiteral("Pair");
        return configuration;
    }

    GroupChat::Member member() const { return {id, name, key()}; }
    ConversationSettings::Contact contact() const { return {id, key(), name, {}, {}}; }

    // A text from this device to `peer`.
    MessageEnvelope text(const TestDevice& peer, const QString& text,
                         const MessageEnvelope::TextOptions& options = {}) const
    {
        return MessageEnvelope::fromTextContent(text, id, identity, peer.id, peer.key(), options);
    }
};

namespace detail {
inline TestDevice fixedDevice(char16_t const* id, char keyByte, const char* token, const char* name)
{
    QByteArray raw(32, keyByte);
    raw[0] = static_cast<char>(keyByte ^ 0x5a);
    return {DeviceIdentity::fromRawRepresentation(raw), QUuid::fromString(QStringView(id)), QString::fromLatin1(token),
            QString::fromUtf8(name)};
}
} // namespace detail

// clang-format off
// The two sides of most direct conversations, and two more people they meet.
inline TestDevice alice() { return detail::fixedDevice(u"a11ce000-3c1d-4b8a-a6f2-1d2e3f405161", 0x55, "aliceTokenAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "Alice"); }
inline TestDevice bob() { return detail::fixedDevice(u"b0b00000-e5f6-4789-9abc-def012345678", 0x66, "bob-Token_BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", "Bob"); }
inline TestDevice carol() { return detail::fixedDevice(u"0c0c0c0c-1d1d-4e4e-8f8f-a0a0a0a0a0a0", 0x77, "carol-Token_CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC", "Carol"); }
inline TestDevice dave() { return detail::fixedDevice(u"dddddddd-1d1d-4e4e-8f8f-a0a0a0a0a0a0", 0x78, "daveToken_DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD", "Dave"); }
// The members of most groups: Odile, who owns them, Bastien and Capucine; Damien joins later.
// The fuzz programs read every record as Odile, from Bastien, with Capucine as a third member.
inline TestDevice odile() { return detail::fixedDevice(u"6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161", 0x11, "odileTokenAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "Odile"); }
inline TestDevice bastien() { return detail::fixedDevice(u"A1B2C3D4-E5F6-4789-9ABC-DEF012345678", 0x22, "bastienToken_BBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", "Bastien"); }
inline TestDevice capucine() { return detail::fixedDevice(u"0C0FFEE0-1234-4321-8765-0123456789AB", 0x33, "capucine-Token_CCCCCCCCCCCCCCCCCCCCCCCCCCCC", "Capucine"); }
inline TestDevice damien() { return detail::fixedDevice(u"99999999-8888-4777-8666-555555555555", 0x44, "damienTokenDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD", "Damien"); }
// clang-format on

} // namespace parlume::testing
