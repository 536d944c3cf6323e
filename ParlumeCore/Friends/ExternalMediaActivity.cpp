/*
 * Turns the camera and microphone report to and from JSON, and gives each call kind its wire word,
 * French label and symbol name. Parsing a wire word searches the list of kinds through rawValue(),
 * so writing and reading share one table of words.
 */
#include "ParlumeCore/Friends/ExternalMediaActivity.h"

namespace parlume {

void to_json(Json& j, const ExternalMediaActivity& activity)
{
    put(j, "camera", activity.camera);
    put(j, "microphone", activity.microphone);
}

void from_json(const Json& j, ExternalMediaActivity& activity)
{
    // A missing key fails the decoding instead of counting as false, so a malformed report is not
    // read as an idle device.
    activity.camera = required<bool>(j, "camera");
    activity.microphone = required<bool>(j, "microphone");
}

QString rawValue(ExternalCallKind kind)
{
    switch (kind) {
    case ExternalCallKind::telephone:
        return QStringLiteral("telephone");
    case ExternalCallKind::camera:
        return QStringLiteral("camera");
    case ExternalCallKind::microphone:
        return QStringLiteral("microphone");
    }
    // Reached only by a value outside the enumerators, for instance from a cast; the result is a
    // null string.
    return {};
}

std::optional<ExternalCallKind> externalCallKindFromRawValue(const QString& raw)
{
    // A kind left out of allExternalCallKinds would still be written by rawValue() but never be
    // recognised here.
    for (const auto kind : allExternalCallKinds) {
        if (rawValue(kind) == raw) return kind;
    }
    return std::nullopt;
}

QString title(ExternalCallKind kind)
{
    switch (kind) {
    case ExternalCallKind::telephone:
        return QStringLiteral("En appel téléphonique hors ZelvoChat");
    case ExternalCallKind::camera:
        return QStringLiteral("Caméra utilisée dans une autre application");
    case ExternalCallKind::microphone:
        return QStringLiteral("Micro utilisé dans une autre application");
    }
    return {};
}

QString systemImage(ExternalCallKind kind)
{
    switch (kind) {
    case ExternalCallKind::telephone:
        return QStringLiteral("phone");
    case ExternalCallKind::camera:
        return QStringLiteral("video.fill");
    case ExternalCallKind::microphone:
        return QStringLiteral("mic.fill");
    }
    return {};
}

} // namespace parlume
