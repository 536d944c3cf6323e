#include "ParlumeCore/Calls/VideoRoomAccess.h"

#include "ParlumeCore/Errors/MessagingError.h"

#include <QUrl>

#include <algorithm>

namespace parlume {

namespace {

// The host of a URL as it was written: QUrl rewrites the short, octal, hexadecimal and decimal
// forms of an IPv4 address ("127.1", "0x7f.0.0.1", "2130706433") into dotted decimal. Only for
// URLs without user info, which the check refuses anyway.
QStringView typedHost(QStringView url)
{
    const qsizetype start = url.indexOf(u"://");
    if (start < 0) return {};
    QStringView authority = url.sliced(start + 3);
    for (qsizetype i = 0; i < authority.size(); ++i) {
        if (authority[i] == u'/' || authority[i] == u'?' || authority[i] == u'#') {
            authority.truncate(i);
            break;
        }
    }
    const qsizetype colon = authority.lastIndexOf(u':');
    return colon >= 0 ? authority.first(colon) : authority;
}

// The bounds of what a relay may name; the media server's own are far above them.
constexpr qsizetype longestToken = 2048;
constexpr qsizetype longestRoomName = 128;
constexpr qsizetype longestPin = 256;

bool isRoomName(const QString& name)
{
    if (name.isEmpty() || name.size() > longestRoomName) return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() >= 0x21 && c.unicode() <= 0x7e; });
}

bool isValidRoom(const VideoRoomAccess::Room& room)
{
    const bool knownRole = room.role == QLatin1String("administrator") || room.role == QLatin1String("member") ||
                           room.role == QLatin1String("guest");
    return isRoomName(room.name) && !room.token.isEmpty() && room.token.size() <= longestToken &&
           room.pin.size() <= longestPin && knownRole;
}

} // namespace

VideoRoomAccess VideoRoomAccess::validated(bool allowLoopback) const
{
    const QUrl address(url, QUrl::StrictMode);
    // QUrl lower-cases the scheme it parsed; the check is on the scheme as the relay wrote it, so
    // "WSS://" is refused.
    const QString scheme = address.scheme();
    const QStringView written = QStringView(url).first(std::max<qsizetype>(url.indexOf(u':'), 0));
    const bool secure = scheme == QLatin1String("wss") && written == u"wss";
    const bool loopback = allowLoopback && scheme == QLatin1String("ws") && written == u"ws" &&
                          address.host() == QLatin1String("127.0.0.1") && typedHost(url) == u"127.0.0.1";
    const QString path = address.path();
    const bool valid = address.isValid() && !address.host().isEmpty() && address.userName().isEmpty() &&
                       address.password().isEmpty() && !address.hasQuery() && !address.hasFragment() &&
                       (path.isEmpty() || path == QLatin1String("/")) && (secure || loopback) && !token.isEmpty() &&
                       token.size() <= longestToken && (!room || isValidRoom(*room));
    if (!valid) throw MessagingError(MessagingError::Case::invalidResponse);
    return *this;
}

void to_json(Json& j, const VideoRoomAccess& access)
{
    put(j, "url", access.url);
    put(j, "token", access.token);
    if (access.room) {
        put(j, "room", access.room->name);
        put(j, "roomToken", access.room->token);
        put(j, "pin", access.room->pin);
        put(j, "role", access.room->role);
    }
    putOptional(j, "additional", access.additional);
    putOptional(j, "administrator", access.administrator);
    putOptional(j, "notesExportAllowed", access.notesExportAllowed);
}

void from_json(const Json& j, VideoRoomAccess& access)
{
    access.url = required<QString>(j, "url");
    access.token = required<QString>(j, "token");
    // A room comes whole: a name without what admits to it is a broken answer.
    if (j.contains("room")) {
        access.room = VideoRoomAccess::Room{required<QString>(j, "room"), required<QString>(j, "roomToken"),
                                            required<QString>(j, "pin"), required<QString>(j, "role")};
    } else {
        access.room.reset();
    }
    access.additional = optional<bool>(j, "additional");
    access.administrator = optional<QString>(j, "administrator");
    access.notesExportAllowed = optional<bool>(j, "notesExportAllowed");
}

} // namespace parlume
