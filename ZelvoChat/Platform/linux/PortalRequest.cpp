/*
 * Makes a D-Bus call to the portal and waits for the signal that answers it. portalRequest derives
 * the request's object path from the connection's name and a fresh token, listens there, makes the
 * call, then waits unless PortalAnswer already holds the answer. The listening must start before
 * the call and move to the path the reply gives when that differs.
 */
#include "ZelvoChat/Platform/linux/PortalRequest.h"

#include <QCoroDBus>
#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QUuid>

#include <memory>

namespace zelvo {

namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The portal's answer to one request, which comes as a signal on the request's own object.
class PortalAnswer : public QObject {
    Q_OBJECT

public:
    Q_SLOT void response(uint code, const QVariantMap& results)
    {
        // Stored before the signal goes out, since the waiting coroutine reads it once it resumes.
        answer = PortalResponse{code, results};
        Q_EMIT answered();
    }

    // The answer, once it came.
    std::optional<PortalResponse> answer;

Q_SIGNALS:
    void answered();
};

// The object path of the request the portal makes for `token`.
QString requestPath(const QDBusConnection& connection, const QString& token)
{
    // A connection named ":1.42" with the token "zelvochat_ab" gives
    // "/org/freedesktop/portal/desktop/request/1_42/zelvochat_ab"; an object path allows neither
    // the colon nor the dot.
    QString sender = connection.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

} // namespace

// The parameters are taken by value because the coroutine can outlive the caller's temporaries
// while it is suspended.
QCoro::Task<std::optional<PortalResponse>> portalRequest(QDBusConnection connection, QString interface, QString method,
                                                         QVariantList arguments, QVariantMap options)
{
    if (!connection.isConnected()) co_return std::nullopt;
    // Id128 writes the UUID as 32 hex digits without braces or hyphens, which an object path could
    // not hold.
    const QString token = QStringLiteral("zelvochat_") + QUuid::createUuid().toString(QUuid::Id128);
    const QString path = requestPath(connection, token);
    auto answer = std::make_unique<PortalAnswer>();
    const auto listen = [&](const QString& at, bool on) {
        if (on)
            connection.connect(portalService, at, requestInterface, QStringLiteral("Response"), answer.get(),
                               SLOT(response(uint, QVariantMap)));
        else
            connection.disconnect(portalService, at, requestInterface, QStringLiteral("Response"), answer.get(),
                                  SLOT(response(uint, QVariantMap)));
    };
    listen(path, true);
    options.insert(QStringLiteral("handle_token"), token);
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, interface, method);
    for (const QVariant& argument : arguments)
        call << argument;
    call << options;
    QDBusPendingCall pending = connection.asyncCall(call);
    // The answer is kept by the object, so no wait for it is left behind when the call fails.
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        listen(path, false);
        co_return std::nullopt;
    }
    QString answeredAt = path;
    const QString given = qdbus_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
    if (!given.isEmpty() && given != path) {
        listen(path, false);
        answeredAt = given;
        listen(answeredAt, true);
    }
    // The signal may have arrived while the reply was awaited; waiting for it again would then not
    // end.
    if (!answer->answer) {
        auto answered = qCoro(answer.get(), &PortalAnswer::answered);
        co_await answered;
    }
    listen(answeredAt, false);
    co_return answer->answer;
}

} // namespace zelvo

#include "PortalRequest.moc"
