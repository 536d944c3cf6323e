#pragma once

// One direct message between two devices, as the relay stores and forwards it.
//
// The relay sees who sent it to whom, whether it answers another message and whether it carries
// an attachment; everything else is in sealed boxes. The content is sealed twice: to the
// recipient ("incoming") and to the sending device's own key ("outgoing"), so the sender can
// read back what it sent when its own poll returns the message. A reply's quote and a forwarded
// message's author ride in pairs of boxes of their own.
//
// Every box is bound by its additional data to this envelope (id, sender, recipient), to its
// direction and to its part:
//     prefix + ID + "|" + SENDER + "|" + RECIPIENT + "|" + DIRECTION
// with the prefix of each part (text content: the reply part; attachment content: attachment
// label + reply part; quotes: quote label + reply part; forwarded author: forward-author label),
// the reply part being empty, or the reply label + the answered message's id + "|". A box moved
// to another envelope, another direction or another part no longer opens.

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Messages/MessageLifetime.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace parlume {

struct MessageEnvelope {
    QUuid id;
    QUuid sender;
    QUuid recipient;
    SealedMessage incoming; // content sealed to the recipient's key
    SealedMessage outgoing; // content sealed to the sender's own key
    std::optional<QUuid> replyTo;
    // The builders write true or leave it out, never false.
    std::optional<bool> attachment;
    // Set only on the copy sent without notification (silenced()).
    std::optional<bool> silent;
    std::optional<SealedMessage> quoteIncoming;
    std::optional<SealedMessage> quoteOutgoing;
    // Sealed notification preview, base64 text (see VoiceNotificationPreview).
    std::optional<QString> voiceNotification;
    std::optional<SealedMessage> forwardIncoming;
    std::optional<SealedMessage> forwardOutgoing;

    bool operator==(const MessageEnvelope&) const = default;

    enum class Direction {
        incoming,
        outgoing
    };

    static constexpr qsizetype maximumTextBytes = 8192;

    struct TextOptions {
        std::optional<QUuid> replyTo;
        std::optional<QString> quote;
        std::optional<QString> forwardedAuthor;
        // The time of sending, or the scheduled time; without it no preview is attached.
        std::optional<QDateTime> sendDate;
        std::optional<MessageLifetime> lifetime;
    };

    struct AttachmentOptions {
        std::optional<QUuid> replyTo;
        std::optional<QDateTime> sendDate;
        std::optional<MessageLifetime> lifetime;
    };

    // The general builder: seals `text` under the given prefix, with no preview. Also used with
    // labels of their own by exchanges other than messages (a call key, for instance).
    // MessagingError::invalidMessage for a blank text, more than 8192 UTF-8 bytes or the same
    // sender and recipient; invalidPublicKey for a bad key text; CryptoError from sealing.
    static MessageEnvelope fromText(const QString& text, const QUuid& id, const QUuid& sender, const QUuid& recipient,
                                    const QString& recipientKey, const DeviceIdentity& identity, const QString& prefix,
                                    const std::optional<QUuid>& replyTo = std::nullopt,
                                    const std::optional<bool>& attachment = std::nullopt,
                                    const std::optional<QString>& quote = std::nullopt,
                                    const std::optional<QString>& forwardedAuthor = std::nullopt);

    // A text message with a fresh id, and its notification preview when a send date is given
    // (never for a nudge). A failing preview leaves the message without one.
    static MessageEnvelope fromTextContent(const QString& text, const QUuid& sender, const DeviceIdentity& identity,
                                           const QUuid& recipient, const QString& recipientKey,
                                           const TextOptions& options = {});

    // An attachment message under the caller's id: the content's JSON (text, file, voice excerpt)
    // is sealed, its reply excerpt and forwarded author go to their own boxes. invalidMessage
    // when the content has no valid file, or when its JSON is over 8192 bytes.
    static MessageEnvelope fromAttachmentContent(const MessageContent& content, const QUuid& sender,
                                                 const DeviceIdentity& identity, const QUuid& recipient,
                                                 const QString& recipientKey, const QUuid& id,
                                                 const AttachmentOptions& options = {});

    // Opens the copy meant for this device (`account`) in an exchange with `peer`: the outgoing
    // copy when this device sent it, the incoming copy when the peer did. A quote or forwarded
    // author that does not open is left out; the content itself must open.
    // MessagingError::unexpectedParticipants when the envelope is not between these two devices;
    // invalidMessage when the content is not UTF-8, or an attachment content is unreadable or has
    // no valid file; invalidPublicKey; CryptoError when a box does not authenticate.
    MessageContent open(const QUuid& account, const DeviceIdentity& identity, const QUuid& peer,
                        const QString& peerKey) const;

    // The text of the copy meant for `account`, sealed under `prefix` (an exchange of its own, such
    // as a call key, built with fromText). Fails as open() does for a text.
    QString openContentText(const QUuid& account, const DeviceIdentity& identity, const QUuid& peer,
                            const QString& peerKey, const QString& prefix) const;

    // prefix + ID|SENDER|RECIPIENT|DIRECTION, in UTF-8.
    QByteArray associatedData(Direction direction, const QString& prefix) const;

    // Empty without a reply target; otherwise the reply label, the target's id and "|".
    static QString replyPrefix(const std::optional<QUuid>& replyTo);

    // The copy sent without notification: silent, and without a preview to notify with. The
    // boxes are untouched, so they still open.
    MessageEnvelope silenced() const;

private:
    // The box and sender key of the copy meant for `account`; unexpectedParticipants otherwise.
    struct Copy {
        const SealedMessage* box;
        QString senderKey;
        Direction direction;
    };
    Copy copyFor(const QUuid& account, const DeviceIdentity& identity, const QUuid& peer, const QString& peerKey,
                 const SealedMessage& incomingBox, const SealedMessage& outgoingBox) const;

    QString openText(const QUuid& account, const DeviceIdentity& identity, const QUuid& peer,
                     const QString& peerKey) const;
    std::optional<QString> openQuote(const QUuid& account, const DeviceIdentity& identity, const QUuid& peer,
                                     const QString& peerKey) const;
    std::optional<QString> openForwardedAuthor(const QUuid& account, const DeviceIdentity& identity, const QUuid& peer,
                                               const QString& peerKey) const;
};

// "incoming", "outgoing".
QString rawValue(MessageEnvelope::Direction direction);

void to_json(Json& j, const MessageEnvelope& envelope);
void from_json(const Json& j, MessageEnvelope& envelope);

} // namespace parlume
