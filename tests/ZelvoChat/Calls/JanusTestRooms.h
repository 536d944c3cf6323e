#pragma once

// Rooms on the media server a test program runs beside (ZELVO_MEDIA_SERVER and
// ZELVO_MEDIA_SECRET_FILE, from tests/support/run-with-media-server.sh), made the way the relay
// makes them, and clients of the test source mode joined to them; shared by the room client's
// tests and the media benchmarks.

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMessageAuthenticationCode>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "ZelvoChat/Calls/JanusMediaRoomClient.h"
#include "ZelvoChat/Calls/JanusMessages.h"
#include "support/TaskRunner.h"
#include "support/ToneMeasure.h"

namespace zelvo::testing {

// The relay's access of one device, without its address, as the connection carries it.
inline QString accessText(const QJsonObject& access)
{
    return QString::fromUtf8(QJsonDocument(access).toJson(QJsonDocument::Compact));
}

inline QString accessText(const QString& room, const QString& pin, const QString& token, const QString& roomToken)
{
    return accessText({{QStringLiteral("token"), token},
                       {QStringLiteral("room"), room},
                       {QStringLiteral("roomToken"), roomToken},
                       {QStringLiteral("pin"), pin},
                       {QStringLiteral("role"), QStringLiteral("member")}});
}

inline QMap<QString, QString> accessFile()
{
    QMap<QString, QString> values;
    QFile file(qEnvironmentVariable("ZELVO_MEDIA_SECRET_FILE"));
    if (!file.open(QIODevice::ReadOnly)) return values;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            values.insert(QString::fromUtf8(line.first(equals)), QString::fromUtf8(line.sliced(equals + 1)));
    }
    return values;
}

// The server's signed token for the room plugin, as the relay mints it.
inline QString signedToken(const QString& secret)
{
    const QByteArray data =
        QByteArray::number(QDateTime::currentSecsSinceEpoch() + 600) + ",janus,janus.plugin.videoroom";
    const QByteArray signature =
        QMessageAuthenticationCode::hash(data, secret.toUtf8(), QCryptographicHash::Sha1).toBase64();
    return QString::fromUtf8(data + ':' + signature);
}

// A request to the server and its answer, over a socket of the test's own.
class ServerConsole {
public:
    explicit ServerConsole(const QString& token) : token_(token)
    {
        QWebSocketHandshakeOptions options;
        options.setSubprotocols({QStringLiteral("janus-protocol")});
        QSignalSpy opened(&socket_, &QWebSocket::connected);
        socket_.open(QNetworkRequest(QUrl(qEnvironmentVariable("ZELVO_MEDIA_SERVER"))), options);
        opened.wait(5000);
    }

    QJsonObject ask(const QByteArray& request)
    {
        QJsonObject object = QJsonDocument::fromJson(request).object();
        object.insert(QStringLiteral("token"), token_);
        QSignalSpy answers(&socket_, &QWebSocket::textMessageReceived);
        socket_.sendTextMessage(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        const QString transaction = object.value(u"transaction").toString();
        for (int round = 0; round < 50; ++round) {
            for (const QList<QVariant>& answer : answers) {
                const QJsonObject reply = QJsonDocument::fromJson(answer.at(0).toString().toUtf8()).object();
                if (reply.value(u"transaction").toString() == transaction && reply.value(u"janus").toString() != u"ack")
                    return reply;
            }
            answers.clear();
            if (!answers.wait(5000)) break;
        }
        return {};
    }

    // A room for sealed media, created with the room key.
    bool createRoom(const QString& room, const QString& pin, const QString& roomKey)
    {
        const QJsonObject session = ask(janus::createSession(QStringLiteral("s")));
        const auto sessionId = std::uint64_t(session.value(u"data").toObject().value(u"id").toDouble());
        const QJsonObject handle = ask(janus::attachRoomPlugin(sessionId, QStringLiteral("a")));
        const auto handleId = std::uint64_t(handle.value(u"data").toObject().value(u"id").toDouble());
        const QJsonObject created =
            ask(janus::createRoom(sessionId, handleId, QStringLiteral("c"), room, pin, roomKey));
        return created.value(u"plugindata").toObject().value(u"data").toObject().value(u"videoroom").toString() ==
               u"created";
    }

private:
    QString token_;
    QWebSocket socket_;
};

// A room of its own on the server, and the clients that join it.
struct JanusTestRooms {
    QString token;
    QString room;

    bool createRoom()
    {
        const QMap<QString, QString> access = accessFile();
        token = signedToken(access.value(QStringLiteral("token_secret")));
        room = QStringLiteral("call-%1").arg(QDateTime::currentMSecsSinceEpoch());
        ServerConsole console(token);
        return console.createRoom(room, QStringLiteral("pin-1"), access.value(QStringLiteral("room_key")));
    }

    std::shared_ptr<JanusMediaRoom> join(const QString& identity, double tone, const QByteArray& key, bool camera,
                                         const QString& url = qEnvironmentVariable("ZELVO_MEDIA_SERVER")) const
    {
        CallMediaSources sources;
        sources.mode = CallMediaSources::Mode::test;
        sources.toneHertz = tone;
        return joinWith(sources, identity, key, camera, url);
    }

    // A client of any sources: the devices mode plays what it receives on the sound server.
    std::shared_ptr<JanusMediaRoom> joinWith(const CallMediaSources& sources, const QString& identity,
                                             const QByteArray& key, bool camera,
                                             const QString& url = qEnvironmentVariable("ZELVO_MEDIA_SERVER")) const
    {
        JanusMediaRoomClient client(sources);
        MediaRoomClient::Connection connection{.url = url,
                                               .token = accessText(room, QStringLiteral("pin-1"), token, token),
                                               .key = key,
                                               .identity = identity,
                                               .camera = camera,
                                               .microphone = true,
                                               .options = {}};
        std::shared_ptr<MediaRoom> joined = parlume::testing::runTask(client.connect(connection, {}));
        return std::dynamic_pointer_cast<JanusMediaRoom>(joined);
    }
};

} // namespace zelvo::testing
