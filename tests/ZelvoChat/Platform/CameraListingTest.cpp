// The machine's cameras as a call lists them, on what this machine has: every camera the device
// monitor reports is a node of the machine named by its stable by-id link where it has one; and a
// node this user may not open reads as refused, while one that is gone or busy does not.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <sys/wait.h>
#include <unistd.h>

#include "ZelvoChat/Platform/linux/GStreamerCameras.h"

using namespace zelvo;

TEST(CameraListing, EachListedCameraIsANodeOfTheMachineUnderItsStableName)
{
    // Off the main thread, as the calls list them.
    const std::vector<CameraDevice> cameras = QtConcurrent::run(listGStreamerCameras).result();
    for (const CameraDevice& camera : cameras) {
        SCOPED_TRACE(camera.id.toStdString());
        EXPECT_EQ(camera.kind, CameraDevice::Kind::v4l2);
        EXPECT_TRUE(QFileInfo::exists(camera.node));
        EXPECT_FALSE(camera.name.isEmpty());
        EXPECT_EQ(QFileInfo(camera.id).canonicalFilePath(), QFileInfo(camera.node).canonicalFilePath());
        EXPECT_EQ(camera.id, stableCameraName(camera.node));
    }
    // As many as the machine has Video4Linux capture nodes at most (a node may be a codec's).
    const QStringList nodes = QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System);
    EXPECT_LE(cameras.size(), std::size_t(nodes.size()));
}

TEST(CameraListing, TheStableNameIsTheByIdLinkToTheNode)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString node = folder.filePath(QStringLiteral("video7"));
    const QString other = folder.filePath(QStringLiteral("video8"));
    for (const QString& path : {node, other}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QDir(folder.path()).mkdir(QStringLiteral("by-id"));
    const QString links = folder.filePath(QStringLiteral("by-id"));
    ASSERT_TRUE(QFile::link(node, links + QStringLiteral("/usb-Acme_Cam_0001-video-index0")));
    EXPECT_EQ(stableCameraName(node, links), links + QStringLiteral("/usb-Acme_Cam_0001-video-index0"));
    EXPECT_EQ(stableCameraName(other, links), other) << "a node without a link keeps its path";
}

TEST(CameraListing, ANodeThisUserMayNotOpenIsRefusedAndAGoneOneIsNot)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString node = folder.filePath(QStringLiteral("video0"));
    {
        QFile file(node);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::setPermissions(node, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_TRUE(cameraNodeAllowed(node)) << "its owner may open it";
    EXPECT_TRUE(cameraNodeAllowed(folder.filePath(QStringLiteral("gone")))) << "a missing node fails to start instead";
    // Another user, who may not: a child that gives up its rights (when this one is the
    // superuser, whom no permission stops) or the node's rights taken from its owner.
    ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
    const QByteArray path = QFile::encodeName(node);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        if (::geteuid() != 0) ::chmod(path.constData(), 0);
        ::_exit(cameraNodeAllowed(QString::fromLocal8Bit(path)) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the node answers EACCES: refused";
}
