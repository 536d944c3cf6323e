#pragma once

// Where a sticker sits on the message it was placed on, and the catalogue-sticker reference that
// a text message carries in invisible tag characters.
//
// A position is measured in thousandths of the target message's width and height, so it holds
// whatever size the bubble is drawn at. legacySize (JSON "size") is the side that every reader
// understands, 32 to 128 points; larger stickers add displaySize, which older readers ignore.

#include "ParlumeCore/Codec/Json.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace parlume {

struct StickerPosition {
    std::int64_t x = 840;
    std::int64_t y = 250;
    std::int64_t legacySize = 64;
    std::optional<std::int64_t> displaySize;
    // Clockwise, in degrees; absent means no turn (writers never write 0).
    std::optional<std::int64_t> rotation;

    bool operator==(const StickerPosition&) const = default;

    static constexpr std::int64_t minimumCoordinate = 0;
    static constexpr std::int64_t maximumCoordinate = 1000;
    static constexpr std::int64_t minimumSize = 32;
    static constexpr std::int64_t maximumLegacySize = 128;
    static constexpr std::int64_t maximumSize = 384;
    static constexpr std::int64_t maximumRotation = 180;

    // x 840, y 250, size 64, no turn.
    static StickerPosition defaultPosition() { return {}; }

    // Every value clamped to its range: a gesture or a drag can never build an invalid position.
    // A rotation of 0 is no rotation.
    static StickerPosition make(std::int64_t x, std::int64_t y, std::int64_t size, std::int64_t rotation);

    // The same sticker at another place.
    StickerPosition moved(std::int64_t x, std::int64_t y) const;
    // Resized by `scale` and turned by `rotation` degrees, as a pinch and a turn would. A scale
    // that is not a finite number above 0, or an angle that is not finite, changes nothing.
    StickerPosition transformed(double scale, double rotation) const;

    // The JSON reader clamps nothing, so a received position must pass this before use.
    bool isValid() const;
    std::int64_t effectiveSize() const { return displaySize.value_or(legacySize); }
    std::int64_t rotationDegrees() const { return rotation.value_or(0); }

    // "x,y,size" or "x,y,size,rotation", decimal, no spaces: the payload of a placement extra.
    QString placementText() const;
    // None unless the text has that exact form (at most 18 UTF-8 bytes) with values in range.
    static std::optional<StickerPosition> fromPlacementText(QStringView text);
};

void to_json(Json& j, const StickerPosition& position);
void from_json(const Json& j, StickerPosition& position);

// A sticker of the sticker catalogue, sent without bytes: only its id (and where it was placed)
// travels, hidden in the text of an ordinary message.
struct CatalogStickerReference {
    QString id;
    std::optional<StickerPosition> position;

    bool operator==(const CatalogStickerReference&) const = default;

    // "Sticker-" then ASCII letters, digits and '-', 9 to 64 bytes in all.
    static bool isValidId(QStringView id);

    // None unless the id passes isValidId and the position, when given, is valid.
    static std::optional<CatalogStickerReference> make(const QString& id, std::optional<StickerPosition> position);

    // The text of a message that carries this reference: the visible word "Autocollant", then
    // "zcs1:" and the base64 of the reference's JSON written as Unicode tag characters (each
    // ASCII character c as U+E0000 + c, invisible when shown), then U+E007F. A receiver that
    // does not know the form shows the word.
    QString messageText() const;

    // The reference carried by a message text, or none when the text is anything but that form
    // with a valid reference inside.
    static std::optional<CatalogStickerReference> fromMessageText(QStringView text);

    // The visible word in front of every reference text, and the first payload characters.
    static QString visibleWord() { return QStringLiteral("Autocollant"); }
    static constexpr const char* payloadTag = "zcs1:";
    static constexpr char32_t tagBase = 0xE0000;
    static constexpr char32_t cancelTag = 0xE007F;
    static constexpr qsizetype maximumPayloadLength = 512;
};

void to_json(Json& j, const CatalogStickerReference& reference);
void from_json(const Json& j, CatalogStickerReference& reference);

} // namespace parlume
