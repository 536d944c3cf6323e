/*
 * Maps the relay statuses that refuse a call to three error cases and gives each a French sentence
 * and a short code name.
 */
#include "ParlumeCore/Calls/VideoCallError.h"

#include "ParlumeCore/Errors/MessagingError.h"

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

// The UTF-8 text is stored because what() returns a pointer into it, valid as long as this object
// lives.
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

// Callers must handle a normal return: after a 500, for example, nothing is thrown here and the
// client rethrows the error it caught.
void throwCallRefusal(const MessagingError& error)
{
    if (error.isRelayStatus(404) || error.isRelayStatus(503)) throw VideoCallError(VideoCallError::Case::unavailable);
    if (error.isRelayStatus(409)) throw VideoCallError(VideoCallError::Case::busy);
    if (error.isRelayStatus(410)) throw VideoCallError(VideoCallError::Case::ended);
}

} // namespace parlume
