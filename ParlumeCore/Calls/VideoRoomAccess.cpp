#include "ParlumeCore/Calls/VideoRoomAccess.h"

#include "ParlumeCore/Errors/MessagingError.h"

#include <QUrl>

namespace parlume {

VideoRoomAccess VideoRoomAccess::validated(bool allowLoopback) const
{
    const QUrl room(url, QUrl::StrictMode);
    const QString scheme = room.scheme();
    const bool secure = scheme == QLatin1String("wss");
    const bool loopback = allowLoopback && scheme == QLatin1String("ws") && room.host() == QLatin1String("127.0.0.1");
    const QString path = room.path();
    const bool valid = room.isValid() && !room.host().isEmpty() && room.userName().isEmpty() &&
                       room.password().isEmpty() && !room.hasQuery() && !room.hasFragment() &&
                       (path.isEmpty() || path == QLatin1String("/")) && (secure || loopback) && !token.isEmpty();
    if (!valid) throw MessagingError(MessagingError::Case::invalidResponse);
    return *this;
}

void to_json(Json& j, const VideoRoomAccess& access)
{
    put(j, "url", access.url);
    put(j, "token", access.token);
    putOptional(j, "additional", access.additional);
    putOptional(j, "administrator", access.administrator);
    putOptional(j, "notesExportAllowed", access.notesExportAllowed);
}

void from_json(const Json& j, VideoRoomAccess& access)
{
    access.url = required<QString>(j, "url");
    access.token = required<QString>(j, "token");
    access.additional = optional<bool>(j, "additional");
    access.administrator = optional<QString>(j, "administrator");
    access.notesExportAllowed = optional<bool>(j, "notesExportAllowed");
}

} // namespace parlume
