/*
 * Carries an appearance to and from a JSON object under the same six keys, so a key changed in one
 * function only would drop that field between devices.
 */
#include "ParlumeCore/Appearance/SharedAppearance.h"

namespace parlume {

void to_json(Json& j, const SharedAppearance& appearance)
{
    putOptional(j, "wallpaper", appearance.wallpaper);
    putOptional(j, "image", appearance.image);
    putOptional(j, "wallpaperTransparency", appearance.wallpaperTransparency);
    putOptional(j, "outgoing", appearance.outgoing);
    putOptional(j, "incoming", appearance.incoming);
    putOptional(j, "text", appearance.text);
}

void from_json(const Json& j, SharedAppearance& appearance)
{
    // Each of the six fields is assigned, so nothing the target held before survives; colours and
    // transparency are taken without a range check.
    appearance.wallpaper = optional<QString>(j, "wallpaper");
    appearance.image = optional<QByteArray>(j, "image");
    appearance.wallpaperTransparency = optional<double>(j, "wallpaperTransparency");
    appearance.outgoing = optional<std::int64_t>(j, "outgoing");
    appearance.incoming = optional<std::int64_t>(j, "incoming");
    appearance.text = optional<std::int64_t>(j, "text");
}

} // namespace parlume
