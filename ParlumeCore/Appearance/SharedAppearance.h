#pragma once

// The look of a conversation, shared by all its participants and following them on every device:
// a built-in wallpaper or a wallpaper picture, its transparency, and the colours of the bubbles
// and of their text. It travels only sealed (see ConversationAppearanceClient); every field may be
// absent and is then left out of the JSON.
//
// The values are kept as received: the application clamps the transparency to 0...1 and ignores a
// colour of 0x1000000 or more when it applies an appearance.

#include "ParlumeCore/Codec/Json.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace parlume {

struct SharedAppearance {
    // A built-in wallpaper; absent when a picture is sent.
    std::optional<QString> wallpaper;
    // The picture of a custom wallpaper.
    std::optional<QByteArray> image;
    std::optional<double> wallpaperTransparency;
    // This side's bubbles, 0xRRGGBB.
    std::optional<std::int64_t> outgoing;
    // The other side's bubbles, 0xRRGGBB.
    std::optional<std::int64_t> incoming;
    // The text, 0xRRGGBB.
    std::optional<std::int64_t> text;

    bool operator==(const SharedAppearance&) const = default;
};

void to_json(Json& j, const SharedAppearance& appearance);
void from_json(const Json& j, SharedAppearance& appearance);

} // namespace parlume
