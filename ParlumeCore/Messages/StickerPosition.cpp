/*
 * Keeps sticker positions within their ranges and converts them to and from a short comma text,
 * JSON and, inside a catalogue reference, invisible tag characters. Positions made by editing are
 * clamped, while positions read from text are refused when out of range. The JSON readers only
 * copy values, so fromMessageText sends what it decoded through CatalogStickerReference::make,
 * which applies isValidId and isValid. One size is spread over two fields, and effectiveSize puts
 * it together again.
 */
#include "ParlumeCore/Messages/StickerPosition.h"

#include "ParlumeCore/Messages/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace parlume {

namespace {

using Limits = StickerPosition;

// A size of 128 or less fits legacySize alone, so displaySize stays absent: 128 gives none, 129
// gives 129.
std::optional<std::int64_t> sizeAbove(std::int64_t size)
{
    return size > Limits::maximumLegacySize ? std::optional<std::int64_t>(size) : std::nullopt;
}

// The defaulted comparison treats an absent rotation and a stored 0 as different, so 0 is always
// turned into absent here.
std::optional<std::int64_t> nonZero(std::int64_t rotation)
{
    return rotation != 0 ? std::optional<std::int64_t>(rotation) : std::nullopt;
}

} // namespace

// ----- StickerPosition ------------------------------------------------------------------------

StickerPosition StickerPosition::make(std::int64_t x, std::int64_t y, std::int64_t size, std::int64_t rotation)
{
    StickerPosition p;
    p.x = std::clamp(x, minimumCoordinate, maximumCoordinate);
    p.y = std::clamp(y, minimumCoordinate, maximumCoordinate);
    // A size of 200 is stored as 128 with displaySize 200, 500 as 128 with 384, and 10 as 32 with
    // none.
    p.legacySize = std::clamp(size, minimumSize, maximumLegacySize);
    p.displaySize = sizeAbove(std::min(size, maximumSize));
    p.rotation = nonZero(std::clamp(rotation, -maximumRotation, maximumRotation));
    return p;
}

StickerPosition StickerPosition::moved(std::int64_t newX, std::int64_t newY) const
{
    // Passing through make also clamps the size and rotation of a received position, not just the
    // new place.
    return make(newX, newY, effectiveSize(), rotationDegrees());
}

StickerPosition StickerPosition::transformed(double scale, double angle) const
{
    // The position is returned untouched here, without the clamping that the normal path applies.
    if (!std::isfinite(scale) || !(scale > 0) || !std::isfinite(angle)) return *this;

    // Rounded and clamped as doubles: a received (unchecked) size times a large scale must not
    // overflow on its way back to an integer.
    const double scaled = std::round(static_cast<double>(effectiveSize()) * scale);
    // 64 scaled by 1.5 gives 96, and 128 scaled by 2 gives 256. A product that became infinite
    // ends at 384.
    const auto size = static_cast<std::int64_t>(
        std::clamp(scaled, static_cast<double>(minimumSize), static_cast<double>(maximumSize)));

    // A received rotation may be any 64-bit number; bringing it near the range first keeps the
    // sum from overflowing and changes no result (one turn of 360 cannot bring it back in).
    const auto turn = static_cast<std::int64_t>(std::round(std::fmod(angle, 360.0)));
    std::int64_t turned = std::clamp<std::int64_t>(rotationDegrees(), -1'000'000, 1'000'000) + turn;
    // Brings the sum back by one turn: 170 + 20 = 190 becomes -170. Both 180 and -180 are left as
    // they are.
    if (turned >= 181)
        turned -= 360;
    else if (turned < -180)
        turned += 360;

    StickerPosition p;
    p.x = std::clamp(x, minimumCoordinate, maximumCoordinate);
    p.y = std::clamp(y, minimumCoordinate, maximumCoordinate);
    p.legacySize = std::min(size, maximumLegacySize);
    p.displaySize = sizeAbove(size);
    // From a rotation within range the sum lies between -540 and 540, so one turn is enough and
    // the clamp does nothing. It acts on received values further out: 1000 with no turn becomes
    // 640, then 180.
    p.rotation = nonZero(std::clamp(turned, -maximumRotation, maximumRotation));
    return p;
}

bool StickerPosition::isValid() const
{
    const auto inRange = [](std::int64_t v, std::int64_t low, std::int64_t high) { return v >= low && v <= high; };
    // legacySize is checked on its own as well, because effectiveSize hides it whenever
    // displaySize is present. The stored form may differ from what make builds: a rotation present
    // as 0 passes.
    return inRange(x, minimumCoordinate, maximumCoordinate) && inRange(y, minimumCoordinate, maximumCoordinate) &&
           inRange(legacySize, minimumSize, maximumLegacySize) && inRange(effectiveSize(), minimumSize, maximumSize) &&
           (!rotation || inRange(*rotation, -maximumRotation, maximumRotation));
}

QString StickerPosition::placementText() const
{
    QString text = QStringLiteral("%1,%2,%3")
                       .arg(static_cast<qlonglong>(x))
                       .arg(static_cast<qlonglong>(y))
                       .arg(static_cast<qlonglong>(effectiveSize()));
    // A non-zero rotationDegrees implies that rotation holds a value, so it can be dereferenced.
    // The default position gives 840,250,64 and a turn of -15 adds ,-15 at the end.
    if (rotationDegrees() != 0) text += u',' + QString::number(static_cast<qlonglong>(*rotation));
    return text;
}

