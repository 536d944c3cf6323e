#include "ParlumeCore/Calls/VideoCallError.h"

namespace parlume {

QString videoCallErrorDescription(VideoCallError::Case c)
{
    switch (c) {
    case VideoCallError::Case::unavailable:
        return QStringLiteral("Les appels sont indisponibles sur ce relais.");
    case VideoCallError::Case::ended:
        return QStringLiteral("Cet appel est terminé ou a expiré.");
    case VideoCallError::Case::busy:
        return QStringLiteral("Un des appareils est déjà en appel.");
    }
    return {};
}

VideoCallError::VideoCallError(Case c) : case_(c), utf8_(videoCallErrorDescription(c).toStdString()) {}

QString VideoCallError::description() const
{
    return QString::fromStdString(utf8_);
}

const char* VideoCallError::caseName(Case c)
{
    switch (c) {
    case Case::unavailable:
        return "unavailable";
    case Case::ended:
        return "ended";
    case Case::busy:
        return "busy";
    }
    return "?";
}

} // namespace parlume
