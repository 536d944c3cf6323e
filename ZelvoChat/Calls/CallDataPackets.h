#pragma once

// A data packet of a call, on one of its topics (the notes, the pointer, the reactions…), as it
// is sealed and sent on the room's data channels:
//
//     topic length (1) | topic | payload
//
// A topic is 1 to `largestTopic` characters of lower-case ASCII letters, digits, '.', '-' and '_';
// a payload holds at most `largestPayload` bytes, which keeps a sealed packet within what every
// data channel carries as one message. Everything received is untrusted: a packet out of that
// form reads as nothing.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace zelvo {

struct CallDataPacket {
    QString topic;
    QByteArray payload;
    bool operator==(const CallDataPacket&) const = default;
};

namespace calldata {
inline constexpr qsizetype largestTopic = 64;
inline constexpr qsizetype largestPayload = 15 * 1024;
// A packet as it travels, sealed: its form plus the frame cipher's nonce and tag.
inline constexpr qsizetype largestSealed = 1 + largestTopic + largestPayload + 28;

bool isTopic(QStringView topic);
// The packet's bytes, before sealing; none when the topic or payload breaks a bound.
std::optional<QByteArray> pack(const CallDataPacket& packet);
std::optional<CallDataPacket> unpack(QByteArrayView bytes);
} // namespace calldata

} // namespace zelvo
