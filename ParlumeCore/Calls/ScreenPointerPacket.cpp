/*
 * Builds, reads and writes pointer packets under one set of checks. make and fromData both end in
 * passes, so a packet obtained from either is within bounds; the JSON functions only move fields
 * and check no range themselves.
 */
#include "ParlumeCore/Calls/ScreenPointerPacket.h"

#include <cmath>

namespace parlume {

namespace {

// Counts UTF-8 bytes, not characters: 64 letters "é" make 128 bytes and fit a limit of 128, 65 do
// not. Empty text fails too.
bool bytesWithin(const QString& text, qsizetype most)
{
    const qsizetype size = text.toUtf8().size();
    return size >= 1 && size <= most;
}

bool fraction(double value)
{
    return std::isfinite(value) && value >= 0 && value <= 1;
}

bool passes(const ScreenPointerPacket& packet)
{
    // An absent sender is accepted, but one that is present must pass the same length test as the
    // screen, so an empty sender is refused.
    return bytesWithin(packet.screen, 128) && fraction(packet.x) && fraction(packet.y) &&
           (!packet.sender || bytesWithin(*packet.sender, 128));
}

} // namespace

std::optional<ScreenPointerPacket> ScreenPointerPacket::make(QString screen, double x, double y, bool hidden,
                                                             std::optional<QString> sender)
{
    ScreenPointerPacket packet{std::move(screen), x, y, hidden, std::move(sender)};
    if (!passes(packet)) return std::nullopt;
    return packet;
}

std::optional<ScreenPointerPacket> ScreenPointerPacket::fromData(const QByteArray& data)
{
    if (data.size() > maximumPayloadBytes) return std::nullopt;
    try {
        ScreenPointerPacket packet = decodeJson<ScreenPointerPacket>(data);
        if (!passes(packet)) return std::nullopt;
        return packet;
    } catch (...) {
        // Whatever a participant sends, a packet that does not read is no pointer.
        return std::nullopt;
    }
}

void to_json(Json& j, const ScreenPointerPacket& packet)
{
    put(j, "screen", packet.screen);
    put(j, "x", packet.x);
    put(j, "y", packet.y);
    put(j, "hidden", packet.hidden);
    // Left out when absent, so no null is written for it.
    if (packet.sender) put(j, "sender", *packet.sender);
}

void from_json(const Json& j, ScreenPointerPacket& packet)
{
    packet.screen = required<QString>(j, "screen");
    packet.x = required<double>(j, "x");
    packet.y = required<double>(j, "y");
    packet.hidden = required<bool>(j, "hidden");
    packet.sender = optional<QString>(j, "sender");
}

} // namespace parlume
