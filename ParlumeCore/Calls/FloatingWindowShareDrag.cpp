/*
 * Turns the id of a dragged window into a small JSON payload and back. Writing runs from writeTo
 * through encoded; reading runs from fromMimeData through fromData, which checks size, JSON shape
 * and the id's text in that order and gives nothing at the first failure.
 */
#include "ParlumeCore/Calls/FloatingWindowShareDrag.h"

#include <QMimeData>
#include <QRegularExpression>

#include "ParlumeCore/Codec/Json.h"

namespace parlume {

namespace {

// Only the 36-character form: QUuid would also take braces or a bare run of digits.
std::optional<QUuid> canonicalUuid(const std::string& text)
{
    // The anchors \A and \z bind the whole text; a closing $ would also let a trailing line break
    // through.
    static const QRegularExpression form(
        QStringLiteral("\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    const QString value = QString::fromStdString(text);
    if (!form.match(value).hasMatch()) return std::nullopt;
    return QUuid::fromString(value);
}

} // namespace

QByteArray FloatingWindowShareDrag::encoded() const
{
    const Json object = {{"id", id.toString(QUuid::WithoutBraces).toUpper().toStdString()}};
    return QByteArray::fromStdString(object.dump());
}

std::optional<FloatingWindowShareDrag> FloatingWindowShareDrag::fromData(const QByteArray& data)
{
    if (data.size() > maximumPayloadBytes) return std::nullopt;
    // With exceptions turned off, malformed text gives a discarded value, which the is_object test
    // refuses just as it does an array or a number.
    const Json object = Json::parse(data.begin(), data.end(), nullptr, false);
    if (!object.is_object()) return std::nullopt;
    const auto member = object.find("id");
    if (member == object.end() || !member->is_string()) return std::nullopt;
    const std::optional<QUuid> id = canonicalUuid(member->get<std::string>());
    if (!id) return std::nullopt;
    return FloatingWindowShareDrag{*id};
}

std::optional<FloatingWindowShareDrag> FloatingWindowShareDrag::fromMimeData(const QMimeData& mime)
{
    if (!mime.hasFormat(mimeType)) return std::nullopt;
    return fromData(mime.data(mimeType));
}

void FloatingWindowShareDrag::writeTo(QMimeData& mime) const
{
    mime.setData(mimeType, encoded());
}

} // namespace parlume
