// The views never fetch from the network: an image whose address is on the network loads
// nothing and reaches no server, while the application's own pictures load.

#include "ZelvoChat/Workspace/LocalUrlInterceptor.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTcpServer>

#include "support/TaskRunner.h"

#include <gtest/gtest.h>

using namespace parlume::testing;

TEST(LocalUrlInterceptorTest, OnlyTheApplicationsOwnAddressesLoad)
{
    struct Row {
        const char* url;
        bool local;
    };
    const std::vector<Row> rows{
        {"qrc:/zelvochat/icons/folder.svg", true},
        {"file:///tmp/photo.png", true},
        {"image://avatars/1", true},
        {"relative.png", true},
        {"https://example.org/a.png", false},
        {"HTTP://x/a.png", false},
        {"ftp://x/a", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(zelvo::LocalUrlInterceptor::isLocal(QUrl(QString::fromLatin1(row.url))), row.local) << row.url;

    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    zelvo::LocalUrlInterceptor interceptor;
    QQmlEngine engine;
    engine.addUrlInterceptor(&interceptor);
    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import QtQuick\nItem {\n"
                                     "  property Image remote: Image { source: \"http://127.0.0.1:%1/a.png\" }\n"
                                     "  property Image own: Image { source: \"qrc:/zelvochat/icons/folder.svg\" }\n"
                                     "}\n")
                          .arg(server.serverPort())
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/probe.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* own = root->property("own").value<QObject*>();
    auto* remote = root->property("remote").value<QObject*>();
    ASSERT_TRUE(processEventsUntil([&] { return own->property("status").toInt() == 1; })); // Image.Ready
    drainEvents(20);
    EXPECT_FALSE(server.hasPendingConnections());
    EXPECT_NE(remote->property("status").toInt(), 1);
}
