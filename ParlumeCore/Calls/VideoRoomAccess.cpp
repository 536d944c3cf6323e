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

} // namespace

VideoRoomAccess VideoRoomAccess::validated(bool allowLoopback) const
{
    const QUrl room(url, QUrl::StrictMode);
    // QUrl lower-cases the scheme it parsed; the check is on the scheme as the relay wrote it, so
    // "WSS://" is refused.
    const QString scheme = room.scheme();
    const QStringView written = QStringView(url).first(std::max<qsizetype>(url.indexOf(u':'), 0));
    const bool secure = scheme == QLatin1String("wss") && written == u"wss";
    const bool loopback = allowLoopback && scheme == QLatin1String("ws") && written == u"ws" &&
                          room.host() == QLatin1String("127.0.0.1") && typedHost(url) == u"127.0.0.1";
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
