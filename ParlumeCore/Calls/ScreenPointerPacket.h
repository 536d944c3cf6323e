#pragma once

// The remote pointer over a shared screen, sent on "fr.parlume.screen-pointer.v1": where the
// sender's mouse is on the shared picture, as fractions of its size, or that it left it. The
// "sender" of the payload is only what the packet says: the receiver takes whose pointer it is
// from the media room's sender.

#include <QByteArray>
#include <QString>

#include <optional>

#include "ParlumeCore/Codec/Json.h"

namespace parlume {

struct ScreenPointerPacket {
    static constexpr const char* topic = "fr.parlume.screen-pointer.v1";
    static constexpr qsizetype maximumPayloadBytes = 512;

    QString screen;
    double x = 0;
    double y = 0;
    bool hidden = false;
    std::optional<QString> sender;

    bool operator==(const ScreenPointerPacket&) const = default;

    // None unless the screen and sender are 1 to 128 UTF-8 bytes and x and y finite in [0, 1].
    static std::optional<ScreenPointerPacket> make(QString screen, double x, double y, bool hidden,
                                                   std::optional<QString> sender);
    // None for a payload over 512 bytes (not even parsed), one that does not decode, or one that
    // fails the checks above.
    static std::optional<ScreenPointerPacket> fromData(const QByteArray& data);
};

void to_json(Json& j, const ScreenPointerPacket& packet);
void from_json(const Json& j, ScreenPointerPacket& packet);

} // namespace parlume
