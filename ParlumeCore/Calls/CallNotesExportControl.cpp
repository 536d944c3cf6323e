/*
 * Turns the notes-export permission packet to and from JSON and decides whether a received one
 * concerns a given participant. Decoding checks only that the fields are present and the kind is
 * known. Version, scope and target are judged afterwards by isValid, so a receiver has to call it
 * before acting on a decoded packet.
 */
#include "ParlumeCore/Calls/CallNotesExportControl.h"

namespace parlume {

namespace {

// Counts UTF-8 bytes, not characters: "é" weighs 2. Empty text fails too, so an empty scope or
// recipient never validates.
bool bytesWithin(const QString& text, qsizetype most)
{
    const qsizetype size = text.toUtf8().size();
    return size >= 1 && size <= most;
}

} // namespace

QString rawValue(CallNotesExportControl::Kind kind)
{
    switch (kind) {
    case CallNotesExportControl::Kind::request:
        return QStringLiteral("request");
    case CallNotesExportControl::Kind::allow:
        return QStringLiteral("allow");
    case CallNotesExportControl::Kind::deny:
        return QStringLiteral("deny");
    case CallNotesExportControl::Kind::allowEveryone:
        return QStringLiteral("allowEveryone");
    }
    return {};
}

std::optional<CallNotesExportControl::Kind> notesExportKindFromRawValue(QStringView text)
{
    using Kind = CallNotesExportControl::Kind;
    // Searches with rawValue itself, so both directions share one spelling. A new kind must be
    // added to this list as well, or it encodes but is refused on decoding.
    for (const Kind kind : {Kind::request, Kind::allow, Kind::deny, Kind::allowEveryone}) {
        if (text == rawValue(kind)) return kind;
    }
    return std::nullopt;
}

bool CallNotesExportControl::isValid(const QString& roomScope, const QString& recipient) const
{
    if (v != 1 || scope != roomScope || !bytesWithin(roomScope, 256)) return false;
    // Here the recipient is not consulted: "*" is the sole target accepted for this kind, and it
    // is refused for the other three unless the recipient itself is named "*".
    if (kind == Kind::allowEveryone) return target == QLatin1String("*");
    return target == recipient && bytesWithin(recipient, 128);
}

void to_json(Json& j, const CallNotesExportControl& control)
{
    put(j, "v", control.v);
    put(j, "scope", control.scope);
    put(j, "kind", rawValue(control.kind));
    put(j, "request", control.request);
    put(j, "target", control.target);
}

void from_json(const Json& j, CallNotesExportControl& control)
{
    control.v = required<int>(j, "v");
    control.scope = required<QString>(j, "scope");
    const auto kind = notesExportKindFromRawValue(required<QString>(j, "kind"));
    if (!kind) throw DecodingError::invalid("unknown notes-export kind");
    control.kind = *kind;
    control.request = required<QUuid>(j, "request");
    control.target = required<QString>(j, "target");
}

} // namespace parlume
