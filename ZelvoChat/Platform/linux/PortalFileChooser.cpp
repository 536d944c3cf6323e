#include "ZelvoChat/Platform/linux/PortalFileChooser.h"

#include <QCoroDBus>
#include <QCoroSignal>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QUuid>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace zelvo {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The portal's answer to one request, which comes as a signal on the request's own object.
class PortalAnswer : public QObject {
    Q_OBJECT

public:
    Q_SLOT void response(uint code, const QVariantMap& results)
    {
        // 0: chosen; 1: cancelled by the user; 2: ended otherwise.
        QList<QUrl> chosen;
        if (code == 0) {
            for (const QString& uri : results.value(QStringLiteral("uris")).toStringList())
                chosen.append(QUrl(uri));
        }
        files = chosen;
        Q_EMIT answered(chosen);
    }

    // The answer, once it came.
    std::optional<QList<QUrl>> files;

Q_SIGNALS:
    void answered(const QList<QUrl>& files);
};

// The object path of the request the portal makes for `token`, known before the call so that its
// answer cannot come before anyone listens.
QString requestPath(const QDBusConnection& connection, const QString& token)
{
    QString sender = connection.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

} // namespace

PortalFileChooser::PortalFileChooser(QDBusConnection connection) : connection_(std::move(connection)) {}

QCoro::Task<std::optional<QList<QUrl>>> PortalFileChooser::chooseFiles(Request request)
{
    if (!connection_.isConnected()) co_return std::nullopt;
    const QString token = QStringLiteral("zelvochat_") + QUuid::createUuid().toString(QUuid::Id128);
    const QString path = requestPath(connection_, token);
    auto answer = std::make_unique<PortalAnswer>();
    const auto listen = [&](const QString& at, bool on) {
        if (on)
            connection_.connect(portalService, at, requestInterface, QStringLiteral("Response"), answer.get(),
                                SLOT(response(uint, QVariantMap)));
        else
            connection_.disconnect(portalService, at, requestInterface, QStringLiteral("Response"), answer.get(),
                                   SLOT(response(uint, QVariantMap)));
    };
    listen(path, true);
    QVariantMap options{{QStringLiteral("handle_token"), token}, {QStringLiteral("modal"), true}};
    if (request.saveAs)
        options.insert(QStringLiteral("current_name"), *request.saveAs);
    else
        options.insert(QStringLiteral("multiple"), request.multiple);
    // The folder as the portal takes it: the path's bytes, NUL-terminated.
    if (request.folder.isLocalFile())
        options.insert(QStringLiteral("current_folder"),
                       QFile::encodeName(request.folder.toLocalFile()) + QByteArray(1, '\0'));
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, QStringLiteral("org.freedesktop.portal.FileChooser"),
                                       request.saveAs ? QStringLiteral("SaveFile") : QStringLiteral("OpenFile"));
    call << QString() << request.title << options;
    QDBusPendingCall pending = connection_.asyncCall(call);
    // The answer is kept by the object, so no wait for it is left behind when the call fails.
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        listen(path, false);
        co_return std::nullopt;
    }
    // An older portal makes its request elsewhere than asked: its answer comes there.
    QString answeredAt = path;
    const QString given = qdbus_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
    if (!given.isEmpty() && given != path) {
        listen(path, false);
        answeredAt = given;
        listen(answeredAt, true);
    }
    if (!answer->files) {
        auto chosen = qCoro(answer.get(), &PortalAnswer::answered);
        co_await chosen;
    }
    listen(answeredAt, false);
    co_return answer->files.value_or(QList<QUrl>());
}

} // namespace zelvo

#include "PortalFileChooser.moc"
