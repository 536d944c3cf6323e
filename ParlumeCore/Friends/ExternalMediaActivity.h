#pragma once

// What a person's devices report when another application uses the camera or the microphone, or
// when the person is in a telephone call outside ZelvoChat, so that friends see they are busy.

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

#include "ParlumeCore/Codec/Json.h"

namespace parlume {

// The report itself. Its time limits travel beside it in a received profile.
struct ExternalMediaActivity {
    bool camera = false;
    bool microphone = false;

    bool operator==(const ExternalMediaActivity&) const = default;
};

// Both keys are required and always written.
void to_json(Json& j, const ExternalMediaActivity& activity);
void from_json(const Json& j, ExternalMediaActivity& activity);

// What a friend is shown about a person's activity outside ZelvoChat.
enum class ExternalCallKind {
    telephone,
    camera,
    microphone,
};

inline constexpr std::array<ExternalCallKind, 3> allExternalCallKinds{
    ExternalCallKind::telephone,
    ExternalCallKind::camera,
    ExternalCallKind::microphone,
};

QString rawValue(ExternalCallKind kind);
// Exactly "telephone", "camera" or "microphone"; anything else (other letter case included) is none.
std::optional<ExternalCallKind> externalCallKindFromRawValue(const QString& raw);
// The French label shown to friends.
QString title(ExternalCallKind kind);
// The symbol name of the label.
QString systemImage(ExternalCallKind kind);

inline size_t qHash(ExternalCallKind kind, size_t seed = 0) noexcept
{
    return ::qHash(rawValue(kind), seed);
}

} // namespace parlume
