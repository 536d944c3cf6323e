#pragma once

// One recipient's sealed box of a record in the group form.
//
// A record meant for several devices (a group post, a call key, a directory detail, a message
// extra, a shared appearance) is sealed once per recipient device, and each box travels in its
// own packet. The relay stores and forwards packets without reading them and hands each device
// the packet addressed to it.
//
// What a box holds (its purpose) is not written in the packet: it follows from where the packet
// is found, and it is bound into the box through the additional data, together with the scope
// (the group, or the message an extra belongs to) and the packet's own ids:
//     label + SCOPE + "|" + ID + "|" + SENDER + "|" + RECIPIENT + "|" + purpose [+ "|" + FORWARDEDFROM]
// so a box moved to another scope, packet, sender, recipient or purpose no longer opens. The
// second box of a reaction (the reaction list) never carries the forwarded-from suffix.

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>
#include <vector>

namespace parlume {

struct GroupPacket {
    enum class Purpose {
        invitation,
        message,
        call,
        member,
        icon,
        edit,
        reaction,
        sticker,
        history,
        guest,
        appearance,
        directAppearance,
        accountTitle,
        reactionList,
    };

    // The same in every packet of one record.
    QUuid id;
    // The device that sealed the box.
    QUuid sender;
    // The device the box is for.
    QUuid recipient;
    SealedMessage box;
    // The author of a post that another member re-sealed from the group history.
    std::optional<QUuid> forwardedFrom;
    // Carried with the packet; sealing never sets it.
    std::optional<bool> silent;
    // A reaction's second box: the sender's whole reaction selection.
    std::optional<SealedMessage> reactionBox;

    bool operator==(const GroupPacket&) const = default;

    // Every purpose, in declaration order.
    static const std::vector<Purpose>& allPurposes();

    // The largest plaintext a box of this purpose may hold (every box holds at least one byte).
    static qsizetype maximumPlaintextBytes(Purpose purpose);
    // MessagingError::invalidMessage for an empty plaintext or one above the purpose's limit.
    static void checkPlaintext(const QByteArray& plaintext, Purpose purpose);

    // The exact bytes a box authenticates (see the header comment). UUIDs are written in upper case
    // whatever case they were read in.
    static QByteArray additionalData(const QUuid& scope, const QUuid& id, const QUuid& sender, const QUuid& recipient,
                                     Purpose purpose, const std::optional<QUuid>& forwardedFrom = std::nullopt);
    // The additional data of this packet's box of `purpose`, from its own fields: with its
    // forwardedFrom, except for the reaction list, which is sealed without it.
    QByteArray additionalData(const QUuid& scope, Purpose purpose) const;

    // Seals one packet from `sender` (this device) to `recipient`, whose public key text is
    // `recipientKey`. Checks the purpose's size limit first (invalidMessage); invalidPublicKey for
    // a bad key text; CryptoError from the sealing itself.
    static GroupPacket seal(const QByteArray& plaintext, const QUuid& scope, const QUuid& id, const QUuid& sender,
                            const QUuid& recipient, const QString& recipientKey, Purpose purpose,
                            const DeviceIdentity& identity, const std::optional<QUuid>& forwardedFrom = std::nullopt);

    // Seals the reaction list into reactionBox, to the same recipient key and over the same ids.
    // Fails as seal().
    void sealReactionList(const QByteArray& selection, const QUuid& scope, const QString& recipientKey,
                          const DeviceIdentity& identity);

    // Opens `box` as a box of `purpose` in `scope`, sent by the holder of `senderKey`, on the
    // device `device`. MessagingError::unexpectedParticipants, before anything is opened, when the
    // packet is addressed to another device; invalidPublicKey for a bad key text; CryptoError when
    // the box does not authenticate.
    QByteArray open(const QUuid& scope, Purpose purpose, const QUuid& device, const QString& senderKey,
                    const DeviceIdentity& identity) const;
    // The same for the reaction box; MessagingError::invalidMessage when the packet has none.
    QByteArray openReactionList(const QUuid& scope, const QUuid& device, const QString& senderKey,
                                const DeviceIdentity& identity) const;
};

// "invitation", "message", ..., "directAppearance", "accountTitle", and "reaction-list" (with a
// hyphen) for the reaction list.
QString rawValue(GroupPacket::Purpose purpose);
// None for a text that names no purpose (exact match, case included).
std::optional<GroupPacket::Purpose> groupPacketPurposeFromRawValue(QStringView text);

void to_json(Json& j, const GroupPacket& packet);
void from_json(const Json& j, GroupPacket& packet);

} // namespace parlume
