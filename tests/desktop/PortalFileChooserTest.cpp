// The desktop's file chooser through its portal, against a portal on the private session bus of
// run-on-session-bus.sh: the request asks for several files from the given folder, and the files
// the user picks come back; a cancel gives none, and a bus without a portal gives no chooser.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>

#include <optional>

#include "ZelvoChat/Platform/linux/PortalFileChooser.h"
#include "support/QtPrinters.h"
#include "support/SessionBusService.h"
#include "support/TaskRunner.h"

using namespace parlume::testing;

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The portal's chooser: notes each request, then answers it on the request's object as the real
// one does once the user has picked (`code` 0) or cancelled (1).
class FakeFileChooserPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

public:
    QString title;
    QVariantMap options;
    uint code = 0;
    QStringList uris;

public Q_SLOTS:
    QDBusObjectPath OpenFile(const QString&, const QString& requestTitle, const QVariantMap& requestOptions)
    {
        title = requestTitle;
        options = requestOptions;
        QString sender = message().service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') +
                             requestOptions.value(QStringLiteral("handle_token")).toString();
        QDBusMessage response = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                           QStringLiteral("Response"));
        response << code << QVariantMap{{QStringLiteral("uris"), uris}};
        // Sent once this call has been answered, as the user answers later.
        QMetaObject::invokeMethod(
            this, [bus = connection(), response] { bus.send(response); }, Qt::QueuedConnection);
        return QDBusObjectPath(path);
    }
};

} // namespace

TEST(PortalFileChooser, AsksForSeveralFilesFromTheFolderAndGivesWhatWasPicked)
{
    FakeFileChooserPortal portal;
    portal.uris = {QStringLiteral("file:///home/bob/Documents/a.pdf"),
                   QStringLiteral("file:///home/bob/Documents/b%20c.png")};
    SessionBusService service(&portal, QStringLiteral("portal"), portalService, portalPath);
    ASSERT_TRUE(service.registered()) << "no session bus: run through run-on-session-bus.sh";
    zelvo::PortalFileChooser chooser;

    const auto chosen =
        runTask(chooser.chooseFiles({.title = QStringLiteral("Joindre un fichier"),
                                     .folder = QUrl::fromLocalFile(QStringLiteral("/home/bob/Documents"))}));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, (QList<QUrl>{QUrl(QStringLiteral("file:///home/bob/Documents/a.pdf")),
                                    QUrl::fromLocalFile(QStringLiteral("/home/bob/Documents/b c.png"))}));
    EXPECT_EQ(portal.title, QStringLiteral("Joindre un fichier"));
    EXPECT_TRUE(portal.options.value(QStringLiteral("multiple")).toBool());
    EXPECT_EQ(portal.options.value(QStringLiteral("current_folder")).toByteArray(),
              QByteArray("/home/bob/Documents", 20))
        << "the folder's path, NUL-terminated";

    portal.code = 1;
    const auto cancelled = runTask(chooser.chooseFiles({.title = QStringLiteral("Joindre un fichier")}));
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->isEmpty());
}

TEST(PortalFileChooser, WithoutAPortalThereIsNoChooser)
{
    zelvo::PortalFileChooser chooser;
    EXPECT_EQ(runTask(chooser.chooseFiles({.title = QStringLiteral("Joindre un fichier")})), std::nullopt);
}

#include "PortalFileChooserTest.moc"
