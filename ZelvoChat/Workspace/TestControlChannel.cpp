#include "ZelvoChat/Workspace/TestControlChannel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QVariant>

#include <array>

#include "ZelvoChat/Build/Logging.h"

namespace zelvo {

namespace {

QByteArray errorLine(const QString& text)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), text}}).toJson(QJsonDocument::Compact);
}

// Calls the invokable method of this name and argument count, each argument converted to its
// parameter's type. False when there is none or an argument does not convert.
bool invoke(QObject& target, const QString& name, const QJsonArray& arguments)
{
    const QMetaObject* meta = target.metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Method && method.methodType() != QMetaMethod::Slot) continue;
        if (QString::fromLatin1(method.name()) != name || method.parameterCount() != arguments.size()) continue;
        if (arguments.size() > 3) return false;
        std::array<QVariant, 3> values;
        std::array<QGenericArgument, 3> generic;
        for (qsizetype a = 0; a < arguments.size(); ++a) {
            values[std::size_t(a)] = arguments[a].toVariant();
            if (!values[std::size_t(a)].convert(method.parameterMetaType(int(a)))) return false;
            generic[std::size_t(a)] =
                QGenericArgument(method.parameterMetaType(int(a)).name(), values[std::size_t(a)].constData());
        }
        return method.invoke(&target, Qt::DirectConnection, generic[0], generic[1], generic[2]);
    }
    return false;
}

} // namespace

std::unique_ptr<TestControlChannel> TestControlChannel::fromEnvironment(QObject& root, Extras extras)
{
    const QString name = qEnvironmentVariable(environmentVariable);
    if (name.isEmpty()) return nullptr;
    auto channel = std::make_unique<TestControlChannel>(root, name, std::move(extras));
    if (!channel->listening()) return nullptr;
    return channel;
}

TestControlChannel::TestControlChannel(QObject& root, const QString& name, Extras extras)
    : root_(root), extras_(std::move(extras)), server_(std::make_unique<QLocalServer>())
{
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(name);
    if (!server_->listen(name)) {
        qCWarning(lcShell) << "The test control channel cannot listen:" << server_->errorString();
        return;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection())
            serve(socket);
    });
}

TestControlChannel::~TestControlChannel() = default;

bool TestControlChannel::listening() const
{
    return server_->isListening();
}

void TestControlChannel::serve(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        while (socket->canReadLine()) {
            const QByteArray line = socket->readLine().trimmed();
            if (line.isEmpty()) continue;
            socket->write(answer(line) + '\n');
        }
    });
}

QByteArray TestControlChannel::answer(const QByteArray& request)
{
    const QJsonDocument document = QJsonDocument::fromJson(request);
    if (!document.isObject()) return errorLine(QStringLiteral("not a JSON object"));
    const QJsonObject command = document.object();
    const QString objectName = command.value(QStringLiteral("object")).toString();
    // A name, or a path of object properties from it ("workspace.layout.groupPanels.newChat").
    const QStringList path = objectName.split(QLatin1Char('.'));
    const auto child = [](QObject* from, const QString& name) -> QObject* {
        if (!from) return nullptr;
        const int index = from->metaObject()->indexOfProperty(name.toLatin1().constData());
        return index < 0 ? nullptr : from->metaObject()->property(index).read(from).value<QObject*>();
    };
    QObject* target = child(&root_, path.front());
    if (const auto extra = extras_.find(path.front()); !target && extra != extras_.end()) target = extra->second.data();
    for (qsizetype step = 1; step < path.size(); ++step)
        target = child(target, path[step]);
    if (!target) return errorLine(QStringLiteral("no object ") + objectName);

    const QJsonObject assignments = command.value(QStringLiteral("set")).toObject();
    for (auto it = assignments.begin(); it != assignments.end(); ++it) {
        if (!target->setProperty(it.key().toLatin1().constData(), it.value().toVariant()))
            return errorLine(QStringLiteral("cannot set ") + it.key());
    }
    if (command.contains(QStringLiteral("call"))) {
        const QString method = command.value(QStringLiteral("call")).toString();
        if (!invoke(*target, method, command.value(QStringLiteral("args")).toArray()))
            return errorLine(QStringLiteral("cannot call ") + method);
    }
    QJsonObject values;
    for (const QJsonValue& name : command.value(QStringLiteral("get")).toArray()) {
        const QVariant value = target->property(name.toString().toLatin1().constData());
        if (!value.isValid()) return errorLine(QStringLiteral("no property ") + name.toString());
        values.insert(name.toString(), QJsonValue::fromVariant(value));
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("values"), values}}).toJson(QJsonDocument::Compact);
}

} // namespace zelvo
