#include "ParlumeCore/Messages/MessageExtra.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Messages/MessageReactions.h"
#include "ParlumeCore/Messages/StickerPosition.h"
#include "ParlumeCore/Messages/UnicodeText.h"

#include <QStringDecoder>

#include <unicode/uchar.h>

#include <algorithm>

namespace parlume {

namespace {

[[noreturn]] void throwInvalidMessage()
{
    throw MessagingError(MessagingError::Case::invalidMessage);
}

// White space and newlines as the trimming of an edit counts them: the separators (Zs, Zl, Zp),
// U+0009 to U+000D and U+0085, scalar by scalar.
bool isWhiteSpaceOrNewline(char32_t scalar)
{
    if ((scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x85) return true;
    const auto type = u_charType(static_cast<UChar32>(scalar));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// A payload is text: bytes that are not well-formed UTF-8 are refused rather than guessed at.
QString utf8Payload(const QByteArray& plaintext)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(plaintext);
    if (decoder.hasError()) throwInvalidMessage();
    return text;
}

} // namespace

QString rawValue(MessageExtra::Kind kind)
{
    switch (kind) {
    case MessageExtra::Kind::edit:
        return QStringLiteral("edit");
    case MessageExtra::Kind::reaction:
        return QStringLiteral("reaction");
    case MessageExtra::Kind::sticker:
        return QStringLiteral("sticker");
    }
    return {};
}

std::optional<MessageExtra::Kind> messageExtraKindFromRawValue(QStringView text)
{
    for (const auto kind : {MessageExtra::Kind::edit, MessageExtra::Kind::reaction, MessageExtra::Kind::sticker}) {
        if (text == rawValue(kind)) return kind;
    }
    return std::nullopt;
}

GroupPacket::Purpose groupPacketPurpose(MessageExtra::Kind kind)
{
    switch (kind) {
    case MessageExtra::Kind::edit:
        return GroupPacket::Purpose::edit;
    case MessageExtra::Kind::reaction:
        return GroupPacket::Purpose::reaction;
    case MessageExtra::Kind::sticker:
        return GroupPacket::Purpose::sticker;
    }
    return GroupPacket::Purpose::edit;
}

MessageExtra::Kind Codec<MessageExtra::Kind>::decode(const Json& j)
{
    if (const auto kind = messageExtraKindFromRawValue(Codec<QString>::decode(j))) return *kind;
    throw DecodingError::invalid("expected \"edit\", \"reaction\" or \"sticker\"");
}

Json Codec<MessageExtra::Kind>::encode(MessageExtra::Kind kind)
{
    return Codec<QString>::encode(rawValue(kind));
}

bool MessageExtra::accepts(Kind kind, QStringView text)
{
    switch (kind) {
    case Kind::edit: {
        if (unicode::utf8Length(text) > maximumPayloadBytes) return false;
        const auto scalars = unicode::scalars(text);
        return std::any_of(scalars.begin(), scalars.end(),
                           [](char32_t scalar) { return !isWhiteSpaceOrNewline(scalar); });
    }
    case Kind::reaction:
        return text.isEmpty() || MessageReactions::isReactionEmoji(text);
    case Kind::sticker:
        return StickerPosition::fromPlacementText(text).has_value();
    }
    return false;
}

QString MessageExtra::open(const QUuid& device, const DeviceIdentity& identity, const QString& senderKey) const
{
    if (kind == Kind::reaction && packet.reactionBox) {
        // A reaction that carries the whole selection is read from that box alone: the main box
        // only repeats one of its emoji for readers that know no selections.
        const QString selection = utf8Payload(packet.openReactionList(message, device, senderKey, identity));
        if (!MessageReactions::Selection::fromJson(selection)) throwInvalidMessage();
        return selection;
    }
    const QByteArray plaintext = packet.open(message, groupPacketPurpose(kind), device, senderKey, identity);
    if (kind == Kind::reaction && plaintext == QByteArray(1, withdrawnReactionByte)) return QString();
    QString payload = utf8Payload(plaintext);
    if (!accepts(kind, payload)) throwInvalidMessage();
    return payload;
}

QString MessageExtra::openInDirectConversation(const QUuid& device, const DeviceIdentity& identity, const QUuid& peer,
                                               const QString& peerKey) const
{
    // Only the two devices of the conversation may have written in it: a packet naming a third
    // sender is refused here rather than opened with a key picked for someone else.
    if (sender() == device) return open(device, identity, identity.publicKeyText());
    if (sender() == peer) return open(device, identity, peerKey);
    throw MessagingError(MessagingError::Case::unexpectedParticipants);
}

void from_json(const Json& j, MessageExtra& extra)
{
    extra.sequence = required<std::int64_t>(j, "sequence");
    extra.message = required<QUuid>(j, "message");
    extra.kind = required<MessageExtra::Kind>(j, "kind");
    extra.packet = required<GroupPacket>(j, "packet");
}

} // namespace parlume