std::optional<StickerPosition> StickerPosition::fromPlacementText(QStringView text)
{
    // 18 is the length of the longest valid text, 1000,1000,384,-180.
    if (unicode::utf8Length(text) > 18) return std::nullopt;
    const QList<QStringView> elements = text.split(u',');
    if (elements.size() != 3 && elements.size() != 4) return std::nullopt;
    // With three elements the last value stays 0, which nonZero later turns into no rotation.
    std::int64_t values[4] = {0, 0, 0, 0};
    for (qsizetype i = 0; i < elements.size(); ++i) {
        const auto value = parseDecimalStrict(elements[i]);
        if (!value) return std::nullopt;
        values[i] = *value;
    }
    const auto [px, py, size, turn] = values;
    if (px < minimumCoordinate || px > maximumCoordinate || py < minimumCoordinate || py > maximumCoordinate ||
        size < minimumSize || size > maximumSize || turn < -maximumRotation || turn > maximumRotation)
        return std::nullopt;
    StickerPosition p;
    p.x = px;
    p.y = py;
    // Splits the size as make does, so 200 becomes 128 plus displaySize 200 and placementText
    // writes 200 again.
    p.legacySize = std::min(size, maximumLegacySize);
    p.displaySize = sizeAbove(size);
    p.rotation = nonZero(turn);
    return p;
}

void to_json(Json& j, const StickerPosition& position)
{
    put(j, "x", position.x);
    put(j, "y", position.y);
    put(j, "size", position.legacySize);
    putOptional(j, "displaySize", position.displaySize);
    putOptional(j, "rotation", position.rotation);
}

void from_json(const Json& j, StickerPosition& position)
{
    position.x = required<std::int64_t>(j, "x");
    position.y = required<std::int64_t>(j, "y");
    position.legacySize = required<std::int64_t>(j, "size");
    position.displaySize = optional<std::int64_t>(j, "displaySize");
    position.rotation = optional<std::int64_t>(j, "rotation");
}

// ----- CatalogStickerReference ----------------------------------------------------------------

bool CatalogStickerReference::isValidId(QStringView id)
{
    // Only ASCII is accepted, so UTF-16 units and UTF-8 bytes count alike.
    if (id.size() < 9 || id.size() > 64 || !id.startsWith(u"Sticker-")) return false;
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-';
    });
}

std::optional<CatalogStickerReference> CatalogStickerReference::make(const QString& id,
                                                                     std::optional<StickerPosition> position)
{
    if (!isValidId(id) || (position && !position->isValid())) return std::nullopt;
    return CatalogStickerReference{id, std::move(position)};
}

QString CatalogStickerReference::messageText() const
{
    const QByteArray payload = QByteArray(payloadTag) + encodeJson(*this).toBase64();
    QString text = visibleWord();
    // Every tag character lies above U+FFFF and takes two UTF-16 units; the extra one is the
    // closing cancelTag.
    text.reserve(text.size() + 2 * (payload.size() + 1));
    const auto appendScalar = [&text](char32_t scalar) {
        text += QChar(QChar::highSurrogate(scalar));
        text += QChar(QChar::lowSurrogate(scalar));
    };
    // The letter z, 0x7A, becomes U+E007A, stored as the pair DB40 DC7A.
    for (char c : payload)
        appendScalar(tagBase + static_cast<unsigned char>(c));
    appendScalar(cancelTag);
    return text;
}

std::optional<CatalogStickerReference> CatalogStickerReference::fromMessageText(QStringView text)
{
    // Most texts are not references: refuse them before looking at their scalars.
    const QString word = visibleWord();
    // The two extra units leave room for at least the closing tag, so the length computed for the
    // payload below cannot drop under zero.
    if (!text.startsWith(word) || text.size() < word.size() + 2) return std::nullopt;
    const std::u32string all = unicode::scalars(text);
    // The word is plain ASCII, so its UTF-16 length is also its number of scalars.
    const std::size_t wordLength = static_cast<std::size_t>(word.size());
    if (all.back() != cancelTag) return std::nullopt;
    const std::u32string_view payload = std::u32string_view(all).substr(wordLength, all.size() - wordLength - 1);
    // The limit counts the payloadTag too, but not the cancelTag.
    if (payload.size() > static_cast<std::size_t>(maximumPayloadLength)) return std::nullopt;
    std::string ascii;
    ascii.reserve(payload.size());
    for (char32_t c : payload) {
        // Must come before the subtraction: it guarantees a printable ASCII result, so the cast to
        // char loses nothing.
        if (c < tagBase + 0x20 || c > tagBase + 0x7E) return std::nullopt;
        ascii.push_back(static_cast<char>(c - tagBase));
    }
    const std::string_view prefix(payloadTag);
    if (!std::string_view(ascii).starts_with(prefix)) return std::nullopt;
    const auto json = decodeBase64Strict(std::string_view(ascii).substr(prefix.size()));
    if (!json) return std::nullopt;
    try {
        const auto decoded = decodeJson<CatalogStickerReference>(*json);
        // from_json checks neither the id nor the ranges, so make has the last word and may still
        // return none.
        return make(decoded.id, decoded.position);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

void to_json(Json& j, const CatalogStickerReference& reference)
{
    put(j, "id", reference.id);
    putOptional(j, "position", reference.position);
}

void from_json(const Json& j, CatalogStickerReference& reference)
{
    reference.id = required<QString>(j, "id");
    reference.position = optional<StickerPosition>(j, "position");
}

} // namespace parlume
