#pragma once

// An extra: something a participant attaches to a message already in a conversation. An edit
// (the replacement text), a reaction (one emoji, the empty text for a withdrawn reaction, and
// optionally the sender's whole selection in a second box) or a sticker placement (where a
// sticker message sits on the message).
//
// Extras are sealed for every recipient device in the group-packet form, in direct and group
// conversations alike, with the message's id as the scope of the additional data; the relay
// numbers them with a sequence that readers keep as their cursor.

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Messages/GroupPacket.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace parlume {

struct MessageExtra {
    enum class Kind {
        edit,
        reaction,
        sticker
    };

    // The relay's sequence number of the extra.
    std::int64_t sequence = 0;
    // The message the extra belongs to.
    QUuid message;
    Kind kind = Kind::edit;
    // This device's sealed box of the extra.
    GroupPacket packet;

    bool operator==(const MessageExtra&) const = default;

    QUuid sender() const { return packet.sender; }

    // The largest payload of any kind, in UTF-8 bytes.
    static constexpr qsizetype maximumPayloadBytes = 8192;
    // On the wire a withdrawn reaction (the empty text) is this single byte.
    static constexpr char withdrawnReactionByte = '\0';

    // Whether `text` is a valid payload of `kind`: an edit holds something besides white space and
    // newlines and is at most 8192 UTF-8 bytes; a reaction is empty or one reaction emoji; a
    // sticker placement is a position's placement text.
    static bool accepts(Kind kind, QStringView text);

    // Opens this device's (`device`) box of the extra, sealed by the holder of `senderKey`, and
    // returns its payload: the selection JSON of a reaction that has a reaction box (only that
    // box is opened), else the payload of the main box (the empty text for a withdrawn reaction).
    // MessagingError::unexpectedParticipants when the packet is addressed to another device,
    // before anything is opened; invalidMessage for a payload that is not UTF-8 or that its kind
    // refuses; invalidPublicKey; CryptoError for a box that does not authenticate.
    QString open(const QUuid& device, const DeviceIdentity& identity, const QString& senderKey) const;

    // The same in a direct conversation between this device and `peer`: the sender key is this
    // device's own key for its own extras and `peerKey` for the peer's. An extra from any other
    // device fails with unexpectedParticipants before any key is chosen.
    QString openInDirectConversation(const QUuid& device, const DeviceIdentity& identity, const QUuid& peer,
                                     const QString& peerKey) const;
};

// "edit", "reaction", "sticker".
QString rawValue(MessageExtra::Kind kind);
std::optional<MessageExtra::Kind> messageExtraKindFromRawValue(QStringView text);
// The purpose bound into the main box of an extra of this kind.
GroupPacket::Purpose groupPacketPurpose(MessageExtra::Kind kind);

template <>
struct Codec<MessageExtra::Kind> {
    // DecodingError for any text but the three kinds.
    static MessageExtra::Kind decode(const Json& j);
    static Json encode(MessageExtra::Kind kind);
};

// Extras are read from the relay only.
void from_json(const Json& j, MessageExtra& extra);

} // namespace parlume
