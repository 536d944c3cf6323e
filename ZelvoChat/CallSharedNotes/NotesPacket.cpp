/*
 * Turns a note packet into compact JSON and turns received bytes back into a packet, refusing them
 * at the first broken rule. Parsing goes from the cheapest check to the dearest: total size, JSON
 * syntax, the type of each field, then the bounds and the base64 form. The packet is filled in
 * only after every check has passed, so a caller gets a complete packet or none. Nothing is kept
 * between calls, and building a packet's JSON does not check its bounds.
 */
#include "ZelvoChat/CallSharedNotes/NotesPacket.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include "ParlumeCore/Codec/Json.h"

namespace zelvo {

QJsonObject NotesPacket::toJson() const
{
    // The casts to qint64 pick one QJsonValue constructor; where std::int64_t is a different type
    // of the same width, the conversion would be ambiguous.
    QJsonObject out{
        {QStringLiteral("v"), qint64(v)},       {QStringLiteral("scope"), scope},
        {QStringLiteral("from"), from},         {QStringLiteral("sender"), sender},
        {QStringLiteral("kind"), kind},         {QStringLiteral("id"), id},
        {QStringLiteral("part"), qint64(part)}, {QStringLiteral("count"), qint64(count)},
        {QStringLiteral("data"), data},
    };
    // With no target the key is left out altogether, which validated() reads back as a packet for
    // everyone.
    if (target) out.insert(QStringLiteral("target"), *target);
    return out;
}

QByteArray NotesPacket::encoded() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

namespace notespackets {

namespace {

// The scope and sender limits count UTF-8 bytes, while QString::size() counts UTF-16 units: "é" is
// one unit but two bytes.
qsizetype utf8Size(const QString& text)
{
    return text.toUtf8().size();
}

// A whole number as JSON gives it: an integral double within what a 64-bit integer holds exactly.
std::optional<std::int64_t> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    if (number != double(std::int64_t(number)) || number > 9.0e15 || number < -9.0e15) return std::nullopt;
    return std::int64_t(number);
}

// A missing key and a value of another type both give none; an empty string passes, so callers
// that need content test for it.
std::optional<QString> text(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

bool isUuidText(QStringView text)
{
    return parlume::parseUuidStrict(text).has_value();
}

int base64Value(char16_t u)
{
    if (u >= u'A' && u <= u'Z') return u - u'A';
    if (u >= u'a' && u <= u'z') return u - u'a' + 26;
    if (u >= u'0' && u <= u'9') return u - u'0' + 52;
    if (u == u'+') return 62;
    if (u == u'/') return 63;
    return -1;
}

// The size `text` decodes to as strict base64 (standard alphabet, '=' padding to whole quads, the
// bits the padding leaves over zero, nothing else), or none. Measured without decoding: a packet
// is checked on every arrival, and the payload itself is the page's.
std::optional<qsizetype> strictBase64Size(QStringView text)
{
    if (text.size() % 4 != 0) return std::nullopt;
    qsizetype padding = 0;
    // Stopping at two leaves a third '=' among the letters, where the alphabet check refuses it.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == u'=')
        ++padding;
    const qsizetype letters = text.size() - padding;
    for (qsizetype i = 0; i < letters; ++i) {
        if (base64Value(text[i].unicode()) < 0) return std::nullopt;
    }
    if (padding > 0) {
        const int last = base64Value(text[letters - 1].unicode());
        // "QQ==" passes, as Q is 16 and its low four bits are zero; "QR==" is refused, as R is 17.
        if ((padding == 2 && (last & 0x0F) != 0) || (padding == 1 && (last & 0x03) != 0)) return std::nullopt;
    }
    // "QQ==" gives 4 / 4 * 3 - 2 = 1 byte; empty text gives 0 and is valid.
    return text.size() / 4 * 3 - padding;
}

} // namespace

std::optional<NotesPacket> validated(QByteArrayView bytes)
{
    if (bytes.size() > largestPacket) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();

    NotesPacket packet;
    const auto v = wholeNumber(object.value(QLatin1String("v")));
    const auto scope = text(object, "scope");
    const auto from = text(object, "from");
    const auto sender = text(object, "sender");
    const auto kind = text(object, "kind");
    const auto id = text(object, "id");
    const auto part = wholeNumber(object.value(QLatin1String("part")));
    const auto count = wholeNumber(object.value(QLatin1String("count")));
    const auto data = text(object, "data");
    // Unknown extra fields are ignored.
    if (!v || !scope || !from || !sender || !kind || !id || !part || !count || !data) return std::nullopt;
    const QJsonValue target = object.value(QLatin1String("target"));
    if (!target.isUndefined() && !target.isNull() && !target.isString()) return std::nullopt;

    if (*v != 1) return std::nullopt;
    if (scope->isEmpty() || utf8Size(*scope) > largestScope) return std::nullopt;
    if (!isUuidText(*from) || !isUuidText(*id)) return std::nullopt;
    if (sender->isEmpty() || utf8Size(*sender) > largestSender) return std::nullopt;
    if (target.isString() && !isUuidText(target.toString())) return std::nullopt;
    if (*kind != QLatin1String("hello") && *kind != QLatin1String("state") && *kind != QLatin1String("update"))
        return std::nullopt;
    // Parts count from zero: with a count of 175 the last valid part is 174.
    if (*count < 1 || *count > largestCount || *part < 0 || *part >= *count) return std::nullopt;
    // Base64 is ASCII: its letters are its bytes.
    if (data->size() > largestData) return std::nullopt;
    const std::optional<qsizetype> decoded = strictBase64Size(*data);
    // The two limits meet: 8000 letters without padding are 2000 quads, exactly 6000 bytes.
    if (!decoded || *decoded > largestDecodedData) return std::nullopt;

    packet.v = *v;
    packet.scope = *scope;
    packet.from = *from;
    packet.sender = *sender;
    if (target.isString()) packet.target = target.toString();
    packet.kind = *kind;
    packet.id = *id;
    packet.part = *part;
    packet.count = *count;
    packet.data = *data;
    return packet;
}

} // namespace notespackets

} // namespace zelvo
