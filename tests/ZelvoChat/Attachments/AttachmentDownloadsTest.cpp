// Files from other people saved into the download folder under a name the sender chose, and the
// prefetcher that fetches them ahead: each file once, two at a time, for one account.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Attachments/AttachmentPrefetcher.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Attachments/AttachmentDownloads.h"
#include "support/TaskRunner.h"

#include <sys/stat.h>

using namespace parlume;
using namespace parlume::testing;
using parlume::AttachmentPrefetcher;
using zelvo::AttachmentDownloads;

namespace {

class AttachmentDownloadsTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    SettingsStore settings{folder.filePath(QStringLiteral("settings.json"))};
    QString downloads = folder.filePath(QStringLiteral("Téléchargements"));
    AttachmentDownloads store{settings, QStringLiteral("attachment-download"), downloads};

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(downloads)); }

    QString save(const QString& name, const QByteArray& bytes = "contenu")
    {
        return runTask(store.save(AttachmentBytes(bytes), name, QUuid::createUuid()));
    }
};

} // namespace

TEST_F(AttachmentDownloadsTest, KeepsOnlyAPlainBaseName)
{
    const struct {
        QString sent;
        QString saved;
    } rows[] = {
        {QStringLiteral("../x"), QStringLiteral("x")},
        {QStringLiteral("../../.bashrc"), QStringLiteral("bashrc")},
        {QStringLiteral(".profile"), QStringLiteral("profile")},
        {QStringLiteral("/etc/passwd"), QStringLiteral("passwd")},
        {QStringLiteral("rapport\u0000.pdf\u0007"), QStringLiteral("rapport.pdf")},
        {QStringLiteral("ligne\nsuivante.txt"), QStringLiteral("lignesuivante.txt")},
        {QStringLiteral(".."), AttachmentDownloads::fallbackName},
        {QStringLiteral("dossier/"), AttachmentDownloads::fallbackName},
        {QStringLiteral("Compte rendu (final).pdf"), QStringLiteral("Compte rendu (final).pdf")},
    };
    for (const auto& row : rows)
        EXPECT_EQ(AttachmentDownloads::safeFileName(row.sent), row.saved) << row.sent.toStdString();

    const QString longName = QString(300, QLatin1Char('a')) + QStringLiteral(".pdf");
    const QString shortened = AttachmentDownloads::safeFileName(longName);
    EXPECT_LE(shortened.toUtf8().size(), 200);
    EXPECT_TRUE(shortened.endsWith(QStringLiteral(".pdf")));
}

TEST_F(AttachmentDownloadsTest, SavesInsideTheFolderWithoutReplacingOrFollowingLinks)
{
    EXPECT_EQ(save(QStringLiteral("../x")), QDir(downloads).filePath(QStringLiteral("x")));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("x"))));

    // An existing name is never replaced.
    EXPECT_EQ(save(QStringLiteral("notes.pdf"), "un"), QDir(downloads).filePath(QStringLiteral("notes.pdf")));
    EXPECT_EQ(save(QStringLiteral("notes.pdf"), "deux"), QDir(downloads).filePath(QStringLiteral("notes (2).pdf")));
    EXPECT_EQ(save(QStringLiteral("notes.pdf"), "trois"), QDir(downloads).filePath(QStringLiteral("notes (3).pdf")));
    QFile original(QDir(downloads).filePath(QStringLiteral("notes.pdf")));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), QByteArray("un"));

    // A link planted under the name is not followed: its target stays untouched.
    const QString target = folder.filePath(QStringLiteral("cible"));
    QFile::link(target, QDir(downloads).filePath(QStringLiteral("piege.txt")));
    EXPECT_EQ(save(QStringLiteral("piege.txt")), QDir(downloads).filePath(QStringLiteral("piege (2).txt")));
    EXPECT_FALSE(QFileInfo::exists(target));

    // Never executable, nor open to other users.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(QDir(downloads).filePath(QStringLiteral("x"))).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0177, 0u);

    // Files are written aside and named once complete: nothing else is left in the folder.
    EXPECT_EQ(
        QDir(downloads).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
        (QStringList{QStringLiteral("notes (2).pdf"), QStringLiteral("notes (3).pdf"), QStringLiteral("notes.pdf"),
                     QStringLiteral("piege (2).txt"), QStringLiteral("piege.txt"), QStringLiteral("x")}));
}

TEST_F(AttachmentDownloadsTest, FailsWithoutAUsableFolder)
{
    AttachmentDownloads none(settings, QStringLiteral("autre"));
    EXPECT_FALSE(none.hasDestination());
    EXPECT_THROW(runTask(none.save(AttachmentBytes(QByteArray("x")), QStringLiteral("x"), QUuid::createUuid())),
                 MessagingError);
    none.setDestination(folder.filePath(QStringLiteral("absent")));
    EXPECT_TRUE(none.hasDestination());
    EXPECT_THROW(runTask(none.save(AttachmentBytes(QByteArray("x")), QStringLiteral("x"), QUuid::createUuid())),
                 MessagingError);
}

TEST(AttachmentPrefetcherTest, RunsEachFileOnceTwoAtATimeForItsOwner)
{
    RelayConfiguration owner;
    owner.address = QStringLiteral("https://relais.example.fr");
    owner.deviceID = QStringLiteral("b0b00000-e5f6-4789-9abc-def012345678");
    owner.token = QStringLiteral("token");
    RelayConfiguration stranger = owner;
    stranger.token = QStringLiteral("autre");

    MessageFile file;
    file.kind = MessageFile::Kind::document;
    file.name = QStringLiteral("a.pdf");
    file.size = 1000;
    file.key = QByteArray(32, 'k');
    MessageFile chunked = file;
    chunked.chunked = true;

    std::vector<Completion<>> gates(4);
    std::vector<int> started;
    const auto job = [&](int index) {
        return [&, index](CancellationToken) -> QCoro::Task<void> {
            started.push_back(index);
            Completion<> gate = gates[index];
            co_await gate;
        };
    };
    const QUuid chat = QUuid::createUuid();
    std::vector<QUuid> messages{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};

    AttachmentPrefetcher prefetcher;
    prefetcher.enqueue(file, messages[0], chat, owner, job(0));
    EXPECT_TRUE(started.empty()) << "no owner yet";
    prefetcher.setOwner(owner);
    prefetcher.enqueue(file, messages[0], chat, stranger, job(0));
    prefetcher.enqueue(chunked, messages[0], chat, owner, job(0));
    EXPECT_TRUE(started.empty()) << "another account, or a chunked file";

    for (int i = 0; i < 3; ++i)
        prefetcher.enqueue(file, messages[i], chat, owner, job(i));
    prefetcher.enqueue(file, messages[1], chat, owner, job(3));
    EXPECT_EQ(started, (std::vector<int>{0, 1}));
    EXPECT_EQ(prefetcher.queued(), 1u);
    gates[0].resolve();
    drainEvents();
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2})) << "the third starts when one ends; the repeat never";
    gates[1].resolve();
    gates[2].resolve();
    drainEvents();
    EXPECT_EQ(prefetcher.running(), 0u);
}
