#include <gtest/gtest.h>

#include "ParlumeCore/Attachments/PrivateAttachmentFile.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace parlume;

namespace {

// The sweep takes every stale folder under the cache folder, so each run of this program sweeps a
// cache folder of its own: under the shared one, a run of another build at the same moment sweeps
// (and locks, while it does) the very folders this run counts on. The tests' standard paths lie
// under the home folder.
class OwnCacheFolder : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        environment_.emplace("HOME", QFile::encodeName(folder_.path()));
    }
    void TearDown() override { environment_.reset(); }

private:
    QTemporaryDir folder_;
    std::optional<parlume::testing::ScopedEnvironment> environment_;
};

[[maybe_unused]] const auto* const ownCacheFolder = ::testing::AddGlobalTestEnvironment(new OwnCacheFolder);

unsigned modeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A private folder as a run that crashed leaves it: never removed by its owner.
QString leftBehindFolder(const QByteArray& content)
{
    const QString path =
        PrivateAttachmentFile::rootDirectory() + QStringLiteral("/zelvochat-") + uuidText(QUuid::createUuid());
    EXPECT_TRUE(QDir().mkdir(path));
    writeFile(path + QStringLiteral("/download"), content);
    return path;
}

} // namespace

TEST(PrivateAttachmentFileTest, NamesThatAreNotOneFileInTheFolderAreRefused)
{
    for (const QString& name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                                QStringLiteral("/"), QStringLiteral("..\\secret"), QStringLiteral("a\\b")}) {
        SCOPED_TRACE(name.toStdString());
        try {
            PrivateAttachmentFile file(name);
            ADD_FAILURE() << "accepted";
        } catch (const MessagingError& error) {
            EXPECT_EQ(error.errorCase(), MessagingError::Case::invalidFile);
        }
    }
    for (const QString& name : {QStringLiteral("rapport final.pdf"), QStringLiteral("Été à Noël.mov"),
                                QStringLiteral("...ok"), QStringLiteral("download")}) {
        SCOPED_TRACE(name.toStdString());
        const PrivateAttachmentFile file(name);
        EXPECT_EQ(file.path(), file.directory() + QLatin1Char('/') + name);
        EXPECT_EQ(file.url(), QUrl::fromLocalFile(file.path()));
        EXPECT_FALSE(QFileInfo::exists(file.path())) << "the object makes the folder, never the file";
    }
}

TEST(PrivateAttachmentFileTest, EachObjectOwnsAFreshOwnerOnlyFolderUnderTheCache)
{
    const PrivateAttachmentFile first(QStringLiteral("download"));
    const PrivateAttachmentFile second(QStringLiteral("download"));
    EXPECT_NE(first.directory(), second.directory());

    const QRegularExpression folderName(
        QStringLiteral("^zelvochat-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    for (const auto* file : {&first, &second}) {
        const QFileInfo folder(file->directory());
        EXPECT_EQ(folder.absolutePath(), QFileInfo(PrivateAttachmentFile::rootDirectory()).absoluteFilePath());
        EXPECT_TRUE(folderName.match(folder.fileName()).hasMatch()) << folder.fileName().toStdString();
        EXPECT_EQ(modeOf(file->directory()), 0700u);
    }

    // The plaintext files it makes are the owner's alone, and never replace an existing one.
    const mode_t oldMask = ::umask(0);
    FileHandle handle = first.createFile();
    ::umask(oldMask);
    ASSERT_TRUE(handle);
    EXPECT_EQ(modeOf(first.path()), 0600u);
    EXPECT_THROW(first.createFile(), std::filesystem::filesystem_error);
}

TEST(PrivateAttachmentFileTest, ReleaseRemovesTheFolderAndNothingElse)
{
    auto kept = std::make_unique<PrivateAttachmentFile>(QStringLiteral("same.txt"));
    auto written = std::make_unique<PrivateAttachmentFile>(QStringLiteral("same.txt"));
    auto empty = std::make_unique<PrivateAttachmentFile>(QStringLiteral("same.txt"));
    writeFile(kept->path(), "gardé");
    writeFile(written->path(), "effacé");
    const QString writtenFolder = written->directory();
    const QString emptyFolder = empty->directory();

    written.reset();
    empty.reset();
    EXPECT_FALSE(QFileInfo::exists(writtenFolder));
    EXPECT_FALSE(QFileInfo::exists(emptyFolder));
    QFile survivor(kept->path());
    ASSERT_TRUE(survivor.open(QIODevice::ReadOnly));
    EXPECT_EQ(survivor.readAll(), QByteArray("gardé"));
}

TEST(PrivateAttachmentFileTest, TheSweepRemovesOnlyFoldersNoProcessHolds)
{
    const QString crashed = leftBehindFolder("plaintext of a crashed run");
    const PrivateAttachmentFile live(QStringLiteral("download"));
    writeFile(live.path(), "in use here");

    // Another running process holds its folder under the same advisory lock.
    const QString elsewhere = leftBehindFolder("in use by another process");
    const int held = ::open(QFile::encodeName(elsewhere).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    // Folders that are not ours by name stay, whatever they hold.
    const QString foreign = PrivateAttachmentFile::rootDirectory() + QStringLiteral("/zelvochat-pas-un-uuid");
    ASSERT_TRUE(QDir().mkpath(foreign));

    EXPECT_GE(PrivateAttachmentFile::removeStale(), 1);
    EXPECT_FALSE(QFileInfo::exists(crashed));
    EXPECT_TRUE(QFileInfo::exists(live.path()));
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/download")));
    EXPECT_TRUE(QFileInfo::exists(foreign));

    ::close(held); // that process ends without tidying up: the next sweep takes its folder
    PrivateAttachmentFile::removeStale();
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
    QDir(foreign).removeRecursively();
}
