/*
 * Turns a call's data packets into bytes and back, with the same topic check and payload bound in
 * both directions, so that whatever one side packs the other can unpack.
 */
#include "ZelvoChat/Calls/CallDataPackets.h"

namespace zelvo::calldata {

bool isTopic(QStringView topic)
{
    if (topic.isEmpty() || topic.size() > largestTopic) return false;
    for (const QChar c : topic) {
        const char16_t u = c.unicode();
        const bool allowed =
            (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.' || u == u'-' || u == u'_';
        if (!allowed) return false;
    }
    return true;
}

std::optional<QByteArray> pack(const CallDataPacket& packet)
{
    if (!isTopic(packet.topic) || packet.payload.size() > largestPayload) return std::nullopt;
    // The topic check leaves ASCII only: one character is one byte, and a size of at most 64 fits
    // the length byte. The topic "notes" starts with the byte 5.
    const QByteArray topic = packet.topic.toLatin1();
    QByteArray bytes;
    bytes.reserve(1 + topic.size() + packet.payload.size());
    bytes.append(char(topic.size()));
    bytes.append(topic);
    bytes.append(packet.payload);
    return bytes;
}

std::optional<CallDataPacket> unpack(QByteArrayView bytes)
{
    if (bytes.isEmpty()) return std::nullopt;
    // Read as unsigned, since a byte above 127 would give a negative length where char is signed.
    const auto length = qsizetype(static_cast<unsigned char>(bytes[0]));
    if (bytes.size() < 1 + length || bytes.size() - 1 - length > largestPayload) return std::nullopt;
    CallDataPacket packet{QString::fromLatin1(bytes.sliced(1, length)), bytes.sliced(1 + length).toByteArray()};
    if (!isTopic(packet.topic)) return std::nullopt;
    return packet;
}

} // namespace zelvo::calldata
